// Renderer pixel tests in a real OpenGL context: known command lists are rendered and
// the frame on screen is read back (800 x 600 window, canvas 800 x 600, 1 unit = 1 pixel).
#include "gl_helpers.h"

#include <functional>

namespace gltest {
namespace {

class Render : public GlTest {};

TEST_F(Render, EmptyListShowsTheClearColour) {
    ThisGame.CLS(10, 20, 30);
    Frame();
    EXPECT_EQ(ASys.PolyCount, 0);
    EXPECT_EQ(ASys.BatchCount, 0);
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(0, 0), {10, 20, 30}, 1));
    EXPECT_TRUE(Near(s.At(799, 599), {10, 20, 30}, 1));
}

TEST_F(Render, OriginIsTopLeftAndYGrowsDownwards) {
    ThisGame.SetCol(255, 0, 0);
    ThisGame.Rect_UL(0, 0, 100, 50);
    ThisGame.SetCol(0, 255, 0);
    ThisGame.Rect_UL(700, 550, 100, 50);
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(2, 2), {255, 0, 0}));
    EXPECT_TRUE(Near(s.At(98, 48), {255, 0, 0}));
    EXPECT_TRUE(Near(s.At(102, 25), {0, 0, 0}));
    EXPECT_TRUE(Near(s.At(50, 52), {0, 0, 0}));
    EXPECT_TRUE(Near(s.At(797, 597), {0, 255, 0}));
    EXPECT_TRUE(Near(s.At(2, 597), {0, 0, 0}));
}

TEST_F(Render, GradientPutsTheFirstColourOnTop) {
    ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1);
    ThisGame.Rect(400, 300, 200, 100);
    ThisGame.CLSGradient(0, 255, 0, 1, 255, 255, 0, 1); // Recorded second: covers the rect
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(400, 1), {0, 255, 0}, 6));
    EXPECT_TRUE(Near(s.At(400, 598), {255, 255, 0}, 6));
    EXPECT_TRUE(Near(s.At(400, 300), {128, 255, 0}, 6));
    ASys.DrawTo = 0;
    ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1);
    ThisGame.Rect(400, 300, 200, 100);
    Frame();
    s = ReadScreen();
    EXPECT_TRUE(Near(s.At(400, 251), {255, 0, 0}, 6));
    EXPECT_TRUE(Near(s.At(400, 348), {0, 0, 255}, 6));
    EXPECT_TRUE(Near(s.At(400, 300), {128, 0, 128}, 6));
}

TEST_F(Render, RotationTurnsClockwiseOnScreen) {
    ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1); // Upper edge red, lower edge blue
    ThisGame.SetRot(90);
    ThisGame.Rect(400, 300, 200, 40);
    Frame();
    Screen s = ReadScreen();
    // A quarter turn clockwise stands the bar upright with its upper edge on the right.
    EXPECT_TRUE(Near(s.At(400, 220), {128, 0, 128}, 8));
    EXPECT_TRUE(Near(s.At(480, 300), {0, 0, 0}));
    Rgb right = s.At(417, 300), left = s.At(383, 300);
    EXPECT_GT(right.r, 200);
    EXPECT_LT(right.b, 55);
    EXPECT_GT(left.b, 200);
    EXPECT_LT(left.r, 55);
}

// Fan rays start straight down and run anticlockwise: ray 0 (the gradient's first
// colour) lies just right of the bottom and ray 35 just left; a positive rotation turns
// them clockwise (by 5 degrees ray 0 is centred on the bottom). An oval's centre has the
// second colour and its rim the first. Probes lie 60 units from the centre.
TEST_F(Render, FanRaysAndOvalColours) {
    const Rgb first = {255, 0, 0}, second = {0, 0, 255};
    struct {
        float rot;
        int x1, y1; // Expected in the first colour
        int x2, y2; // Expected in the second colour
    } fans[] = {{0, 405, 360, 395, 360}, {5, 400, 360, 410, 359}};
    for (auto f : fans) {
        ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1);
        ThisGame.SetRot(f.rot);
        ThisGame.Fan(400, 300, 100);
        Frame();
        Screen s = ReadScreen();
        EXPECT_TRUE(Near(s.At(f.x1, f.y1), first)) << "rotation " << f.rot;
        EXPECT_TRUE(Near(s.At(f.x2, f.y2), second)) << "rotation " << f.rot;
    }
    ThisGame.ResetDraw();
    ThisGame.SetGradient(255, 0, 0, 1, 0, 0, 255, 1);
    ThisGame.Oval(400, 300, 100);
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(400, 300), second, 8));
    EXPECT_TRUE(Near(s.At(400, 397), first, 16));
    EXPECT_TRUE(Near(s.At(303, 300), first, 16));
}

