// The menus' sounds through a real device: which effect plays, at which pitch, when the
// pointer selects an entry and when the keys move the selection.
#include "game_sounds.h"

#include <cstring>

using namespace audiotest;

namespace {

class MenuSounds : public GameSounds {
  protected:
    void SetUp() override {
        GameSounds::SetUp(); // The game's own sounds, from the generated data folder
        g.ScoresSentAtMenu = 1;
    }
    void TearDown() override {
        memset(ASys.Touch, 0, sizeof ASys.Touch);
        memset(ASys.Keyv, 0, sizeof ASys.Keyv);
        AudioTest::TearDown();
    }
    void Pointer(float x, float y, int down) {
        ASys.Touch[1] = x;
        ASys.Touch[2] = y;
        ASys.Touch[5] = (float)down;
        g.PointerDown = down;
    }
};

TEST_F(MenuSounds, PointerSelectOnMainMenuPlaysMoveAtPitchOne) {
    g.MainMenuSel = 0;
    int before = ASys.ALChannel;
    Pointer(300, g.ScreenH - 153 + 34 * 2, 1); // "Options", not selected
    g.Menu_Start();
    EXPECT_EQ(g.MainMenuSel, 2);
    EXPECT_NE(ASys.ALChannel, before);
    EXPECT_EQ(LastSlot(), 99);
    EXPECT_FLOAT_EQ(LastPitch(), 1.0f);
}

TEST_F(MenuSounds, PointerSelectOnChooserPlaysConfirm) {
    g.DifficultyChoice = 2;
    g.ChooserScroll = g.ScreenH - 128 - 46; // Settled on the second entry
    Pointer(300, g.ChooserScroll, 1);       // "Easy", not selected
    g.Menu_Default("Easy|Normal|Hard", "a|b|c");
    EXPECT_EQ(g.DifficultyChoice, 1);
    EXPECT_EQ(LastSlot(), 98);
    EXPECT_EQ(g.GameMode, MODE_MENU); // Selected only
}

TEST_F(MenuSounds, KeysMovingTheSelectionPlayMoveUpAndDown) {
    struct Case {
        int control;
        float pitch;
    } cases[] = {{0, 0.8f}, {2, 1.2f}};
    for (const Case& c : cases) {
        memset(ASys.Keyv, 0, sizeof ASys.Keyv);
        g.Menu_Start(); // Released: the repeat resets
        ASys.Keyv[c.control] = 1.0f;
        g.Menu_Start();
        EXPECT_EQ(LastSlot(), 99) << c.control;
        EXPECT_FLOAT_EQ(LastPitch(), c.pitch) << c.control;
    }
}

} // namespace
