// The game's frame driven update by update: timing, dispatch, the end sequence, the
// loader, the main menu, the chooser and the credits. Input is given as key states
// through the default bindings; the clock is a fake one moved by hand.
#include "MyGame.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

long long FakeNow = 0;
long long FakeClock() { return FakeNow; }

// A fresh game object in the menu, assets already "loaded", default bindings.
class GameFrame : public testing::Test {
  protected:
    std::unique_ptr<MyGame> owner = std::make_unique<MyGame>();
    MyGame& g = *owner;

    void SetUp() override {
        FakeNow = 1000000;
        ASys.ClockHook = FakeClock;
        ASys.HeadlessFocus = 1;
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        memset(ASys.Touch, 0, sizeof ASys.Touch);
        ASys.ClearKeys();
        g.GameStartTime = ASys.ClockMs();
        g.KeyDefaults();
        g.AddDefaultCredits();
        g.DifficultyChoice = 2;
        g.LoadTo = 0;
        g.DebugMode = 0;
        g.ScoresSentAtMenu = 1;
    }
    void TearDown() override {
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        memset(ASys.Touch, 0, sizeof ASys.Touch);
        ASys.ClockHook = nullptr;
        ASys.HeadlessFocus = 0;
        ASys.ClearKeys();
        ASys.DrawTo = 0;
    }
    // n updates, each ms after the previous one.
    void Step(int n = 1, int ms = 16) {
        for (int i = 0; i < n; i++) {
            FakeNow += ms;
            g.Update();
        }
    }
    void Key(int code, int down) { ASys.KeyState[code] = down; }
    void Pointer(float x, float y, int down) {
        ASys.Touch[1] = x;
        ASys.Touch[2] = y;
        ASys.Touch[5] = (float)down;
    }
};

TEST_F(GameFrame, TickScaleIsClamped) {
    struct Case {
        int ms;
        float ticks;
    } cases[] = {{400, 7.68f}, {128, 7.68f}, {1, 0.3f}, {5, 0.3f}, {16, 0.96f}, {50, 3.0f}};
    for (const Case& c : cases) {
        g.Update();
        FakeNow += c.ms;
        g.Update();
        EXPECT_NEAR(g.TickScale, c.ticks, 1e-5) << c.ms << " ms";
    }
}

TEST_F(GameFrame, OverlayOpenedByHandlerRunsInSameUpdate) {
    g.MainMenuSel = 3; // "Credits"
    Step(2);
    float scroll = g.CreditScroll;
    Key(GLFW_KEY_SPACE, 1); // Button 1 activates the selected entry
    Step();
    EXPECT_EQ(g.Screen, SCREEN_CREDITS);
    EXPECT_FLOAT_EQ(g.CreditScroll, scroll - 0.75f); // The credits ran in the same update
    Step(5);                                         // Space held: the lock keeps it open
    EXPECT_EQ(g.Screen, SCREEN_CREDITS);
    Key(GLFW_KEY_SPACE, 0);
    Step();
    Key(GLFW_KEY_SPACE, 1);
    Step();
    EXPECT_EQ(g.Screen, SCREEN_NONE);
}

TEST_F(GameFrame, OverlayReplacesStateHandler) {
    g.GameMode = MODE_NEW_GAME;
    g.Screen = SCREEN_CREDITS;
    Step();
    EXPECT_EQ(g.GameMode, MODE_NEW_GAME); // LoadGame did not run
    g.Screen = SCREEN_NONE;
    g.Difficulty = 3;
    Step();
    EXPECT_EQ(g.GameMode, MODE_INGAME);
    EXPECT_EQ(g.SegmentTarget, 15);
    EXPECT_EQ(g.MaxHealth, 4);
    EXPECT_EQ(g.Lives, 4);
    EXPECT_EQ(g.PlayerAngle, 180);
}

TEST_F(GameFrame, FirstEndReasonWins) {
    g.GameMode = MODE_INGAME;
    g.EndGame(-1);
    g.EndGame(1);
    EXPECT_EQ(g.EndReason, -1);
    EXPECT_EQ(g.EndBanner, -1);
}

TEST_F(GameFrame, EndBannerTimingAndLocks) {
    g.GameMode = MODE_INGAME;
    g.EndGame(1);
    int updates = 0;
    while (g.GameMode == MODE_INGAME && updates < 1000) {
        g.KeyLock[10] = 0;
        g.MenuDelay = 0;
        Step(1, 17); // 1.02 ticks per update
        updates++;
        EXPECT_EQ(g.KeyLock[10], 1);
        EXPECT_EQ(g.MenuDelay, 50);
    }
    // 120 ticks are passed on the 118th update (118 * 1.02 = 120.36).
    EXPECT_EQ(updates, 118);
    EXPECT_EQ(g.GameMode, MODE_BACK_TO_MENU);
    Step(1, 17); // LoadMenu
    EXPECT_EQ(g.GameMode, MODE_MENU);
    EXPECT_EQ(g.EndReason, 0);
    int fading = 0;
    while (g.EndTimer > 0 && fading < 1000) {
        Step(1, 17);
        fading++;
    }
    // 3.06 ticks less per update until below 6: 38 updates, the first being LoadMenu's.
    EXPECT_EQ(fading, 37);

    g.MenuDelay = 0;
    Step();
    EXPECT_EQ(g.MenuDelay, 0); // No banner any more
}

