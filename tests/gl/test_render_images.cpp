// Images, text, the screen grab and screenshots in a real OpenGL context.
#include "gl_helpers.h"

#include <cstdio>

namespace gltest {
namespace {

enum {
    SHEET = 5, // Two 32-pixel frames
    WHITE = 6, // A plain white 32 x 32 image
    FONT = 51, // The test font
    GFX = 0,   // A sprite sheet for the scene
};

class Images : public GlTest {
  protected:
    static void SetUpTestSuite() {
        // Frame 0 red; frame 1 green above blue with a magenta (key) column at x = 8.
        std::vector<unsigned char> px = Solid(64, 32, {255, 0, 0});
        for (int y = 0; y < 32; y++)
            for (int x = 32; x < 64; x++)
                Paint(px, 64, x, y,
                      x == 40 ? Rgb{255, 0, 255} : (y < 16 ? Rgb{0, 255, 0} : Rgb{0, 0, 255}));
        WriteImage("two_frames", px, 64, 32);
        WriteImage("white", Solid(32, 32, {255, 255, 255}), 32, 32);
        WriteTestFont("testfont");
    }
    void SetUp() override {
        GlTest::SetUp();
        ThisGame.LoadImg(SHEET, "two_frames", 32);
        ThisGame.LoadImg(WHITE, "white", 32);
    }
};

TEST_F(Images, PackedFrameIsUprightWithKeyPixelsTransparent) {
    ThisGame.CLS(50, 50, 50);
    ThisGame.DrawImg(SHEET, 400, 300, 1);
    Frame();
    Screen s = ReadScreen();
    // The frame covers 384..415 x 284..315; its 4-texel gap is transparent.
    EXPECT_TRUE(Near(s.At(400, 286), {0, 255, 0}));
    EXPECT_TRUE(Near(s.At(400, 313), {0, 0, 255}));
    EXPECT_TRUE(Near(s.At(392, 290), {50, 50, 50}));
    EXPECT_TRUE(Near(s.At(393, 290), {0, 255, 0}));
    EXPECT_TRUE(Near(s.At(382, 300), {50, 50, 50}));
    EXPECT_TRUE(Near(s.At(417, 300), {50, 50, 50}));
}

TEST_F(Images, OutOfRangeFrameShowsFrameZero) {
    for (int frame : {12, -3, 2}) {
        ASys.DrawTo = 0;
        ThisGame.DrawImg(SHEET, 400, 300, frame);
        ThisGame.QuadImg(SHEET, 100, 100, 132, 100, 132, 132, 100, 132, frame);
        Frame();
        Screen s = ReadScreen();
        EXPECT_TRUE(Near(s.At(400, 300), {255, 0, 0})) << "frame " << frame;
        EXPECT_TRUE(Near(s.At(116, 116), {255, 0, 0})) << "frame " << frame;
    }
}

TEST_F(Images, QuadImgPutsTheCellTopLeftOnThePointGivenFirst) {
    // Corners clockwise from the bottom-right: the picture is turned half a turn.
    ThisGame.QuadImg(SHEET, 432, 332, 368, 332, 368, 268, 432, 268, 1);
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(400, 280), {0, 0, 255}));
    EXPECT_TRUE(Near(s.At(400, 320), {0, 255, 0}));
}

TEST_F(Images, ImageScaleAndRotation) {
    ThisGame.SetSize(2);
    ThisGame.SetRot(90);
    ThisGame.DrawImg(SHEET, 400, 300, 1); // 64 x 64 visible, green half turned to the right
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(425, 300), {0, 255, 0}));
    EXPECT_TRUE(Near(s.At(375, 300), {0, 0, 255}));
    EXPECT_TRUE(Near(s.At(410, 270), {0, 255, 0})); // Upper right quarter is green
    EXPECT_TRUE(Near(s.At(390, 270), {0, 0, 255}));
}

TEST_F(Images, GradientColoursAnImageTopToBottom) {
    ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1);
    ThisGame.DrawImg(WHITE, 400, 300);
    Frame();
    Screen s = ReadScreen();
    Rgb top = s.At(400, 285), bottom = s.At(400, 314);
    EXPECT_GT(top.r, 220);
    EXPECT_LT(top.b, 35);
    EXPECT_GT(bottom.b, 220);
    EXPECT_LT(bottom.r, 35);
}

