// The crowded play frame (bench/crowd.h: 25 chains of eight segments, 50 shots, 10 bombs,
// 256 particles and 260 stars) rendered by the browser build's WebGL2 renderer, one frame
// per animation callback, each waited for (a one-pixel read-back), as the desktop's render
// benchmark times it. The page (crowd.html) reads Module.crowd: the frame times' median and tenth
// and ninetieth percentiles in milliseconds, with the frame's triangles and batches.
#include "crowd.h"

#include <algorithm> // Required for: std::sort()

#include "web_gl.h" // Required for: WaitForGl()
#include <emscripten.h>

enum {
    WARM_FRAMES = 30,   // Frames drawn before timing (uploads, program builds)
    TIMED_FRAMES = 300, // Frames timed
};
static double Times[TIMED_FRAMES];
static int Frame = 0;

// clang-format off
EM_JS(void, Report, (double median, double p10, double p90, int polys, int batches, int records), {
    Module.crowd = {median: median, p10: p10, p90: p90, polys: polys, batches: batches,
                    records: records};
});
// clang-format on

static void Pass() {
    MyGame& g = crowd::Game();
    double t0 = emscripten_get_now();
    g.RenderGame(g.ScreenW, g.ScreenH);
    WaitForGl();
    double ms = emscripten_get_now() - t0;
    if (Frame >= WARM_FRAMES) Times[Frame - WARM_FRAMES] = ms;
    if (++Frame < WARM_FRAMES + TIMED_FRAMES) return;
    emscripten_cancel_main_loop();
    std::sort(Times, Times + TIMED_FRAMES);
    Report(Times[TIMED_FRAMES / 2], Times[TIMED_FRAMES / 10], Times[TIMED_FRAMES * 9 / 10],
           ASys.PolyCount, ASys.BatchCount, ASys.DrawToRT);
}

int main(int, char**) {
    ThisGame.Begin(GAME_NUMBER, "Cobalt Lantern crowded frame");
    MyGame& g = crowd::Game();
    g.DebugMode = 0;
    if (!ASys.window || !crowd::LoadArt(g)) {
        Report(-1, -1, -1, 0, 0, 0);
        return 1;
    }
    crowd::BuildCrowd(g);
    g.Update();
    emscripten_set_main_loop(Pass, 0, 0);
    return 0;
}
