// The score server's HTTP front on GNU libmicrohttpd; see http_front.h.
//
// A request's life: the library accepts the connection (refusing it at once beyond the
// total or per-address cap) and the head deadline starts; the request line arrives
// (UriLogged keeps its raw target: the library unescapes its own copy); the head is
// complete (Answer, first call: no deadline from here on) and is checked, rate-limited
// and queued for the store; the connection is suspended until the store thread has the
// reply (Answered), then Answer runs again and sends it. After the reply, a kept-alive
// connection must bring its next head within the idle plus the head time-out.
#include "http_front.h"

#include "../main/ScoreKeyword.h"
#include "api.h"
#include "conn_limits.h"
#include "rate_limit.h"
#include "site_headers.h"
#include "static_site.h"
#include "store_queue.h"
#include "textcodec.h"

#include <microhttpd.h>

#include <arpa/inet.h>  // Required for: inet_pton()
#include <netinet/in.h> // Required for: sockaddr_in, sockaddr_in6
#include <unistd.h>     // Required for: close()

#include <atomic>  // Required for: std::atomic
#include <chrono>  // Required for: std::chrono
#include <csignal> // Required for: sigwait(), pthread_sigmask()
#include <cstdarg> // Required for: va_list
#include <cstdio>  // Required for: printf(), fflush()
#include <cstdlib> // Required for: strtoll()
#include <cstring> // Required for: strcmp(), strlen(), snprintf()
#include <ctime>   // Required for: clock_gettime()
#include <new>     // Required for: std::nothrow
#include <string>  // Required for: std::string
#include <thread>  // Required for: std::this_thread

namespace {

enum {
    LISTEN_BACKLOG = 4096, // Connections the kernel holds before we accept them
    // Connection memory beyond the head cap: the library's own bookkeeping of the head and
    // the reply's head. A head over the cap but within this is refused once complete.
    REPLY_ROOM = 4096,
    STOP_GRACE_MS = 10000, // Longest wait for requests in flight on SIGTERM
    LIBRARY_SLACK = 2,     // The library's connection cap is this times ours
};

// One request, from its request line to its completion.
struct Request {
    StoreJob job;
    std::string target; // Raw request target as sent
    std::string body;   // A verified-runs request's body, at most bodyCap bytes
    int bodyCap = 0;
    int bodyOver = 0; // The body went past its cap: refused once read
    MHD_Connection* conn = nullptr;
    int fd = -1;
    int started = 0;              // Head complete, counted as in flight
    int queued = 0;               // Checked, and answered or queued for the store
    std::atomic<int> answered{0}; // The store thread filled job
};

struct Front {
    const ServerConfig* cfg = nullptr;
    signed char table[SCRAMBLE_TABLE] = {};
    ScoreStore store;
    RateLimit limit;
    StoreQueue queue;
    HeadWatch watch;
    Api api;
    VerifyPool pool;
    VerifyConfig verify;
    StaticSite site;              // The browser build under /play/ (--web-root); closed when unset
    std::atomic<int> inFlight{0}; // Requests with a complete head not yet completed
    std::atomic<int> open{0};     // Connections open
    int connections = 0;          // Cap on open connections
};

Front* front = nullptr; // The one front of the process, set while it serves

__attribute__((format(printf, 1, 2))) void Log(const char* fmt, ...) {
    char line[1024];
    int n = snprintf(line, sizeof line, "cobalt-scores: ");
    va_list args;
    va_start(args, fmt);
    vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, args);
    va_end(args);
    size_t len = strlen(line);
    line[len] = '\n';
    fwrite(line, 1, len + 1, stdout); // One write per line, so threads' lines never mix
    fflush(stdout);
}

int SocketOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    return i ? (int)i->connect_fd : -1;
}

