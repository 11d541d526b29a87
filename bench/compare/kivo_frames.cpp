// Our renderer in the comparison: the engine's own window and frame (RenderGame, which
// presents), on its own path ("new": GLSL, texture stacks), with fixed function and a
// resident texture per image ("lone"), or uploading a texture for every batch ("old"). Scenes: N
// blended 40 x 40 sprites from one or two 256-texel sheets (two alternate sprite by sprite), or the
// crowded play frame of the play benchmarks. Usage: kivo_frames <old|lone|new> <one|two|crowd>
// <sprites> <frames>
#include "../crowd.h"
#include "frame_timer.h"

#include <lodepng.h>

#include <filesystem>

namespace {

const char* const HOME = KIVO_TEST_TMP "/compare_home";

// The sheet of compare::Sheet as a file the engine loads and packs into the same texture:
// 6 x 6 cells of 32 pixels.
void WriteSheet(const char* name, unsigned char shade) {
    const int cell = 32, cols = compare::CELLS_PER_ROW, w = cols * cell;
    std::vector<unsigned char> px((size_t)w * w * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = shade, px[i + 1] = (unsigned char)(i / 4 % w), px[i + 2] = 90, px[i + 3] = 255;
    std::string dir = std::string(HOME) + "/Data/571/";
    std::filesystem::create_directories(dir);
    lodepng_encode32_file((dir + name + ".png").c_str(), px.data(), w, w);
}

// Records the sprite scene on ThisGame; 0 when a sheet did not load.
int RecordSprites(int sheets, int sprites) {
    MyGame& g = ThisGame;
    strcpy(g.home, HOME);
    WriteSheet("cmp_a", 200);
    WriteSheet("cmp_b", 60);
    g.LoadImg(0, "cmp_a", 32);
    g.LoadImg(1, "cmp_b", 32);
    if (ASys.iSize[0] != compare::SHEET_EDGE || ASys.iSize[1] != compare::SHEET_EDGE) return 0;
    ASys.DrawTo = 0;
    g.ResetDraw();
    for (int i = 0; i < sprites; i++) {
        int x, y, f;
        compare::SpriteAt(i, &x, &y, &f);
        g.DrawImg(sheets == 2 ? i % 2 : 0, (float)x, (float)y, f);
    }
    g.BufferGame();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || atoi(argv[3]) < 0 || atoi(argv[4]) <= 0) {
        fprintf(stderr, "usage: %s <old|lone|new> <one|two|crowd> <sprites> <frames>\n", argv[0]);
        return 2;
    }
    int frames = atoi(argv[4]);
    ThisGame.Begin(GAME_NUMBER, "kivo frames");
    if (!ASys.window) return 1;
    ThisGame.DebugMode = 0;
    MyGame* g = &ThisGame;
    if (argv[2][0] == 'c') {
        g = &crowd::Game();
        g->DebugMode = 0;
        if (!crowd::LoadArt(*g)) return 1;
        crowd::BuildCrowd(*g);
        g->Update();
    } else if (!RecordSprites(argv[2][0] == 't' ? 2 : 1, atoi(argv[3]))) {
        return 1;
    }
    ASys.ResidentTextures = strcmp(argv[1], "old") != 0;
    ASys.ProgramPath = strcmp(argv[1], "lone") != 0;
    compare::TimeFrames(3, frames, [&] { g->RenderGame(g->ScreenW, g->ScreenH); });
    fprintf(stderr, "batches %i polys %i uploads %i\n", ASys.BatchCount, ASys.PolyCount,
            ASys.UploadCount);
    ThisGame.Terminate();
    return 0;
}
