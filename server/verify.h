// Verification of uploaded runs. The server never simulates in its own process: each
// recording goes to a fresh worker process ("cobalt-scores worker", the game's headless
// simulation) that reads it, then locks itself down (seccomp: writing its answer and
// managing its own memory is all it may still do) under CPU-time and memory limits before
// it re-simulates. A small pool of threads feeds the workers, one run each at a time.
#pragma once

#include "config.h"
#include "runs.h"

#include <atomic>             // Required for: std::atomic
#include <condition_variable> // Required for: std::condition_variable
#include <mutex>              // Required for: std::mutex
#include <string>             // Required for: std::string
#include <thread>             // Required for: std::thread

enum {
    VERIFY_EXE_CHARS = 1024,
    VERIFY_WORKERS_MAX = 64,
    WORKER_ANSWER_MAX = 1024, // Longest answer read from a worker
    WORKER_PAUSES_MAX = 7,    // Pause starts a worker reports (a verdict keeps this many)
    // Pace of the stamps against the server's clock. Too fast: a stamp at update u may not
    // arrive before issue + u/60 s - STAMP_FAST_SLACK_MS (the slack covers the two clocks'
    // start: the run is issued a moment before its first update, and requests differ in
    // latency). Too slow: between two stamps (the issue counting as update 0) at most
    // (updates between)/60 s x STAMP_SLOW_PERCENT/100 + STAMP_SLOW_SLACK_MS may pass, unless
    // a pause opened in between (a pause may last any time; the pause rule bounds how
    // many). The factor lets a slow machine drop some frames; the slack covers loading
    // before the first update and a stamp retried for up to ~10 s.
    STAMP_FAST_SLACK_MS = 3000,
    STAMP_SLOW_PERCENT = 125,
    STAMP_SLOW_SLACK_MS = 15000,
    // Play runs from update 1 (a recording starts as the chooser hands over): the pause
    // menu cannot be open before update 2, nor an overlay above it before update 3, nor can
    // the window's focus be lost before play runs (update 1). Frames that claim otherwise
    // are refused before any worker is started.
    PLAY_FIRST_PAUSE_UPDATE = 2,
    PLAY_FIRST_OVERLAY_UPDATE = 3,
    PROBE_CHARS = 16,
    // A worker's limits unless the settings (--verify-cpu, --verify-memory) say otherwise;
    // also what the worker assumes when started without them. A run uses far less memory.
    WORKER_CPU_S = 60,      // CPU seconds for one run
    WORKER_MEMORY_MB = 512, // Address space, MiB (unlimited under sanitizers)
};

// A worker's answer (ReadAnswer): the result (status is a VERDICT_*), the updates where
// pauses opened, comma-separated, and the reason as a WorkerCode with its update. The
// reading side takes every number into a long long, checked for its range after.
#define WORKER_PAUSES_KEY "\npauses="
#define WORKER_CODE_KEY "\ncode="
#define WORKER_ANSWER_FORMAT                                                                       \
    "status=%d score=%d updates=%u ms=%lld mismatch=%u player=%.18s" WORKER_PAUSES_KEY             \
    "%s" WORKER_CODE_KEY "%d at=%u\n"
#define WORKER_ANSWER_READ                                                                         \
    "status=%d score=%lld updates=%lld ms=%lld mismatch=%lld player=%18[A-Z ]"
static_assert(RUN_PLAYER_CHARS == 19, "the answer's player is at most 18 letters");
#define WORKER_CODE_READ WORKER_CODE_KEY "%d at=%lld"

// Why a worker refused a recording: the only reasons its answer may name ("code=N"), each
// mapped to the server's own text (a worker's words never reach a verdict).
enum WorkerCode {
    WORKER_CODE_NONE = 0,
    WORKER_CODE_NOT_A_REPLAY = 1, // The reader refused it
    WORKER_CODE_TOO_LARGE = 2,
    WORKER_CODE_FRAMES = 3,      // Bad frame data at update "at"
    WORKER_CODE_UNFAIR = 4,      // Frames the live game cannot make, at update "at"
    WORKER_CODE_FRAMES_ON = 5,   // Frames go on after the last update
    WORKER_CODE_PAUSES = 6,      // More pauses, or closer together, than a verified run takes
    WORKER_CODE_NO_LOCKDOWN = 7, // The worker could not lock itself down
    WORKER_CODE_COUNT = 8,
};

struct VerifyConfig {
    char exe[VERIFY_EXE_CHARS] = {}; // The worker executable (this server's own, by default)
    int workers = 1;                 // Runs verified at once
    int cpuSeconds = WORKER_CPU_S;   // CPU time of one worker
    int memoryMb = WORKER_MEMORY_MB; // Address space of one worker
    long long maxUpdates = 1080000;  // Longest recording verified (5 hours at 60 updates/s)
    int simVersion = 0;              // The simulation this build runs
    // Tests only: "--probe P" for the worker (a deliberate fault or a look at what the
    // worker inherited). Empty in the server.
    char probe[PROBE_CHARS] = {};
    int keepRunsDays = 30; // Run rows outside the boards' record kept this long
};

