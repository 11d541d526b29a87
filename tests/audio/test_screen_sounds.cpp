// The overlay screens' sounds through a real device: which effect each action plays and
// at which pitch, the actions that stay silent, and the redefinition screen's silence.
#include "game_sounds.h"

#include <cstring>
#include <functional>

using namespace audiotest;

namespace {

// Negative, so it cannot be mistaken for an exact pitch in the tables; Check tests a range when it
// sees it.
const float RANDOM = -1.0f; // PlaySFX(n) without a pitch: 0.8..1.2

// Runs tables of cases against the one game object of the fixture. A play is recognised by
// ASys.ALChannel moving on, so silence can be tested as well as sound.
class ScreenSounds : public GameSounds {
  protected:
    void SetUp() override {
        GameSounds::SetUp();
        Reset();
    }
    // ASys is global and outlives the test, so keys or touches left set would reach the next one.
    void TearDown() override {
        Reset();
        AudioTest::TearDown();
    }
    static void Reset() {
        memset(ASys.Touch, 0, sizeof ASys.Touch);
        memset(ASys.Keyv, 0, sizeof ASys.Keyv);
        memset(ASys.Button, 0, sizeof ASys.Button);
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
    }

    struct Case {
        const char* what;
        std::function<void(MyGame&)> setUp; // State before the acting update
        std::function<void(MyGame&)> act;   // The update that acts
        int slot;                           // 0: nothing may play
        float pitch;
    };
    // Only the inputs are cleared between cases; the game object keeps what earlier cases did to
    // it, so setUp has to set every piece of state its case relies on.
    void Check(const Case& c) {
        Reset();
        c.setUp(g);
        // Read after setUp, so that only the acting update is judged.
        int before = ASys.ALChannel;
        c.act(g);
        if (c.slot == 0) {
            EXPECT_EQ(ASys.ALChannel, before) << c.what << ": should be silent";
            return;
        }
        // Stops this case here, since LastSlot and LastPitch would otherwise describe an older
        // play. The caller's loop still goes on to the next case.
        ASSERT_NE(ASys.ALChannel, before) << c.what << ": nothing played";
        EXPECT_EQ(LastSlot(), c.slot) << c.what;
        if (c.pitch == RANDOM) {
            EXPECT_GE(LastPitch(), 0.8f) << c.what;
            EXPECT_LE(LastPitch(), 1.2f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(LastPitch(), c.pitch) << c.what;
        }
    }
};

// Options: the selected row and its value, all latches open.
std::function<void(MyGame&)> OptionsAt(int row, int slot = -1, int value = 0) {
    // Captures by value, because the returned function runs after the parameters are gone. With
    // slot left at -1 no option value is touched.
    return [=](MyGame& m) {
        m.Screen = SCREEN_OPTIONS;
        m.ScreenH = 1400;
        m.ScreenCursor = row;
        m.OptionScroll = 0;
        if (slot >= 0) m.Options[slot] = value;
        memset(m.KeyLock, 0, sizeof m.KeyLock);
        memset(m.KeyLock2, 0, sizeof m.KeyLock2);
    };
}
// Holds down one control and runs a single update; Check has released everything else beforehand.
std::function<void(MyGame&)> OptionsWith(int control) {
    return [=](MyGame& m) {
        ASys.Keyv[control] = 1;
        m.Options_Screen();
    };
}
std::function<void(MyGame&)> OptionsPointer(float x, float y) {
    return [=](MyGame& m) {
        ASys.Touch[1] = x;
        ASys.Touch[2] = y;
        ASys.Touch[5] = 1;
        m.PointerDown = 1;
        m.Options_Screen();
    };
}

TEST_F(ScreenSounds, OptionsScreen) {
    // The pointer cases aim at x = 232 + 3 * 29.09, about 319.3. The same spot is used twice: with
    // the value at 7 it must play, with the value at 2 it must stay silent because nothing
    // changes.
    const float step = 320.0f / 11.0f;
    Case cases[] = {
        {"up", OptionsAt(4), OptionsWith(0), 99, 1.5f},
        {"down", OptionsAt(4), OptionsWith(2), 99, 1.5f},
        {"slider mute", OptionsAt(1, 0, 7), OptionsWith(10), 99, 1.0f},
        {"slider left", OptionsAt(1, 0, 7), OptionsWith(3), 99, 1.0f},
        {"slider right", OptionsAt(1, 0, 7), OptionsWith(1), 99, 1.0f},
        {"left at 0", OptionsAt(1, 0, 0), OptionsWith(3), 0, 0},
        {"right at max", OptionsAt(1, 0, 10), OptionsWith(1), 0, 0},
        {"toggle", OptionsAt(5, 23, 0), OptionsWith(10), 98, RANDOM},
        {"button row", OptionsAt(4 + 3), OptionsWith(11), 98, RANDOM},
        {"back/select leaves", OptionsAt(5), OptionsWith(9), 98, RANDOM},
        {"pointer selects a row", OptionsAt(1), OptionsPointer(400, 662), 99, 1.5f},
        {"pointer on the scale", OptionsAt(1, 0, 7), OptionsPointer(392 - 160 + step * 3, 198), 99,
         1.0f},
        {"pointer on the scale at the value", OptionsAt(1, 0, 2),
         OptionsPointer(392 - 160 + step * 3, 198), 0, 0},
    };
    for (const Case& c : cases) Check(c);
}

std::function<void(MyGame&)> NameAt(int cursor) {
    return [=](MyGame& m) {
        m.Screen = SCREEN_ENTER_NAME;
        m.ScreenCursor = cursor;
        m.SetNameCode(cursor, 12);
        memset(m.KeyLock, 0, sizeof m.KeyLock);
        // Has to follow the memset, which would wipe it.
        m.KeyLock[2] = 30;
    };
}
std::function<void(MyGame&)> NameWith(int control) {
    return [=](MyGame& m) {
        ASys.Keyv[control] = 1;
        m.EnterYourName();
    };
}

// Several actions share a slot, so the pitch is what tells them apart: up and down both play 99,
// at 0.5 and 0.6.
TEST_F(ScreenSounds, NameEntry) {
    Case cases[] = {
        {"up", NameAt(3), NameWith(0), 99, 0.5f},
        {"down", NameAt(3), NameWith(2), 99, 0.6f},
        {"right", NameAt(3), NameWith(1), 98, 1.2f},
        {"left", NameAt(3), NameWith(3), 98, 0.8f},
        {"button 1", NameAt(3), NameWith(10), 98, 1.5f},
        {"button 2", NameAt(3), NameWith(11), 98, 0.5f},
        {"button 1 at the last position", NameAt(11), NameWith(10), 0, 0},
        {"closing", NameAt(3), NameWith(12), 0, 0},
    };
    for (const Case& c : cases) Check(c);
}

// The redefinition screen plays nothing: not when moving, capturing or leaving.
TEST_F(ScreenSounds, RedefinitionIsSilent) {
    g.Screen = SCREEN_REDEFINE;
    g.RedefineRow = 3;
    g.RedefineCol = 1;
    memset(g.KeyLock, 0, sizeof g.KeyLock);
    int before = ASys.ALChannel;
    // Each button gets one update while down and one after release, so that the next press counts
    // as a new one. The sequence walks from the starting cell into capture mode.
    int keys[] = {8, 0, 5, 3, 10};
    for (int k : keys) {
        ASys.Button[k] = 1;
        g.RedefineKeys();
        ASys.Button[k] = 0;
        g.RedefineKeys();
    }
    // Without capture mode the rest of the test would prove nothing about capturing, so it stops
    // here.
    ASSERT_EQ(g.KeyLock[66], 2); // Capturing for "Down"
    g.RedefineKeys();
    g.RedefineKeys();
    ASys.KeyState[66] = 1; // B
    // The printed line is the proof that the key was taken, not just that no sound came.
    testing::internal::CaptureStdout();
    g.RedefineKeys();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Button Caught 66\n");
    ASys.KeyState[66] = 0;
    g.RedefineKeys();
    g.RedefineRow = -2;
    ASys.Button[10] = 1;
    g.RedefineKeys();
    EXPECT_EQ(g.Screen, SCREEN_OPTIONS);
    // One comparison covers moving, capturing and leaving, as the index was read before the first
    // update.
    EXPECT_EQ(ASys.ALChannel, before);
    g.FlushKeys();
}

} // namespace