MHD_Result Send(MHD_Connection* c, int status, const char* body, int len,
                const char* type = "text/plain", const char* disposition = nullptr,
                const char* authenticate = nullptr, int page = SITE_API,
                const char* etag = nullptr) {
    MHD_Response* r =
        MHD_create_response_from_buffer((size_t)len, (void*)body, MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    SiteHeaders(r, page, etag, nullptr);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (disposition && disposition[0])
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_DISPOSITION, disposition);
    if (authenticate) MHD_add_response_header(r, MHD_HTTP_HEADER_WWW_AUTHENTICATE, authenticate);
    // A head too large or an unwanted body: the rest of the stream is not read.
    if (status == 413 || status == 414 || status == 431)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == 503) {
        char after[16];
        snprintf(after, sizeof after, "%d", front->cfg->retryAfter);
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, after);
    }
    MHD_Result ok = MHD_queue_response(c, (unsigned)status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result SendText(MHD_Connection* c, int status, const char* text) {
    return Send(c, status, text, (int)strlen(text));
}

void* UriLogged(void*, const char* uri, MHD_Connection* c) {
    Request* r = new (std::nothrow) Request;
    if (!r) return nullptr; // Answer refuses a request without its record
    r->target = uri;
    r->conn = c;
    r->fd = SocketOf(c);
    return r;
}

// Store thread: the reply is ready; wake the connection.
void Answered(StoreJob* job) {
    Request* r = (Request*)job->owner;
    r->answered = 1;
    MHD_resume_connection(r->conn);
}

int Played(const ScoreMessage& m) {
    for (int b = 0; b < SCORE_BOARDS; b++)
        if (m.best[b] > 0 || m.latest[b] > 0) return 1;
    return 0;
}

// 1 when the target's path is the exchange's.
int ExchangePath(const std::string& target) {
    size_t q = target.find('?');
    return target.compare(0, q, "/Scores.php") == 0;
}

MHD_Result AddHeader(void* total, MHD_ValueKind, const char* key, const char* value) {
    *(int*)total += (int)strlen(key) + (value ? (int)strlen(value) : 0) + 4; // ": " CRLF
    return MHD_YES;
}

// Bytes of the head as sent, give or take the method and version.
int HeadBytes(MHD_Connection* c, const Request* r) {
    int total = (int)r->target.size() + 16;
    MHD_get_connection_values(c, MHD_HEADER_KIND, AddHeader, &total);
    return total;
}

void AddressOf(MHD_Connection* c, char* address) {
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    ClientAddress(peer ? peer->client_addr : nullptr,
                  MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Forwarded-For"),
                  front->cfg->trustProxy, address);
}

// A verified-runs request or the board page, answered on this thread: these are few
// (a run starts and ends a game), and the store calls they make are short.
MHD_Result ApiStart(MHD_Connection* c, Request* r, const char* method) {
    char address[ADDRESS_CHARS];
    AddressOf(c, address);
    if (!RateAllow(front->limit, address, WallMs())) return SendText(c, 429, "too many requests\n");
    if (r->bodyOver) return SendText(c, 413, "body too large\n");
    ApiReply reply;
    ApiAnswer(front->api, method, r->target, r->body, address, WallMs(), reply,
              MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION),
              MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH));
    r->answered = 1;
    return Send(c, reply.status, reply.body.data(), (int)reply.body.size(), reply.type,
                reply.disposition.c_str(), reply.authenticate, reply.page, reply.etag);
}

// An upload whose key is not its run's player's is refused from its head: its body is
// never read (the reply closes the connection). 0 to go on; else the refusal was queued.
int RefuseUnkeyed(MHD_Connection* c, Request* r, const char* method, MHD_Result* answer) {
    if (!ApiPath(r->target)) return 0;
    ApiReply reply;
    const char* auth =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!ApiHeadCheck(front->api, method, r->target, auth, reply,
                      length ? strtoll(length, nullptr, 10) : -1, WallMs()))
        return 0;
    *answer = Send(c, reply.status, reply.body.data(), (int)reply.body.size(), reply.type, nullptr,
                   reply.authenticate);
    return 1;
}