TEST_F(Images, TextDrawsGlyphsFromTheFont) {
    ThisGame.LoadFont(FONT, "testfont");
    ThisGame.SetSize(2);
    ThisGame.Text(100, 100, "IT", 0);
    Frame();
    Screen s = ReadScreen();
    // I: glyph centre at 100 + 28; its stem (glyph columns 4..5) is lit, its sides not.
    EXPECT_TRUE(Near(s.At(128, 100), {255, 255, 255}));
    EXPECT_TRUE(Near(s.At(121, 100), {0, 0, 0}));
    EXPECT_TRUE(Near(s.At(128, 114), {0, 0, 0})); // Below the glyph
    // T: 28 further on (centre 156); its bar spans the glyph's width at the top.
    EXPECT_TRUE(Near(s.At(150, 88), {255, 255, 255}));
    EXPECT_TRUE(Near(s.At(150, 100), {0, 0, 0}));
    EXPECT_TRUE(Near(s.At(156, 100), {255, 255, 255}));
}

TEST_F(Images, StatisticsLineIsDrawnAtTheBottom) {
    ThisGame.LoadFont(FONT, "testfont");
    ThisGame.DebugMode = 1;
    ThisGame.BufferGame();
    ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);
    Screen s = ReadScreen();
    int lit = 0;
    for (int y = 585; y < 600; y++)
        for (int x = 0; x < 400; x++) lit += s.At(x, y).r > 128;
    EXPECT_GT(lit, 100);
    EXPECT_GT(ASys.PolyCount, 60); // Two triangles per character
}

TEST_F(Images, ScreenshotSavesTheFrameJustShown) {
    ThisGame.CLSGradient(0, 0, 80, 1, 80, 0, 0, 1);
    ThisGame.SetCol(255, 200, 0);
    ThisGame.Oval(200, 200, 80);
    ThisGame.DrawImg(SHEET, 600, 400, 1);
    std::string path = std::string(KIVO_TEST_TMP) + "/gl_shot.png";
    std::remove(path.c_str());
    ASys.SetScreenshotName(path.c_str());
    ASys.Button[66] = 1; // F10 held during the render
    testing::internal::CaptureStdout();
    Frame();
    std::string log = testing::internal::GetCapturedStdout();
    ASys.Button[66] = 0;
    EXPECT_NE(log.find("Saving Image - 800x600  to " + path), std::string::npos) << log;
    Screen s = ReadScreen();
    unsigned char* px = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&px, &w, &h, path.c_str()), 0u);
    ASSERT_EQ(w, 800u);
    ASSERT_EQ(h, 600u);
    int bad = 0;
    for (size_t i = 0; i < (size_t)w * h; i++)
        bad += memcmp(px + i * 4, &s.px[i * 4], 3) != 0 || px[i * 4 + 3] != 255;
    free(px);
    EXPECT_EQ(bad, 0);
    // TakeScreenshot, outside any render, saves the same frame.
    std::string again = std::string(KIVO_TEST_TMP) + "/gl_shot2.png";
    ASys.SetScreenshotName(again.c_str());
    ThisGame.TakeScreenshot();
    ASSERT_EQ(lodepng_decode32_file(&px, &w, &h, again.c_str()), 0u);
    bad = 0;
    for (size_t i = 0; i < (size_t)w * h; i++) bad += memcmp(px + i * 4, &s.px[i * 4], 3) != 0;
    free(px);
    EXPECT_EQ(bad, 0);
}

TEST_F(Images, GrabbedScreenRedrawsTheSamePicture) {
    ThisGame.CLSGradient(30, 0, 90, 1, 90, 30, 0, 1);
    ThisGame.SetCol(0, 255, 128);
    ThisGame.Rect_UL(10, 20, 300, 40);
    ThisGame.DrawImg(SHEET, 700, 500, 1);
    Frame();
    Screen before = ReadScreen();
    ThisGame.CopyBuffer();
    EXPECT_EQ(ASys.ImageFrames[102], 1);
    EXPECT_EQ(ASys.iSize[102], 1024);
    EXPECT_FLOAT_EQ(ASys.ImageFrameScale[102], 1024.0f / 800.0f);
    ThisGame.CLS(0, 0, 0);
    ThisGame.ResetDraw(); // White: the picture is drawn unchanged
    ThisGame.DrawBuffer();
    Frame();
    Screen after = ReadScreen();
    int bad = 0;
    for (size_t i = 0; i < before.px.size(); i += 4)
        bad += memcmp(&before.px[i], &after.px[i], 3) != 0;
    EXPECT_EQ(bad, 0);
    if (bad)
        lodepng_encode32_file((OutDir() + "/grab_after.png").c_str(), after.px.data(), after.w,
                              after.h);
}

