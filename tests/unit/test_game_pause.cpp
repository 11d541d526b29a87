// Pause menu: opening state, latches, selection, the three buttons, the idle slide and
// the first-pointer rule.
#include "test_game_support.h"

#include <climits>

using playtest::PlayTest;
using playtest::SetControl;

class GamePause : public PlayTest {
  protected:
    int savedSprite = 0;
    void SetUp() override {
        PlayTest::SetUp();
        savedSprite = ASys.SpriteSize[50];
        ASys.SpriteSize[50] = 64; // Icon cells, as loaded
        // Paused the way Ingame pauses: latches set, resume selected.
        g->GameMode = MODE_INGAME;
        g->Paused = 1;
        g->PauseChoice = 1;
        g->LockKeys();
    }
    void TearDown() override {
        ASys.SpriteSize[50] = savedSprite;
        PlayTest::TearDown();
    }
    void Menu(int n = 1) {
        for (int i = 0; i < n; i++) {
            ASys.DrawTo = 0;
            g->PointerDown = g->mdall();
            g->PauseMenu();
        }
    }
    void Release() {
        for (int c = 0; c < KIVO_CONTROLS; c++) SetControl(c, 0);
        Menu();
    }
    void Press(int c) {
        SetControl(c, 1);
        Menu();
        SetControl(c, 0);
    }
    // Draw width of the icon drawn with frame f.
    double IconWidth(int f) {
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] == playtest::REC_IMAGE_TYPE && r[28] == 50 && r[29] == f) return r[3];
        }
        return 0;
    }
    double IconY(int f) {
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] == playtest::REC_IMAGE_TYPE && r[28] == 50 && r[29] == f)
                return r[2] + ASys.rh2;
        }
        return -1;
    }
    void Pointer(int p, float x, float y, int down) {
        ASys.Touch[p * 10 + 1] = x;
        ASys.Touch[p * 10 + 2] = y;
        ASys.Touch[p * 10 + 5] = (float)down;
    }
};

TEST_F(GamePause, OpensOnResumeEnlargedWithTheRowOfThree) {
    Menu();
    EXPECT_EQ(g->Paused, 1);
    ASSERT_GT(IconWidth(1), 0);
    EXPECT_NEAR(IconWidth(0) / IconWidth(1), 1.5, 1e-6); // Resume (0) vs quit (1)
    EXPECT_NEAR(IconWidth(3), IconWidth(1), 1e-6);       // Options
    EXPECT_EQ(playtest::CountImages(50, 4), 1);          // The options icon's second layer
    EXPECT_EQ(playtest::TextNear(100, 2), "Paused!");
}

// The key that paused does not resume until every confirm control has been released.
TEST_F(GamePause, EachConfirmControlResumesOnlyAfterARelease) {
    for (int c : {10, 11, 9, 8}) {
        g->Paused = 1;
        g->PauseChoice = 1;
        g->LockKeys();
        SetControl(c, 1); // Held from the pause
        Menu(10);
        EXPECT_EQ(g->Paused, 1) << "control " << c;
        SetControl(8, 0.4f); // Between release and press: keeps the latch
        SetControl(c, 0);
        Menu();
        EXPECT_EQ(g->KeyLock[10], c == 8 ? 0 : 1) << "control " << c;
        Release();
        Press(c);
        EXPECT_EQ(g->Paused, 0) << "control " << c;
        EXPECT_EQ(g->KeyLock[10], 1); // LockKeys on firing
        EXPECT_EQ(g->EndReason, 0);
    }
}

TEST_F(GamePause, SelectionStepsOncePerPressAndWraps) {
    Release();
    struct Step {
        int control; // 1 right, 3 left
        int choice;
    } steps[] = {{3, 0}, {3, 2}, {3, 1}, {1, 2}, {1, 0}, {1, 1}};
    for (const Step& s : steps) {
        SetControl(s.control, 1);
        Menu(5); // Held: one step only
        EXPECT_EQ(g->PauseChoice, s.choice);
        SetControl(s.control, 0);
        Menu();
    }
    // Enlarged icon follows the selection.
    g->PauseChoice = 2;
    Menu();
    EXPECT_NEAR(IconWidth(3) / IconWidth(1), 1.5, 1e-6);
}

