// Pixel buffers painted on the processor, and PNG saving (no window needed).
#include "MyGame.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

enum {
    BUF = 56,   // The game's backdrop buffer slot
    SHEET = 50, // A 64-pixel sprite sheet for tiling
    SMALL = 22, // An 8 x 8 buffer for line and plot tests
};

// Rows are packed with iSize as the stride and four bytes per texel, so (7, 7) of an 8-texel
// buffer starts at byte (7 * 8 + 7) * 4 = 252. Nothing is checked here: the slot must hold pixel
// data and x, y must lie inside it.
const unsigned char* Texel(int n, int x, int y) {
    return ASys.ImageData(n) + ((size_t)y * ASys.iSize[n] + x) * 4;
}

class Buffers : public ::testing::Test {
  protected:
    // The canvas width must be fixed before a buffer is created, because CreateTable expects each
    // ImageFrameScale to be the buffer size divided by 800.
    void SetUp() override {
        ASys.CanvasWidth = 800.0f;
        ASys.ViewScale = 2.0f / 800.0f;
        ThisGame.ResetDraw();
    }
    void TearDown() override {
        // The casts give the braced list a single element type; enumerators mixed with a plain 100
        // would not deduce. An ASSERT can leave a test early, so releasing here still empties
        // these slots for the next one.
        for (int n : {(int)BUF, (int)SHEET, (int)SMALL, 100}) ASys.ImageRelease(n);
    }
    // Texels of an 8 x 8 buffer that are opaque, as (x, y).
    static std::set<std::pair<int, int>> Opaque(int n) {
        // A set makes the comparison independent of painting order. Any non-zero alpha counts, so
        // a half-transparent texel is included too.
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < ASys.iSize[n]; y++)
            for (int x = 0; x < ASys.iSize[n]; x++)
                if (Texel(n, x, y)[3]) s.insert({x, y});
        return s;
    }
};

TEST_F(Buffers, CreateTable) {
    struct Case {
        int n, size;
        bool made;
    } cases[] = {
        {BUF, 1024, true}, {100, 64, true},   {0, 1, true},       {101, 64, false},
        {-1, 8, false},    {SMALL, 0, false}, {SMALL, -8, false}, {SMALL, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.n << " size " << c.size);
        // The range check keeps slot -1 from indexing the array. The same condition guards the
        // comparison below, so the placeholder -1 is never compared.
        int before = (c.n >= 0 && c.n < KIVO_IMAGE_SLOTS) ? ASys.ImageFrames[c.n] : -1;
        ThisGame.CreateBuffer(c.n, c.size);
        if (!c.made) {
            if (c.n >= 0 && c.n < KIVO_IMAGE_SLOTS) {
                // A refused request must leave the slot's frame count as it was, whatever state
                // the slot was in.
                EXPECT_EQ(ASys.ImageFrames[c.n], before);
            }
            continue;
        }
        EXPECT_EQ(ASys.ImageFrames[c.n], 1);
        EXPECT_EQ(ASys.iSize[c.n], c.size);
        EXPECT_EQ(ASys.iFramesW[c.n], c.size);
        EXPECT_FLOAT_EQ(ASys.iFramesWz[c.n], 1.0f);
        EXPECT_EQ(ASys.SpriteSize[c.n], c.size);
        // The scale is relative to the 800 canvas: a 1024 buffer gives 1.28, a 64 buffer 0.08.
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[c.n], c.size / 800.0f);
        ASSERT_NE(ASys.Texels(c.n), nullptr);
        ASSERT_NE(ASys.BlurTexels(c.n), nullptr);
        size_t nonzero = 0;
        for (size_t i = 0; i < (size_t)c.size * c.size * 4; i++)
            nonzero += ASys.ImageData(c.n)[i] != 0;
        // Counting first gives one failure message per buffer; the largest one has 1024 * 1024 * 4
        // = 4194304 bytes, too many for an expectation each.
        EXPECT_EQ(nonzero, 0u);
        ASys.ImageRelease(c.n);
    }
}

TEST_F(Buffers, FillClampsAndClsClears) {
    ThisGame.CreateBuffer(SMALL, 8);
    // Channels are limited to 0..255 and do not wrap: 300 is stored as 255 and -5 as 0.
    ThisGame.BufferFill(SMALL, 300, -5, 10, 255);
    const unsigned char want[4] = {255, 0, 10, 255};
    for (int i = 0; i < 64; i++) EXPECT_EQ(memcmp(ASys.ImageData(SMALL) + i * 4, want, 4), 0);
    ThisGame.BufferCLS(SMALL);
    EXPECT_TRUE(Opaque(SMALL).empty());
    // Opaque looks at alpha alone, so the red byte, 255 after the fill, is read as well to show
    // that colour is cleared too.
    EXPECT_EQ(Texel(SMALL, 7, 7)[0], 0);
}

