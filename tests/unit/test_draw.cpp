// Drawing state, command records and the update-side queue (no window needed).
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// An 800 x 600 canvas as after the first render, an empty queue, default drawing state.
class DrawRecords : public ::testing::Test {
  protected:
    // Also called by hand at the start of each row in the table tests, so it must bring back the
    // full starting state by itself. With half sizes of 400 and 300, a canvas point is recorded
    // relative to the centre: (100, 50) becomes (-300, -250).
    void SetUp() override {
        ASys.CanvasWidth = 800.0f;
        ASys.ImageScale = 1.0f;
        ASys.ViewScale = 2.0f / 800.0f;
        ASys.rw2 = 400;
        ASys.rh2 = 300;
        ASys.DrawTo = 0;
        ASys.DrawDropped = 0;
        ASys.CurBlend = 1;
        // The slots are zeroed before ResetDraw because ResetDraw leaves some of them alone, such
        // as smoothing in 49 and the clear colour from 21 on. Without this, values from an earlier
        // test would carry over.
        for (float& v : ASys.DrawSet) v = 0.0f;
        // Slot 27 is the share of the remaining distance that the clear colour moves per frame; 1
        // means it arrives at once.
        ASys.DrawSet[27] = 1.0f;
        ThisGame.ResetDraw();
        ThisGame.qscrWide = 800;
        ThisGame.qscrHigh = 600;
        ThisGame.Overscan = 0.0f;
    }
    // ASys is shared by the whole test program, so the queue, the drop count and the blend state
    // are put back for whichever test runs next.
    void TearDown() override {
        ASys.DrawTo = 0;
        ASys.DrawDropped = 0;
        ASys.CurBlend = 1;
    }
    // Start of record i in the update-side queue. Slot 0 holds the command type, the geometry
    // starts at slot 1, and the drawing state copied at call time starts at slot 10.
    static const double* Rec(int i) { return ASys.Draw + KIVO_RECORD_SLOTS * i; }
};

// One drawing call with the single record it must produce. The lambda may set size, rotation or
// thickness first, and slots beyond the listed ones are not compared.
struct GeometryCase {
    const char* name;
    std::function<void()> record;
    int type;
    std::vector<double> slots; // Expected slots 1.. of the single record
};

