// Resident textures against the path that re-specifies a texture for every batch: one
// sequence of frames that touches every way texels change (sheets alternating, a pixel
// buffer painted between frames, a grab, a blurred copy, a slot released and reloaded,
// smoothing switched, the window re-created) is rendered with both, and every frame on
// screen must be the same to the byte. The upload counts show which textures moved.
#include "gl_helpers.h"
#include "picture_diff.h"

#include <functional>

namespace gltest {
namespace {

enum {
    SHEET_A = 30, // 128 x 64 sheet of 32-pixel cells: 256-texel texture
    SHEET_B = 31, // 256 x 64 sheet of 64-pixel cells: 512-texel texture
    WHOLE = 32,   // 64 x 64 whole image
    PAINT = 33,   // 128 x 128 pixel buffer
    GRAB = 102,   // The grabbed screen
};

// A sheet of w x h pixels in cells of `cell`: every cell a disc of its own colour on magenta,
// with a darker ring so filtering shows at its edges. `seed` varies the colours.
void WriteDiscSheet(const std::string& name, int w, int h, int cell, int seed) {
    std::vector<unsigned char> px = Solid(w, h, {255, 0, 255});
    for (int cy = 0; cy < h / cell; cy++)
        for (int cx = 0; cx < w / cell; cx++) {
            int f = cy * (w / cell) + cx;
            Rgb c = {(70 * f + seed) % 256, (140 + 50 * f) % 256, (200 + 90 * f + seed) % 256};
            float r = cell / 2.0f - 2;
            for (int y = 0; y < cell; y++)
                for (int x = 0; x < cell; x++) {
                    float dx = x - cell / 2.0f + 0.5f, dy = y - cell / 2.0f + 0.5f;
                    float d2 = dx * dx + dy * dy;
                    if (d2 > r * r) continue;
                    Rgb k = d2 > (r - 3) * (r - 3) ? Rgb{c.r / 2, c.g / 2, c.b / 2} : c;
                    Paint(px, w, cx * cell + x, cy * cell + y, k);
                }
        }
    WriteImage(name, px, w, h);
}

void WriteFixtures() {
    WriteDiscSheet("res_a", 128, 64, 32, 0);
    WriteDiscSheet("res_a2", 128, 64, 32, 97); // Same size as res_a, other colours
    WriteDiscSheet("res_a3", 256, 64, 32, 31); // Larger texture for the same slot
    WriteDiscSheet("res_b", 256, 64, 64, 50);
    std::vector<unsigned char> whole = Solid(64, 64, {20, 90, 200});
    for (int i = 0; i < 64; i++)
        Paint(whole, 64, i, i, {255, 255, 0}), Paint(whole, 64, 63 - i, i, {255, 255, 255});
    WriteImage("res_whole", whole, 64, 64);
}

// Sprites of three images alternating with shapes, in two blend modes, turned and scaled,
// and one image on a quadrilateral.
void RecordMix() {
    MyGame& g = ThisGame;
    g.CLSGradient(10, 20, 60, 1, 40, 0, 30, 1);
    for (int i = 0; i < 24; i++) {
        g.ResetDraw();
        g.SetRot(15.0f * i);
        g.SetSize(1.0f + 0.1f * (i % 5));
        g.DrawImg(SHEET_A, 40.0f + 30 * i, 80, i % 8);
        g.DrawImg(SHEET_B, 40.0f + 30 * i, 160, i % 4);
        if (i % 3 == 0) g.DrawImg(WHOLE, 40.0f + 30 * i, 240);
        g.SetCol(255, 40.0f * (i % 6), 0, 0.7f);
        g.Rect(40.0f + 30 * i, 300, 12, 12);
    }
    g.ResetDraw();
    g.SetBlend(2);
    g.SetGradient(255, 200, 100, 0.8f, 80, 120, 255, 0.5f);
    for (int i = 0; i < 8; i++) g.DrawImg(i % 2 ? SHEET_A : SHEET_B, 100.0f + 80 * i, 380, i);
    g.SetBlend(1);
    g.ResetDraw();
    g.QuadImg(SHEET_B, 520, 420, 760, 440, 740, 580, 540, 560, 2);
    g.SetSize(3.5f); // Magnified: the filter decides the look
    g.DrawImg(SHEET_A, 150, 500, 3);
    g.DrawImg(WHOLE, 350, 500);
}

// One frame of the sequence: its picture and the upload count the renderer reported.
struct Shot {
    std::string name;
    Screen screen;
    int uploads;
    int batches;
};

class Resident : public GlTest {
  protected:
    std::vector<Shot> shots;

