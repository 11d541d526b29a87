// The crowded play frame (bench/crowd.h: 25 chains of eight segments, 50 shots, 10 bombs,
// 256 particles and 260 stars) rendered by the browser build's WebGL2 renderer, one frame
// per animation callback, each waited for (a one-pixel read-back), as the desktop's render
// benchmark times it. The page (crowd.html) reads Module.crowd: the frame times' median and tenth
// and ninetieth percentiles in milliseconds, with the frame's triangles and batches, and the
// medians of the frame's two parts: issuing it (the record walk, the WebGL calls and their
// JavaScript glue, on this thread) and waiting for the drawing to finish; then the median of
// frames that only clear the canvas; and a hash of the frame's pixels, so a change made for
// speed can be checked to leave the picture as it was.
#include "crowd.h"

#include <algorithm> // Required for: std::sort(), std::min(), std::max()
#include <cstdlib>   // Required for: std::abs()
#include <cstring>   // Required for: memcmp()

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
static unsigned char Pixels[PAGE_W * PAGE_H * 4]; // The frame read back for its hash
static unsigned char Whole[PAGE_W * PAGE_H * 4];  // The same with every image's whole cell

// clang-format off
EM_JS(void, Report, (double median, double p10, double p90, int polys, int batches, int records,
                     double issue, double wait, double empty, double hash, int trimDiffer,
                     int trimOdd, int x0, int y0, int x1, int y1), {
    Module.crowd = {median: median, p10: p10, p90: p90, polys: polys, batches: batches,
                    records: records, issue: issue, wait: wait, empty: empty,
                    hash: hash.toString(16), trimDiffer: trimDiffer, trimOdd: trimOdd,
                    trimBox: [x0, y0, x1, y1]};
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

// 1 when channel values p lie within 2 of Whole's pixel at (x, y), which is on the page.
static int NearWhole(const unsigned char* p, int x, int y) {
    if (x < 0 || y < 0 || x >= PAGE_W || y >= PAGE_H) return 0;
    const unsigned char* q = Whole + ((size_t)y * PAGE_W + x) * 4;
    for (int k = 0; k < 3; k++)
        if (std::abs(p[k] - q[k]) > 2) return 0;
    return 1;
}

// The frame of FrameHash against the same drawn over whole cells (images trimmed to what
// shows of them leave out transparent texels only): the pixels that differ, those of them
// not within 2 of the whole frame's pixel or of one of its four neighbours, and where those
// lie (x0, y0, x1, y1 from the page's top left; x1 < x0 when none). Corners that moved
// snap to the rasterizer's sub-pixel grid elsewhere, so a sample within that much of a
// texel's edge may take the texel beside; on a turned sprite that texel's colour need not
// be at a neighbouring pixel.
static void TrimAgainstWhole(MyGame& g, int* differ, int* odd, int box[4]) {
    *differ = *odd = 0;
    box[0] = box[1] = PAGE_W, box[2] = box[3] = -1;
    if (ASys.FramebufferW != PAGE_W || ASys.FramebufferH != PAGE_H) return;
    ASys.TrimCells = 0;
    g.RenderGame(g.ScreenW, g.ScreenH);
    glReadPixels(0, 0, PAGE_W, PAGE_H, GL_RGBA, GL_UNSIGNED_BYTE, Whole);
    ASys.TrimCells = 1;
    for (int y = 0; y < PAGE_H; y++)
        for (int x = 0; x < PAGE_W; x++) {
            const unsigned char* p = Pixels + ((size_t)y * PAGE_W + x) * 4;
            if (memcmp(p, Whole + (p - Pixels), 3) == 0) continue;
            *differ += 1;
            if (NearWhole(p, x, y) || NearWhole(p, x - 1, y) || NearWhole(p, x + 1, y) ||
                NearWhole(p, x, y - 1) || NearWhole(p, x, y + 1))
                continue;
            *odd += 1;
            int top = PAGE_H - 1 - y; // Read-back rows run from the bottom
            box[0] = std::min(box[0], x), box[2] = std::max(box[2], x);
            box[1] = std::min(box[1], top), box[3] = std::max(box[3], top);
        }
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
        int differ = 0, odd = 0, box[4];
        TrimAgainstWhole(g, &differ, &odd, box);
        Report(Times[TIMED_FRAMES / 2], Times[TIMED_FRAMES / 10], Times[TIMED_FRAMES * 9 / 10],
               ASys.PolyCount, ASys.BatchCount, ASys.DrawToRT, Issue[TIMED_FRAMES / 2],
               Wait[TIMED_FRAMES / 2], Empty[TIMED_FRAMES / 2], (double)hash, differ, odd, box[0],
               box[1], box[2], box[3]);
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

int main(int, char**) {
    ThisGame.Begin(GAME_NUMBER, "Cobalt Lantern crowded frame");
    MyGame& g = crowd::Game();
    g.DebugMode = 0;
    if (!ASys.window || !crowd::LoadArt(g)) {
        Report(-1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1);
        return 1;
    }
    crowd::BuildCrowd(g);
    WholeCells = WholeCellsAsked();
    StartedAt = g.StartTick();
    ASys.ClockHook = FixedClock;
    g.Update();
    ASys.ClockHook = nullptr;
    emscripten_set_main_loop(Pass, 0, 0);
    return 0;
}