// A direction held through the fading banner moves neither menu page's cursor until 50
// updates after the banner has gone.
TEST_F(GameFrame, MenuCursorWaitsFiftyUpdatesAfterBanner) {
    for (int page = 0; page < 2; page++) {
        g.MenuPage = page;
        g.GameMode = MODE_MENU;
        g.Screen = SCREEN_NONE;
        g.EndReason = 0;
        g.EndTimer = 30;
        Key(GLFW_KEY_DOWN, 1);
        int guard = 0;
        while (g.EndTimer > 0 && guard++ < 100) Step();
        int before = page == 0 ? g.MainMenuSel : g.DifficultyChoice;
        int updates = 0, now = before;
        while (now == before && updates < 200) {
            Step();
            updates++;
            now = page == 0 ? g.MainMenuSel : g.DifficultyChoice;
        }
        EXPECT_EQ(updates, 50) << "page " << page;
        Key(GLFW_KEY_DOWN, 0);
        Step();
    }
}

TEST_F(GameFrame, NamePromptOpensOnceAfterFirstGame) {
    g.NameFromMenu = 1;
    g.NamePromptDone = 0;
    for (int game = 0; game < 2; game++) {
        g.GameMode = MODE_MENU;
        g.EndTimer = 30;
        g.Screen = SCREEN_NONE;
        int opened = 0, was = g.Screen;
        for (int i = 0; i < 20; i++) {
            Step();
            if (g.Screen == SCREEN_ENTER_NAME && was != SCREEN_ENTER_NAME) opened++;
            was = g.Screen;
        }
        EXPECT_EQ(opened, game == 0 ? 1 : 0) << "game " << game;
    }
}