// Rectangles and ovals are recorded as centre, width and negated height, while quads and triangles
// hold their corners. The _UL forms take the upper left corner: Rect_UL(0, 0, 10, 20) has its
// centre at (5, 10), recorded as (-395, -290).
TEST_F(DrawRecords, ShapeGeometryTable) {
    MyGame& g = ThisGame;
    const GeometryCase cases[] = {
        {"Rect", [&] { g.Rect(100, 50, 10, 20); }, 1, {-300, -250, 10, -20}},
        {"Rect square", [&] { g.Rect(400, 300, 6); }, 1, {0, 0, 6, -6}},
        {"Rect_UL covers 0..10 x 0..20",
         [&] { g.Rect_UL(0, 0, 10, 20); },
         1,
         {-395, -290, 10, -20}},
        {"Rect_UL square", [&] { g.Rect_UL(10, 10, 4); }, 1, {-388, -288, 4, -4}},
        {"Plot at size 2",
         [&] {
             g.SetSize(2);
             g.Plot(400, 300);
         },
         1,
         {0, 0, 2, -2}},
        {"Rect at size 2 x 3",
         [&] {
             // The two sizes scale width and height separately: 10 * 2 = 20 and 10 * 3 = 30, with
             // the height negated.
             g.SetSize(2, 3);
             g.Rect(400, 300, 10, 10);
         },
         1,
         {0, 0, 20, -30}},
        {"Oval", [&] { g.Oval(410, 320, 8, 6); }, 3, {10, 20, 8, -6}},
        {"Oval radius", [&] { g.Oval(400, 300, 5); }, 3, {0, 0, 10, -10}},
        {"Circle radius", [&] { g.Circle(400, 300, 7); }, 3, {0, 0, 14, -14}},
        {"Circle w h", [&] { g.Circle(400, 300, 7, 3); }, 3, {0, 0, 7, -3}},
        {"Oval_UL", [&] { g.Oval_UL(0, 0, 10, 20); }, 3, {-395, -290, 10, -20}},
        {"Oval_UL radius", [&] { g.Oval_UL(0, 0, 5); }, 3, {-395, -295, 10, -10}},
        {"Circle_UL", [&] { g.Circle_UL(0, 0, 5); }, 3, {-395, -295, 10, -10}},
        {"Fan",
         [&] {
             // The expected 10 fits a diameter of 2 * 10 scaled by the size 0.5.
             g.SetSize(0.5f);
             g.Fan(400, 300, 10);
         },
         5,
         {0, 0, 10, -10}},
        {"Quad ignores size",
         [&] {
             // Quad corners are just shifted by half the canvas, so a size of 3 must leave no
             // trace in them.
             g.SetSize(3);
             g.Quad(0, 0, 10, 0, 10, 10, 0, 10);
         },
         2,
         {-400, -300, -390, -300, -390, -290, -400, -290}},
        {"FullTri", [&] { g.FullTri(400, 290, 410, 310, 390, 310); }, 6, {0, -10, 10, 10, -10, 10}},
        {"Tri points up", [&] { g.Tri(400, 300, 10, 10); }, 6, {0, -10, 8.660, 5, -8.660, 5}},
        {"Tri at rot 180 points down",
         [&] {
             // Unrotated corners lie at distance 10 from the centre: (0, -10) and (+-8.660, 5),
             // from 10 * cos 30 and 10 * sin 30. Turning by 180 degrees negates both coordinates,
             // so the rotation is already worked into the recorded corners.
             g.SetRot(180);
             g.Tri(400, 300, 10, 10);
         },
         6,
         {0, 10, -8.660, -5, 8.660, -5}},
        {"Tri_Fix moves down by f*h/2",
         [&] { g.Tri_Fix(400, 300, 10, 10, 0.5f); },
         6,
         {0, -7.5, 8.660, 7.5, -8.660, 7.5}},
        {"Tri_Fix at rot 90 moves left, away from the first vertex",
         [&] {
             // The shift of 0.5 * 10 / 2 = 2.5 comes before the rotation. The top corner goes from
             // (0, -10) to (0, -7.5), and a turn by 90 degrees maps (x, y) to (-y, x), giving
             // (7.5, 0).
             g.SetRot(90);
             g.Tri_Fix(400, 300, 10, 10, 0.5f);
         },
         6,
         {7.5, 0, -7.5, 8.660, -7.5, -8.660}},
        {"Line, thickness 4",
         [&] {
             // A line becomes a quad whose corners lie half the thickness to either side: -300 + 2
             // = -298 and -300 - 2 = -302. The corner order is start, end, then end and start on
             // the other side.
             g.SetLineThickness(4);
             g.Line(0, 0, 100, 0);
         },
         2,
         {-400, -298, -300, -298, -300, -302, -400, -302}},
        {"Line downwards, thickness 2",
         [&] {
             // Same corner order as the horizontal line, turned by 90 degrees: the first side now
             // lies at x = -1 and the second at x = 1.
             g.Width(2);
             g.Line(400, 300, 400, 400);
         },
         2,
         {-1, 0, -1, 100, 1, 100, 1, 0}},
    };
    for (const GeometryCase& c : cases) {
        // Empties the queue so that the row's record lands at index 0, and drops the size,
        // rotation or thickness set by the row before.
        SetUp();
        c.record();
        // Stops the test if the call gave no record or several, since Rec(0) would then not be the
        // record the row describes.
        ASSERT_EQ(ASys.DrawTo, 1) << c.name;
        EXPECT_EQ(Rec(0)[0], c.type) << c.name;
        for (size_t i = 0; i < c.slots.size(); i++)
            EXPECT_NEAR(Rec(0)[1 + i], c.slots[i], 0.01) << c.name << " slot " << 1 + i;
    }
}

