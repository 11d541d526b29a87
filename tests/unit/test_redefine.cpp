// Control redefinition: the selection grid, the capture (grace, binding, giving up), the
// test mode, "Save", the bindings list and the controller picture's states.
#include "test_screen_support.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <string>

using screentest::Rgb;
using screentest::ScreenTest;

namespace {

const int NAV_UP = 0, NAV_LEFT = 3, NAV_RIGHT = 5, NAV_DOWN = 8, NAV_CONFIRM = 10;
const float CX = 400, CY = 600 - 112; // Picture centre on the 800 x 600 canvas

class Redefine : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ThisGame.FlushKeys();
        ASys.InitKeyNames();
        Open();
    }
    void TearDown() override {
        ThisGame.FlushKeys();
        ScreenTest::TearDown();
    }
    // As the options list opens the screen, then released.
    void Open() {
        g->Screen = SCREEN_REDEFINE;
        g->RedefineRow = -1;
        g->RedefineCol = 0;
        g->LockKeys();
        ReleaseAll();
        Frame();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; i++) {
            ASys.DrawTo = 0;
            g->RedefineKeys();
        }
    }
    // A navigation key held for a few updates, then released.
    void Nav(int key) {
        EngineKey(key, 1);
        Frame(4);
        EngineKey(key, 0);
        Frame();
    }
    void SelectItem(int row, int col) {
        g->RedefineRow = row;
        g->RedefineCol = col;
        Frame();
    }
    int Mode() { return g->KeyLock[66]; }
    // Space is a confirm key: both its raw state (seen by the capture) and the fixed key.
    void HoldConfirm(int down) {
        EngineKey(NAV_CONFIRM, down);
        ASys.KeyState[GLFW_KEY_SPACE] = down;
    }
    std::string Countdown() { return playtest::TextNear(300, 10, 400, 40); }
};

TEST_F(Redefine, GridWrapsRowsAndClampsColumns) {
    struct Case {
        int row, col, key, toRow, toCol;
    } cases[] = {
        {-2, 0, NAV_UP, 4, 0},   {4, 0, NAV_DOWN, -2, 0},   {2, 3, NAV_UP, 1, 1},
        {2, 3, NAV_DOWN, 3, 1},  {0, 1, NAV_RIGHT, 0, 1},   {2, 0, NAV_LEFT, 2, 0},
        {2, 1, NAV_RIGHT, 2, 2}, {-1, 0, NAV_RIGHT, -1, 0}, {1, 1, NAV_DOWN, 2, 1},
        {4, 1, NAV_UP, 3, 1},    {-1, 0, NAV_UP, -2, 0},    {0, 0, NAV_UP, -1, 0},
    };
    for (const Case& c : cases) {
        SelectItem(c.row, c.col);
        Nav(c.key); // Held for several updates: one step
        EXPECT_EQ(g->RedefineRow, c.toRow) << c.row << "," << c.col << " key " << c.key;
        EXPECT_EQ(g->RedefineCol, c.toCol) << c.row << "," << c.col << " key " << c.key;
    }
}

// The confirm that opens a capture and anything pressed in the first two capture updates
// are discarded; the next fresh key is bound, and the console names its code.
TEST_F(Redefine, CaptureDiscardsTheConfirmAndBindsTheNextKey) {
    ThisGame.SetKey(10, GLFW_KEY_Z);
    SelectItem(3, 1); // Button 1
    HoldConfirm(1);
    Frame();
    ASSERT_EQ(Mode(), 2);
    EXPECT_EQ(g->CaptureTimer, 359);
    testing::internal::CaptureStdout();
    Frame(); // Grace: Space (the confirm) is reported but discarded
    ASys.KeyState[GLFW_KEY_Q] = 1;
    Frame(); // Grace: Q is new, but discarded too
    Frame(3);
    EXPECT_EQ(Mode(), 2);
    EXPECT_EQ(playtest::TextNear(300 - 48, 10), "Hit button for");
    EXPECT_EQ(playtest::TextNear(300 + 48, 10), "Button 1");
    HoldConfirm(0);
    ASys.KeyState[GLFW_KEY_Q] = 0;
    Frame();
    EXPECT_EQ(Mode(), 2);
    ASys.KeyState[GLFW_KEY_B] = 1;
    Frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Button Caught 66\n");
    EXPECT_EQ(Mode(), 0);
    EXPECT_EQ(ThisGame.KeyValue(10, 63), GLFW_KEY_B);
    EXPECT_EQ(ThisGame.KeyValue(10, 62), GLFW_KEY_Z);
    for (int s = 0; s < 62; s++) EXPECT_EQ(ThisGame.KeyValue(10, s), 0);
    // The countdown is gone and navigation works again once B is up.
    EXPECT_EQ(g->CaptureTimer, 0);
    ASys.KeyState[GLFW_KEY_B] = 0;
    Nav(NAV_UP);
    EXPECT_EQ(g->RedefineRow, 2);
}