    void Snap(const std::string& name) {
        Frame();
        shots.push_back({name, ReadScreen(), ASys.UploadCount, ASys.BatchCount});
    }
    void Next() {
        ASys.DrawTo = 0;
        ThisGame.ResetDraw();
    }

    // The whole sequence from freshly loaded images; resident 0 is the reference path.
    std::vector<Shot> Run(int resident) {
        MyGame& g = ThisGame;
        shots.clear();
        ASys.ResidentTextures = resident;
        g.Smooth(0);
        g.LoadImg(SHEET_A, "res_a", 32);
        g.LoadImg(SHEET_B, "res_b", 64);
        g.LoadImg(WHOLE, "res_whole", 64);
        g.CreateBuffer(PAINT, 128);
        // Several sheets alternating, then the same list again: nothing changed.
        Next(), RecordMix(), Snap("mix");
        Next(), RecordMix(), Snap("mix again");
        // Smoothing on, then off again: every texture takes the frame's filter.
        Next(), g.Smooth(1), RecordMix(), Snap("mix smooth");
        Next(), g.Smooth(0), RecordMix(), Snap("mix sharp");
        // A pixel buffer painted between frames shows its new texels at once.
        auto drawBuffer = [&] {
            g.CLS(30, 30, 30);
            g.SetSize(3.0f);
            g.DrawImg(PAINT, 400, 300);
            g.SetSize(1.0f);
            g.DrawImg(SHEET_A, 100, 100, 1); // Other textures in between
            g.DrawImg(PAINT, 700, 100);
        };
        g.BufferFill(PAINT, 0, 60, 0, 255);
        Next(), drawBuffer(), Snap("buffer filled");
        g.SetCol(255, 0, 0, 1);
        g.BufferLine(PAINT, 0, 0, 127, 90);
        g.SetCol(255, 255, 0, 0.5f);
        for (int i = 0; i < 40; i++) g.BufferPlot(PAINT, 10.0f + i, 100);
        g.BufferTile(PAINT, SHEET_A, 60, 20, 5);
        Next(), drawBuffer(), Snap("buffer painted");
        g.BufferTile(PAINT, SHEET_B, 0, 60, 1);
        Next(), drawBuffer(), Snap("buffer tiled");
        // A grab drawn under sprites, then a second grab of another picture.
        Next(), RecordMix(), Snap("before grab");
        g.CopyBuffer();
        auto drawGrab = [&] {
            g.CLS(0, 0, 0);
            g.SetSize(0.5f);
            g.DrawBuffer();
            g.SetSize(1.0f);
            g.DrawImg(SHEET_B, 600, 450, 3);
        };
        Next(), drawGrab(), Snap("grab drawn");
        g.CopyBuffer(); // Now of the picture just shown: the grab texture changes
        Next(), drawGrab(), Snap("grab of grab");
        // A blurred copy: nothing fills it, so it is given texels here.
        unsigned char* blur = ASys.BlurTexels(SHEET_B);
        if (!blur) ADD_FAILURE() << "no blurred copy";
        size_t bytes = (size_t)ASys.iSize[SHEET_B] * ASys.iSize[SHEET_B] * 4;
        for (size_t i = 0; blur && i < bytes; i += 4)
            blur[i] = (unsigned char)(i / 8), blur[i + 1] = 128, blur[i + 2] = 40,
            blur[i + 3] = 255;
        ASys.TexelsChanged(SHEET_B);
        auto drawBlur = [&] {
            g.CLS(0, 0, 40);
            g.DrawBlur(SHEET_B, 200, 200, 0);
            g.DrawImg(SHEET_B, 400, 200, 0);
            g.DrawBlur(SHEET_B, 600, 200, 3);
        };
        Next(), drawBlur(), Snap("blurred");
        // Released, then reloaded with other texels of the same size and then a larger one.
        ASys.ImageRelease(SHEET_A);
        Next(), RecordMix(), Snap("released");
        g.LoadImg(SHEET_A, "res_a2", 32);
        Next(), RecordMix(), Snap("reloaded");
        g.LoadImg(SHEET_A, "res_a3", 32);
        Next(), RecordMix(), Snap("reloaded larger");
        // The window and its context re-created: everything is drawn again.
        g.SetWindow(640, 480);
        Next(), RecordMix(), Snap("window 640");
        g.SetWindow(800, 600);
        Next(), drawBuffer(), Snap("window 800 buffer");
        Next(), RecordMix(), Snap("window 800 mix");
        ASys.ResidentTextures = 1;
        return shots;
    }