// A body is read only for the requests that take one, within their cap, and only with
// its length given up front. 0 to go on; else the refusal was queued.
int RefuseBody(MHD_Connection* c, Request* r, const char* method, MHD_Result* answer) {
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char* coding =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (!length && !coding) return 0;
    r->bodyCap = ApiPath(r->target) ? ApiBodyCap(front->api, method, r->target) : 0;
    const char* why = nullptr;
    int status = 413;
    if (r->bodyCap == 0)
        why = "no body expected\n";
    else if (coding || !length)
        why = "a body needs Content-Length\n", status = 411;
    else if (strtoll(length, nullptr, 10) > r->bodyCap || strtoll(length, nullptr, 10) < 0)
        why = "body too large\n";
    if (!why) return 0;
    *answer = SendText(c, status, why);
    return 1;
}

// A file of the browser build (static_site.h), from memory the site keeps.
MHD_Result SendSite(MHD_Connection* c, const std::string& target, const char* method) {
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0)
        return SendText(c, 405, "only GET\n");
    SiteReply s;
    front->site.Answer(target, MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept-Encoding"),
                       s, MHD_lookup_connection_value(c, MHD_HEADER_KIND, "If-None-Match"));
    MHD_Response* r = MHD_create_response_from_buffer(s.body->size(), (void*)s.body->data(),
                                                      s.body == &s.text ? MHD_RESPMEM_MUST_COPY
                                                                        : MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, s.type);
    SiteHeaders(r, SITE_GAME, s.etag, s.policy);
    MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (s.gzip) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (!s.location.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_LOCATION, s.location.c_str());
    MHD_Result ok = MHD_queue_response(c, (unsigned)s.status, r);
    MHD_destroy_response(r);
    return ok;
}

// The checks of a complete head; queues it for the store when they pass.
MHD_Result Start(MHD_Connection* c, Request* r, const char* method) {
    const ServerConfig& cfg = *front->cfg;
    r->queued = 1;
    // The library refuses a head over its memory (the cap plus REPLY_ROOM) as the bytes
    // arrive; this makes the cap exact.
    if ((int)r->target.size() > cfg.maxHead) return SendText(c, 414, "request line too long\n");
    if (HeadBytes(c, r) > cfg.maxHead) return SendText(c, 431, "request head too large\n");
    if (ApiPath(r->target)) return ApiStart(c, r, method);
    if (front->site.IsOpen() && SitePath(r->target)) return SendSite(c, r->target, method);
    if (!ExchangePath(r->target)) return SendText(c, 404, "not found\n");
    if (strcmp(method, "GET") != 0) return SendText(c, 405, "only GET\n");
    char address[ADDRESS_CHARS];
    AddressOf(c, address);
    if (!RateAllow(front->limit, address, WallMs())) {
        if (cfg.verbose) Log("refused %s: over the rate limit", address);
        return SendText(c, 429, "too many requests\n");
    }
    StoreJob& job = r->job;
    job.verdict = ReadScoreRequest(front->table, r->target.data(), (int)r->target.size(), job.m);
    // A message with no board played stores nothing: a read, kept out of the transaction.
    job.hasMessage = job.verdict == MSG_OK && Played(job.m);
    job.nowMs = WallMs();
    job.done = Answered;
    job.owner = r;
    // The address comes from the socket or trusted proxy, the reason is ours: no request
    // text is logged.
    if (cfg.verbose && job.verdict != MSG_OK)
        Log("refused %s: %s", address, VerdictText(job.verdict));
    // A read while the top is known: answered at once.
    if (CachedAnswer(front->queue, job)) {
        r->answered = 1;
        return Send(c, job.status, job.reply, job.replyLen);
    }
    // Suspended before it is queued: the store thread may resume it at once.
    MHD_suspend_connection(c);
    if (QueuePush(front->queue, &job)) return MHD_YES;
    MHD_resume_connection(c);
    job.status = 503;
    job.replyLen = snprintf(job.reply, sizeof job.reply, "busy, retry later\n");
    r->answered = 1;
    return MHD_YES; // Called again once resumed; sends the 503 then
}

