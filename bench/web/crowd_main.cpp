// The crowded play frame (bench/crowd.h: 25 chains of eight segments, 50 shots, 10 bombs,
// 256 particles and 260 stars) rendered by the browser build's WebGL2 renderer, one frame
// per animation callback, each waited for (a one-pixel read-back), as the desktop's render
// benchmark times it. The page (crowd.html) reads Module.crowd: the frame times' median and tenth
// and ninetieth percentiles in milliseconds, with the frame's triangles and batches, and the
// medians of the frame's two parts: issuing it (the record walk, the WebGL calls and their
// JavaScript glue, on this thread) and waiting for the drawing to finish; then the median of
// frames that only clear the canvas; and a hash of the frame's pixels, so a change made for
// speed can be checked to leave the picture as it was. "?without=SLOT" (or "=shapes") times
// the frame without one of its parts (crowd.h, LeaveOut).
#include "crowd.h"
#include "picture_diff.h"

#include <algorithm> // Required for: std::sort()

#include "web_gl.h" // Required for: WaitForGl()
#include <emscripten.h>

enum {
    WARM_FRAMES = 30,   // Frames drawn before timing (uploads, program builds)
    TIMED_FRAMES = 300, // Frames timed
    PAGE_W = 800,       // The bench page's canvas (crowd.html), the desktop window's size
    PAGE_H = 600,
};
static double Times[TIMED_FRAMES], Issue[TIMED_FRAMES], Wait[TIMED_FRAMES], Empty[TIMED_FRAMES];
static int Frame = 0;
static int WholeCells = 0; // 1: the timed frames draw every image over its whole cell
static int Part = crowd::PART_NONE, LeftOut = 0;  // The part left out of the frame (crowd.h)
static unsigned char Pixels[PAGE_W * PAGE_H * 4]; // The frame read back for its hash
static unsigned char Whole[PAGE_W * PAGE_H * 4];  // The same with every image's whole cell

// clang-format off
EM_JS(void, Report, (double median, double p10, double p90, int polys, int batches, int records,
                     double issue, double wait, double empty, double hash, int trimDiffer,
                     int trimOdd, int x0, int y0, int x1, int y1, int part, int leftOut), {
    Module.crowd = {median: median, p10: p10, p90: p90, polys: polys, batches: batches,
                    records: records, issue: issue, wait: wait, empty: empty,
                    hash: hash.toString(16), trimDiffer: trimDiffer, trimOdd: trimOdd,
                    trimBox: [x0, y0, x1, y1], part: part, leftOut: leftOut};
});
// clang-format on

// A frame that only clears the canvas, waited for the same way: what every frame costs the
// browser before anything is drawn (the read-back's round trip, presenting the canvas).
static double EmptyFrame() {
    double t0 = emscripten_get_now();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    WaitForGl();
    return emscripten_get_now() - t0;
}

// The clock the crowded update reads (the arena's tint follows it): a minute after the
// game's start in every run, so that every run times, and hashes, the same picture.
static long long StartedAt = 0;
static long long FixedClock() { return StartedAt + 60000; }

// FNV-1a of the crowded frame's pixels, read back from a frame drawn for it; 0 when the
// canvas is not the bench page's.
static unsigned FrameHash(MyGame& g) {
    if (ASys.FramebufferW != PAGE_W || ASys.FramebufferH != PAGE_H) return 0;
    g.RenderGame(g.ScreenW, g.ScreenH);
    glReadPixels(0, 0, PAGE_W, PAGE_H, GL_RGBA, GL_UNSIGNED_BYTE, Pixels);
    unsigned h = 2166136261u;
    for (unsigned char p : Pixels) h = (h ^ p) * 16777619u;
    return h;
}

