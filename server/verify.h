// Verification of uploaded runs. The server never simulates in its own process: each
// recording goes to a fresh worker process ("cobalt-scores worker", the game's headless
// simulation) that reads it, then locks itself down (seccomp: writing its answer and
// managing its own memory is all it may still do) under CPU-time and memory limits before
// it re-simulates. A small pool of threads feeds the workers, one run each at a time.
#pragma once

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
};

struct VerifyConfig {
    char exe[VERIFY_EXE_CHARS] = {}; // The worker executable (this server's own, by default)
    int workers = 1;                 // Runs verified at once
    int cpuSeconds = 60;             // CPU time of one worker
    int memoryMb = 512;              // Address space of one worker (unlimited under sanitizers)
    long long maxUpdates = 1080000;  // Longest recording verified (5 hours at 60 updates/s)
    int simVersion = 0;              // The simulation this build runs
    int keepRunsDays = 30;           // Run rows outside the boards' record kept this long
};

// What a worker answered, or why it gave no answer.
struct WorkerResult {
    int answered = 0; // 0: crashed, killed or silent; reason says how
    int status = 2;   // 0 reproduced, 1 mismatch, 2 bad recording
    long long score = 0, updates = 0, playedMs = 0, mismatch = 0;
    char player[RUN_PLAYER_CHARS] = {};
    char reason[RUN_REASON_CHARS] = {};
    int pauseCount = 0; // Pauses opened, and the update of each (the first WORKER_PAUSES_MAX)
    long long pauseStarts[WORKER_PAUSES_MAX] = {};
};

// Reads a worker's answer (untrusted: never read or written beyond its bounds).
void ReadAnswer(const char* answer, WorkerResult& out);

// Runs one worker on replay and waits for it (never longer than its CPU limit allows).
void RunWorker(const VerifyConfig& cfg, const std::string& replay, WorkerResult& out);

// The whole verdict of an uploaded run: the recording's header is checked here (seed,
// difficulty, simulation version, length, and the run's stamps against its final values
// and checkpoints), the simulation runs in a worker, and the outcome is judged against the
// run and the pace of its stamps. Fills run.state ("verified", "rejected",
// "unverifiable"), score, updates, playedMs and reason.
void VerifyRun(const VerifyConfig& cfg, RunRecord& run, const std::string& replay,
               const RunStamps& stamps);

// The stamps against the recording (header and checkpoints): "stamps" when they disagree
// or too few came, else null.
const char* StampsAgree(const ReplayData& d, const RunStamps& stamps);
// The stamps' arrival times against the run's issue time and the worker's pause starts:
// "pace" when play ran ahead of the server's clock or too far behind it, else null.
const char* PaceHolds(const RunRecord& run, const RunStamps& stamps, const WorkerResult& w);

// The judgement alone (no process): the worker's result against the run; stampsWhy is
// StampsAgree's answer.
void JudgeRun(RunRecord& run, const WorkerResult& w, const RunStamps& stamps,
              const char* stampsWhy);

// The worker side: reads the recording from standard input, locks down, simulates and
// writes one answer line. Returns the process exit status.
int WorkerMain(int cpuSeconds, int memoryMb);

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
};

void PoolStart(VerifyPool& pool, ScoreStore& store, const VerifyConfig& cfg);
void PoolWake(VerifyPool& pool); // A run was queued
void PoolStop(VerifyPool& pool); // Waits for the runs being verified