// Called by the library when the head is complete (the first call), after each piece
// of a body, once the request is read whole, and again after each resume. A reply queued
// in the first call closes the connection after it, so only a refused body is answered
// there; everything else waits for the later call and keeps the connection.
MHD_Result Answer(void*, MHD_Connection* c, const char*, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context) {
    Request* r = (Request*)*context;
    if (!r) return MHD_NO; // Out of memory when its line arrived: close
    if (!r->started) {
        WatchHeadDone(front->watch, r->fd);
        r->started = 1;
        front->inFlight++;
        // The exchange takes no body; one is refused before it is read.
        MHD_Result refused = MHD_YES;
        if (RefuseBody(c, r, method, &refused)) return refused;
        if (RefuseUnkeyed(c, r, method, &refused)) return refused;
        return MHD_YES;
    }
    if (*uploadSize) {
        if (r->body.size() + *uploadSize > (size_t)r->bodyCap)
            r->bodyOver = 1;
        else
            r->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!r->queued) return Start(c, r, method);
    if (!r->answered) return MHD_YES;
    return Send(c, r->job.status, r->job.reply, r->job.replyLen);
}

void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    Request* r = (Request*)*context;
    if (!r) return;
    if (r->started) front->inFlight--;
    // A kept-alive connection: its next head is due; a closing one is cleared right after.
    const ServerConfig& cfg = *front->cfg;
    WatchDue(front->watch, r->fd,
             MonoMs() + cfg.idleTimeout * 1000LL + (long long)(cfg.headTimeout * 1000));
    delete r;
    *context = nullptr;
}

void Connection(void*, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    int fd = SocketOf(c);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        front->open++;
        WatchDue(front->watch, fd, MonoMs() + (long long)(front->cfg->headTimeout * 1000));
    } else {
        front->open--;
        WatchClosed(front->watch, fd);
    }
}

// The total cap. The library's own cap makes a thread stop accepting, leaving new
// connections waiting in the kernel; it is set above ours (LIBRARY_SLACK), so the
// library keeps accepting and a connection over our cap is closed at once. Threads
// accepting together may overshoot by one each.
MHD_Result Admit(void*, const sockaddr*, socklen_t) {
    return front->open < front->connections ? MHD_YES : MHD_NO;
}

unsigned Threads(const ServerConfig& cfg) {
    if (cfg.threads > 0) return (unsigned)cfg.threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores < 1                              ? 1u
           : cores > (unsigned)SERVER_THREADS_MAX ? (unsigned)SERVER_THREADS_MAX
                                                  : cores;
}

// Fills the listen address; 0 when host is not an IPv4 or IPv6 address.
int ListenAddress(const ServerConfig& cfg, sockaddr_storage& out, int* v6) {
    memset(&out, 0, sizeof out);
    sockaddr_in* a4 = (sockaddr_in*)&out;
    sockaddr_in6* a6 = (sockaddr_in6*)&out;
    *v6 = 0;
    if (inet_pton(AF_INET, cfg.host, &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons((uint16_t)cfg.port);
        return 1;
    }
    if (inet_pton(AF_INET6, cfg.host, &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons((uint16_t)cfg.port);
        *v6 = 1;
        return 1;
    }
    return 0;
}

MHD_Daemon* StartDaemon(const ServerConfig& cfg, int connections) {
    sockaddr_storage addr;
    int v6 = 0;
    if (!ListenAddress(cfg, addr, &v6)) {
        Log("listen address is not an IP address: %s", cfg.host);
        return nullptr;
    }
    // TURBO: reads, writes and accepts are tried before polling (the sockets are
    // non-blocking), saving a poll per request when data is already there.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    front->connections = connections;
    if (v6) flags |= MHD_USE_IPv6;
    return MHD_start_daemon(
        flags, (uint16_t)cfg.port, Admit, nullptr, Answer, nullptr, MHD_OPTION_SOCK_ADDR,
        (sockaddr*)&addr, MHD_OPTION_THREAD_POOL_SIZE, (unsigned)Threads(cfg),
        MHD_OPTION_CONNECTION_LIMIT, (unsigned)(connections * LIBRARY_SLACK),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, (unsigned)cfg.maxPerAddress,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)(cfg.maxHead + REPLY_ROOM),
        MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)cfg.idleTimeout, MHD_OPTION_LISTEN_BACKLOG_SIZE,
        (unsigned)LISTEN_BACKLOG, MHD_OPTION_URI_LOG_CALLBACK, UriLogged, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION, Connection,
        nullptr, MHD_OPTION_END);
}

