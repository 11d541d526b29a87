// The renderer's paths the rendering benchmarks put side by side, chosen by the argument
// "path": 2 its own (GLSL, texture stacks), 1 fixed function with a resident texture per
// image, 0 a texture upload for every batch (the figures before and after).
#pragma once

#include "MyGame.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h> // Required for: glFinish()
#include <chrono>  // Required for: std::chrono::steady_clock

namespace renderpath {

// Registers the three paths, timed on the wall clock in milliseconds.
inline void Paths(benchmark::internal::Benchmark* b) {
    b->ArgName("path")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Times frames drawn by draw(), each finished with glFinish, on the benchmark's path; then
// goes back to the renderer's own path and reports the last frame's statistics.
// "issue_ms" is the mean time to issue a frame's calls, before glFinish waits for them.
template <class Draw> void TimeFrames(benchmark::State& state, Draw draw) {
    ASys.ResidentTextures = state.range(0) >= 1;
    ASys.ProgramPath = state.range(0) == 2;
    double issueMs = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        draw();
        issueMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        glFinish();
    }
    if (state.iterations() > 0) state.counters["issue_ms"] = issueMs / (double)state.iterations();
    ASys.ResidentTextures = 1;
    ASys.ProgramPath = 1;
    state.counters["polys"] = ASys.PolyCount;
    state.counters["batches"] = ASys.BatchCount;
    state.counters["uploads"] = ASys.UploadCount;
}

} // namespace renderpath