TEST_F(Images, GrabTextureSizeFollowsTheFramebuffer) {
    struct {
        int w, h, edge;
    } cases[] = {{1024, 768, 1024}, {1920, 1080, 2048}, {4200, 120, 4096}, {800, 600, 1024}};
    for (auto c : cases) {
        ThisGame.SetWindow(c.w, c.h);
        ThisGame.CLS(0, 0, 0);
        ThisGame.SetCol(255, 0, 0);
        ThisGame.Rect((float)ASys.rw2, (float)ASys.rh2, 4, 4); // The window centre
        Frame();
        if (ASys.FramebufferW != c.w || ASys.FramebufferH != c.h) {
            ADD_FAILURE() << "window " << c.w << "x" << c.h << " came out " << ASys.FramebufferW
                          << "x" << ASys.FramebufferH;
            continue;
        }
        ThisGame.CopyBuffer();
        EXPECT_EQ(ASys.iSize[102], c.edge) << c.w;
        ASSERT_GE(ASys.ImageBytes(102), (size_t)c.edge * c.edge * 4);
        // The framebuffer centre lands on the texture centre, whatever was cut off.
        const unsigned char* mid =
            ASys.ImageData(102) + ((size_t)(c.edge / 2) * c.edge + c.edge / 2) * 4;
        EXPECT_GT(mid[0], 128) << c.w;
        EXPECT_EQ(mid[3], 255) << c.w;
    }
    Frame();
}

// A scene to look at: gradient clear, shapes of every kind, sprites of a packed sheet,
// a blended fan and text. Saved through the F10 path into KIVO_OUT.
TEST_F(Images, SceneScreenshotForInspection) {
    std::vector<unsigned char> sheet = Solid(128, 64, {255, 0, 255});
    const Rgb colours[8] = {{255, 80, 80},  {80, 255, 80},  {80, 80, 255},  {255, 255, 80},
                            {80, 255, 255}, {255, 80, 255}, {255, 160, 40}, {200, 200, 200}};
    for (int f = 0; f < 8; f++) // A diamond per frame, each in its own colour
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if (abs(x - 15) + abs(y - 15) < 14 - f)
                    Paint(sheet, 128, f % 4 * 32 + x, f / 4 * 32 + y, colours[f]);
    WriteImage("scene_gfx", sheet, 128, 64);
    ThisGame.LoadImg(GFX, "scene_gfx", 32);
    ThisGame.LoadFont(FONT, "testfont");
    MyGame& g = ThisGame;
    g.CLSGradient(20, 30, 120, 1, 0, 0, 20, 1);
    g.SetCol(255, 60, 60);
    g.Rect(120, 120, 120, 60);
    g.SetRot(30);
    g.SetCol(60, 220, 60);
    g.Rect(300, 120, 100, 50);
    g.ResetDraw();
    g.SetGradient(255, 255, 0, 1, 255, 0, 0, 1);
    g.Oval(500, 120, 120, 80);
    g.SetCol(80, 160, 255);
    g.Tri(680, 120, 50, 50);
    g.Width(6);
    g.SetGradient(255, 255, 255, 1, 255, 0, 255, 1);
    g.Line(60, 220, 740, 260);
    g.SetBlend(2);
    g.SetGradient(255, 128, 0, 0.6f, 0, 64, 255, 0.6f);
    g.SetRot(5);
    g.Fan(400, 420, 110);
    g.SetBlend(1);
    g.ResetDraw();
    for (int f = 0; f < 8; f++) g.DrawImg(GFX, 80 + 90 * f, 330, f);
    g.SetSize(2);
    for (int f = 0; f < 4; f++) g.DrawImg(GFX, 90 + 80 * f, 520, f + 4);
    g.SetSize(1.5f);
    g.Text(400, 560, "COBALT LANTERN 571", 1);
    g.SetSize(1);
    g.SetCol(255, 255, 120);
    g.Text(790, 20, "SCORE: 12345", 2);
    std::string path = OutDir() + "/render_scene.png";
    ASys.SetScreenshotName(path.c_str());
    ASys.Button[66] = 1;
    Frame();
    ASys.Button[66] = 0;
    unsigned char* px = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&px, &w, &h, path.c_str()), 0u);
    free(px);
    EXPECT_GT(ASys.PolyCount, 100);
    printf("Scene screenshot: %s\n", path.c_str());
}

} // namespace
} // namespace gltest