void StartVerification(Front& f, const ServerConfig& cfg) {
    VerifyConfig& v = f.verify;
    snprintf(v.exe, sizeof v.exe, "%s", cfg.workerExe);
    if (!v.exe[0] && readlink("/proc/self/exe", v.exe, sizeof v.exe - 1) < 0) v.exe[0] = 0;
    unsigned cores = std::thread::hardware_concurrency();
    v.workers = cfg.workers > 0 ? cfg.workers : cores > 2 ? (int)cores - 1 : 1;
    v.cpuSeconds = cfg.verifyCpu;
    v.memoryMb = cfg.verifyMemory;
    v.simVersion = cfg.simVersion;
    f.api.store = &f.store;
    f.api.pool = &f.pool;
    v.keepRunsDays = cfg.keepRunsDays;
    f.api.uploadQuota = (long long)cfg.uploadQuotaMb << 20;
    ApiRunRate(f.api, cfg.runsPerMinute);
    ApiPlayerRate(f.api, API_PLAYERS_PER_HOUR);
    PoolStart(f.pool, f.store, v);
    Log("verifying runs with %d worker%s", v.workers, v.workers == 1 ? "" : "s");
}

// Waits up to ms for the requests in flight to finish.
void Drain(int ms) {
    for (int waited = 0; front->inFlight > 0 && waited < ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

long long WallMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int RunScoreServer(const ServerConfig& cfg) {
    // Signals are taken by this thread with sigwait, never by an asynchronous handler;
    // blocked before any thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static Front f; // Large (tables of fixed capacity); one per process
    f.cfg = &cfg;
    front = &f;
    if (!StoreOpen(f.store, cfg.db)) {
        Log("cannot open the store: %s", f.store.error);
        return 1;
    }
    std::string why;
    if (cfg.webRoot[0] && !f.site.Open(cfg.webRoot, why)) {
        Log("%s", why.c_str());
        StoreClose(f.store);
        return 1;
    }
    ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, f.table);
    f.limit.perSecond = cfg.rate;
    f.limit.burst = cfg.burst;
    int connections = RaiseFileLimit(cfg.maxConnections * LIBRARY_SLACK) / LIBRARY_SLACK;
    if (connections < cfg.maxConnections)
        Log("open-file limit allows %d connections, not %d", connections, cfg.maxConnections);
    QueueStart(f.queue, f.store, cfg.queue);
    WatchStart(f.watch);
    StartVerification(f, cfg);
    MHD_Daemon* d = StartDaemon(cfg, connections);
    if (!d) {
        Log("cannot listen on %s port %d", cfg.host, cfg.port);
        PoolStop(f.pool);
        WatchStop(f.watch);
        QueueStop(f.queue);
        StoreClose(f.store);
        return 1;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    Log("listening on %s port %d", cfg.host, bound ? (int)bound->port : cfg.port);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Stop accepting, let the requests in flight get their replies, then close the rest.
    MHD_socket listener = MHD_quiesce_daemon(d);
    if (listener != MHD_INVALID_SOCKET) close(listener);
    Drain(STOP_GRACE_MS);
    QueueStop(f.queue); // Answers anything still queued
    Drain(STOP_GRACE_MS);
    MHD_stop_daemon(d);
    PoolStop(f.pool);
    WatchStop(f.watch);
    StoreClose(f.store);
    Log("stopped");
    return 0;
}