TEST_F(GameFrame, LoaderTakesSixtySixUpdates) {
    ASSERT_EQ(strlen(KIVO_DATA_DIR) > 0, true);
    std::string dataDir = KIVO_DATA_DIR;
    std::string home = dataDir.substr(0, dataDir.rfind("/Data/"));
    strncpy(g.home, home.c_str(), sizeof g.home - 1);
    g.GameNum = GAME_NUMBER;
    // Which image slot each step fills.
    struct Load {
        int step, slot;
    } loads[] = {{1, 51},  {2, 60},  {43, 50}, {44, 55}, {46, 52},
                 {49, 53}, {50, 57}, {51, 54}, {52, 56}, {60, 0}};
    for (int s = 0; s < 105; s++) ASys.ImageFrames[s] = -1;
    g.LoadTo = 1;
    int updates = 0;
    testing::internal::CaptureStdout();
    while (g.LoadTo != 0 && updates < 200) {
        int step = g.LoadTo;
        Step();
        updates++;
        for (const Load& l : loads) {
            if (l.step == step) {
                EXPECT_GT(ASys.ImageFrames[l.slot], 0) << "step " << step;
            }
            if (l.step > step) {
                EXPECT_EQ(ASys.ImageFrames[l.slot], -1) << "step " << step;
            }
        }
        if (step >= 56 && step <= 60) {
            EXPECT_EQ(g.LoadTo, step + 1); // Pacing steps never end loading
        }
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(updates, LOADER_STEPS);
    EXPECT_EQ(g.LoadTo, 0);
    EXPECT_EQ(g.GameMode, MODE_MENU);
    EXPECT_EQ(g.FontImage, 51);
    EXPECT_EQ(log.find("OMGERRORZ"), std::string::npos) << log;
}

TEST_F(GameFrame, MainMenuAutoRepeatRhythmAndWrap) {
    Step();
    std::vector<int> moves;
    g.MainMenuSel = 0;
    int last = g.MainMenuSel;
    Key(GLFW_KEY_DOWN, 1);
    for (int u = 0; u < 70; u++) {
        Step();
        if (g.MainMenuSel != last) moves.push_back(u);
        last = g.MainMenuSel;
    }
    Key(GLFW_KEY_DOWN, 0);
    // At once, then after 30, 18, 6, and every 2 from then on.
    std::vector<int> expect = {0, 30, 48, 54, 56, 58, 60, 62, 64, 66, 68};
    EXPECT_EQ(moves, expect);
    EXPECT_EQ(g.MainMenuSel, (int)expect.size() % 5);
    Step();
    g.MainMenuSel = 0;
    Key(GLFW_KEY_UP, 1);
    Step();
    EXPECT_EQ(g.MainMenuSel, 4); // Wraps from the first entry to "Quit"
    Key(GLFW_KEY_UP, 0);
    Step();
    Key(GLFW_KEY_DOWN, 1);
    Step();
    EXPECT_EQ(g.MainMenuSel, 0);
}

TEST_F(GameFrame, PointerSelectsThenActivates) {
    Step();
    float y0 = g.ScreenH - 153;
    g.MainMenuSel = 0;
    Pointer(300, y0 + 34 * 3, 1); // "Credits"
    Step();
    EXPECT_EQ(g.MainMenuSel, 3);
    EXPECT_EQ(g.Screen, SCREEN_NONE);
    Step(3); // Still held: no activation
    EXPECT_EQ(g.Screen, SCREEN_NONE);
    Pointer(300, y0 + 34 * 3, 0);
    Step();
    Pointer(300, y0 + 34 * 3, 1);
    Step();
    EXPECT_EQ(g.Screen, SCREEN_CREDITS);
}

TEST_F(GameFrame, EscapeLeavesChooserWithoutQuitting) {
    g.MenuPage = 1;
    g.LockKeys();
    Step();
    Key(GLFW_KEY_ESCAPE, 1);
    Step();
    EXPECT_EQ(g.MenuPage, 0);
    EXPECT_EQ(g.GameMode, MODE_MENU); // Escape never starts a game
    Step(10);
    EXPECT_EQ(g.GameBreak, 0); // Held since the chooser: no quit
    Key(GLFW_KEY_ESCAPE, 0);
    Step();
    Key(GLFW_KEY_ESCAPE, 1);
    Step();
    EXPECT_EQ(g.GameBreak, 1);
    Key(GLFW_KEY_ESCAPE, 0);
}

TEST_F(GameFrame, ControllerStartStartsGameEscapeNever) {
    g.MenuPage = 1;
    Step();
    // A controller at rest, then its Start button.
    float axes[6] = {0, 0, 0, 0, -1, -1};
    unsigned char buttons[15] = {};
    testing::internal::CaptureStdout();
    ASys.StoreController(0, axes, 6, buttons, 15, "Pad", 0);
    testing::internal::GetCapturedStdout();
    buttons[7] = 1;
    ASys.StoreController(0, axes, 6, buttons, 15, "Pad", 0);
    // The poll would clear the record without a device, so run the chooser directly.
    ASys.PollRedef();
    ASSERT_GT(g.Joy(8), 0.5f);
    g.PointerDown = 0;
    g.Menu_Default("Easy|Normal|Hard", "a|b|c");
    EXPECT_EQ(g.GameMode, MODE_NEW_GAME);
    EXPECT_EQ(g.Difficulty, 2);
    EXPECT_EQ(g.ShowPauseButton, 0);
    memset(ASys.Joy, 0, sizeof ASys.Joy);
    ASys.PollRedef();
}

TEST_F(GameFrame, EnterStartsChosenDifficulty) {
    g.MenuPage = 1;
    g.LockKeys();
    Step();
    Key(GLFW_KEY_DOWN, 1);
    Step();
    Key(GLFW_KEY_DOWN, 0);
    EXPECT_EQ(g.DifficultyChoice, 3);
    Key(GLFW_KEY_ENTER, 1);
    Step();
    EXPECT_EQ(g.GameMode, MODE_NEW_GAME);
    Step();
    EXPECT_EQ(g.GameMode, MODE_INGAME);
    EXPECT_EQ(g.Difficulty, 3);
    EXPECT_EQ(g.Paused, 0); // The held Enter does not pause the new game
    Step(5);
    EXPECT_EQ(g.Paused, 0);
    Key(GLFW_KEY_ENTER, 0);
}

TEST_F(GameFrame, LogoZoomStaysWithinBounds) {
    g.LessMotion = 1;
    for (int page = 0; page < 2; page++) {
        g.MenuPage = page;
        for (int i = 0; i < 5; i++) {
            g.DoMenu();
            EXPECT_GE(g.LogoZoom, 1.0f);
            EXPECT_LE(g.LogoZoom, 2.0f);
        }
    }
    g.LessMotion = 0;
    g.MenuPage = 1;
    for (int i = 0; i < 30; i++) g.DoMenu();
    g.Menu_Background();
    EXPECT_FLOAT_EQ(g.LogoZoom, 2.0f);
}

TEST_F(GameFrame, CreditsLoopPoint) {
    EXPECT_EQ(g.CreditLast, 79);
    g.Screen = SCREEN_CREDITS;
    g.CreditScroll = 0;
    int updates = 0;
    float prev = 0;
    do {
        prev = g.CreditScroll;
        g.Credits();
        updates++;
    } while (g.CreditScroll < prev && updates < 10000);
    EXPECT_EQ(updates, 4177); // Restarts when passing -87 * 36 = -3132
    for (int i = 0; i < 1100; i++) g.AddCredits("x");
    EXPECT_EQ(g.CreditLast, 79 + 1100);
    EXPECT_STREQ(g.CreditLines[1023], "x");
    g.Credits(); // Lines beyond what is kept draw as empty
}

} // namespace
