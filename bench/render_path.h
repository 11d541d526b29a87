// The renderer's paths the rendering benchmarks put side by side, chosen by the argument
// "path": 2 its own (GLSL, texture stacks), 1 fixed function with a resident texture per
// image, 0 a texture upload for every batch (the figures before and after).
#pragma once

#include "MyGame.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h> // Required for: glFinish()

namespace renderpath {

// Registers the three paths, timed on the wall clock in milliseconds.
inline void Paths(benchmark::internal::Benchmark* b) {
    b->ArgName("path")->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Times frames drawn by draw(), each finished with glFinish, on the benchmark's path; then
// goes back to the renderer's own path and reports the last frame's statistics.
template <class Draw> void TimeFrames(benchmark::State& state, Draw draw) {
    ASys.ResidentTextures = state.range(0) >= 1;
    ASys.ProgramPath = state.range(0) == 2;
    for (auto _ : state) {
        draw();
        glFinish();
    }
    ASys.ResidentTextures = 1;
    ASys.ProgramPath = 1;
    state.counters["polys"] = ASys.PolyCount;
    state.counters["batches"] = ASys.BatchCount;
    state.counters["uploads"] = ASys.UploadCount;
}

} // namespace renderpath