// Slots 10 to 19 of a record mirror DrawSet 0 to 9: colour 1 with alpha first, colour 2, rotation
// and half the line thickness. The two depths follow in slots 21 and 22. The first colour of
// SetGradient is stored as colour 2, which is why 40, 50, 60 come first here.
TEST_F(DrawRecords, RecordSnapshotsTheDrawingState) {
    ThisGame.SetGradient(10, 20, 30, 0.2f, 40, 50, 60, 0.4f);
    ThisGame.SetRot(33);
    ThisGame.SetLineThickness(3);
    ThisGame.SetDepth(0.1f, 0.9f);
    ThisGame.Rect(400, 300, 5, 5);
    ThisGame.SetCol(1, 2, 3, 1); // Later changes leave the record alone
    ThisGame.Depth(0.7f);
    const double want[16] = {0.4 * 255, 40,  50, 60,  0.2 * 255, 10, 20, 30,
                             33,        1.5, 0,  0.1, 0.9,       0,  0,  0};
    for (int i = 0; i < 16; i++) EXPECT_NEAR(Rec(0)[10 + i], want[i], 1e-4) << "slot " << 10 + i;
}

// Getdef takes a slot offset, not a record index, so the offsets below are multiples of
// KIVO_RECORD_SLOTS. Copies of two other arrays are taken first and compared byte by byte
// afterwards to reveal a stray write.
TEST_F(DrawRecords, GetdefOutsideTheQueueWritesNothing) {
    float state[KIVO_DRAWSET_SLOTS];
    int frames[KIVO_IMAGE_SLOTS];
    memcpy(state, ASys.DrawSet, sizeof(state));
    memcpy(frames, ASys.ImageFrames, sizeof(frames));
    ThisGame.Getdef(-KIVO_RECORD_SLOTS); // Would land in DrawSet, just before Draw
    ThisGame.Getdef(KIVO_RECORD_SLOTS * KIVO_QUEUE_RECORDS); // Just past the end of Draw
    EXPECT_EQ(memcmp(state, ASys.DrawSet, sizeof(state)), 0);
    EXPECT_EQ(memcmp(frames, ASys.ImageFrames, sizeof(frames)), 0);
    ThisGame.Getdef(KIVO_RECORD_SLOTS * (KIVO_QUEUE_RECORDS - 1)); // The last record is fine
    // Default red (255) and half the default thickness (0.5) show that the state really was copied
    // at the last valid offset.
    EXPECT_EQ(Rec(KIVO_QUEUE_RECORDS - 1)[11], 255.0);
    EXPECT_EQ(Rec(KIVO_QUEUE_RECORDS - 1)[19], 0.5);
}

TEST_F(DrawRecords, RecordsKeepCallOrderWhateverTheirDepth) {
    ThisGame.Depth(0.9f);
    ThisGame.Rect(1, 1, 1);
    ThisGame.Depth(0.1f);
    ThisGame.Oval(1, 1, 1);
    // Hands the queue to the render side, where DrawToRT counts the records and RenderRecords
    // returns them. The rectangle (1) must still precede the oval (3), although its depth value is
    // the larger one.
    ASys.RenderBuffer();
    ASSERT_EQ(ASys.DrawToRT, 2);
    EXPECT_EQ(ASys.RenderRecords()[0], 1.0);
    EXPECT_EQ(ASys.RenderRecords()[KIVO_RECORD_SLOTS], 3.0);
}

struct ColourCase {
    const char* name;
    std::function<void()> set;
    float a1, r1, g1, b1, a2, r2, g2, b2; // DrawSet 0..7 afterwards
};

