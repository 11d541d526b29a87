// Verification of uploaded runs through real worker processes (the built cobalt-scores):
// one 10-minute game at a time, and 50 uploads queued at once on the default pool, with
// the time from upload to verdict of each (p50, p99 as counters, in seconds).
#include "runs.h"
#include "verify.h"

#include "ReplayFile.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h> // Required for: mkdir()

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The corpus's longest game that a verified run could be (its pauses within the rule).
const char* const LONGEST_FAIR = KIVO_REPLAY_CORPUS "/random_7.replay";
const int QUEUED = 50;

std::string Load(const char* path) {
    std::string out;
    FILE* f = fopen(path, "rb");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (f) fclose(f);
    return out;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A run the recording answers honestly: its seed, difficulty and player, uploaded after
// as long as it was played.
RunRecord RunFor(const VerifyConfig& cfg, const std::string& replay) {
    RunRecord run;
    ReplayData d;
    char why[REPLAY_REASON_CHARS];
    ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 1, d, why, sizeof why);
    run.seed = d.Header.Seed;
    run.difficulty = d.Header.Difficulty;
    d.Release();
    WorkerResult w;
    RunWorker(cfg, replay, w);
    snprintf(run.player, sizeof run.player, "%s", w.player);
    snprintf(run.name, sizeof run.name, "Bench");
    run.issuedMs = NowMs() - w.playedMs;
    run.uploadedMs = NowMs();
    return run;
}

// The stamps an honest client sends with that game: one every STAMP_EVERY updates and the
// final one, each arriving as the game reaches it.
void HonestStamps(const RunRecord& run, const std::string& replay, RunStamps& out) {
    ReplayData d;
    char why[REPLAY_REASON_CHARS];
    ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 1, d, why, sizeof why);
    const ReplayHeader& h = d.Header;
    out.count = 0;
    for (long long u = STAMP_EVERY; u < h.Updates; u += STAMP_EVERY) {
        RunStamp& s = out.at[out.count++];
        s = RunStamp{};
        s.update = u;
        s.hash = d.Checkpoint((uint32_t)(u / REPLAY_CHECKPOINT_UPDATES - 1));
        s.arrivedMs = run.issuedMs + u * 1000 / REPLAY_TICKS_PER_SECOND;
    }
    RunStamp& f = out.at[out.count++];
    f = RunStamp{};
    f.update = h.Updates;
    f.hash = h.FinalHash;
    f.score = h.Score;
    f.final = 1;
    f.arrivedMs = run.issuedMs + (long long)h.Updates * 1000 / REPLAY_TICKS_PER_SECOND;
    d.Release();
}
RunStamps Stamps; // Large: kept out of the stack

// The corpus is always this build's simulation (its tests hold it so): the workers' version.
int SimOf(const std::string& replay) {
    ReplayData d;
    char why[REPLAY_REASON_CHARS];
    ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 1, d, why, sizeof why);
    return (int)d.Header.SimVersion;
}

VerifyConfig Config() {
    VerifyConfig cfg;
    snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
    unsigned cores = std::thread::hardware_concurrency();
    cfg.workers = cores > 2 ? (int)cores - 1 : 1; // The server's default
    return cfg;
}

void BM_VerifyLongestFairRun(benchmark::State& state) {
    VerifyConfig cfg = Config();
    std::string replay = Load(LONGEST_FAIR);
    cfg.simVersion = SimOf(replay);
    RunRecord honest = RunFor(cfg, replay);
    HonestStamps(honest, replay, Stamps);
    for (auto _ : state) {
        RunRecord run = honest;
        VerifyRun(cfg, run, replay, Stamps);
        if (run.state[0] != 'v') state.SkipWithError(run.reason);
    }
    state.counters["runs_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyLongestFairRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FiftyUploadsQueued(benchmark::State& state) {
    VerifyConfig cfg = Config();
    std::string replay = Load(LONGEST_FAIR);
    cfg.simVersion = SimOf(replay);
    RunRecord honest = RunFor(cfg, replay);
    for (auto _ : state) {
        mkdir(KIVO_TEST_TMP, 0700); // A fresh build has no such folder yet
        std::string path = std::string(KIVO_TEST_TMP) + "/bench_queue.sqlite";
        std::remove(path.c_str());
        std::remove((path + "-wal").c_str());
        std::unique_ptr<ScoreStore> store(new ScoreStore());
        StoreOpen(*store, path.c_str());
        std::vector<std::string> ids;
        for (int i = 0; i < QUEUED; i++) {
            RunRecord run = honest;
            snprintf(run.id, sizeof run.id, "%016x", i + 1);
            RunInsert(*store, run);
            HonestStamps(run, replay, Stamps);
            for (int k = 0; k < Stamps.count; k++) RunStampAdd(*store, run.id, Stamps.at[k]);
            ids.push_back(run.id);
        }
        long long start = NowMs();
        for (const std::string& id : ids)
            RunAttachReplay(*store, id.c_str(), replay.data(), (int)replay.size(), start);
        std::unique_ptr<VerifyPool> pool(new VerifyPool());
        PoolStart(*pool, *store, cfg);
        std::vector<double> waited(ids.size(), -1);
        for (size_t done = 0; done < ids.size();) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (size_t i = 0; i < ids.size(); i++) {
                RunRecord r;
                if (waited[i] >= 0 || RunFind(*store, ids[i].c_str(), r) != 1) continue;
                if (!strcmp(r.state, "verified") || !strcmp(r.state, "rejected") ||
                    !strcmp(r.state, "unverifiable")) { // "verifying" is not a verdict yet
                    if (strcmp(r.state, "verified") != 0) state.SkipWithError(r.reason);
                    waited[i] = (NowMs() - start) / 1000.0;
                    done++;
                }
            }
        }
        PoolStop(*pool);
        StoreClose(*store);
        std::sort(waited.begin(), waited.end());
        state.counters["p50_s"] = waited[waited.size() / 2];
        state.counters["p99_s"] =
            waited[(waited.size() * 99) / 100 - (waited.size() * 99 % 100 == 0)];
        state.counters["workers"] = cfg.workers;
    }
}
BENCHMARK(BM_FiftyUploadsQueued)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