// A line leaves out its end with the larger coordinate, so both directions paint the same texels:
// (3,0)-(0,0) covers x = 0 to 2. The longer axis gives one texel per step; in the steep row x is
// 0.75 at y = 3, still column 0. The 1e30 row can only finish in reasonable time if the line is
// clipped before it is walked.
TEST_F(Buffers, LineTable) {
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        std::set<std::pair<int, int>> texels;
    } cases[] = {
        {"(0,0)-(3,0) leaves the end point", 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {"reversed", 3, 0, 0, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {"vertical", 0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"steep has no gaps", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"zero length", 2, 2, 2, 2, {}},
        {"zero length off the grid", 1.5f, 1.5f, 1.5f, 1.5f, {}},
        {"clipped at the left", -2, 1, 2, 1, {{0, 1}, {1, 1}}},
        {"clipped at the right", 6, 5, 20, 5, {{6, 5}, {7, 5}}},
        {"far outside",
         -1e30f,
         3,
         1e30f,
         3,
         {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
        {"not a number", NAN, 0, 3, 0, {}},
    };
    // Red 300 is limited to 255 and alpha 1 becomes 255, which gives the bytes FF 14 1E FF
    // compared below.
    ThisGame.SetCol(300, 20, 30, 1);
    for (const Case& c : cases) {
        // Creating the slot again hands each row a cleared buffer, so texels of the previous line
        // cannot be counted.
        ThisGame.CreateBuffer(SMALL, 8);
        ThisGame.BufferLine(SMALL, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Opaque(SMALL), c.texels) << c.name;
        for (auto t : c.texels)
            EXPECT_EQ(memcmp(Texel(SMALL, t.first, t.second), "\xFF\x14\x1E\xFF", 4), 0) << c.name;
    }
    ThisGame.CreateBuffer(SMALL, 8);
    ThisGame.BufferFill(SMALL, 9, 9, 9, 255);
    ThisGame.SetCol(0, 0, 0, 0.5f); // Lines overwrite, they do not blend
    ThisGame.BufferLine(SMALL, 0, 0, 2, 0);
    // Alpha 0.5 * 255 = 127.5 is cut to 127 (7F), and it replaces the filled 255 just as black
    // replaces the 9s. memcmp is given a length, so the zero bytes do not end the comparison.
    EXPECT_EQ(memcmp(Texel(SMALL, 1, 0), "\x00\x00\x00\x7F", 4), 0);
}

TEST_F(Buffers, PlotBlendsColourOneAndMakesTheTexelOpaque) {
    ThisGame.CreateBuffer(SMALL, 8);
    ThisGame.BufferFill(SMALL, 0, 0, 0, 255);
    ThisGame.SetCol(255, 0, 0, 0.5f); // Alpha 127.5
    // Coordinates are cut down to whole texels, so (2.9, 3.2) lands on (2, 3). Red 255 at half
    // alpha over black gives 127.5, stored as 7F, while the texel's own alpha stays 255.
    ThisGame.BufferPlot(SMALL, 2.9f, 3.2f);
    EXPECT_EQ(memcmp(Texel(SMALL, 2, 3), "\x7F\x00\x00\xFF", 4), 0);
    ThisGame.BufferCLS(SMALL);
    ThisGame.SetCol(10, 200, 255, 1);
    ThisGame.BufferPlot(SMALL, 0, 0);
    EXPECT_EQ(memcmp(Texel(SMALL, 0, 0), "\x0A\xC8\xFF\xFF", 4), 0);
    ThisGame.SetCol(255, 255, 255, 0); // Alpha 0: colour kept, texel still made opaque
    ThisGame.BufferPlot(SMALL, 1, 0);
    EXPECT_EQ(memcmp(Texel(SMALL, 1, 0), "\x00\x00\x00\xFF", 4), 0);
    // -0.5 would become column 0 if it were cut to an integer before the range test, and 8 is the
    // first column past the edge. NAN and 1e30 have no defined conversion to int, so they must be
    // rejected as floats.
    for (float x : {-0.5f, 8.0f, NAN, 1e30f}) ThisGame.BufferPlot(SMALL, x, 1);
    // The two texels are (0, 0) and (1, 0) from the plots above; a third would mean that one of
    // the outside points was painted.
    EXPECT_EQ(Opaque(SMALL).size(), 2u);
}

TEST_F(Buffers, OperationsOnSlotsWithoutTextureDoNothing) {
    ASys.ImageRelease(SMALL);
    ThisGame.BufferFill(SMALL, 1, 2, 3, 4);
    ThisGame.BufferPlot(SMALL, 0, 0);
    ThisGame.BufferLine(SMALL, 0, 0, 5, 5);
    ThisGame.BufferTile(SMALL, SHEET, 0, 0, 0);
    ThisGame.BufferFill(-3, 1, 2, 3, 4);
    ThisGame.BufferTile(200, SHEET, 0, 0, 0);
    EXPECT_EQ(ASys.ImageData(SMALL), nullptr);
    // -1 marks an empty slot, so none of the calls above may have created a texture on demand.
    EXPECT_EQ(ASys.ImageFrames[SMALL], -1);
}

// A 256 x 192 sheet of 64-pixel cells; frame 8 (row 2, column 0) is a pattern whose
// magenta pixels become transparent.
void WriteTileSheet(const std::string& path, std::vector<unsigned char>& frame8) {
    // The sheet has 4 columns and 3 rows, 12 frames in all, and frame 8 begins at pixel row 128.
    std::vector<unsigned char> p((size_t)256 * 192 * 4, 0);
    frame8.assign((size_t)64 * 64 * 4, 0);
    for (int y = 0; y < 192; y++) {
        for (int x = 0; x < 256; x++) {
            unsigned char* q = &p[((size_t)y * 256 + x) * 4];
            // Diagonal stripes make one pixel in five magenta. The others have blue 77, so none of
            // them can match the key colour, and their red and green encode the position, which
            // exposes a shifted copy.
            bool key = (x + y) % 5 == 0;
            q[0] = key ? 255 : (unsigned char)(x + 7);
            q[1] = key ? 0 : (unsigned char)(y + 9);
            q[2] = key ? 255 : 77;
            q[3] = 255;
            if (y >= 128 && x < 64) {
                unsigned char* f = &frame8[((size_t)(y - 128) * 64 + x) * 4];
                // Key pixels are skipped, so they keep the four zero bytes that frame8 was filled
                // with.
                if (!key) memcpy(f, q, 4);
            }
        }
    }
    // ASSERT works only in a function returning void, which is why the expected frame is handed
    // back through a reference.
    ASSERT_EQ(lodepng_encode32_file(path.c_str(), p.data(), 256, 192), 0u);
}

TEST_F(Buffers, TileCopiesOpaquePixelsOfOneFrame) {
    std::string dir = std::string(KIVO_TEST_TMP) + "/buffers";
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> frame8;
    WriteTileSheet(dir + "/tiles.png", frame8);
    ASys.GetPNG(SHEET, (dir + "/tiles.png").c_str(), 64);
    // Frame 8 must exist before it is tiled, so a wrong frame count ends the test here.
    ASSERT_EQ(ASys.ImageFrames[SHEET], 12);
    ThisGame.CreateBuffer(BUF, 1024);
    ThisGame.BufferTile(BUF, SHEET, 64, 0, 8);
    int bad = 0, opaque = 0;
    // The scanned area is wider and taller than the tile at x 64..127, y 0..63, so texels painted
    // outside it are caught too.
    for (int y = 0; y < 80; y++) {
        for (int x = 0; x < 200; x++) {
            bool inside = x >= 64 && x < 128 && y < 64;
            static const unsigned char none[4] = {0, 0, 0, 0};
            const unsigned char* want = inside ? &frame8[((size_t)y * 64 + x - 64) * 4] : none;
            bad += memcmp(Texel(BUF, x, y), want, 4) != 0;
            opaque += Texel(BUF, x, y)[3] != 0;
        }
    }
    EXPECT_EQ(bad, 0);
    int wantOpaque = 0;
    for (size_t i = 3; i < frame8.size(); i += 4) wantOpaque += frame8[i] != 0;
    // Of the 4096 pixels 819 are magenta, so 3277 opaque texels are expected.
    EXPECT_EQ(opaque, wantOpaque);
    EXPECT_LT(wantOpaque, 64 * 64); // The frame does have transparent pixels
    // Partly outside: clipped texel by texel; bad frames and empty sources do nothing.
    ThisGame.BufferTile(BUF, SHEET, 1000.5f, -30, 8);
    // The position 1000.5 is cut to 1000, so texel (1023, 0) shows column 23, row 30 of the frame.
    // That pixel is opaque; column 22 beside it is a key pixel, so an offset of 1001 would fail.
    EXPECT_EQ(memcmp(Texel(BUF, 1023, 0), &frame8[((size_t)30 * 64 + 23) * 4], 4), 0);
    unsigned char before = Texel(BUF, 500, 500)[3];
    ThisGame.BufferTile(BUF, SHEET, 500, 500, 12);
    ThisGame.BufferTile(BUF, SHEET, 500, 500, -1);
    ThisGame.BufferTile(BUF, SMALL, 500, 500, 0);
    // Frames run from 0 to 11, so 12 and -1 are just outside, and SMALL has no texture in this
    // test.
    EXPECT_EQ(Texel(BUF, 500, 500)[3], before);
}

TEST_F(Buffers, SavePngWritesTheBufferAndReportsFailures) {
    std::string dir = std::string(KIVO_TEST_TMP) + "/buffers";
    std::filesystem::create_directories(dir);
    ThisGame.CreateBuffer(SMALL, 8);
    ThisGame.SetCol(1, 2, 3, 1);
    // The end point is left out, so x = 8 fills the whole of row 5. A single row off the middle
    // would show a picture saved upside down.
    ThisGame.BufferLine(SMALL, 0, 5, 8, 5);
    std::string path = dir + "/saved.png";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ASys.SavePNG(path.c_str(), SMALL, 8, 8), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Saving Image - 8x8  to " + path + "\n"), std::string::npos) << out;
    unsigned char* px = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&px, &w, &h, path.c_str()), 0u);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 8u);
    // The decoder returns four bytes per pixel in RGBA order, the buffer's own layout, so the
    // blocks compare directly.
    EXPECT_EQ(memcmp(px, ASys.ImageData(SMALL), 8 * 8 * 4), 0);
    // lodepng allocates the decoded pixels with malloc by default, and the caller owns them.
    free(px);
    // A screenshot path under a deep home folder is logged whole.
    std::string deep = dir + "/" + std::string(150, 'd');
    // Folder and file name are about 150 characters each, so the path passes 300 while each part
    // stays below the usual limit of 255.
    std::filesystem::create_directories(deep);
    std::string longPath = deep + "/" + std::string(150, 'f') + ".png";
    testing::internal::CaptureStdout();
    EXPECT_EQ(ASys.SavePNG(longPath.c_str(), SMALL, 8, 8), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Saving Image - 8x8  to " + longPath + "\n"), std::string::npos) << out;

    struct Case {
        const char* name;
        std::string path;
        unsigned w, h;
        bool codeZero; // Our own refusal reports 0; the encoder's errors are non-zero
    } cases[] = {
        {"missing folder", dir + "/no/such/folder/x.png", 8, 8, false},
        {"larger than the slot", dir + "/big.png", 100, 100, true},
        {"zero size", dir + "/zero.png", 0, 8, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ASys.SavePNG(c.path.c_str(), SMALL, c.w, c.h), 0) << c.name;
        out = testing::internal::GetCapturedStdout();
        const char* msg = "The image save didn't work.  All the images are unsaved!! ";
        size_t at = out.find(msg);
        // The code is read from the position just after the message, so the test must stop here if
        // the message was not found.
        ASSERT_NE(at, std::string::npos) << c.name << ": " << out;
        int code = atoi(out.c_str() + at + strlen(msg));
        EXPECT_EQ(code == 0, c.codeZero) << c.name << ": " << out;
    }
}

TEST_F(Buffers, ScreenshotNameTooLongIsRefused) {
    // The constant counts the terminating zero, so the longest accepted name is one character
    // shorter.
    std::string fits(KIVO_SCREENSHOT_NAME_CHARS - 1, 'x');
    ASys.SetScreenshotName(fits.c_str());
    EXPECT_EQ(strlen(ASys.ScreenshotName), fits.size());
    std::string longName(KIVO_SCREENSHOT_NAME_CHARS, 'x');
    ASys.SetScreenshotName(longName.c_str());
    // A name that is too long is not cut; it leaves the name empty, replacing the one accepted
    // before.
    EXPECT_STREQ(ASys.ScreenshotName, "");
    ASys.SetScreenshotName("shot.png");
    EXPECT_STREQ(ASys.ScreenshotName, "shot.png");
}

TEST_F(Buffers, GrabAndScreenshotWithoutWindowDoNothing) {
    if (ASys.window) GTEST_SKIP() << "a window exists";
    // Slot 102 is emptied first, so finding -1 afterwards shows that neither call filled it.
    ASys.ImageRelease(102);
    ThisGame.CopyBuffer();
    ThisGame.TakeScreenshot();
    EXPECT_EQ(ASys.ImageFrames[102], -1);
    EXPECT_EQ(ASys.ImageData(100), nullptr);
}

} // namespace