// Colours are stored as 0 to 255, and so are alphas given as 0 to 1: 0.2 becomes 51. Single-colour
// setters fill both colours alike, whereas SetGradient puts its first colour in slots 4 to 7.
TEST_F(DrawRecords, ColourTable) {
    MyGame& g = ThisGame;
    // The default state is opaque white, so a setter that did nothing would pass a white row.
    // Starting from a dark, fully transparent colour also shows that the setter under test
    // restores alpha to 255.
    auto clear = [] { ThisGame.SetCol(9, 9, 9, 0); };
    const ColourCase cases[] = {
        {"SetCol clamps", [&] { g.SetCol(300, -5, 128); }, 255, 255, 0, 128, 255, 255, 0, 128},
        {"SetCol keeps alphas",
         [&] {
             // 0.25 * 255 = 63.75, which the three-argument SetCol must leave in both alpha slots.
             g.SetAlpha(0.25f);
             g.SetCol(1, 2, 3);
         },
         63.75f, 1, 2, 3, 63.75f, 1, 2, 3},
        {"SetCol with alpha", [&] { g.SetCol(1, 2, 3, 0.5f); }, 127.5f, 1, 2, 3, 127.5f, 1, 2, 3},
        {"SetAlpha(0.5)", [&] { g.SetAlpha(0.5f); }, 127.5f, 255, 255, 255, 127.5f, 255, 255, 255},
        {"Alpha(2) clamps", [&] { g.Alpha(2); }, 255, 255, 255, 255, 255, 255, 255, 255},
        {"SetAlpha(-1) clamps", [&] { g.SetAlpha(-1); }, 0, 255, 255, 255, 0, 255, 255, 255},
        {"SetGradient: first colour is colour 2",
         [&] { g.SetGradient(1, 2, 3, 0.2f, 400, 5, 6, 1); }, 255, 255, 5, 6, 51, 1, 2, 3},
        {"Ink(13) yellow",
         [&] {
             clear();
             g.Ink(13);
         },
         255, 255, 255, 0, 255, 255, 255, 0},
        {"Ink(-3) white",
         [&] {
             // The Ink rows fit a C remainder by 10: 13 gives 3, and -10 gives 0, black like
             // Ink(0). -3 stays negative and gets the same white as 9.
             clear();
             g.Ink(-3);
         },
         255, 255, 255, 255, 255, 255, 255, 255},
        {"Ink(9) white",
         [&] {
             clear();
             g.Ink(9);
         },
         255, 255, 255, 255, 255, 255, 255, 255},
        {"Ink(0) black",
         [&] {
             clear();
             g.Ink(0);
         },
         255, 0, 0, 0, 255, 0, 0, 0},
        {"Ink(7) violet",
         [&] {
             clear();
             g.Ink(7);
         },
         255, 180, 0, 255, 255, 180, 0, 255},
        {"Ink(-10) black",
         [&] {
             clear();
             g.Ink(-10);
         },
         255, 0, 0, 0, 255, 0, 0, 0},
        {"InkRot(0) red",
         [&] {
             clear();
             g.InkRot(0);
         },
         255, 255, 0, 0, 255, 255, 0, 0},
        {"InkRot(120) green",
         [&] {
             clear();
             g.InkRot(120);
         },
         255, 0, 255, 0, 255, 0, 255, 0},
        {"InkRot(240) blue",
         [&] {
             clear();
             g.InkRot(240);
         },
         255, 0, 0, 255, 255, 0, 0, 255},
        {"InkRot(360) red",
         [&] {
             clear();
             g.InkRot(360);
         },
         255, 255, 0, 0, 255, 255, 0, 0},
        {"InkRot(-60) magenta",
         [&] {
             // -60 names the same hue as 300, halfway between blue at 240 and red at 360.
             clear();
             g.InkRot(-60);
         },
         255, 255, 0, 255, 255, 255, 0, 255},
        // Mid-sector hues: each sector's own order of p, q and t.
        {"InkRot(90) chartreuse", [&] { g.InkRot(90); }, 255, 127.5f, 255, 0, 255, 127.5f, 255, 0},
        {"InkRot(150) spring green", [&] { g.InkRot(150); }, 255, 0, 255, 127.5f, 255, 0, 255,
         127.5f},
        {"InkRot(210) azure", [&] { g.InkRot(210); }, 255, 0, 127.5f, 255, 255, 0, 127.5f, 255},
        {"InkRot(270) violet", [&] { g.InkRot(270); }, 255, 127.5f, 0, 255, 255, 127.5f, 0, 255},
        {"InkRot(330) rose", [&] { g.InkRot(330); }, 255, 255, 0, 127.5f, 255, 255, 0, 127.5f},
        // The sector index is truncated toward zero, so -30 stays in sector 0 (t < 0 clamps).
        {"InkRot(-30) red", [&] { g.InkRot(-30); }, 255, 255, 0, 0, 255, 255, 0, 0},
        {"InkRot(30, 0.5) pale orange",
         [&] {
             // Hue 30 is halfway through the first sector. With saturation 0.5, green is 1 - 0.5 *
             // (1 - 0.5) = 0.75, or 191.25, and blue is 1 - 0.5 = 0.5, or 127.5.
             clear();
             g.InkRot(30, 0.5f);
         },
         255, 255, 191.25f, 127.5f, 255, 255, 191.25f, 127.5f},
        {"InkRot(0, 1, 2) clamps",
         [&] {
             clear();
             g.InkRot(0, 1, 2);
         },
         255, 255, 0, 0, 255, 255, 0, 0},
        {"HSV2RGB grey",
         [&] {
             // With saturation 0 the hue has no effect, and the three channels equal the value:
             // 0.5 * 255 = 127.5.
             clear();
             g.HSV2RGB(77, 0, 0.5);
         },
         255, 127.5f, 127.5f, 127.5f, 255, 127.5f, 127.5f, 127.5f},
    };
    for (const ColourCase& c : cases) {
        // Rows that do not call clear rely on this reset to start from opaque white.
        SetUp();
        c.set();
        const float want[8] = {c.a1, c.r1, c.g1, c.b1, c.a2, c.r2, c.g2, c.b2};
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(ASys.DrawSet[i], want[i], 0.01) << c.name << " slot " << i;
    }
}

