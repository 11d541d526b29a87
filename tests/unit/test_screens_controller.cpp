// The three overlay screens driven by a game controller alone, through synthetic
// controller states and the default bindings: d-pad and stick move, A confirms, B and
// Back/Start leave, and a controller button can be captured as a binding.
#include "test_screen_support.h"

using screentest::ScreenTest;

namespace {

// Standard gamepad buttons as the poll stores them.
const int PAD_A = 0, PAD_B = 1, PAD_Y = 3, PAD_BACK = 6, PAD_START = 7, PAD_DOWN = 12;

class ScreensByController : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ThisGame.FlushKeys();
        ASys.InitKeyNames();
        g->KeyDefaults();
    }
    void TearDown() override {
        ThisGame.FlushKeys();
        ScreenTest::TearDown();
    }
    // One update of the open screen with the pad in the given state.
    void Update(float lx, float ly, std::vector<int> down = {}) {
        Pad(0, lx, ly, down);
        ASys.DrawTo = 0;
        g->PointerDown = g->mdall();
        if (g->Screen == SCREEN_OPTIONS)
            g->Options_Screen();
        else if (g->Screen == SCREEN_REDEFINE)
            g->RedefineKeys();
        else if (g->Screen == SCREEN_ENTER_NAME)
            g->EnterYourName();
    }
    void Tap(std::vector<int> down) {
        Update(0, 0, down);
        Update(0, 0);
    }
    void Open(int screen) {
        g->Screen = screen;
        g->ScreenCursor = 0;
        g->RedefineRow = -1;
        g->RedefineCol = 0;
        g->LockKeys();
        Update(0, 0);
    }
};

TEST_F(ScreensByController, OptionsWithDpadStickAndButtons) {
    Open(SCREEN_OPTIONS);
    Tap({PAD_DOWN});
    EXPECT_EQ(g->ScreenCursor, 1); // "SFX Volume"
    Update(0.9f, 0);               // Stick right: one step
    Update(0.9f, 0);
    Update(0, 0);
    EXPECT_EQ(g->Options[0], 8);
    Update(0, 0.9f); // Stick down to "Music Volume"
    Update(0, 0);
    EXPECT_EQ(g->ScreenCursor, 2);
    Tap({PAD_A});
    EXPECT_EQ(g->Options[1], 0); // Muted
    Tap({PAD_B});
    EXPECT_EQ(g->Options[1], 10); // Button 2 confirms too
    Update(0, 0, {PAD_BACK});     // Back leaves at once, like Escape
    EXPECT_EQ(g->Screen, SCREEN_NONE);
}

TEST_F(ScreensByController, RedefineCapturesAControllerButton) {
    Open(SCREEN_REDEFINE);
    for (int i = 0; i < 4; i++) Tap({PAD_DOWN}); // Test -> rows 0, 1, 2, 3
    Update(0.9f, 0);                             // Stick right: column 1, Button 1
    Update(0, 0);
    ASSERT_EQ(g->RedefineRow, 3);
    ASSERT_EQ(g->RedefineCol, 1);
    Update(0, 0, {PAD_A}); // Opens the capture; A itself is never taken
    ASSERT_EQ(g->KeyLock[66], 2);
    Update(0, 0, {PAD_A});
    Update(0, 0, {PAD_A});
    Update(0, 0);
    testing::internal::CaptureStdout();
    Update(0, 0, {PAD_Y});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Button Caught 503\n");
    EXPECT_EQ(g->KeyLock[66], 0);
    EXPECT_EQ(g->KeyValue(10, 63), 503);
    for (int s = 48; s < 63; s++) EXPECT_NE(g->KeyValue(10, s), 500) << "one per controller";
    Update(0, 0);
    EXPECT_EQ(playtest::TextNear(600 - 112 - 128, 6, 8, 300), "Joy 1 Button 3");
    // Y now fires Button 1, A nothing.
    Pad(0, 0, 0, {PAD_Y});
    EXPECT_EQ(g->Joy(10), 1.0f);
    Pad(0, 0, 0, {PAD_A});
    EXPECT_EQ(g->Joy(10), 0.0f);
}

TEST_F(ScreensByController, NameEntryWithDpadAndStart) {
    g->NameFromMenu = 1;
    Open(SCREEN_ENTER_NAME);
    Tap({PAD_DOWN});
    Tap({PAD_DOWN});
    EXPECT_EQ(g->NameCode(0), 2); // '0'
    Tap({PAD_A});                 // Copies forward
    EXPECT_EQ(g->NameCode(1), 2);
    EXPECT_EQ(g->ScreenCursor, 1);
    Update(0, 0, {PAD_START});
    EXPECT_EQ(g->Screen, SCREEN_NONE);
    EXPECT_EQ(g->NameFromMenu, 0);
    EXPECT_STREQ(g->ShowName(), "00          ");
}

} // namespace