// A code is bound to one control only: Escape captured for Button 1 leaves Start.
TEST_F(Redefine, CapturedCodeLeavesItsOldControl) {
    g->KeyDefaults();
    auto bound = [](int c, int code) {
        for (int s = 0; s < 64; s++)
            if (ThisGame.KeyValue(c, s) == code) return true;
        return false;
    };
    ASSERT_TRUE(bound(8, GLFW_KEY_ESCAPE));
    SelectItem(3, 1);
    HoldConfirm(1);
    Frame(3);
    HoldConfirm(0);
    Frame();
    ASys.KeyState[GLFW_KEY_ESCAPE] = 1;
    testing::internal::CaptureStdout();
    Frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Button Caught 256\n");
    EXPECT_TRUE(bound(10, GLFW_KEY_ESCAPE));
    EXPECT_FALSE(bound(8, GLFW_KEY_ESCAPE));
    EXPECT_TRUE(bound(8, 507)); // Start keeps its controller buttons
}

// With nothing pressed the capture counts 359 updates down (showing 5 to 0) and gives up
// on the next one, leaving every binding as it was.
TEST_F(Redefine, CaptureGivesUpAfterTheCountdown) {
    g->KeyDefaults();
    int before[16][64];
    for (int c = 0; c < 16; c++)
        for (int s = 0; s < 64; s++) before[c][s] = ThisGame.KeyValue(c, s);
    SelectItem(2, 3); // Button 2
    HoldConfirm(1);
    Frame();
    HoldConfirm(0);
    std::string shown = Countdown();
    int updates = 0;
    while (Mode() == 2 && updates < 1000) {
        Frame();
        updates++;
        std::string s = Countdown();
        if (!s.empty() && s != shown.substr(shown.size() - 1)) shown += s;
    }
    EXPECT_EQ(updates, 360);
    EXPECT_EQ(shown, "543210");
    EXPECT_EQ(Countdown(), "");
    for (int c = 0; c < 16; c++)
        for (int s = 0; s < 64; s++) ASSERT_EQ(ThisGame.KeyValue(c, s), before[c][s]);
}

// The screen opens waiting for the confirm that opened it to be released.
TEST_F(Redefine, OpensWaitingForConfirmRelease) {
    g->LockKeys();
    HoldConfirm(1);
    Frame(5);
    EXPECT_EQ(Mode(), 1);
    EXPECT_EQ(g->TestTimer, 0);
    HoldConfirm(0);
    Frame();
    EXPECT_EQ(Mode(), 0);
    HoldConfirm(1);
    Frame();
    EXPECT_EQ(g->TestTimer, 358); // Started, and counted once in the same update
}

// Test mode: navigation is off for 359 updates while the picture shows held controls.
TEST_F(Redefine, TestModeRunsItsCountdownWithNavigationOff) {
    HoldConfirm(1);
    Frame();
    HoldConfirm(0);
    EXPECT_EQ(Countdown(), "5");
    Nav(NAV_DOWN);
    EXPECT_EQ(g->RedefineRow, -1);
    EXPECT_EQ(screentest::ShapeAt(playtest::REC_RECT_TYPE, CX, CY - 160), nullptr); // No buttons
    // A bound key held during the test enlarges its element: Z raises Button 1.
    ThisGame.SetKey(10, GLFW_KEY_Z);
    ASys.KeyState[GLFW_KEY_Z] = 1;
    ASys.PollRedef();
    Frame();
    const double* b1 = screentest::ShapeAt(screentest::REC_OVAL_TYPE, CX + 150, CY + 40);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1[3], 64); // Radius 32 instead of 24
    ASys.KeyState[GLFW_KEY_Z] = 0;
    ASys.PollRedef();
    Frame();
    b1 = screentest::ShapeAt(screentest::REC_OVAL_TYPE, CX + 150, CY + 40);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1[3], 48);
    Frame(350);
    EXPECT_GT(g->TestTimer, 0);
    Frame();
    EXPECT_EQ(g->TestTimer, 0);
    Frame(); // The navigation latch opens once nothing is held
    Nav(NAV_DOWN);
    EXPECT_EQ(g->RedefineRow, 0);
}

