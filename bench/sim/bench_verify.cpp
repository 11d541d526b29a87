// Re-simulation speed of replay verification (what cobalt-replay verify and the score
// server's workers do), headless, one core, over the golden corpus; and what a minute of
// play costs on disk. Counters: x_realtime is seconds of play verified per second,
// KB_per_min the corpus's compressed size per minute of recorded game.
#include "Simulation.h"
#include "sim_support.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct File {
    std::string Name;
    std::vector<unsigned char> Bytes;
};

std::vector<File> Corpus() {
    std::vector<File> out;
    std::ifstream manifest(std::string(KIVO_REPLAY_CORPUS) + "/MANIFEST");
    std::string name, rest;
    while (manifest >> name && std::getline(manifest, rest)) {
        std::ifstream in(std::string(KIVO_REPLAY_CORPUS) + "/" + name, std::ios::binary);
        out.push_back({name, std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                                        std::istreambuf_iterator<char>())});
    }
    return out;
}

// The whole corpus, verified file after file.
void BM_VerifyCorpus(benchmark::State& state) {
    SimQuiet();
    std::vector<File> files = Corpus();
    double seconds = 0, bytes = 0, updates = 0;
    for (auto _ : state) {
        seconds = bytes = updates = 0;
        for (const File& f : files) {
            ReplayVerdict v;
            VerifyReplay(f.Bytes.data(), f.Bytes.size(), v);
            if (v.Status != VERDICT_REPRODUCED) state.SkipWithError(f.Name.c_str());
            seconds += v.Seconds;
            bytes += (double)f.Bytes.size();
            updates += v.Header.Updates;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["updates_per_s"] =
        benchmark::Counter(updates, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["KB_per_min"] = bytes / 1024.0 / (seconds / 60.0);
    state.counters["minutes"] = seconds / 60.0;
}
BENCHMARK(BM_VerifyCorpus)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One file at a time (the argument indexes the manifest), for the longest games.
void BM_VerifyFile(benchmark::State& state) {
    SimQuiet();
    static std::vector<File> files = Corpus();
    if ((size_t)state.range(0) >= files.size()) {
        state.SkipWithError("no such corpus file");
        return;
    }
    const File& f = files[(size_t)state.range(0)];
    ReplayVerdict v;
    for (auto _ : state) VerifyReplay(f.Bytes.data(), f.Bytes.size(), v);
    state.SetLabel(f.Name);
    state.counters["x_realtime"] =
        benchmark::Counter(v.Seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["KB_per_min"] = f.Bytes.size() / 1024.0 / (v.Seconds / 60.0);
}
BENCHMARK(BM_VerifyFile)->DenseRange(0, 19)->Unit(benchmark::kMillisecond);

// What a recording costs its worker per update when play is paused at the first update a
// pause may open (2) and never resumed, against the corpus's longest game, side by side:
// "updates_per_s" of each. Argument: 0 the longest game, 1 as many updates paused.
void BM_VerifyPausedFromTheStart(benchmark::State& state) {
    SimQuiet();
    static std::vector<unsigned char> file[2];
    if (file[0].empty()) {
        uint32_t most = 0;
        for (File& f : Corpus()) {
            ReplayVerdict v;
            VerifyReplay(f.Bytes.data(), f.Bytes.size(), v);
            if (v.Header.Updates > most) most = v.Header.Updates, file[0] = f.Bytes;
        }
        std::vector<ReplayFrame> frames(most, ReplayFrame{});
        for (ReplayFrame& f : frames) f.CanvasW = 800.0f, f.CanvasH = 600.0f, f.ViewScale = 0.0025f;
        frames[1].Flags = FRAME_FOCUS_LOST;
        file[1] = sim::RecordFrames(7, 2, frames).File;
    }
    const std::vector<unsigned char>& f = file[state.range(0)];
    ReplayVerdict v;
    for (auto _ : state) VerifyReplay(f.data(), f.size(), v);
    if (v.Status != VERDICT_REPRODUCED) state.SkipWithError("not reproduced");
    state.SetLabel(state.range(0) ? "paused from update 2" : "the longest game");
    state.counters["updates"] = v.Header.Updates;
    state.counters["updates_per_s"] =
        benchmark::Counter(v.Header.Updates, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VerifyPausedFromTheStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
