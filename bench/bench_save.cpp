// Settings and score files: a whole save (60 SaveBit calls, each file flushed to disk and
// renamed) with the longest single call, which is what one update pays; and Load.
#include "SaveFormat.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>    // Required for: open()
#include <sys/stat.h> // Required for: mkdir()
#include <unistd.h>   // Required for: dup(), dup2()

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

static std::unique_ptr<MyGame> BenchGame() {
    std::string dir = std::string(KIVO_TEST_TMP) + "/save_bench";
    mkdir(KIVO_TEST_TMP, 0755);
    mkdir(dir.c_str(), 0755);
    auto g = std::make_unique<MyGame>();
    g->GameNum = GAME_NUMBER;
    snprintf(g->GameTitle, sizeof g->GameTitle, "Cobalt Lantern");
    snprintf(g->userdir, sizeof g->userdir, "%s", dir.c_str());
    g->DifficultyChoice = 2;
    g->KeyDefaults();
    for (int i = 0; i < SCORE_TABLE_ENTRIES; i += 3) g->LocalScores[i] = i + 1;
    return g;
}

static void BM_SaveWholeFiles(benchmark::State& state) {
    auto g = BenchGame();
    double longest = 0, total = 0;
    long calls = 0;
    for (auto _ : state) {
        g->Save();
        while (g->SavePending) {
            auto t0 = std::chrono::steady_clock::now();
            g->SaveBit();
            double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count();
            if (us > longest) longest = us;
            total += us;
            calls++;
        }
        ASys.DrawTo = 0; // The save sign's records
    }
    state.counters["longest_call_us"] = longest;
    state.counters["mean_call_us"] = calls ? total / calls : 0;
}
BENCHMARK(BM_SaveWholeFiles)->Unit(benchmark::kMillisecond);

static void BM_LoadBothFiles(benchmark::State& state) {
    auto g = BenchGame();
    g->Save();
    while (g->SavePending) g->SaveBit();
    ASys.DrawTo = 0;
    // Load's log lines would flood the report: standard output goes nowhere meanwhile.
    fflush(stdout);
    int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) {
        g->Load();
        benchmark::DoNotOptimize(g->LocalScores[3]);
    }
    fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
}
BENCHMARK(BM_LoadBothFiles)->Unit(benchmark::kMillisecond);