// The verification settings of a server or operator command: 1, or 0 when no worker
// executable was given and this process's own path cannot be read.
int VerifyConfigOf(const ServerConfig& cfg, VerifyConfig& out);

// What a worker answered, or why it gave no answer.
struct WorkerResult {
    int started = 1;          // 0: the worker process could not be started (fork or exec failed)
    int answered = 0;         // 0: crashed, killed or silent; reason says how
    int status = VERDICT_BAD; // VERDICT_* (RunProtocol.h)
    long long score = 0, updates = 0, playedMs = 0, mismatch = 0;
    char player[RUN_PLAYER_CHARS] = {};
    char reason[RUN_REASON_CHARS] = {};
    int pauseCount = 0; // Pauses opened, and the update of each (the first WORKER_PAUSES_MAX)
    long long pauseStarts[WORKER_PAUSES_MAX] = {};
};

// Reads a worker's answer (untrusted: never read or written beyond its bounds). Its reason
// is a code and an update number; the text is the server's own (an unknown code is no
// answer).
void ReadAnswer(const char* answer, WorkerResult& out);

// Runs one worker on replay and waits for it (never longer than its CPU limit allows).
// The worker starts with an empty environment, no descriptor of this process but its two
// pipes, no core files and a lower priority. out.started is 0 when it could not be started.
void RunWorker(const VerifyConfig& cfg, const std::string& replay, WorkerResult& out);

// The whole verdict of an uploaded run. Cheap checks first, in this process: the header
// (seed, difficulty, simulation version, length), the frames decoded (FramesHold), the
// run's stamps against the recording (StampsAgree) and against the server's clock
// (PaceFast). Only a recording past all of them costs a worker; its answer is cross-checked
// against the header read here, then judged against the run and the pace of its stamps.
// Fills run.state ("verified", "rejected", "unverifiable"; "queued" when no worker could be
// started: the run is to go back to the queue), score, updates, playedMs and reason.
void VerifyRun(const VerifyConfig& cfg, RunRecord& run, const std::string& replay,
               const RunStamps& stamps);

// The frames of a read recording (inflated): exactly as many as its updates, the stream
// ending there, play running from the start (no overlay, pause or lost focus before play
// can show one) and no more losses of focus than pauses a verified run may take: the
// reason ("frames", "start", "pauses"), else null.
const char* FramesHold(const ReplayData& d);

// The stamps against the recording (header and checkpoints): "stamps" when they disagree
// or too few came, else null.
const char* StampsAgree(const ReplayData& d, const RunStamps& stamps);
// The stamps' arrival times against the run's issue time and the worker's pause starts:
// "pace" when play ran ahead of the server's clock or too far behind it, else null.
const char* PaceHolds(const RunRecord& run, const RunStamps& stamps, const WorkerResult& w);
// What PaceHolds checks without a worker: "pace" when a stamp came sooner after the
// issue than play up to its update takes (the final stamp, whose update StampsAgree holds
// to the recording's length, bounds the whole recording).
const char* PaceFast(const RunRecord& run, const RunStamps& stamps);

// The judgement alone (no process): the worker's result against the run; stampsWhy is
// StampsAgree's answer.
void JudgeRun(RunRecord& run, const WorkerResult& w, const RunStamps& stamps,
              const char* stampsWhy);

// The worker side: reads the recording from standard input, locks down, simulates and
// writes one answer line. Returns the process exit status.
// probe: "" in the server; the tests' probes are "open" (a file opened after the lock-down),
// "env" (exit 4 when any environment variable came through), "fds" (exit 5 when any
// descriptor beyond 0..2 came through) and "core" (exit 6 when core files are allowed).
int WorkerMain(int cpuSeconds, int memoryMb, const char* probe);

struct VerifyPool {
    ScoreStore* store = nullptr;
    const VerifyConfig* cfg = nullptr;
    std::thread thread[VERIFY_WORKERS_MAX];
    int count = 0;
    std::mutex lock;
    std::condition_variable wake;
    int pending = 0; // Uploads announced since the threads last looked
    std::atomic<int> stop{0};
    std::atomic<long long> verified{0}, rejected{0};
    std::atomic<long long> notStarted{0}; // Runs put back: no worker could be started
};

void PoolStart(VerifyPool& pool, ScoreStore& store, const VerifyConfig& cfg);
void PoolWake(VerifyPool& pool); // A run was queued
void PoolStop(VerifyPool& pool); // Waits for the runs being verified