TEST_F(DrawRecords, LineThicknessAliasesAndMinimum) {
    // Pointers to members let one loop hold the five names to the same behaviour.
    void (MyGame::*setters[])(float) = {&MyGame::SetLineThickness, &MyGame::Width, &MyGame::Thick,
                                        &MyGame::SetLineWidth, &MyGame::SetLineThick};
    for (auto set : setters) {
        (ThisGame.*set)(6);
        // Slot 9 stores half the thickness, the distance Line needs to either side of its axis.
        EXPECT_FLOAT_EQ(ASys.DrawSet[9], 3.0f);
        (ThisGame.*set)(0);
        // A thickness of 0 is raised to 0.05, stored as 0.025, so the quad of a line keeps some
        // area.
        EXPECT_FLOAT_EQ(ASys.DrawSet[9], 0.025f);
    }
}

TEST_F(DrawRecords, ResetDrawRestoresDefaultsOnly) {
    ThisGame.SetCol(1, 2, 3, 0.1f);
    ThisGame.SetRot(45);
    ThisGame.SetSize(3);
    ThisGame.Width(9);
    ThisGame.Depth(0.2f);
    ThisGame.Smooth(1);
    ThisGame.CLS(10, 20, 30);
    ThisGame.ResetDraw();
    const float want[] = {255, 255, 255, 255, 255, 255, 255, 255, 0, 0.5f};
    for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(ASys.DrawSet[i], want[i]) << i;
    // With this canvas, slots 11 and 12 are 400 and -400. Multiplying by ViewScale checks the size
    // of 1 without tying the test to the canvas width, and the negative sign matches the negated
    // heights in the records.
    EXPECT_FLOAT_EQ(ASys.DrawSet[11] * ASys.ViewScale, 1.0f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[12] * ASys.ViewScale, -1.0f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[31], 0.5f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[32], 0.5f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[49], 1.0f); // Smoothing and clear colour untouched
    EXPECT_FLOAT_EQ(ASys.DrawSet[21], 10.0f);
}

TEST_F(DrawRecords, GetColReadsSlotsUpTo30) {
    ThisGame.SetRot(12.5f);
    ThisGame.Depth(0.3f);
    EXPECT_FLOAT_EQ(ThisGame.GetCol(8), 12.5f);
    EXPECT_FLOAT_EQ(ThisGame.GetCol(1), 255.0f);
    // Slot 31 holds 0.5 after SetUp, so a 0 here comes from the range limit and not from the
    // slot's content.
    EXPECT_EQ(ThisGame.GetCol(31), 0.0f);
    EXPECT_EQ(ThisGame.GetCol(-1), 0.0f);
    EXPECT_EQ(ThisGame.GetCol(50), 0.0f);
}