TEST_F(GamePause, QuitEndsTheGameUnderTheQuitBanner) {
    Release();
    Press(3); // To quit
    Release();
    Press(10);
    EXPECT_EQ(g->Paused, 0);
    EXPECT_EQ(g->EndReason, -1);
    EXPECT_EQ(g->EndBanner, -1);
    EXPECT_EQ(g->GameMode, MODE_INGAME); // The banner runs over play first
}

TEST_F(GamePause, OptionsOpenTheOverlayAndStayPaused) {
    Release();
    Press(1); // To options
    Release();
    Press(10);
    EXPECT_EQ(g->Screen, SCREEN_OPTIONS);
    EXPECT_EQ(g->Paused, 1);
    EXPECT_EQ(g->EndReason, 0);
    // A second confirm in the same hold does nothing more.
    g->Screen = SCREEN_NONE;
    SetControl(10, 1);
    Menu(3);
    EXPECT_EQ(g->Screen, SCREEN_NONE);
}

TEST_F(GamePause, OptionsIconLayersTurnOppositeWays) {
    g->PauseSpin = 358;
    Menu(3);
    EXPECT_EQ(g->PauseSpin, 1);
}

TEST_F(GamePause, RowSinksAfter360IdleUpdatesAndReturnsOnInput) {
    g->PauseIdle = 0;
    g->PauseSlide = 0;
    Menu(359);
    EXPECT_EQ(g->PauseSlide, 0);
    Menu();
    EXPECT_EQ(g->PauseSlide, 4);
    Menu(119);
    EXPECT_EQ(g->PauseSlide, 480);
    Menu();
    EXPECT_EQ(g->PauseSlide, 480);
    EXPECT_NEAR(IconY(0), g->ScreenH - 128 + 480, 1e-3);
    // However long the pause, the idle count never wraps round to "recent input".
    g->PauseIdle = INT_MIN + 1;
    Menu(2);
    EXPECT_EQ(g->PauseIdle, INT_MIN);
    EXPECT_EQ(g->PauseSlide, 480);
    // A left or right press brings it back in the 8 updates after it.
    Press(1);
    Menu(7);
    EXPECT_EQ(g->PauseSlide, 32);
    Menu();
    EXPECT_EQ(g->PauseSlide, 0);
    // A held pointer keeps it up; a confirm fires even while the row is out of view.
    g->PauseIdle = -1000;
    g->PauseSlide = 480;
    Pointer(0, 5, 5, 1);
    Menu(9);
    EXPECT_EQ(g->PauseSlide, 0);
    Pointer(0, 0, 0, 0);
    g->PauseSlide = 480;
    g->PauseIdle = -1000;
    g->PauseChoice = 1;
    Release();
    Press(11);
    EXPECT_EQ(g->Paused, 0);
}

TEST_F(GamePause, OnlyTheFirstPointerPressesAButton) {
    Release();
    float x = g->ScreenW / 2, y = g->ScreenH - 128;
    Pointer(0, 700, 20, 0); // Mouse elsewhere, up
    Pointer(1, x, y, 1);    // A second touch on resume
    Menu(3);
    EXPECT_EQ(g->Paused, 1);
    Pointer(1, 0, 0, 0);
    Pointer(0, x, y, 1);
    Menu();
    EXPECT_EQ(g->Paused, 0);
    // The pointer on quit, with resume selected, quits.
    g->Paused = 1;
    g->LockKeys();
    Pointer(0, g->ScreenW / 4, y, 1);
    Menu();
    EXPECT_EQ(g->Paused, 0);
    EXPECT_EQ(g->EndReason, -1);
}