// Each element of the picture, at rest, held (larger) and selected (highlight colour).
TEST_F(Redefine, PictureElementsGrowWhenHeldAndLightUpWhenSelected) {
    struct Case {
        int control, row, col, type;
        float x, y, rest, held; // Drawn width at rest and held
        Rgb colour, selected;
    } cases[] = {
        {14,
         0,
         0,
         screentest::REC_OVAL_TYPE,
         CX - 153,
         CY - 16,
         192,
         200,
         {140, 140, 140},
         {40, 120, 200}},
        {15,
         0,
         1,
         screentest::REC_OVAL_TYPE,
         CX + 153,
         CY - 16,
         192,
         200,
         {140, 140, 140},
         {40, 120, 200}},
        {0, 1, 0, playtest::REC_RECT_TYPE, CX - 150, CY - 40, 40, 50, {40, 40, 40}, {40, 140, 200}},
        {1, 2, 1, playtest::REC_RECT_TYPE, CX - 110, CY, 40, 50, {40, 40, 40}, {40, 140, 200}},
        {2, 3, 0, playtest::REC_RECT_TYPE, CX - 150, CY + 40, 40, 50, {40, 40, 40}, {40, 140, 200}},
        {3, 2, 0, playtest::REC_RECT_TYPE, CX - 190, CY, 40, 50, {40, 40, 40}, {40, 140, 200}},
        {10, 3, 1, screentest::REC_OVAL_TYPE, CX + 150, CY + 40, 48, 64, {0, 40, 0}, {0, 140, 0}},
        {11, 2, 3, screentest::REC_OVAL_TYPE, CX + 190, CY, 48, 64, {40, 0, 0}, {140, 0, 0}},
        {12, 2, 2, screentest::REC_OVAL_TYPE, CX + 110, CY, 48, 64, {40, 40, 0}, {140, 140, 0}},
        {13,
         1,
         1,
         screentest::REC_OVAL_TYPE,
         CX + 150,
         CY - 40,
         48,
         64,
         {0, 40, 40},
         {0, 140, 140}},
        {8, 4, 1, screentest::REC_TRI_TYPE, CX + 26, CY + 52, 24, 32, {40, 40, 40}, {40, 140, 200}},
        {9, 4, 0, screentest::REC_TRI_TYPE, CX - 26, CY + 52, 24, 32, {40, 40, 40}, {40, 140, 200}},
    };
    // A triangle's centre is the mean of its corners; its size the larger corner distance.
    auto find = [](int type, float x, float y, double* size) -> const double* {
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] != type) continue;
            double rx = r[1], ry = r[2];
            if (type == screentest::REC_TRI_TYPE) {
                rx = (r[1] + r[3] + r[5]) / 3;
                ry = (r[2] + r[4] + r[6]) / 3;
            }
            rx += ASys.rw2;
            ry += ASys.rh2;
            if (std::fabs(rx - x) > 0.5 || std::fabs(ry - y) > 0.5) continue;
            *size = std::fabs(r[3]);
            if (type == screentest::REC_TRI_TYPE) {
                double d = 0;
                for (int k = 0; k < 3; k++)
                    d = std::max(
                        d, std::hypot(r[1 + 2 * k] + ASys.rw2 - x, r[2 + 2 * k] + ASys.rh2 - y));
                *size = d;
            }
            return r;
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        double size = 0;
        SelectItem(-1, 0);
        const double* r = find(c.type, c.x, c.y, &size);
        ASSERT_NE(r, nullptr) << c.control;
        EXPECT_NEAR(size, c.rest, 1e-3) << c.control;
        EXPECT_EQ(screentest::ColourOf(r), c.colour) << c.control;
        Control(c.control, 1);
        Frame();
        r = find(c.type, c.x, c.y, &size);
        ASSERT_NE(r, nullptr) << c.control;
        EXPECT_NEAR(size, c.held, 1e-3) << c.control;
        Control(c.control, 0);
        SelectItem(c.row, c.col);
        r = find(c.type, c.x, c.y, &size);
        ASSERT_NE(r, nullptr) << c.control;
        EXPECT_EQ(screentest::ColourOf(r), c.selected) << c.control;
        if (c.control >= 14) {
            EXPECT_NEAR(size, 204, 1e-3) << c.control; // Shoulder: radius 102
        }
    }
}

// The selected control's bound codes, newest first, upwards from y = cy - 128; codes
// without a name are skipped; nothing is listed on "Test" or "Save".
TEST_F(Redefine, BindingsListOfTheSelectedControl) {
    ThisGame.SetKey(10, GLFW_KEY_Z);
    ThisGame.SetKey(10, 500); // Controller 0 is absent: "N/A", skipped
    ThisGame.SetKey(10, GLFW_KEY_SPACE);
    SelectItem(3, 1);
    EXPECT_EQ(playtest::TextNear(CY - 128, 6, 8, 200), "[ Space ]");
    EXPECT_EQ(playtest::TextNear(CY - 152, 6, 8, 200), "[ Z ]");
    EXPECT_EQ(playtest::TextNear(CY - 176, 6, 8, 200), "");
    for (int row : {-1, -2}) {
        SelectItem(row, 0);
        EXPECT_EQ(playtest::TextNear(CY - 128, 60, 8, 200), "") << row;
    }
}

TEST_F(Redefine, SaveReturnsToTheOptions) {
    SelectItem(-2, 0);
    g->SavePending = 0;
    HoldConfirm(1);
    Frame();
    EXPECT_EQ(g->Screen, SCREEN_OPTIONS);
    EXPECT_EQ(g->SavePending, 1); // The bindings are stored
    EXPECT_EQ(g->KeyLock[2], 1);  // LockKeys: the options wait for the release
}

} // namespace
