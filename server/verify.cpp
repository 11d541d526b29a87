// Verification of uploaded runs: the worker processes and the pool that feeds them.
#include "verify.h"

#include "ReplayFile.h"

#include <cerrno>         // Required for: errno, EINTR
#include <chrono>         // Required for: std::chrono
#include <csignal>        // Required for: kill(), SIGKILL
#include <cstdio>         // Required for: snprintf(), sscanf()
#include <cstring>        // Required for: strcmp(), strstr(), strncpy()
#include <ctime>          // Required for: clock_gettime()
#include <fcntl.h>        // Required for: O_CLOEXEC, open()
#include <poll.h>         // Required for: poll()
#include <sys/resource.h> // Required for: setpriority()
#include <sys/wait.h>     // Required for: waitpid()
#include <unistd.h>       // Required for: fork(), pipe2(), execv(), dup2()

namespace {

enum {
    WORKER_NICE = 10,       // Workers yield the CPU to the server's own threads
    WORKER_GRACE_MS = 5000, // Wall time beyond twice the CPU limit before a kill
    POOL_IDLE_MS = 2000,    // A pool thread looks at the store at least this often
    PRUNE_EVERY_MS = 3600000,
};

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

long long WallMs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Child side of the fork: only async-signal-safe calls until exec.
void StartChild(const VerifyConfig& cfg, int in, int out, const char* cpu, const char* mem) {
    dup2(in, 0);
    dup2(out, 1);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    setpriority(PRIO_PROCESS, 0, WORKER_NICE);
    const char* argv[] = {cfg.exe, "worker", "--cpu", cpu, "--memory", mem, nullptr};
    execv(cfg.exe, (char* const*)argv);
    _exit(127);
}

// Writes the recording and reads the answer, both bounded by the deadline.
int Exchange(int toChild, int fromChild, const std::string& replay, char* answer, int cap,
             long long deadline) {
    size_t sent = 0;
    int got = 0;
    while (NowMs() < deadline) {
        pollfd p[2] = {{sent < replay.size() ? toChild : -1, POLLOUT, 0}, {fromChild, POLLIN, 0}};
        int wait = (int)(deadline - NowMs());
        if (poll(p, 2, wait > 0 ? wait : 0) < 0 && errno != EINTR) return -1;
        if (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t w = write(toChild, replay.data() + sent, replay.size() - sent);
            if (w > 0) sent += (size_t)w;
            if (w < 0 && errno != EAGAIN && errno != EINTR) sent = replay.size(); // Gone
            if (sent == replay.size()) close(toChild), toChild = -1;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(fromChild, answer + got, (size_t)(cap - 1 - got));
            if (r <= 0) break; // The answer is whole when the worker closes its end
            got += (int)r;
            if (got >= cap - 1) break;
        }
    }
    if (toChild >= 0) close(toChild);
    answer[got] = 0;
    return NowMs() < deadline ? got : -1;
}

void ReadAnswer(const char* answer, WorkerResult& out) {
    int status = -1;
    char player[RUN_PLAYER_CHARS] = {};
    int n =
        sscanf(answer, "status=%d score=%lld updates=%lld ms=%lld mismatch=%lld player=%18[A-Z ]",
               &status, &out.score, &out.updates, &out.playedMs, &out.mismatch, player);
    if (n < 5 || status < 0 || status > 2) {
        snprintf(out.reason, sizeof out.reason, "worker: no answer");
        return;
    }
    out.answered = 1;
    out.status = status;
    snprintf(out.player, sizeof out.player, "%s", player);
    const char* why = strstr(answer, "\nreason=");
    if (why) {
        snprintf(out.reason, sizeof out.reason, "%s", why + 8);
        out.reason[strcspn(out.reason, "\n")] = 0;
    }
}

void DescribeEnd(int wstatus, int timedOut, WorkerResult& out) {
    if (out.answered && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return;
    out.answered = 0;
    if (timedOut)
        snprintf(out.reason, sizeof out.reason, "worker: time limit");
    else if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGXCPU)
        snprintf(out.reason, sizeof out.reason, "worker: CPU time limit");
    else if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGSYS)
        snprintf(out.reason, sizeof out.reason, "worker: forbidden system call");
    else if (WIFSIGNALED(wstatus))
        snprintf(out.reason, sizeof out.reason, "worker: crashed (signal %d)", WTERMSIG(wstatus));
    else
        snprintf(out.reason, sizeof out.reason, "worker: failed (exit %d)",
                 WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
}

} // namespace