    void TearDown() override {
        ASys.ResidentTextures = 1;
        ASys.TrimCells = 1;
        for (int n : {(int)SHEET_A, (int)SHEET_B, (int)WHOLE, (int)PAINT}) ASys.ImageRelease(n);
        ThisGame.SetWindow(800, 600);
        Frame();
        GlTest::TearDown();
    }
};

int Differences(const Screen& a, const Screen& b) {
    if (a.w != b.w || a.h != b.h) return -1;
    int bad = 0;
    for (size_t i = 0; i < a.px.size(); i += 4) bad += memcmp(&a.px[i], &b.px[i], 3) != 0;
    return bad;
}

TEST_F(Resident, FramesMatchTheUploadEveryBatchPath) {
    WriteFixtures();
    std::vector<Shot> ref = Run(0);
    SetUp();
    std::vector<Shot> got = Run(1);
    ASSERT_EQ(ref.size(), got.size());
    for (size_t i = 0; i < ref.size(); i++) {
        ASSERT_GT(ref[i].screen.w, 0) << ref[i].name;
        int bad = Differences(ref[i].screen, got[i].screen);
        EXPECT_EQ(bad, 0) << ref[i].name << ": pixels differing";
        // Images of one edge share their stack's batches: never more batches than before.
        EXPECT_LE(got[i].batches, ref[i].batches) << ref[i].name;
        // The old path uploads once per batch, whatever changed.
        EXPECT_EQ(ref[i].uploads, ref[i].batches) << ref[i].name;
        if (bad) {
            std::string base = OutDir() + "/resident_" + std::to_string(i);
            lodepng_encode32_file((base + "_ref.png").c_str(), ref[i].screen.px.data(),
                                  ref[i].screen.w, ref[i].screen.h);
            lodepng_encode32_file((base + "_got.png").c_str(), got[i].screen.px.data(),
                                  got[i].screen.w, got[i].screen.h);
        }
    }
    // The sequence really changes the picture where texels change.
    auto index = [&](const char* name) {
        for (size_t i = 0; i < got.size(); i++)
            if (got[i].name == name) return i;
        ADD_FAILURE() << name;
        return (size_t)0;
    };
    const char* changed[][2] = {{"mix", "mix smooth"},
                                {"buffer filled", "buffer painted"},
                                {"buffer painted", "buffer tiled"},
                                {"grab drawn", "grab of grab"},
                                {"mix", "released"},
                                {"released", "reloaded"},
                                {"reloaded", "reloaded larger"}};
    for (auto& c : changed)
        EXPECT_GT(Differences(got[index(c[0])].screen, got[index(c[1])].screen), 100)
            << c[0] << " / " << c[1];
    EXPECT_EQ(Differences(got[index("mix")].screen, got[index("mix again")].screen), 0);
    // Sheets of three edges, shapes between them: stacks save a third of the batches. With
    // one image released, the other two alternate in one stack.
    EXPECT_LT(got[index("mix")].batches, ref[index("mix")].batches * 3 / 4);
    EXPECT_LT(got[index("released")].batches, ref[index("released")].batches / 2);
    // Uploads of the resident path: only textures whose texels moved.
    struct {
        const char* name;
        int uploads;
    } counts[] = {
        {"mix again", 0},       // Nothing changed
        {"mix smooth", 0},      // A filter change is no upload
        {"mix sharp", 0},       //
        {"buffer painted", 1},  // The buffer only
        {"buffer tiled", 1},    //
        {"before grab", 0},     //
        {"grab drawn", 1},      // The new grab texture
        {"grab of grab", 1},    // The grab changed again, at the same size
        {"blurred", 2},         // The new blurred copy, and sheet B: one change counter
        {"released", 0},        //
        {"reloaded", 1},        // Sheet A again
        {"reloaded larger", 1}, //
        // A new context: each image, and the white layer of each stack (one per edge).
        {"window 640", 5},        // Sheets A and B (both 512 texels now), the whole image
        {"window 800 buffer", 4}, // The buffer (128) and sheet A (512)
        {"window 800 mix", 3},    // Sheet B into the 512 stack; the whole image and its white
    };
    for (auto& c : counts) EXPECT_EQ(got[index(c.name)].uploads, c.uploads) << c.name;
    Screen& s = got[index("window 640")].screen;
    EXPECT_EQ(s.w, 640);
    EXPECT_EQ(s.h, 480);
    lodepng_encode32_file((OutDir() + "/resident_mix.png").c_str(), got[0].screen.px.data(),
                          got[0].screen.w, got[0].screen.h);
}

// Images drawn over the part of their cells that shows (CellTrims) against their whole
// cells, through the same sequence: turned, scaled, magnified, smoothed, in both blend
// modes, with gradients, from a buffer repainted between frames and from reloaded sheets.
// Only transparent texels are left out; the corners move, so a pixel may differ where its
// texture coordinate rounds the other way, and in no other way.
TEST_F(Resident, TrimmedCellsLeaveThePictureAsItWas) {
    WriteFixtures();
    ASys.TrimCells = 0;
    std::vector<Shot> whole = Run(1);
    ASys.TrimCells = 1;
    SetUp();
    std::vector<Shot> trimmed = Run(1);
    ASSERT_EQ(whole.size(), trimmed.size());
    for (size_t i = 0; i < whole.size(); i++) {
        const Screen &a = whole[i].screen, &b = trimmed[i].screen;
        ASSERT_TRUE(a.w == b.w && a.h == b.h) << whole[i].name;
        PictureDiff d = ComparePictures(a.px.data(), b.px.data(), a.w, a.h);
        EXPECT_EQ(d.odd, 0) << whole[i].name << ": pixels changed";
        EXPECT_LT(d.differ, 100) << whole[i].name << ": pixels rounded otherwise";
        if (d.odd || d.differ >= 100) {
            std::string base = OutDir() + "/trimmed_" + std::to_string(i);
            lodepng_encode32_file((base + "_whole.png").c_str(), whole[i].screen.px.data(),
                                  whole[i].screen.w, whole[i].screen.h);
            lodepng_encode32_file((base + "_trimmed.png").c_str(), trimmed[i].screen.px.data(),
                                  trimmed[i].screen.w, trimmed[i].screen.h);
        }
    }
}

// A frame whose texels change after it was drawn is trimmed anew: first a dot, then the
// whole cell opaque, which must show whole.
TEST_F(Resident, TrimsFollowTheTexels) {
    std::vector<unsigned char> dot = Solid(32, 32, {255, 0, 255});
    for (int y = 15; y < 17; y++)
        for (int x = 15; x < 17; x++) Paint(dot, 32, x, y, {255, 255, 255});
    WriteImage("trim_dot", dot, 32, 32);
    MyGame& g = ThisGame;
    g.LoadImg(SHEET_A, "trim_dot", 32);
    auto whitePixels = [&] {
        Next();
        g.CLS(0, 0, 0);
        g.SetSize(4.0f);
        g.DrawImg(SHEET_A, 400, 300, 0);
        g.SetSize(1.0f);
        Frame();
        Screen s = ReadScreen();
        int n = 0;
        for (size_t i = 0; i < s.px.size(); i += 4) n += s.px[i] > 200 && s.px[i + 2] > 200;
        return n;
    };
    int before = whitePixels();
    unsigned char* tex = ASys.Texels(SHEET_A);
    ASSERT_NE(tex, nullptr);
    memset(tex, 255, (size_t)ASys.iSize[SHEET_A] * ASys.iSize[SHEET_A] * 4);
    ASys.TexelsChanged(SHEET_A);
    int after = whitePixels();
    EXPECT_LT(before, 30 * 30);  // The dot, 2 texels at 4 pixels each, smoothed at its edge
    EXPECT_GE(after, 120 * 120); // The whole cell: 32 texels at 4 pixels each
}

// Seventy small images of one edge, more than one stack holds: the stack grows layer by
// layer, the images beyond its last layer keep textures of their own, and a released
// image's layer is taken again; every frame matches fixed function with a texture per
// image to the byte.
TEST_F(Resident, StacksGrowOverflowAndReuseLayers) {
    MyGame& g = ThisGame;
    const int first = 20, count = 70;
    auto paint = [&](int n, int shade) {
        g.BufferFill(n, (3 * shade) % 256, 255 - 3 * n, (37 * n) % 256, 255);
    };
    for (int n = first; n < first + count; n++) g.CreateBuffer(n, 16), paint(n, n);
    auto record = [&] {
        ASys.DrawTo = 0;
        g.ResetDraw();
        g.CLS(10, 10, 10);
        g.SetSize(3.0f);
        for (int i = 0; i < count; i++) {
            g.DrawImg(first + i, 40.0f + 72 * (i % 10), 40.0f + 72 * (i / 10));
            g.SetCol(255, 255, 255, 0.5f);
            g.Rect(40.0f + 72 * (i % 10), 72.0f + 72 * (i / 10), 30, 4); // White layer between
        }
        g.BufferGame();
    };
    auto show = [&](int stacked) {
        ASys.ProgramPath = stacked;
        g.RenderGame(g.ScreenW, g.ScreenH);
        return ReadScreen();
    };
    record();
    Screen lone = show(0);
    int loneBatches = ASys.BatchCount;
    Screen firstShow = show(1);
    int firstUploads = ASys.UploadCount;
    Screen steady = show(1);
    EXPECT_EQ(Differences(lone, firstShow), 0);
    EXPECT_EQ(Differences(lone, steady), 0);
    EXPECT_EQ(loneBatches, 2 * count); // Image, shapes, image...: every one a batch of its own
    EXPECT_GE(firstUploads, count);    // Every image once (and each stack's white layer)
    EXPECT_EQ(ASys.UploadCount, 0);
    EXPECT_LT(ASys.BatchCount, count / 4); // One stack batch; the overflow alternates with it
    // A released image frees its layer; one repainted and one new image take layers again.
    ASys.ImageRelease(first + 5);
    paint(first + 6, 99);
    g.CreateBuffer(first + 5, 16), paint(first + 5, 7);
    record();
    lone = show(0);
    show(1);
    steady = show(1);
    EXPECT_EQ(Differences(lone, steady), 0);
    EXPECT_GT(Differences(firstShow, steady), 100); // The repainted images show
    EXPECT_EQ(ASys.UploadCount, 0);
    ASys.ProgramPath = 1;
    for (int n = first; n < first + count; n++) ASys.ImageRelease(n);
}

// The game's own art in its own slots, as the loader leaves it; 1 when all loaded.
int LoadGameArt(MyGame& g) {
    snprintf(g.home, sizeof g.home, "%s/../..", KIVO_DATA_DIR);
    g.LoadImgFull(0, "gfx", 32);
    g.LoadImgFull(50, "icons", 64);
    g.LoadFont(51, "entplain");
    g.LoadImg(53, "menu_back", 512);
    g.LoadImg(55, "particles", 32);
    g.CreateBuffer(56, 1024);
    g.MakePlatBG();
    for (int n : {0, 50, 51, 53, 55, 56})
        if (ASys.ImageFrames[n] < 1) return 0;
    return 1;
}

// A game under way, update after update as the main loop runs it: once its textures are
// resident, a frame uploads none. The old path uploads one per batch of the same frame.
TEST_F(Resident, SteadyPlayFrameUploadsNothing) {
    MyGame& g = ThisGame;
    testing::internal::CaptureStdout(); // Load lines and the music start
    int loaded = LoadGameArt(g);
    g.LoadTo = 0;
    g.Difficulty = 3;
    g.Screen = SCREEN_NONE;
    g.Paused = 0;
    g.GameMode = MODE_NEW_GAME;
    auto step = [&] {
        g.Update();
        g.RenderGame(g.ScreenW, g.ScreenH);
    };
    for (int i = 0; i < 200; i++) step(); // Past the start delay: enemies are coming in
    int uploads = 0, batches = 0, polys = 0;
    for (int i = 0; i < 30; i++) {
        step();
        uploads += ASys.UploadCount;
        batches += ASys.BatchCount;
        polys += ASys.PolyCount;
    }
    int mode = g.GameMode;
    ASys.ResidentTextures = 0;
    step();
    int oldUploads = ASys.UploadCount, oldBatches = ASys.BatchCount;
    ASys.ResidentTextures = 1;
    g.StopMusic();
    g.GameMode = MODE_MENU;
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << "game art missing under " << g.home;
    EXPECT_EQ(mode, MODE_INGAME);
    EXPECT_EQ(uploads, 0);
    EXPECT_GT(batches, 30); // Play draws from several images every frame
    EXPECT_GT(polys, 30 * 100);
    EXPECT_EQ(oldUploads, oldBatches);
    EXPECT_GT(oldUploads, 1);
    for (int n : {0, 50, 53, 55, 56}) ASys.ImageRelease(n);
}

} // namespace
} // namespace gltest
