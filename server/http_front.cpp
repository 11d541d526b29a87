// The score server's HTTP front; see http_front.h.
#include "http_front.h"

#include "../main/ScoreKeyword.h"
#include "rate_limit.h"
#include "textcodec.h"

#include <httplib.h>

#include <atomic>  // Required for: std::atomic
#include <csignal> // Required for: sigwait(), pthread_sigmask()
#include <cstdarg> // Required for: va_list
#include <cstdio>  // Required for: printf(), fflush()
#include <cstdlib> // Required for: strtol(), strtod()
#include <cstring> // Required for: strcmp(), strlen(), snprintf()
#include <ctime>   // Required for: clock_gettime()
#include <thread>  // Required for: std::thread

namespace {

const char* const USAGE = "usage: cobalt-scores [--host ADDRESS] [--port PORT]"
                          " [--db PATH.sqlite | --db postgresql://...] [--threads N]"
                          " [--rate PER_SECOND] [--burst N] [--verbose]";

int CopyArg(char* out, int cap, const char* value) {
    if (!value || !value[0] || (int)strlen(value) >= cap) return 0;
    snprintf(out, (size_t)cap, "%s", value);
    return 1;
}

int ReadInt(const char* s, int lo, int hi, int* out) {
    if (!s || !s[0]) return 0;
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (*end || v < lo || v > hi) return 0;
    *out = (int)v;
    return 1;
}

int ReadRate(const char* s, double* out) {
    if (!s || !s[0]) return 0;
    char* end = nullptr;
    double v = strtod(s, &end);
    if (*end || !(v >= 0 && v <= 1e6)) return 0;
    *out = v;
    return 1;
}

// One whole line per call, so lines of different worker threads never mix.
__attribute__((format(printf, 1, 2))) void Log(const char* fmt, ...) {
    char line[1024];
    int n = snprintf(line, sizeof line, "cobalt-scores: ");
    va_list args;
    va_start(args, fmt);
    vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, args);
    va_end(args);
    size_t len = strlen(line);
    line[len] = '\n';
    fwrite(line, 1, len + 1, stdout);
    fflush(stdout);
}

} // namespace

long long WallMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int ParseServerArgs(int argc, char** argv, ServerConfig& cfg, std::string& why) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        int ok = 1, used = 1;
        if (!strcmp(a, "--host"))
            ok = CopyArg(cfg.host, sizeof cfg.host, v);
        else if (!strcmp(a, "--port"))
            ok = ReadInt(v, 0, 65535, &cfg.port);
        else if (!strcmp(a, "--db"))
            ok = CopyArg(cfg.db, sizeof cfg.db, v);
        else if (!strcmp(a, "--threads"))
            ok = ReadInt(v, 1, SERVER_THREADS_MAX, &cfg.threads);
        else if (!strcmp(a, "--rate"))
            ok = ReadRate(v, &cfg.rate);
        else if (!strcmp(a, "--burst"))
            ok = ReadRate(v, &cfg.burst) && cfg.burst >= 1;
        else if (!strcmp(a, "--verbose"))
            used = 0, cfg.verbose = 1;
        else {
            why = std::string("unknown option\n") + USAGE;
            return 0;
        }
        if (!ok) {
            why = std::string("bad value for ") + a + "\n" + USAGE;
            return 0;
        }
        i += used;
    }
    return 1;
}

int HandleScoreRequest(ScoreStore& store, const signed char* table, const char* target, int n,
                       std::string& body, int* verdict) {
    ScoreMessage m;
    int v = ReadScoreRequest(table, target, n, m);
    if (verdict) *verdict = v;
    TopTable top;
    if (!StoreExchange(store, v == MSG_OK ? &m : nullptr, WallMs(), top)) {
        body = "store unavailable\n";
        return 503;
    }
    char reply[SCORE_REPLY_MAX];
    body.assign(reply, (size_t)WriteScoreReply(top, reply, (int)sizeof reply));
    return v == MSG_OK ? 200 : 400;
}

int RunScoreServer(const ServerConfig& cfg) {
    // Signals are taken by one waiting thread, never by an asynchronous handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static ScoreStore store; // Large and shared by the workers; one per process
    if (!StoreOpen(store, cfg.db)) {
        Log("cannot open the store: %s", store.error);
        return 1;
    }
    signed char table[SCRAMBLE_TABLE] = {};
    ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    static RateLimit limit;
    limit.perSecond = cfg.rate;
    limit.burst = cfg.burst;

    httplib::Server svr;
    int threads = cfg.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool((size_t)threads); };
    svr.set_read_timeout(SERVER_READ_TIMEOUT_S, 0);
    svr.set_write_timeout(SERVER_WRITE_TIMEOUT_S, 0);
    svr.set_keep_alive_timeout(SERVER_KEEPALIVE_S);
    svr.set_keep_alive_max_count(SERVER_KEEPALIVE_MAX);
    svr.set_payload_max_length(SERVER_BODY_MAX);
    svr.set_tcp_nodelay(true); // The reply leaves at once instead of waiting for an ACK
    int verbose = cfg.verbose;
    svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (RateAllow(limit, req.remote_addr.c_str(), WallMs()))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 429;
        res.set_content("too many requests\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.Get("/Scores.php", [&table, verbose](const httplib::Request& req, httplib::Response& res) {
        std::string body;
        int verdict = MSG_OK;
        res.status = HandleScoreRequest(store, table, req.target.data(), (int)req.target.size(),
                                        body, &verdict);
        res.set_content(body, "text/plain");
        // The address comes from the socket, the reason is ours: no request text is logged.
        if (verbose && verdict != MSG_OK)
            Log("refused %s: %s", req.remote_addr.c_str(), VerdictText(verdict));
        if (res.status == 503) {
            char why[STORE_ERROR_CHARS];
            StoreError(store, why, (int)sizeof why);
            Log("store error: %s", why);
        }
    });

    int port = cfg.port;
    int bound =
        port == 0 ? (port = svr.bind_to_any_port(cfg.host)) > 0 : svr.bind_to_port(cfg.host, port);
    if (!bound) {
        Log("cannot listen on %s port %d", cfg.host, cfg.port);
        StoreClose(store);
        return 1;
    }
    std::atomic<int> stopping(0);
    std::thread stopper([&svr, &stopping, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        stopping = 1;
        svr.stop();
    });
    Log("listening on %s port %d", cfg.host, port);
    svr.listen_after_bind();
    // The listener also ends on its own errors; then the stopper still waits.
    if (!stopping) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    StoreClose(store);
    Log("stopped");
    return 0;
}
