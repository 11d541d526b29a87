// Verification of uploaded runs: the worker processes and the pool that feeds them.
#include "verify.h"

#include "ReplayFile.h"
#include "clock.h"
#include "log.h"
#include "metrics.h"
#include "prune.h"

#include <cerrno>         // Required for: errno, EINTR
#include <chrono>         // Required for: std::chrono
#include <csignal>        // Required for: kill(), SIGKILL, sigtimedwait(), pthread_sigmask()
#include <cstdio>         // Required for: snprintf(), sscanf()
#include <cstdlib>        // Required for: strtoull()
#include <cstring>        // Required for: strcmp(), strstr(), strncpy()
#include <ctime>          // Required for: timespec
#include <fcntl.h>        // Required for: O_CLOEXEC, open()
#include <poll.h>         // Required for: poll()
#include <sys/resource.h> // Required for: setpriority(), setrlimit()
#include <sys/syscall.h>  // Required for: SYS_close_range
#include <sys/wait.h>     // Required for: waitpid()
#include <unistd.h>       // Required for: fork(), pipe2(), execve(), dup2(), readlink()

namespace {

enum {
    WORKER_NICE = 10,       // Workers yield the CPU to the server's own threads
    WORKER_GRACE_MS = 5000, // Wall time beyond twice the CPU limit before a kill
    CHILD_REPORT_FD = 3,    // A starting worker's exec failure report
    CHILD_FDS_MAX = 65536,  // Descriptors closed one by one where close_range is missing
    POOL_IDLE_MS = 2000,    // A pool thread looks at the store at least this often
    PRUNE_EVERY_MS = 3600000,
    REQUEUE_EVERY_MS = 60000, // Claims whose server died are looked for this often
    LEASE_MARGIN_MS = 60000,  // A claim outlives its worker's deadline by this much
};

// Wall time a worker may run before it is killed: its CPU limit twice over (it runs niced,
// beside the server's threads) and a grace.
long long WorkerWallMs(const VerifyConfig& cfg) {
    return cfg.cpuSeconds * 2000LL + WORKER_GRACE_MS;
}

// Child side of the fork: only async-signal-safe calls until exec. The worker gets its two
// pipes as 0 and 1, /dev/null as 2 and report (close-on-exec: it reads as empty once the
// exec succeeded) as 3, where a failed exec leaves its errno; every other descriptor is
// closed, whatever flags it was opened with. Its environment is empty: the server's may
// hold a database password.
void StartChild(const char* exe, char* const* argv, int in, int out, int report) {
    dup2(in, 0);
    dup2(out, 1);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 2);
    if (report != CHILD_REPORT_FD) report = dup3(report, CHILD_REPORT_FD, O_CLOEXEC);
    if (syscall(SYS_close_range, CHILD_REPORT_FD + 1, ~0U, 0) != 0)
        for (int fd = CHILD_REPORT_FD + 1; fd < CHILD_FDS_MAX; fd++) close(fd);
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setpriority(PRIO_PROCESS, 0, WORKER_NICE);
    char* const noEnv[] = {nullptr};
    execve(exe, argv, noEnv);
    int e = errno;
    if (report >= 0 && write(report, &e, sizeof e) < 0) _exit(127);
    _exit(127);
}

// The child's report of a failed exec: its errno, or 0 once the exec closed the pipe.
int ExecError(int fd) {
    int e = 0;
    ssize_t r;
    while ((r = read(fd, &e, sizeof e)) < 0 && errno == EINTR) {
    }
    return r == (ssize_t)sizeof e ? (e ? e : EIO) : 0;
}

