// Cost of play in a crowded late-game state: 25 chains of eight segments, 50 shots,
// 10 bombs, 256 particles and 260 stars. The update case needs no window; the render
// case draws that update's frame through OpenGL (run under
// tests/window/run_under_xvfb.sh: Mesa llvmpipe, 800 x 600). Read the medians.
#include "crowd.h"
#include "render_path.h"

#include <benchmark/benchmark.h>

namespace {

using crowd::BuildCrowd;
using crowd::Crowd;
using crowd::Game;
using crowd::LoadArt;

enum {
    REPEATS = 5, // Repetitions; the median is the figure to report
};

// One timed Update (poll, play, particles, hand-over) from the same crowded state.
void BM_UpdateCrowdedPlay(benchmark::State& state) {
    MyGame& g = Game();
    if (!LoadArt(g)) {
        state.SkipWithError("game art missing (build the assets first)");
        return;
    }
    BuildCrowd(g);
    Crowd crowd;
    crowd.Save(g);
    int records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Restore(g);
        state.ResumeTiming();
        g.Update();
        records = ASys.DrawToRT;
    }
    state.counters["records"] = records;
    state.counters["particles"] = MyGame::PARTICLE_RECORDS;
}
BENCHMARK(BM_UpdateCrowdedPlay)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// Opens the window if no other benchmark has, and loads the game's own sheets.
bool WindowWithGameArt() {
    static int state = 0; // 0 not tried, 1 ready, -1 no window
    if (state) return state > 0;
    if (!ASys.window) ThisGame.Begin(GAME_NUMBER, "Cobalt Lantern benchmarks");
    state = ASys.window ? 1 : -1;
    if (state < 0) return false;
    Game().DebugMode = 0;
    return LoadArt(Game()); // Again: opening the window emptied the image bank
}

// Renders the frame of one crowded update, as the renders between two updates do, each
// finished with glFinish, on the benchmark's path (render_path.h), without `part`
// (crowd::LeaveOut; PART_NONE: the whole frame).
void TimeCrowdedFrame(benchmark::State& state, int part) {
    if (!WindowWithGameArt()) {
        state.SkipWithError("no OpenGL window or game art (run under Xvfb after the assets)");
        return;
    }
    MyGame& g = Game();
    BuildCrowd(g);
    g.Update();
    int out = crowd::LeaveOut(part);
    renderpath::TimeFrames(state, [&] { g.RenderGame(g.ScreenW, g.ScreenH); });
    state.counters["records"] = ASys.DrawToRT;
    if (part != crowd::PART_NONE) state.counters["left_out"] = out;
}

// The whole frame on each of the renderer's paths.
void BM_RenderCrowdedPlay(benchmark::State& state) { TimeCrowdedFrame(state, crowd::PART_NONE); }
BENCHMARK(BM_RenderCrowdedPlay)
    ->Apply(renderpath::Paths)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// The frame without one part (an image slot, or -1 for the untextured shapes) on the
// renderer's own path. Against BM_RenderCrowdedPlay/path:2 in the same run, what that part
// of the frame costs (bench/web/run_crowd.sh --parts).
void BM_RenderCrowdedPlayWithout(benchmark::State& state) {
    TimeCrowdedFrame(state, (int)state.range(1));
}
BENCHMARK(BM_RenderCrowdedPlayWithout)
    ->ArgNames({"path", "without"})
    ->ArgsProduct({{2}, {0, 50, 51, 53, 55, crowd::PART_SHAPES}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

} // namespace
