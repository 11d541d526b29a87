// Change counters of the image bank: the renderer keeps textures resident and uploads a
// slot again only when its TexelVersion moved, so every texel writer must move it, and
// calls that change nothing should not (each move costs an upload). No window needed.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both tests share these two slots. The same number indexes ImageFrames, iSize and TexelVersion,
// and SHEET is also the source for the tile cases that draw into BUF.
enum {
    BUF = 23,   // A 16 x 16 pixel buffer
    SHEET = 24, // A 64 x 32 sheet of 32-pixel cells
};

const std::string SHEET_PATH = std::string(KIVO_TEST_TMP) + "/versions_sheet.png";

// ASys outlives each test, so SetUp fills both slots anew and TearDown releases them; neither test
// depends on what the other left there.
class TexelVersions : public ::testing::Test {
  protected:
    void SetUp() override {
        ASys.CanvasWidth = 800.0f;
        std::vector<unsigned char> px(64 * 32 * 4, 255);
        ASSERT_EQ(lodepng_encode32_file(SHEET_PATH.c_str(), px.data(), 64, 32), 0u);
        // gtest allows one stdout capture at a time, so each capture is ended before the next
        // begins.
        testing::internal::CaptureStdout();
        ASys.GetPNG(SHEET, SHEET_PATH.c_str(), 32);
        ASys.Buffer_Create(BUF, 16);
        testing::internal::GetCapturedStdout();
        // 64 / 32 = 2 frames, numbered 0 and 1, which makes frame 2 in the "tile bad frame" case
        // the first that does not exist.
        ASSERT_EQ(ASys.ImageFrames[SHEET], 2);
        ASSERT_EQ(ASys.iSize[BUF], 16);
    }
    void TearDown() override {
        ASys.ImageRelease(BUF);
        ASys.ImageRelease(SHEET);
    }
};

// The cases run in order on the same slots with no reset between them. The tile case needs SHEET
// loaded, so it stands before the failed load, and the release of BUF comes last.
TEST_F(TexelVersions, EveryWriterMovesTheCounterOfItsSlot) {
    struct Case {
        const char* name;
        int slot;
        std::function<void()> op;
    } cases[] = {
        {"load", SHEET, [] { ASys.GetPNG(SHEET, SHEET_PATH.c_str(), 32); }},
        {"create", BUF, [] { ASys.Buffer_Create(BUF, 16); }},
        {"create larger", BUF, [] { ASys.Buffer_Create(BUF, 32); }},
        {"fill", BUF, [] { ASys.Buffer_Fill(BUF, 1, 2, 3, 4); }},
        {"plot", BUF, [] { ASys.Buffer_Plot(BUF, 3, 4, 255, 0, 0, 255); }},
        {"line", BUF, [] { ASys.Buffer_Line(BUF, 0, 0, 15, 9, 0, 255, 0, 255); }},
        {"tile", BUF, [] { ASys.Buffer_Tile(BUF, SHEET, 2, 2, 1); }},
        {"storage", BUF, [] { ASys.ImageAlloc(BUF, 16 * 16 * 4); }},
        {"blurred storage", BUF, [] { ASys.ImageBlurAlloc(BUF, 16 * 16 * 4); }},
        {"failed load", SHEET, [] { ASys.GetPNG(SHEET, "/nonexistent/x.png", 32); }},
        {"release", BUF, [] { ASys.ImageRelease(BUF); }},
    };
    for (const Case& c : cases) {
        // Read again for each case, so a move made by an earlier case cannot pass for one made by
        // this call.
        unsigned before = ASys.TexelVersion[c.slot];
        testing::internal::CaptureStdout();
        c.op();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(ASys.TexelVersion[c.slot], before) << c.name;
    }
}

// The slot watched is not always the one written: "sheet as tile source" draws into BUF but checks
// that being read leaves SHEET's counter alone, and "load out of range" names slot 100 while SHEET
// is watched. In "plot outside", x = 16 is one past the last column, 15.
TEST_F(TexelVersions, CallsThatWriteNothingLeaveItAlone) {
    struct Case {
        const char* name;
        int slot;
        std::function<void()> op;
    } cases[] = {
        {"plot outside", BUF, [] { ASys.Buffer_Plot(BUF, 16, 3, 255, 0, 0, 255); }},
        {"plot NaN", BUF, [] { ASys.Buffer_Plot(BUF, std::nanf(""), 3, 255, 0, 0, 255); }},
        {"line not finite", BUF, [] { ASys.Buffer_Line(BUF, 0, 0, INFINITY, 3, 0, 0, 0, 255); }},
        {"tile bad frame", BUF, [] { ASys.Buffer_Tile(BUF, SHEET, 0, 0, 2); }},
        {"tile empty source", BUF, [] { ASys.Buffer_Tile(BUF, 99, 0, 0, 0); }},
        {"sheet as tile source", SHEET, [] { ASys.Buffer_Tile(BUF, SHEET, 0, 0, 0); }},
        {"create out of range", BUF, [] { ASys.Buffer_Create(BUF, 0); }},
        {"load out of range", SHEET, [] { ASys.GetPNG(100, SHEET_PATH.c_str(), 32); }},
    };
    for (const Case& c : cases) {
        unsigned before = ASys.TexelVersion[c.slot];
        testing::internal::CaptureStdout();
        c.op();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ASys.TexelVersion[c.slot], before) << c.name;
    }
}

} // namespace
