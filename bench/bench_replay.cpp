// Cost of recording in the live game: one update's frame captured, coded and fed back
// (MyGame::RecordUpdate), and the state hash taken every 60 updates. No window needed.
#include "crowd.h"

#include <benchmark/benchmark.h>

namespace {

enum {
    REPEATS = 5,              // Repetitions; the median is the figure to report
    RESTART_UPDATES = 200000, // A fresh recording this often, so the frame buffer never fills
};

// Frames that change as in play: the update length jitters and turns come and go.
void BM_RecordUpdate(benchmark::State& state) {
    MyGame& g = crowd::Game();
    g.Difficulty = 2;
    g.StartRecording();
    int n = 0;
    for (auto _ : state) {
        if (++n % RESTART_UPDATES == 0) {
            state.PauseTiming();
            g.StartRecording();
            state.ResumeTiming();
        }
        ASys.Keyv[1] = (n / 37) % 2 ? 1.0f : 0.0f;
        ASys.Keyv[10] = (n / 11) % 3 ? 1.0f : 0.0f;
        g.RecordUpdate();
    }
    g.Recording = 0;
}
BENCHMARK(BM_RecordUpdate)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// The checkpoint hash of a crowded state (taken once per 60 updates).
void BM_PlayStateHash(benchmark::State& state) {
    MyGame& g = crowd::Game();
    crowd::BuildCrowd(g);
    uint64_t h = 0;
    for (auto _ : state) benchmark::DoNotOptimize(h ^= g.PlayStateHash());
}
BENCHMARK(BM_PlayStateHash)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

} // namespace
