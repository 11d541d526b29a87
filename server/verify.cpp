// Verification of uploaded runs: the worker processes and the pool that feeds them.
#include "verify.h"

#include "ReplayFile.h"
#include "prune.h"

#include <cerrno>         // Required for: errno, EINTR
#include <chrono>         // Required for: std::chrono
#include <csignal>        // Required for: kill(), SIGKILL
#include <cstdio>         // Required for: snprintf(), sscanf()
#include <cstdlib>        // Required for: strtoull()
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

// "pauses=u1,u2,..." on its own line: at most WORKER_PAUSES_MAX numbers, each read with
// its bounds; anything else ends the list.
void ReadPauses(const char* answer, WorkerResult& out) {
    const char* p = strstr(answer, "\npauses=");
    if (!p) return;
    p += 8;
    while (out.pauseCount < WORKER_PAUSES_MAX && *p >= '0' && *p <= '9') {
        char* end = nullptr;
        unsigned long long u = strtoull(p, &end, 10);
        if (end == p || u > (unsigned long long)REPLAY_MAX_UPDATES) break;
        out.pauseStarts[out.pauseCount++] = (long long)u;
        p = end;
        if (*p != ',') break;
        p++;
    }
}

} // namespace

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
    ReadPauses(answer, out);
    out.status = status;
    snprintf(out.player, sizeof out.player, "%s", player);
    const char* why = strstr(answer, "\nreason=");
    if (why) {
        snprintf(out.reason, sizeof out.reason, "%s", why + 8);
        out.reason[strcspn(out.reason, "\n")] = 0;
    }
}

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

const char* StampsAgree(const ReplayData& d, const RunStamps& s) {
    const ReplayHeader& h = d.Header;
    if (s.count == 0) return "stamps";
    const RunStamp& last = s.at[s.count - 1];
    if (!last.final || last.update != (long long)h.Updates || last.score != (long long)h.Score ||
        last.hash != h.FinalHash)
        return "stamps";
    for (int i = 0; i < s.count - 1; i++) {
        const RunStamp& t = s.at[i];
        long long index = t.update / REPLAY_CHECKPOINT_UPDATES - 1;
        if (t.final || t.update % REPLAY_CHECKPOINT_UPDATES != 0 || index < 0 ||
            index >= (long long)d.CheckpointCount || d.Checkpoint((uint32_t)index) != t.hash)
            return "stamps";
    }
    // One per STAMP_EVERY updates before the end (a stamp due at the last update is the
    // final one): one missing, and play could have paused unseen.
    if (h.Updates > 0 && s.count - 1 < ((long long)h.Updates - 1) / STAMP_EVERY) return "stamps";
    return nullptr;
}

namespace {

// A pause opened after update from and by update to.
int PausedWithin(const WorkerResult& w, long long from, long long to) {
    for (int i = 0; i < w.pauseCount && i < WORKER_PAUSES_MAX; i++)
        if (w.pauseStarts[i] > from && w.pauseStarts[i] <= to) return 1;
    return 0;
}

} // namespace

const char* PaceHolds(const RunRecord& run, const RunStamps& s, const WorkerResult& w) {
    long long lastUpdate = 0, lastMs = run.issuedMs;
    for (int i = 0; i < s.count; i++) {
        const RunStamp& t = s.at[i];
        long long earliest = run.issuedMs + t.update * 1000 / REPLAY_TICKS_PER_SECOND;
        if (t.arrivedMs < earliest - STAMP_FAST_SLACK_MS) return "pace";
        long long allowed =
            (t.update - lastUpdate) * 10 * STAMP_SLOW_PERCENT / REPLAY_TICKS_PER_SECOND +
            STAMP_SLOW_SLACK_MS;
        if (t.arrivedMs - lastMs > allowed && !PausedWithin(w, lastUpdate, t.update)) return "pace";
        lastUpdate = t.update;
        lastMs = t.arrivedMs;
    }
    return nullptr;
}

void JudgeRun(RunRecord& run, const WorkerResult& w, const RunStamps& stamps,
              const char* stampsWhy) {
    const char* why = nullptr;
    char text[RUN_REASON_CHARS];
    if (!w.answered || w.status == 2)
        why = w.reason[0] ? w.reason : "not a usable recording";
    else if (w.status == 1)
        snprintf(text, sizeof text, "mismatch at update %lld", w.mismatch), why = text;
    else if (strcmp(w.player, run.player) != 0)
        why = "player";
    else if (stampsWhy)
        why = stampsWhy;
    else
        why = PaceHolds(run, stamps, w);
    run.updates = w.updates;
    run.playedMs = w.playedMs;
    run.score = why ? 0 : w.score;
    snprintf(run.state, sizeof run.state, "%s", why ? "rejected" : "verified");
    snprintf(run.reason, sizeof run.reason, "%s", why ? why : "");
}

void VerifyRun(const VerifyConfig& cfg, RunRecord& run, const std::string& replay,
               const RunStamps& stamps) {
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
    // Judged after the worker's answer: a recording that does not replay says so first.
    const char* stampsWhy = why ? nullptr : StampsAgree(d, stamps);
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
    JudgeRun(run, w, stamps, stampsWhy);
}

// [SECTION] Pool
namespace {

void PoolThread(VerifyPool* pool, int index) {
    long long pruned = 0;
    while (!pool->stop) {
        if (index == 0 && NowMs() - pruned > PRUNE_EVERY_MS) {
            RunsPrune(*pool->store, WallMs(), pool->cfg->keepRunsDays);
            pruned = NowMs();
        }
        RunRecord run;
        std::string replay;
        static thread_local RunStamps stamps; // ~90 KB: not on the thread's stack
        if (RunClaim(*pool->store, run, replay) == 1) {
            // Without its stamps no verdict is given: the run stays "verifying" and goes
            // back to the queue when the server starts again (RunsRequeue).
            if (RunStampsLoad(*pool->store, run.id, stamps) < 0) {
                fprintf(stderr, "run %s: its stamps could not be read; left for a restart\n",
                        run.id);
                continue;
            }
            VerifyRun(*pool->cfg, run, replay, stamps);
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