// The frame of FrameHash against the same drawn over whole cells (images trimmed to what
// shows of them leave out transparent texels only), box from the page's top left. Corners
// that moved snap to the rasterizer's sub-pixel grid elsewhere, so a sample within that
// much of a texel's edge may take the texel beside; on a turned sprite that texel's colour
// need not be at a neighbouring pixel.
static PictureDiff TrimAgainstWhole(MyGame& g) {
    if (ASys.FramebufferW != PAGE_W || ASys.FramebufferH != PAGE_H) return PictureDiff();
    ASys.TrimCells = 0;
    g.RenderGame(g.ScreenW, g.ScreenH);
    glReadPixels(0, 0, PAGE_W, PAGE_H, GL_RGBA, GL_UNSIGNED_BYTE, Whole);
    ASys.TrimCells = 1;
    PictureDiff d = ComparePictures(Whole, Pixels, PAGE_W, PAGE_H);
    int top = PAGE_H - 1 - d.y1; // Read-back rows run from the bottom
    if (d.odd) d.y1 = PAGE_H - 1 - d.y0, d.y0 = top;
    return d;
}

static void Pass() {
    MyGame& g = crowd::Game();
    if (Frame >= WARM_FRAMES + TIMED_FRAMES) { // Then as many empty frames
        int i = Frame++ - WARM_FRAMES - TIMED_FRAMES;
        Empty[i] = EmptyFrame();
        if (i + 1 < TIMED_FRAMES) return;
        emscripten_cancel_main_loop();
        std::sort(Times, Times + TIMED_FRAMES);
        std::sort(Issue, Issue + TIMED_FRAMES);
        std::sort(Wait, Wait + TIMED_FRAMES);
        std::sort(Empty, Empty + TIMED_FRAMES);
        unsigned hash = FrameHash(g);
        PictureDiff d = TrimAgainstWhole(g);
        Report(Times[TIMED_FRAMES / 2], Times[TIMED_FRAMES / 10], Times[TIMED_FRAMES * 9 / 10],
               ASys.PolyCount, ASys.BatchCount, ASys.DrawToRT, Issue[TIMED_FRAMES / 2],
               Wait[TIMED_FRAMES / 2], Empty[TIMED_FRAMES / 2], (double)hash, d.differ, d.odd, d.x0,
               d.y0, d.x1, d.y1, Part, LeftOut);
        return;
    }
    double t0 = emscripten_get_now();
    ASys.TrimCells = !WholeCells;
    g.RenderGame(g.ScreenW, g.ScreenH);
    ASys.TrimCells = 1;
    double t1 = emscripten_get_now();
    WaitForGl();
    double t2 = emscripten_get_now();
    if (Frame >= WARM_FRAMES) {
        Times[Frame - WARM_FRAMES] = t2 - t0;
        Issue[Frame - WARM_FRAMES] = t1 - t0;
        Wait[Frame - WARM_FRAMES] = t2 - t1;
    }
    Frame++;
}

// 1 when the page's address asks for whole cells ("?whole"), to time the frame without trims.
EM_JS(int, WholeCellsAsked, (), { return location.search.indexOf("whole") >= 0 ? 1 : 0; });
// The part the page's address asks to leave out ("?without=SLOT" or "?without=shapes"), to
// time the frame without it; PART_NONE (-2) when none.
// clang-format off
EM_JS(int, PartAsked, (), {
    var m = /without=(-?[0-9]+|shapes)/.exec(location.search);
    return !m ? -2 : m[1] == "shapes" ? -1 : parseInt(m[1], 10);
});
// clang-format on

int main(int, char**) {
    ThisGame.Begin(GAME_NUMBER, "Cobalt Lantern crowded frame");
    MyGame& g = crowd::Game();
    g.DebugMode = 0;
    if (!ASys.window || !crowd::LoadArt(g)) {
        Report(-1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, crowd::PART_NONE, 0);
        return 1;
    }
    crowd::BuildCrowd(g);
    WholeCells = WholeCellsAsked();
    StartedAt = g.StartTick();
    ASys.ClockHook = FixedClock;
    g.Update();
    ASys.ClockHook = nullptr;
    Part = PartAsked();
    LeftOut = crowd::LeaveOut(Part);
    emscripten_set_main_loop(Pass, 0, 0);
    return 0;
}