// Writes the recording and reads the answer, both bounded by the deadline.
int Exchange(int toChild, int fromChild, const std::string& replay, char* answer, int cap,
             long long deadline) {
    size_t sent = 0;
    int got = 0;
    if (replay.empty()) close(toChild), toChild = -1; // Nothing to send: the worker sees its end
    while (MonoMs() < deadline) {
        pollfd p[2] = {{sent < replay.size() ? toChild : -1, POLLOUT, 0}, {fromChild, POLLIN, 0}};
        int wait = (int)(deadline - MonoMs());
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
    return MonoMs() < deadline ? got : -1;
}

// Exchange with SIGPIPE held back on this thread: a worker that exits before it read the
// whole recording makes the write fail (EPIPE) instead of killing a process that may not
// ignore the signal (the operator commands, the tests). A SIGPIPE raised meanwhile is
// taken off before the mask is restored.
int ExchangeQuietly(int toChild, int fromChild, const std::string& replay, char* answer, int cap,
                    long long deadline) {
    sigset_t pipeOnly, was;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &was);
    int got = Exchange(toChild, fromChild, replay, answer, cap, deadline);
    timespec none = {0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    return got;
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
    else if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) // Finished, answer unreadable
        snprintf(out.reason, sizeof out.reason, "worker: no answer");
    else
        snprintf(out.reason, sizeof out.reason, "worker: failed (exit %d)",
                 WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
}

// "pauses=u1,u2,..." on its own line: at most WORKER_PAUSES_MAX numbers, each read with
// its bounds; anything else ends the list.
void ReadPauses(const char* answer, WorkerResult& out) {
    const char* p = strstr(answer, WORKER_PAUSES_KEY);
    if (!p) return;
    p += sizeof WORKER_PAUSES_KEY - 1;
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

// The server's text for a worker's reason code (some name the update where it happened).
void CodeText(int code, long long at, char* out, size_t cap) {
    static const struct {
        const char* text;
        int at;
    } TEXT[WORKER_CODE_COUNT] = {
        {"", 0},
        {"not a usable recording", 0},
        {"too large", 0},
        {"bad frame data", 1},
        {"not a fair game", 1},
        {"frames go on after the last update", 0},
        {"pauses", 0},
        {"worker: no lock-down", 0},
    };
    if (TEXT[code].at)
        snprintf(out, cap, "%s at update %lld", TEXT[code].text, at);
    else
        snprintf(out, cap, "%s", TEXT[code].text);
}

} // namespace

void ReadAnswer(const char* answer, WorkerResult& out) {
    int status = -1;
    char player[RUN_PLAYER_CHARS] = {};
    int n = sscanf(answer, WORKER_ANSWER_READ, &status, &out.score, &out.updates, &out.playedMs,
                   &out.mismatch, player);
    if (n < 5 || status < VERDICT_REPRODUCED || status >= VERDICT_COUNT) {
        snprintf(out.reason, sizeof out.reason, "worker: no answer");
        return;
    }
    int code = 0;
    long long at = 0;
    const char* coded = strstr(answer, WORKER_CODE_KEY);
    if (coded && sscanf(coded, WORKER_CODE_READ, &code, &at) < 1) code = -1;
    if (code < 0 || code >= WORKER_CODE_COUNT || at < 0 || at > REPLAY_MAX_UPDATES ||
        out.mismatch < 0 || out.mismatch > REPLAY_MAX_UPDATES ||
        (status == VERDICT_BAD) != (code != WORKER_CODE_NONE)) {
        snprintf(out.reason, sizeof out.reason, "worker: no answer");
        return;
    }
    out.answered = 1;
    ReadPauses(answer, out);
    out.status = status;
    snprintf(out.player, sizeof out.player, "%s", player);
    CodeText(code, at, out.reason, sizeof out.reason);
}

void RunWorker(const VerifyConfig& cfg, const std::string& replay, WorkerResult& out) {
    out = WorkerResult{};
    int in[2] = {-1, -1}, back[2] = {-1, -1}, report[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(back, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        int pipeErrno = errno;
        for (int fd : {in[0], in[1], back[0], back[1], report[0], report[1]})
            if (fd >= 0) close(fd);
        out.started = 0;
        snprintf(out.reason, sizeof out.reason, "worker: no pipe (%s)", strerror(pipeErrno));
        return;
    }
    char cpu[16], mem[16];
    snprintf(cpu, sizeof cpu, "%d", cfg.cpuSeconds);
    snprintf(mem, sizeof mem, "%d", cfg.memoryMb);
    const char* argv[] = {
        cfg.exe,   "worker", "--cpu", cpu, "--memory", mem, cfg.probe[0] ? "--probe" : nullptr,
        cfg.probe, nullptr};
    pid_t child = fork();
    if (child == 0) StartChild(cfg.exe, (char* const*)argv, in[0], back[1], report[1]);
    int forkErrno = errno;
    close(in[0]);
    close(back[1]);
    close(report[1]);
    int execErrno = child < 0 ? 0 : ExecError(report[0]);
    close(report[0]);
    if (child < 0 || execErrno) {
        close(in[1]), close(back[0]);
        int wstatus = 0;
        while (child > 0 && waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
        }
        out.started = 0;
        snprintf(out.reason, sizeof out.reason, "worker: cannot start (%s %s)",
                 child < 0 ? "fork" : "exec", strerror(child < 0 ? forkErrno : execErrno));
        return;
    }
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    char answer[WORKER_ANSWER_MAX];
    long long deadline = MonoMs() + WorkerWallMs(cfg);
    int got = ExchangeQuietly(in[1], back[0], replay, answer, (int)sizeof answer, deadline);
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

const char* PaceFast(const RunRecord& run, const RunStamps& s) {
    for (int i = 0; i < s.count; i++) {
        const RunStamp& t = s.at[i];
        long long earliest = run.issuedMs + t.update * 1000 / REPLAY_TICKS_PER_SECOND;
        if (t.arrivedMs < earliest - STAMP_FAST_SLACK_MS) return "pace";
    }
    return nullptr;
}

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

const char* FramesHold(const ReplayData& d) {
    ReplayDecoder dec;
    dec.Begin(d.Raw, d.RawBytes);
    int focusLost = 0;
    for (uint32_t u = 1; u <= d.Header.Updates; u++) {
        ReplayFrame f;
        if (!dec.NextFrame(f)) return "frames";
        if ((f.Flags & FRAME_OVERLAY) && u < PLAY_FIRST_OVERLAY_UPDATE) return "start";
        if (!(f.Flags & FRAME_FOCUS_LOST)) continue;
        // Each loss of focus opens a pause, or is refused (play not running, paused or
        // under an overlay): more of them than pauses allowed cannot be a verified run.
        if (u < PLAY_FIRST_PAUSE_UPDATE) return "start";
        if (++focusLost > WORKER_PAUSES_MAX - 1) return "pauses";
    }
    return dec.AtEnd() ? nullptr : "frames";
}

namespace {

// The worker's answer against the recording this process read: when it replayed the
// recording, the same length, the same score when it says it reproduced the game, and a
// mismatch within the recording.
// playedMs is this process's own.
int AnswerAgrees(const WorkerResult& w, const ReplayHeader& h) {
    if (!w.answered || w.status == VERDICT_BAD)
        return 1; // Nothing claimed: the recording was refused
    if (w.updates != (long long)h.Updates) return 0;
    if (w.status == VERDICT_REPRODUCED) return w.score == (long long)h.Score;
    return w.status != VERDICT_MISMATCH || (w.mismatch >= 1 && w.mismatch <= (long long)h.Updates);
}

void Reject(RunRecord& run, const char* state, const char* why) {
    snprintf(run.state, sizeof run.state, "%s", state);
    snprintf(run.reason, sizeof run.reason, "%s", why);
    run.score = 0;
}

// The checks before any worker: the reason of the first that fails, or null.
const char* CheapChecks(const VerifyConfig& cfg, const RunRecord& run, const ReplayData& d,
                        const RunStamps& stamps) {
    const ReplayHeader& h = d.Header;
    if ((int)h.SimVersion != cfg.simVersion) return "version";
    if (h.Seed != run.seed) return "seed";
    if (h.Difficulty != run.difficulty) return "difficulty";
    if ((long long)h.Updates > cfg.maxUpdates) return "too long to verify";
    if (const char* why = FramesHold(d)) return why;
    if (const char* why = StampsAgree(d, stamps)) return why;
    return PaceFast(run, stamps);
}

} // namespace

void JudgeRun(RunRecord& run, const WorkerResult& w, const RunStamps& stamps,
              const char* stampsWhy) {
    const char* why = nullptr;
    char text[RUN_REASON_CHARS];
    if (!w.answered || w.status == VERDICT_BAD)
        why = w.reason[0] ? w.reason : "not a usable recording";
    else if (w.status == VERDICT_MISMATCH)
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
    snprintf(run.state, sizeof run.state, "%s", RUN_STATE_NAMES[why ? RUN_REJECTED : RUN_VERIFIED]);
    snprintf(run.reason, sizeof run.reason, "%s", why ? why : "");
}

void VerifyRun(const VerifyConfig& cfg, RunRecord& run, const std::string& replay,
               const RunStamps& stamps) {
    ReplayData d;
    char reason[REPLAY_REASON_CHARS] = {};
    int read = ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 0, d, reason,
                          sizeof reason);
    const char* why = read != REPLAY_OK ? reason : CheapChecks(cfg, run, d, stamps);
    const ReplayHeader h = d.Header;
    d.Release();
    if (why) {
        // Made by another simulation: CheapChecks' first refusal, and no fault of the player.
        int unverifiable = read == REPLAY_OK && (int)h.SimVersion != cfg.simVersion;
        Reject(run, RUN_STATE_NAMES[unverifiable ? RUN_UNVERIFIABLE : RUN_REJECTED], why);
        return;
    }
    WorkerResult w;
    RunWorker(cfg, replay, w);
    if (!w.started) { // Not the recording's fault: back to the queue, tried again later
        Log("run %s: %s; left queued", run.id, w.reason);
        snprintf(run.state, sizeof run.state, "%s", RUN_STATE_NAMES[RUN_QUEUED]);
        run.reason[0] = 0;
        return;
    }
    if (!AnswerAgrees(w, h)) {
        Log("run %s: the worker answered %lld updates, score %lld (status %d); the"
            " recording holds %u updates, score %d",
            run.id, w.updates, w.score, w.status, (unsigned)h.Updates, (int)h.Score);
        Reject(run, RUN_STATE_NAMES[RUN_REJECTED], "worker: answer disagrees with the recording");
        return;
    }
    // Rounded as the worker's own played time: the nearest millisecond.
    w.playedMs =
        ((long long)h.Updates * 1000 + REPLAY_TICKS_PER_SECOND / 2) / REPLAY_TICKS_PER_SECOND;
    JudgeRun(run, w, stamps, nullptr);
}

int VerifyConfigOf(const ServerConfig& cfg, VerifyConfig& out) {
    out = VerifyConfig();
    snprintf(out.exe, sizeof out.exe, "%s", cfg.workerExe);
    if (!out.exe[0] && readlink("/proc/self/exe", out.exe, sizeof out.exe - 1) < 0) {
        out.exe[0] = 0;
        return 0;
    }
    unsigned cores = std::thread::hardware_concurrency();
    out.workers = cfg.workers > 0 ? cfg.workers : cores > 2 ? (int)cores - 1 : 1;
    out.cpuSeconds = cfg.verifyCpu;
    out.memoryMb = cfg.verifyMemory;
    out.simVersion = cfg.simVersion;
    out.keepRunsDays = cfg.keepRunsDays;
    return 1;
}

// [SECTION] Pool
namespace {

// Until when a claim made now holds: the worker's wall-time deadline and a
// margin for reading the stamps and storing the verdict. Servers sharing a store are
// assumed to keep their clocks within that margin.
long long LeaseUntil(const VerifyConfig& cfg) {
    return WallMs() + WorkerWallMs(cfg) + LEASE_MARGIN_MS;
}

void PoolThread(VerifyPool* pool, int index) {
    long long pruned = 0, requeued = 0;
    while (!pool->stop) {
        // Not fatal: the runs stay "verifying" until the next look.
        if (index == 0 && (!requeued || MonoMs() - requeued > REQUEUE_EVERY_MS)) {
            if (RunsRequeue(*pool->store, WallMs()) < 0)
                Log("runs of a stopped server not put back: %s", pool->store->error);
            requeued = MonoMs();
        }
        if (index == 0 && MonoMs() - pruned > PRUNE_EVERY_MS) {
            if (RunsPrune(*pool->store, WallMs(), pool->cfg->keepRunsDays) < 0)
                Log("runs: pruning stopped: %s", pool->store->error);
            if (RunTurnsPrune(*pool->store) < 0)
                Log("run queue: turns not pruned: %s", pool->store->error);
            pruned = MonoMs();
        }
        RunRecord run;
        std::string replay;
        static thread_local RunStamps stamps; // ~90 KB: not on the thread's stack
        if (RunClaim(*pool->store, run, replay, LeaseUntil(*pool->cfg)) == 1) {
            // Without its stamps no verdict is given: the run stays "verifying" and goes
            // back to the queue when its claim expires (RunsRequeue).
            if (RunStampsLoad(*pool->store, run.id, stamps) < 0) {
                Log("run %s: its stamps could not be read; left until its claim expires", run.id);
                continue;
            }
            long long started = MonoMs();
            VerifyRun(*pool->cfg, run, replay, stamps);
            int state = RunStateOf(run.state);
            MetricVerdict(state == RUN_VERIFIED   ? VERDICT_KIND_VERIFIED
                          : state == RUN_REJECTED ? VERDICT_KIND_REJECTED
                          : state == RUN_QUEUED   ? VERDICT_KIND_NOT_STARTED
                                                  : VERDICT_KIND_UNVERIFIABLE,
                          MonoMs() - started);
            if (state != RUN_QUEUED) {
                // Not stored: the run stays "verifying" and is verified again once its
                // claim expires.
                if (RunFinish(*pool->store, run) < 0)
                    Log("run %s: verdict %s not stored: %s", run.id, run.state, pool->store->error);
                (state == RUN_VERIFIED ? pool->verified : pool->rejected)++;
                continue;
            }
            // No worker could be started (logged): the run waits in the queue again, and
            // this thread waits before it claims another, so a missing executable or a
            // full process table is not retried in a tight loop.
            if (RunRelease(*pool->store, run.id) < 0)
                Log("run %s: not put back: %s", run.id, pool->store->error);
            pool->notStarted++;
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