void RunWorker(const VerifyConfig& cfg, const std::string& replay, WorkerResult& out) {
    out = WorkerResult{};
    int in[2], back[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        snprintf(out.reason, sizeof out.reason, "worker: no pipe");
        return;
    }
    if (pipe2(back, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        snprintf(out.reason, sizeof out.reason, "worker: no pipe");
        return;
    }
    char cpu[16], mem[16];
    snprintf(cpu, sizeof cpu, "%d", cfg.cpuSeconds);
    snprintf(mem, sizeof mem, "%d", cfg.memoryMb);
    pid_t child = fork();
    if (child == 0) StartChild(cfg, in[0], back[1], cpu, mem);
    close(in[0]);
    close(back[1]);
    if (child < 0) {
        close(in[1]), close(back[0]);
        snprintf(out.reason, sizeof out.reason, "worker: cannot start");
        return;
    }
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    char answer[WORKER_ANSWER_MAX];
    long long deadline = NowMs() + cfg.cpuSeconds * 2000LL + WORKER_GRACE_MS;
    int got = Exchange(in[1], back[0], replay, answer, (int)sizeof answer, deadline);
    close(back[0]);
    if (got < 0) kill(child, SIGKILL);
    int wstatus = 0;
    while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (got >= 0) ReadAnswer(answer, out);
    DescribeEnd(wstatus, got < 0, out);
}

void JudgeRun(const VerifyConfig& cfg, RunRecord& run, const WorkerResult& w) {
    const char* why = nullptr;
    char text[RUN_REASON_CHARS];
    long long wall = run.uploadedMs - run.issuedMs;
    double ratio = wall > 0 ? (double)w.playedMs / (double)wall : 1e9;
    if (!w.answered || w.status == 2)
        why = w.reason[0] ? w.reason : "not a usable recording";
    else if (w.status == 1)
        snprintf(text, sizeof text, "mismatch at update %lld", w.mismatch), why = text;
    else if (strcmp(w.player, run.player) != 0)
        why = "player";
    else if (!(ratio >= cfg.ratioLow && ratio <= cfg.ratioHigh))
        why = "duration";
    run.updates = w.updates;
    run.playedMs = w.playedMs;
    run.score = why ? 0 : w.score;
    snprintf(run.state, sizeof run.state, "%s", why ? "rejected" : "verified");
    snprintf(run.reason, sizeof run.reason, "%s", why ? why : "");
}

void VerifyRun(const VerifyConfig& cfg, RunRecord& run, const std::string& replay) {
    ReplayData d;
    char reason[REPLAY_REASON_CHARS] = {};
    const char* why = nullptr;
    int read = ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 1, d, reason,
                          sizeof reason);
    const ReplayHeader& h = d.Header;
    if (read != REPLAY_OK)
        why = reason;
    else if ((int)h.SimVersion != cfg.simVersion)
        why = "version";
    else if (h.Seed != run.seed)
        why = "seed";
    else if (h.Difficulty != run.difficulty)
        why = "difficulty";
    else if ((long long)h.Updates > cfg.maxUpdates)
        why = "too long to verify";
    d.Release();
    if (why) {
        int unverifiable = read == REPLAY_OK && !strcmp(why, "version");
        snprintf(run.state, sizeof run.state, "%s", unverifiable ? "unverifiable" : "rejected");
        snprintf(run.reason, sizeof run.reason, "%s", why);
        run.score = 0;
        return;
    }
    WorkerResult w;
    RunWorker(cfg, replay, w);
    JudgeRun(cfg, run, w);
}

// [SECTION] Pool
namespace {

void PoolThread(VerifyPool* pool, int index) {
    long long pruned = 0;
    while (!pool->stop) {
        if (index == 0 && NowMs() - pruned > PRUNE_EVERY_MS) {
            RunsPrune(*pool->store, WallMs());
            pruned = NowMs();
        }
        RunRecord run;
        std::string replay;
        if (RunClaim(*pool->store, run, replay) == 1) {
            VerifyRun(*pool->cfg, run, replay);
            RunFinish(*pool->store, run);
            (run.state[0] == 'v' ? pool->verified : pool->rejected)++;
            continue;
        }
        std::unique_lock<std::mutex> hold(pool->lock);
        pool->wake.wait_for(hold, std::chrono::milliseconds(POOL_IDLE_MS),
                            [pool] { return pool->pending > 0 || pool->stop; });
        if (pool->pending > 0) pool->pending--;
    }
}

} // namespace

void PoolStart(VerifyPool& pool, ScoreStore& store, const VerifyConfig& cfg) {
    pool.store = &store;
    pool.cfg = &cfg;
    pool.stop = 0;
    RunsRequeue(store);
    pool.count = cfg.workers < 1                    ? 1
                 : cfg.workers > VERIFY_WORKERS_MAX ? VERIFY_WORKERS_MAX
                                                    : cfg.workers;
    for (int i = 0; i < pool.count; i++) pool.thread[i] = std::thread(PoolThread, &pool, i);
}

void PoolWake(VerifyPool& pool) {
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.pending++;
    pool.wake.notify_one();
}

void PoolStop(VerifyPool& pool) {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.stop = 1;
        pool.wake.notify_all();
    }
    for (int i = 0; i < pool.count; i++) pool.thread[i].join();
    pool.count = 0;
}