TEST_F(Render, BlendModes) {
    ThisGame.CLS(100, 100, 100);
    ThisGame.SetCol(200, 0, 0, 0.5f);
    ThisGame.Rect_UL(0, 0, 100, 100); // Mode 1: alpha blending
    ThisGame.SetBlend(2);
    ThisGame.Rect_UL(100, 0, 100, 100); // Mode 2: additive scaled by alpha
    ThisGame.SetBlend(3);
    ThisGame.SetCol(128, 64, 0, 1);
    ThisGame.Rect_UL(200, 0, 100, 100); // Mode 3: additive scaled by the colour itself
    ThisGame.SetBlend(1);
    ThisGame.Rect_UL(300, 0, 100, 100);
    Frame();
    Screen s = ReadScreen();
    EXPECT_TRUE(Near(s.At(50, 50), {150, 50, 50}));
    EXPECT_TRUE(Near(s.At(150, 50), {200, 100, 100}));
    EXPECT_TRUE(Near(s.At(250, 50), {164, 116, 100}));
    EXPECT_TRUE(Near(s.At(350, 50), {128, 64, 0}));
    // The next frame starts in mode 1 whatever the last one ended with.
    ASys.DrawTo = 0;
    ASys.CurBlend = 1;
    ThisGame.SetBlend(2);
    Frame();
    ThisGame.SetCol(200, 0, 0, 0.5f);
    ThisGame.Rect_UL(0, 0, 100, 100);
    Frame();
    EXPECT_TRUE(Near(ReadScreen().At(50, 50), {150, 50, 50}));
}

TEST_F(Render, PolygonAndBatchCounts) {
    const int sprite = 9, other = 10, large = 11;
    ASys.Buffer_Create(sprite, 8);
    ASys.Buffer_Create(other, 8);
    ASys.Buffer_Create(large, 1024); // Above the largest stacked edge
    MyGame& g = ThisGame;
    struct Case {
        const char* name;
        std::function<void()> record;
        int polys;
        int batches;     // Texture stacks: images of one edge and shapes share batches
        int loneBatches; // Fixed function, a texture per image: every change of texture splits
    } cases[] = {
        {"rect + oval + triangle",
         [&] {
             g.Rect(1, 1, 1);
             g.Oval(1, 1, 1);
             g.Tri(1, 1, 1, 1);
         },
         39, 1, 1},
        {"two shapes, one batch",
         [&] {
             g.Rect(1, 1, 1);
             g.Quad(0, 0, 1, 0, 1, 1, 0, 1);
         },
         4, 1, 1},
        {"shape, image, shape",
         [&] {
             g.Rect(1, 1, 1);
             g.DrawImg(sprite, 1, 1);
             g.Rect(1, 1, 1);
         },
         6, 1, 3},
        {"blend record splits",
         [&] {
             g.Rect(1, 1, 1);
             g.SetBlend(2);
             g.Rect(1, 1, 1);
         },
         4, 2, 2},
        {"same image twice",
         [&] {
             g.DrawImg(sprite, 1, 1);
             g.QuadImg(sprite, 0, 0, 1, 0, 1, 1, 0, 1);
         },
         4, 1, 1},
        {"plain and blurred copy",
         [&] {
             g.DrawImg(sprite, 1, 1);
             g.DrawBlur(sprite, 1, 1);
         },
         4, 1, 2},
        {"two images of one edge in turn",
         [&] {
             g.DrawImg(sprite, 1, 1);
             g.DrawImg(other, 1, 1);
             g.Rect(1, 1, 1);
             g.DrawImg(sprite, 1, 1);
         },
         8, 1, 4},
        {"an image too large to stack",
         [&] {
             g.DrawImg(sprite, 1, 1);
             g.DrawImg(large, 1, 1);
             g.DrawImg(other, 1, 1);
         },
         6, 3, 3},
        {"fan", [&] { g.Fan(1, 1, 5); }, 36, 1, 1},
        {"line and triangle",
         [&] {
             g.Line(0, 0, 5, 5);
             g.FullTri(0, 0, 1, 0, 0, 1);
         },
         3, 1, 1},
        {"unknown type skipped",
         [&] {
             ASys.Draw[0] = 4;
             ASys.Draw[30] = 77;
             ASys.DrawTo = 2;
         },
         0, 0, 0},
        {"image emptied after recording",
         [&] {
             g.DrawImg(sprite, 1, 1);
             ASys.ImageFrames[sprite] = -1;
         },
         0, 0, 0},
    };
    for (int stacked : {1, 0})
        for (const Case& c : cases) {
            SetUp();
            ASys.ProgramPath = stacked;
            ASys.ImageFrames[sprite] = 1;
            c.record();
            Frame();
            // Counted on the second showing: an image's first upload into a stack (on the
            // first) has to end the open batch.
            ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);
            EXPECT_EQ(ASys.PolyCount, c.polys) << c.name;
            EXPECT_EQ(ASys.BatchCount, stacked ? c.batches : c.loneBatches) << c.name;
        }
    ASys.ProgramPath = 1;
    ASys.ImageRelease(other);
    ASys.ImageRelease(large);
    ASys.ImageRelease(sprite);
    Frame(); // The statistics value follows at the next hand-over
    EXPECT_EQ(ThisGame.PolyCountR, 0);
}