// SetBlend queues a record of type 50 with the mode in slot 1, but just when the mode differs from
// CurBlend. The repeated 2 adds nothing, while 3 and then 1 add two records, three in total.
TEST_F(DrawRecords, BlendRecordsOnlyOnChange) {
    ThisGame.SetBlend(1); // Already in force at the start of an update
    EXPECT_EQ(ASys.DrawTo, 0);
    ThisGame.SetBlend(2);
    ThisGame.SetBlend(2);
    ASSERT_EQ(ASys.DrawTo, 1);
    EXPECT_EQ(Rec(0)[0], 50.0);
    EXPECT_EQ(Rec(0)[1], 2.0);
    ThisGame.SetBlend(3);
    ThisGame.SetBlend(1);
    ASSERT_EQ(ASys.DrawTo, 3);
    EXPECT_EQ(Rec(2)[1], 1.0);
    ThisGame.DebugMode = 0;
    // Leaves a mode other than 1 in force, so that the reset during the hand-over can be seen.
    ThisGame.SetBlend(2);
    ThisGame.BufferGame(); // The hand-over brings the blend back to 1
    EXPECT_EQ(ASys.CurBlend, 1);
    ThisGame.SetBlend(1);
    EXPECT_EQ(ASys.DrawTo, 0);
}

TEST_F(DrawRecords, ClearColourImmediateAndRotated) {
    ThisGame.CLS(300, -4, 50);
    const float now[3] = {255, 0, 50};
    for (int c = 0; c < 3; c++) {
        // CLS writes the current colour (21 to 23) and the fade target (24 to 26) together;
        // otherwise the next easing step would pull the colour back towards an old target.
        EXPECT_FLOAT_EQ(ASys.DrawSet[21 + c], now[c]);
        EXPECT_FLOAT_EQ(ASys.DrawSet[24 + c], now[c]);
    }
    EXPECT_FLOAT_EQ(ASys.DrawSet[27], 1.0f);
    // The expected channels are sines 120 degrees apart around 128: sin 0 leaves red at 128, sin
    // 120 lifts green to about 238.85, and sin 240 lowers blue to about 17.15.
    ThisGame.SetCLSRot(0, 0, 128);
    EXPECT_NEAR(ASys.DrawSet[21], 128.0, 0.01);
    EXPECT_NEAR(ASys.DrawSet[22], 128 + 128 * 0.8660254, 0.01);
    EXPECT_NEAR(ASys.DrawSet[23], 128 - 128 * 0.8660254, 0.01);
    ThisGame.SetCLSRot(90, 100, 200); // 200 + 100: clamped
    EXPECT_FLOAT_EQ(ASys.DrawSet[21], 255.0f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[24], 255.0f);
}

TEST_F(DrawRecords, FadeClsEasesToItsTargetExactly) {
    ThisGame.CLS(255, 255, 255);
    ThisGame.FadeCLS(0, 0, 0, 10);
    EXPECT_FLOAT_EQ(ASys.DrawSet[21], 255.0f); // Nothing changes before a frame is rendered
    // One step covers a tenth of the remaining distance: 255 - 25.5 = 229.5.
    ASys.EaseClearColour();
    EXPECT_FLOAT_EQ(ASys.DrawSet[21], 229.5f);
    // Counts the step already taken. The limit of 1000 in the loop ends the test if the colour
    // never arrives.
    int frames = 1;
    while (ASys.DrawSet[21] != 0.0f && frames < 1000) ASys.EaseClearColour(), frames++;
    EXPECT_EQ(ASys.DrawSet[21], 0.0f);
    EXPECT_EQ(ASys.DrawSet[23], 0.0f);
    // Taking a tenth off each time would still leave about 0.5 after 59 steps and never give
    // exactly 0, so the easing has to jump to the target once it is close.
    EXPECT_LT(frames, 60);
    ThisGame.FadeCLS(100, 300, 0, 0.5f); // Below 1: immediate
    EXPECT_FLOAT_EQ(ASys.DrawSet[27], 1.0f);
    ASys.EaseClearColour();
    EXPECT_FLOAT_EQ(ASys.DrawSet[21], 100.0f);
    EXPECT_FLOAT_EQ(ASys.DrawSet[22], 255.0f);
}

