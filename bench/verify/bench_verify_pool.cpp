// Verification of uploaded runs through real worker processes (the built cobalt-scores):
// one 10-minute game at a time, and 50 uploads queued at once on the default pool, with
// the time from upload to verdict of each (p50, p99 as counters, in seconds).
#include "runs.h"
#include "verify.h"

#include "ReplayFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const TEN_MINUTES = KIVO_REPLAY_CORPUS "/easy_long_bot.replay";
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

VerifyConfig Config() {
    VerifyConfig cfg;
    snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
    cfg.simVersion = 1;
    unsigned cores = std::thread::hardware_concurrency();
    cfg.workers = cores > 2 ? (int)cores - 1 : 1; // The server's default
    return cfg;
}

void BM_VerifyTenMinuteRun(benchmark::State& state) {
    VerifyConfig cfg = Config();
    std::string replay = Load(TEN_MINUTES);
    RunRecord honest = RunFor(cfg, replay);
    for (auto _ : state) {
        RunRecord run = honest;
        VerifyRun(cfg, run, replay);
        if (run.state[0] != 'v') state.SkipWithError(run.reason);
    }
    state.counters["runs_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyTenMinuteRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FiftyUploadsQueued(benchmark::State& state) {
    VerifyConfig cfg = Config();
    std::string replay = Load(TEN_MINUTES);
    RunRecord honest = RunFor(cfg, replay);
    for (auto _ : state) {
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
                if (r.state[0] == 'v' || r.state[0] == 'r' || r.state[0] == 'u') {
                    if (r.state[0] != 'v' || r.state[1] != 'e') state.SkipWithError(r.reason);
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
