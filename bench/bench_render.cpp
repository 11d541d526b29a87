// Recording and rendering costs. The rendering cases need an OpenGL window: run under
// tests/window/run_under_xvfb.sh (Mesa llvmpipe, 800 x 600). Times are wall-clock per
// frame; read the median of the repetitions.
#include "MyGame.h"
#include "render_path.h"

#include <benchmark/benchmark.h>
#include <lodepng.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const HOME = KIVO_TEST_TMP "/bench_home";
enum {
    SPRITES = 10000,    // Sprites per frame in the sprite cases
    FEW_SPRITES = 1000, // Sprites per frame in the smaller two-sheet case
    TEXT_CHARS = 2000,  // Characters in the text case
    SHEET_A = 0,        // 128 x 64 sheets of 32-pixel cells (256-texel textures)
    SHEET_B = 1,
    FONT = 51,
    REPEATS = 5, // Repetitions; the median is the figure to report
};

void WriteSheet(const char* name, int w, int h, unsigned char shade) {
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = shade, px[i + 1] = (unsigned char)(i / 4 % w), px[i + 2] = 90, px[i + 3] = 255;
    std::string dir = std::string(HOME) + "/Data/571/";
    std::filesystem::create_directories(dir);
    lodepng_encode32_file((dir + name + ".png").c_str(), px.data(), w, h);
}

// Opens the window once (the engine's own start-up) and loads two sheets and a font.
bool Ready() {
    static int state = 0; // 0 not tried, 1 ready, -1 no window
    if (state) return state > 0;
    ThisGame.Begin(571, "Cobalt Lantern benchmarks");
    state = ASys.window ? 1 : -1;
    if (state < 0) return false;
    strcpy(ThisGame.home, HOME);
    WriteSheet("sheet_a", 128, 64, 200);
    WriteSheet("sheet_b", 128, 64, 60);
    WriteSheet("font", 512, 192, 255);
    ThisGame.LoadImg(SHEET_A, "sheet_a", 32);
    ThisGame.LoadImg(SHEET_B, "sheet_b", 32);
    ThisGame.LoadFont(FONT, "font");
    ThisGame.DebugMode = 0;
    ThisGame.BufferGame();
    ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);
    return true;
}

void RenderFrame() { ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH); }

// A full update queue of rectangles, then the hand-over; no window needed.
void BM_Record16666Commands(benchmark::State& state) {
    MyGame& g = ThisGame;
    for (auto _ : state) {
        g.ResetDraw();
        for (int i = 0; i < KIVO_QUEUE_RECORDS; i++)
            g.Rect((float)(i % 800), (float)(i % 600), 4, 4);
        benchmark::DoNotOptimize(ASys.Draw[30 * (KIVO_QUEUE_RECORDS - 1) + 1]);
        ASys.RenderBuffer();
        ASys.DrawTo = 0;
    }
    state.SetItemsProcessed(state.iterations() * KIVO_QUEUE_RECORDS);
}
BENCHMARK(BM_Record16666Commands)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// Renders one recorded list again and again, as renders between two updates do, each
// frame finished with glFinish, on each of the renderer's paths (render_path.h).
void RenderList(benchmark::State& state, void (*record)()) {
    if (!Ready()) {
        state.SkipWithError("no OpenGL window (run under Xvfb)");
        return;
    }
    ASys.DrawTo = 0;
    ThisGame.ResetDraw();
    record();
    ThisGame.BufferGame();
    renderpath::TimeFrames(state, RenderFrame);
}

void SpritesOneSheet() {
    for (int i = 0; i < SPRITES; i++)
        ThisGame.DrawImg(SHEET_A, (float)(i * 7 % 800), (float)(i * 13 % 600), i % 8);
}
void SpritesTwoSheets(int count) {
    for (int i = 0; i < count; i++)
        ThisGame.DrawImg(i % 2 ? SHEET_B : SHEET_A, (float)(i * 7 % 800), (float)(i * 13 % 600),
                         i % 8);
}
void SpritesTwoSheets() { SpritesTwoSheets(SPRITES); }
void FewSpritesTwoSheets() { SpritesTwoSheets(FEW_SPRITES); }

void BM_Render10000SpritesOneSheet(benchmark::State& state) { RenderList(state, SpritesOneSheet); }
BENCHMARK(BM_Render10000SpritesOneSheet)
    ->Apply(renderpath::Paths)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// Every sprite changes texture: one batch per sprite, and on the old path one upload each.
void BM_Render1000SpritesTwoSheets(benchmark::State& state) {
    RenderList(state, FewSpritesTwoSheets);
}
BENCHMARK(BM_Render1000SpritesTwoSheets)
    ->Apply(renderpath::Paths)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

void BM_Render10000SpritesTwoSheets(benchmark::State& state) {
    RenderList(state, SpritesTwoSheets);
}
BENCHMARK(BM_Render10000SpritesTwoSheets)
    ->Apply(renderpath::Paths)
    ->Iterations(3)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

// A whole frame of text: recording 2000 characters, the hand-over and the render.
void BM_Text2000Characters(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("no OpenGL window (run under Xvfb)");
        return;
    }
    std::string text;
    for (int i = 0; i < TEXT_CHARS; i++) text += (char)('A' + i % 26);
    for (auto _ : state) {
        ThisGame.ResetDraw();
        ThisGame.SetSize(0.25f);
        for (int line = 0; line < 20; line++)
            ThisGame.Text(4, 10 + 28 * line, text.substr(line * 100, 100));
        ThisGame.BufferGame();
        RenderFrame();
    }
    state.counters["polys"] = ASys.PolyCount;
}
BENCHMARK(BM_Text2000Characters)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

} // namespace