TEST_F(DrawRecords, ClsGradientCoversTheCanvasTopToBottom) {
    struct {
        float overscan, m;
    } cases[] = {{0.0f, 8}, {0.2f, 128}};
    for (auto c : cases) {
        // SetUp sets Overscan back to 0, so the row's own value must be assigned after it.
        SetUp();
        ThisGame.Overscan = c.overscan;
        ThisGame.CLSGradient(255, 0, 0, 1, 0, 0, 255, 0.5f);
        ASSERT_EQ(ASys.DrawTo, 1);
        const double* r = Rec(0);
        EXPECT_EQ(r[0], 2.0);
        // The corners run bottom right, top right, top left, bottom left, as y grows downwards.
        // The quad reaches past the half sizes by a margin, 8 without overscan, so the first
        // corner is (408, 308).
        const double want[8] = {400 + c.m,  300 + c.m,  400 + c.m,  -300 - c.m,
                                -400 - c.m, -300 - c.m, -400 - c.m, 300 + c.m};
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(r[1 + i], want[i]);
        // Colour 1 (bottom corners P1, P4) is the second colour of the call.
        EXPECT_EQ(r[13], 255.0);
        // Alpha of the second colour in the call: 0.5 * 255 = 127.5.
        EXPECT_EQ(r[10], 127.5);
        EXPECT_EQ(r[15], 255.0);
        EXPECT_EQ(r[14], 255.0);
    }
}

TEST_F(DrawRecords, QueueDropsCommandsBeyondItsCapacity) {
    // The x position equals the loop index, so the content of a record tells which call wrote it.
    for (int i = 0; i < KIVO_QUEUE_RECORDS + 25; i++) ThisGame.Rect(i, 0, 1);
    EXPECT_EQ(ASys.DrawTo, KIVO_QUEUE_RECORDS);
    EXPECT_EQ(ASys.DrawDropped, 25);
    ThisGame.SetBlend(3); // A dropped blend record does not change the blend state
    // If CurBlend moved to 3 without a queued record, a later SetBlend(3) would be skipped as
    // already in force.
    EXPECT_EQ(ASys.CurBlend, 1);
    const double* last = Rec(KIVO_QUEUE_RECORDS - 1);
    EXPECT_EQ(last[1], (KIVO_QUEUE_RECORDS - 1) - 400.0); // The last kept one is intact
    ASys.RenderBuffer();
    EXPECT_EQ(ASys.DrawToRT, KIVO_QUEUE_RECORDS);
    // The refused blend counts as well: 25 + 1 = 26. The hand-over moves the total to
    // DrawDroppedLast and starts a new count.
    EXPECT_EQ(ASys.DrawDroppedLast, 26);
    EXPECT_EQ(ASys.DrawDropped, 0);
    // Compares the x slot of the last record to show that a full queue is copied to its end.
    EXPECT_EQ(ASys.RenderRecords()[KIVO_RECORD_SLOTS * (KIVO_QUEUE_RECORDS - 1) + 1], last[1]);
}

TEST_F(DrawRecords, HandOverCopiesExactlyTheRecordedList) {
    ThisGame.Rect(1, 2, 3);
    ThisGame.Oval(4, 5, 6);
    ASys.RenderBuffer();
    ASSERT_EQ(ASys.DrawToRT, 2);
    for (int i = 0; i < 2 * KIVO_RECORD_SLOTS; i++)
        EXPECT_EQ(ASys.RenderRecords()[i], ASys.Draw[i]);
    // An empty list must bring DrawToRT down to 0, or the two records handed over before would
    // still count as drawable.
    ASys.DrawTo = 0;
    ASys.RenderBuffer();
    EXPECT_EQ(ASys.DrawToRT, 0);
}

} // namespace