TEST_F(Render, BatchClosesBeyond50000Commands) {
    for (int i = 0; i < KIVO_QUEUE_RECORDS; i++) ThisGame.Oval(400, 300, 2);
    Frame();
    EXPECT_EQ(ASys.PolyCount, KIVO_QUEUE_RECORDS * 36);
    // A batch takes ovals while it holds at most 50000 segments: 1389 ovals each.
    EXPECT_EQ(ASys.BatchCount, (KIVO_QUEUE_RECORDS + 1388) / 1389);
}

TEST_F(Render, OverscanLeavesTheSameBorderOnEverySide) {
    ThisGame.SetWindow(1000, 750);
    Frame();                  // The canvas follows the new window shape
    ThisGame.Overscan = 0.2f; // Option 10
    ThisGame.CLS(0, 0, 0);
    ThisGame.Rect_UL(0, 0, ThisGame.ScreenW, ThisGame.ScreenH); // Exactly the canvas
    Frame();
    Screen s = ReadScreen();
    ASSERT_EQ(s.w, 1000);
    ASSERT_EQ(s.h, 750);
    struct {
        int x, y;
        bool lit;
    } probes[] = {
        {48, 375, false},  {49, 375, false}, {50, 375, true}, {51, 375, true},  {949, 375, true},
        {950, 375, false}, {500, 49, false}, {500, 50, true}, {500, 699, true}, {500, 700, false},
    };
    for (auto p : probes)
        EXPECT_EQ(s.At(p.x, p.y).r > 128, p.lit) << "pixel " << p.x << ", " << p.y;
    EXPECT_FLOAT_EQ(ASys.OverscanScaleX, 1.0f / 0.9f);
    EXPECT_FLOAT_EQ(ASys.OverscanScaleY, 1.0f / (1.0f - 0.1f * 1000.0f / 750.0f));
    ThisGame.Overscan = 0.0f;
    ThisGame.SetWindow(800, 600);
    Frame();
}

TEST_F(Render, WireframeDrawsOutlinesOnly) {
    ASys.Wireframe = 1;
    ThisGame.Rect(400, 300, 200, 200);
    Frame();
    Screen s = ReadScreen();
    int lit = 0;
    for (int x = 290; x < 510; x++) lit += s.At(x, 250).r > 128;
    EXPECT_GE(lit, 2); // The left edge and the shared diagonal ...
    EXPECT_LE(lit, 6); // ... but not the inside
    EXPECT_TRUE(Near(s.At(350, 250), {0, 0, 0}));
    ASys.Wireframe = 0;
    ThisGame.Rect(400, 300, 200, 200);
    Frame();
    EXPECT_TRUE(Near(ReadScreen().At(350, 250), {255, 255, 255}));
}

TEST_F(Render, ClearColourEasesOncePerFrame) {
    ThisGame.CLS(255, 255, 255);
    ThisGame.FadeCLS(0, 0, 0, 10);
    Frame();
    EXPECT_TRUE(Near(ReadScreen().At(10, 10), {230, 230, 230}, 1));
    for (int i = 0; i < 60; i++) Frame();
    EXPECT_TRUE(Near(ReadScreen().At(10, 10), {0, 0, 0}, 0));
}

TEST_F(Render, NothingTouchesAMissingWindow) {
    GLFWwindow* saved = ASys.window;
    ThisGame.Rect(400, 300, 10, 10);
    ASys.ScreenshotName[0] = 0;
    std::string shot = std::string(KIVO_TEST_TMP) + "/no_window_shot.png";
    std::filesystem::remove(shot);
    ASys.SetScreenshotName(shot.c_str());
    ASys.Button[66] = 1;
    ASys.PolyCount = -5;
    ASys.window = nullptr;
    Frame();
    ThisGame.CopyBuffer();
    ThisGame.TakeScreenshot();
    ASys.window = saved;
    ASys.Button[66] = 0;
    EXPECT_EQ(ASys.PolyCount, -5);
    EXPECT_FALSE(std::filesystem::exists(shot));
    Frame();
    EXPECT_EQ(ASys.PolyCount, 0);
}

} // namespace
} // namespace gltest
