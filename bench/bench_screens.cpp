// Cost of one update of each overlay screen (options list, control redefinition with its
// picture, bindings list and countdown, name entry), recorded into the drawing queue; no
// window is needed. The counter "records" is the drawing records one update makes.
#include "MyGame.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

enum {
    REPEATS = 5, // Repetitions; the median is the figure to report
};

// The font and the options sheet (decoding needs no window): text and icons are recorded.
bool LoadScreenArt(MyGame& g) {
    std::string home = std::string(KIVO_DATA_DIR) + "/../..";
    snprintf(g.home, sizeof g.home, "%s", home.c_str());
    g.SetNum(GAME_NUMBER);
    g.LoadFont(51, "entplain");
    g.LoadImg(52, "options", 32);
    return ASys.ImageFrames[51] > 0 && ASys.ImageFrames[52] > 0;
}

void BM_ScreenUpdate(benchmark::State& state) {
    auto owner = std::make_unique<MyGame>();
    MyGame& g = *owner;
    if (!LoadScreenArt(g)) {
        state.SkipWithError("game art missing (build the assets first)");
        return;
    }
    g.ScreenW = 800;
    g.ScreenH = 600;
    g.KeyDefaults();
    int screen = (int)state.range(0);
    g.Screen = screen;
    g.ScreenCursor = 5;
    g.RedefineRow = 3; // Button 1: its bindings are listed
    g.RedefineCol = 1;
    for (int i = 0; i < 12; i++) g.SetNameCode(i, 12 + i);
    for (auto _ : state) {
        ASys.DrawTo = 0;
        g.TestTimer = 200; // Keeps the countdown drawn
        if (screen == SCREEN_OPTIONS) g.Options_Screen();
        if (screen == SCREEN_REDEFINE) g.RedefineKeys();
        if (screen == SCREEN_ENTER_NAME) g.EnterYourName();
        g.Screen = screen; // Nothing may leave
        benchmark::DoNotOptimize(ASys.Draw);
    }
    state.counters["records"] = ASys.DrawTo;
    state.SetLabel(screen == SCREEN_OPTIONS    ? "options"
                   : screen == SCREEN_REDEFINE ? "redefine"
                                               : "name entry");
    ASys.DrawTo = 0;
    g.FlushKeys();
}
BENCHMARK(BM_ScreenUpdate)
    ->Arg(SCREEN_OPTIONS)
    ->Arg(SCREEN_REDEFINE)
    ->Arg(SCREEN_ENTER_NAME)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

} // namespace
