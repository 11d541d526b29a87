// Options screen: cursor and latches, the sliders' steps, mute/full switch and scale,
// pointer select-then-act and drag, toggles (also with values from an edited settings
// file), the buttons' effects, leaving, and keeping the selection in view.
#include "test_screen_support.h"

#include <climits>
#include <cmath>

using screentest::Glyph;
using screentest::ScreenTest;

namespace {

// Layout position of each selectable row (before scrolling), and which rows are sliders.
const int ROW_Y[11] = {64, 206, 292, 434, 576, 662, 748, 890, 976, 1062, 1204};
const int SFX_ROW = 1, MUSIC_ROW = 2, NAME_ROW = 3, FULL_ROW = 4, MOTION_ROW = 5, OVERSCAN_ROW = 6,
          PAD_ROW = 7, INVERT_ROW = 8, STEER_ROW = 9, DEBUG_ROW = 10;
const float STEP = 320.0f / 11.0f; // Scale step of a slider over 0..10

std::string NoSpaces(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

class Options : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        g->ScreenH = 1400; // Every row in view: the list keeps still
        Open();
    }
    // As the main menu opens the screen, then one update with everything released.
    void Open() {
        g->Screen = SCREEN_OPTIONS;
        g->ScreenCursor = 0;
        g->OptionScroll = 0;
        g->LockKeys();
        ReleaseAll();
        Frame();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; i++) {
            ASys.DrawTo = 0;
            g->PointerDown = g->mdall();
            g->Options_Screen();
        }
    }
    // One update with control c at full level, then one with it released.
    void Press(int c) {
        Control(c, 1);
        Frame();
        Control(c, 0);
        Frame();
    }
    void Select(int row) {
        g->ScreenCursor = row;
        Frame();
    }
    // Where row i is drawn (selected rows move left, sliders also up).
    float RowX(int i) { return 400.0f - (g->ScreenCursor == i ? 8.0f : 0.0f); }
    float RowY(int i) {
        int slider = i == SFX_ROW || i == MUSIC_ROW || i == OVERSCAN_ROW;
        return (float)(ROW_Y[i] + g->OptionScroll) - (g->ScreenCursor == i && slider ? 8.0f : 0.0f);
    }
    float ScaleX(int row, int i) { return RowX(row) - 160.0f + STEP * (float)(i + 1); }
};

TEST_F(Options, CursorMovesOncePerPressAndStopsAtBothEnds) {
    struct Case {
        int from, control, to;
    } cases[] = {{0, 0, 0}, {10, 2, 10}, {4, 0, 3}, {4, 2, 5}, {1, 2, 2}, {8, 0, 7}};
    for (const Case& c : cases) {
        Select(c.from);
        Control(c.control, 1);
        Frame(6); // Held: no auto-repeat
        EXPECT_EQ(g->ScreenCursor, c.to) << c.from << " control " << c.control;
        Control(c.control, 0);
        Frame();
    }
}

// Button 1, Button 2 and Enter switch a slider between mute and full; a negative value
// from an edited file is neither and stays.
TEST_F(Options, SliderConfirmSwitchesMuteAndFull) {
    struct Case {
        int start;
        int after[3];
    } cases[] = {{7, {0, 10, 0}},
                 {0, {10, 0, 10}},
                 {10, {0, 10, 0}},
                 {9999, {0, 10, 0}},
                 {-5, {-5, -5, -5}}};
    Select(MUSIC_ROW);
    for (int input = 0; input < 3; input++)
        for (const Case& c : cases) {
            g->Options[1] = c.start;
            for (int k = 0; k < 3; k++) {
                if (input == 0) Control(10, 1);
                if (input == 1) Control(11, 1);
                if (input == 2) EngineKey(98, 1);
                Frame(3); // Held: acts once
                ReleaseAll();
                Frame();
                EXPECT_EQ(g->Options[1], c.after[k]) << "input " << input << " from " << c.start;
            }
        }
}

TEST_F(Options, LeftAndRightStepOnceAndStopAtTheEnds) {
    struct Case {
        int start, control, expect;
    } cases[] = {{0, 3, 0},  {10, 1, 10},     {5, 3, 4},       {5, 1, 6},   {1, 3, 0},
                 {9, 1, 10}, {9999, 3, 9998}, {9999, 1, 9999}, {-5, 3, -5}, {-5, 1, -4}};
    Select(SFX_ROW);
    for (const Case& c : cases) {
        g->Options[0] = c.start;
        Control(c.control, 1);
        Frame(4);
        EXPECT_EQ(g->Options[0], c.expect) << c.start << " control " << c.control;
        Control(c.control, 0);
        Frame();
    }
    // Left/right act on the selected row only.
    g->Options[1] = 5;
    Press(3);
    EXPECT_EQ(g->Options[1], 5);
}

// Eleven positions 320/11 apart, the last at cx + 160; the marker stands on the value and
// is missing for a value off the scale.
TEST_F(Options, SliderScaleGeometryAndMarker) {
    Select(OVERSCAN_ROW);
    struct Case {
        int value;
        bool marked;
    } cases[] = {{0, true}, {10, true}, {4, true}, {9999, false}, {-5, false}, {11, false}};
    for (const Case& c : cases) {
        g->Options[20] = c.value;
        Frame();
        std::vector<double> dots, bars;
        for (const Glyph& gl : screentest::Glyphs()) {
            if (std::fabs(gl.y - RowY(OVERSCAN_ROW)) > 6) continue;
            if (gl.c == '.') dots.push_back(gl.x);
            if (gl.c == '|') bars.push_back(gl.x);
        }
        ASSERT_EQ(dots.size(), 11u) << c.value;
        for (int i = 1; i < 11; i++) EXPECT_NEAR(dots[i] - dots[i - 1], STEP, 1e-3);
        EXPECT_EQ(bars.size(), c.marked ? 1u : 0u) << c.value;
        if (c.marked) {
            EXPECT_NEAR(bars[0] - dots[0], STEP * c.value, 1.5) << c.value;
        }
    }
    EXPECT_NEAR(ScaleX(OVERSCAN_ROW, 10), RowX(OVERSCAN_ROW) + 160, 1e-3);
}

// The first update of a press on the selected slider sets the value; holding on and
// moving drags the list instead.
TEST_F(Options, PointerSetsSliderOnceThenDragsTheList) {
    Select(SFX_ROW);
    float y = RowY(SFX_ROW);
    Pointer(ScaleX(SFX_ROW, 3), y, 1);
    Frame();
    EXPECT_EQ(g->Options[0], 3);
    EXPECT_EQ(g->KeyLock[2], -1); // Dragging
    int scroll = g->OptionScroll;
    Pointer(ScaleX(SFX_ROW, 8), y + 30, 1);
    Frame();
    EXPECT_EQ(g->Options[0], 3);
    EXPECT_EQ(g->OptionScroll, scroll + 30);
    Pointer(ScaleX(SFX_ROW, 8), y - 10, 1);
    Frame();
    EXPECT_EQ(g->OptionScroll, scroll - 10);
    Pointer(0, 0, 0);
    Frame();
    EXPECT_EQ(g->KeyLock[2], 0);
    // Every position of the scale, one press each, at the middle of its box.
    g->OptionScroll = 0;
    for (int i = 0; i <= 10; i++) {
        Pointer(ScaleX(SFX_ROW, i), RowY(SFX_ROW), 1);
        Frame();
        EXPECT_EQ(g->Options[0], i);
        Pointer(0, 0, 0);
        g->OptionScroll = 0;
        Frame();
    }
}

// A press on an unselected row only selects it; the next press acts.
TEST_F(Options, PointerSelectsFirstAndActsOnTheNextPress) {
    Select(DEBUG_ROW);
    int scroll = g->OptionScroll;
    Pointer(ScaleX(MUSIC_ROW, 2), RowY(MUSIC_ROW), 1);
    Frame();
    Pointer(ScaleX(MUSIC_ROW, 2), RowY(MUSIC_ROW) + 20, 1);
    Frame(2);
    EXPECT_EQ(g->ScreenCursor, MUSIC_ROW);
    EXPECT_EQ(g->Options[1], 7);
    EXPECT_EQ(g->OptionScroll, scroll); // The press was taken: no drag
    Pointer(0, 0, 0);
    Frame();
    Pointer(ScaleX(MUSIC_ROW, 2), RowY(MUSIC_ROW), 1);
    Frame();
    EXPECT_EQ(g->Options[1], 2);
    Pointer(0, 0, 0);
    Frame();
    // A toggle: select, release, press again to switch it.
    Pointer(400, RowY(MOTION_ROW), 1);
    Frame();
    EXPECT_EQ(g->ScreenCursor, MOTION_ROW);
    EXPECT_EQ(g->LessMotion, 0);
    Pointer(0, 0, 0);
    Frame();
    Pointer(RowX(MOTION_ROW), RowY(MOTION_ROW), 1);
    Frame(3);
    EXPECT_EQ(g->LessMotion, 1);
}

// A toggle shows text0 for 0, text1 for 1 and nothing else; activation gives 1 - value.
TEST_F(Options, ToggleShowsItsValueAndFlips) {
    struct Case {
        int value;
        const char* shown;
        int after;
    } cases[] = {{0, "Normal", 1}, {1, "Less Motion", 0},  {7, "", -6},
                 {-3, "", 4},      {INT_MIN, "", INT_MAX}, {INT_MAX, "", -2147483646}};
    Select(MOTION_ROW);
    for (const Case& c : cases) {
        g->LessMotion = c.value;
        Frame();
        EXPECT_EQ(playtest::TextNear(RowY(MOTION_ROW), 6, RowX(MOTION_ROW), 150), c.shown)
            << c.value;
        Press(10);
        EXPECT_EQ(g->LessMotion, c.after) << c.value;
    }
}

TEST_F(Options, TogglesAndButtonsDoTheirWork) {
    Select(INVERT_ROW);
    Press(10);
    EXPECT_EQ(g->Options[10], 0);
    EXPECT_EQ(playtest::TextNear(RowY(INVERT_ROW), 6, RowX(INVERT_ROW), 150), "Normal");
    // Pointer steering: off by default, on and off again.
    Select(STEER_ROW);
    EXPECT_EQ(playtest::TextNear(RowY(STEER_ROW), 6, RowX(STEER_ROW), 150), "Off");
    Press(10);
    EXPECT_EQ(g->Options[OPT_POINTER_STEER], 1);
    EXPECT_EQ(playtest::TextNear(RowY(STEER_ROW), 6, RowX(STEER_ROW), 150), "On");
    Press(10);
    EXPECT_EQ(g->Options[OPT_POINTER_STEER], 0);
    // Debug stats: the slot and DebugMode follow each other.
    Select(DEBUG_ROW);
    g->DebugMode = 0;
    Press(11);
    EXPECT_EQ(g->Options[22], 1);
    EXPECT_EQ(g->DebugMode, 1);
    Press(11);
    EXPECT_EQ(g->DebugMode, 0);
    // The name row shows the name and opens the name entry at its first position.
    g->Options[50] = 12; // 'A'
    Select(NAME_ROW);
    EXPECT_EQ(NoSpaces(playtest::TextNear(RowY(NAME_ROW), 6, RowX(NAME_ROW), 150)), "A");
    g->Options[50] = 0;
    Frame();
    EXPECT_EQ(playtest::TextNear(RowY(NAME_ROW), 6, RowX(NAME_ROW), 150), "Enter Your Name");
    Control(10, 1);
    Frame();
    EXPECT_EQ(g->Screen, SCREEN_ENTER_NAME);
    EXPECT_EQ(g->ScreenCursor, 0);
    EXPECT_EQ(g->KeyLock[11], 1); // LockKeys
    ReleaseAll();
    // The controller row opens the redefinition on "Test", waiting for confirm's release.
    Open();
    Select(PAD_ROW);
    Control(10, 1);
    Frame();
    EXPECT_EQ(g->Screen, SCREEN_REDEFINE);
    EXPECT_EQ(g->RedefineRow, -1);
    EXPECT_EQ(g->RedefineCol, 0);
    EXPECT_EQ(g->KeyLock[66], 1);
    ReleaseAll();
    // Full screen asks the platform for the other mode; with no window system here the
    // platform only logs its failed attempts at a window.
    Open();
    Select(FULL_ROW);
    int full = ASys.isFullscreen, fw = ASys.FramebufferW, fh = ASys.FramebufferH;
    testing::internal::CaptureStdout();
    Control(10, 1);
    Frame();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERRORRZ"), std::string::npos) << log; // It tried for a window
    EXPECT_EQ(g->Screen, SCREEN_OPTIONS);
    EXPECT_EQ(g->KeyLock[10], 1); // LockKeys
    ASys.isFullscreen = full;
    ASys.FramebufferW = fw;
    ASys.FramebufferH = fh;
}

// Back, Escape and Back/Select leave; Escape needs no release first, the others do.
TEST_F(Options, LeavingTheScreen) {
    struct Case {
        const char* what;
        int row, control, engineKey;
    } cases[] = {{"Back row, Button 1", 0, 10, -1},
                 {"Back row, Enter", 0, -1, 98},
                 {"Escape", 5, -1, 99},
                 {"Back/Select", 5, 9, -1}};
    for (const Case& c : cases) {
        Open();
        Select(c.row);
        g->SavePending = 0;
        g->LockKeys(); // As if the input were held from the screen before
        if (c.control >= 0) Control(c.control, 1);
        if (c.engineKey >= 0) EngineKey(c.engineKey, 1);
        Frame();
        bool escape = c.engineKey == 99;
        EXPECT_EQ(g->Screen, escape ? SCREEN_NONE : SCREEN_OPTIONS) << c.what;
        EXPECT_EQ(g->SavePending, escape ? 1 : 0) << c.what;
        if (escape) continue;
        ReleaseAll();
        Frame();
        if (c.control >= 0) Control(c.control, 1);
        if (c.engineKey >= 0) EngineKey(c.engineKey, 1);
        Frame();
        EXPECT_EQ(g->Screen, SCREEN_NONE) << c.what;
        EXPECT_EQ(g->SavePending, 1) << c.what; // A save is scheduled
        EXPECT_EQ(g->KeyLock[2], 1) << c.what;  // LockKeys: the next screen waits
        ReleaseAll();
    }
}

// The selected row glides into the band 80..H-80 by 16 per update, then stands.
TEST_F(Options, SelectionGlidesIntoView) {
    g->ScreenH = 600;
    struct Case {
        int row, scroll, settled;
    } cases[] = {{10, 0, -688}, {0, -688, 16}, {5, 0, -144}, {3, 0, 0}, {1, 5000, 312}};
    for (const Case& c : cases) {
        g->ScreenCursor = c.row;
        g->OptionScroll = c.scroll;
        int last = c.scroll;
        for (int i = 0; i < 400; i++) {
            Frame();
            int moved = g->OptionScroll - last;
            ASSERT_TRUE(moved == 0 || moved == 16 || moved == -16) << c.row << ": " << moved;
            last = g->OptionScroll;
        }
        EXPECT_EQ(g->OptionScroll, c.settled) << c.row;
        int y = ROW_Y[c.row] + g->OptionScroll;
        EXPECT_GE(y, 80);
        EXPECT_LE(y, 600 - 80);
    }
}

TEST_F(Options, SectionLabelsAndCornerMarkers) {
    Select(SFX_ROW);
    struct Label {
        int y;
        const char* text;
    } labels[] = {
        {178, "Sound"}, {406, "Player"}, {548, "Screen"}, {862, "Input"}, {1176, "System"}};
    // Each heading on a line of its own, 28 above the next row's label, starting at
    // cx - 224 (the row labels start at cx - 196).
    for (const Label& l : labels) {
        float y = (float)(l.y + g->OptionScroll);
        EXPECT_EQ(playtest::TextNear(y - 28, 4), l.text);
        EXPECT_EQ(playtest::TextNear(y - 28, 4, 186, 12).substr(0, 1), std::string(l.text, 1));
        EXPECT_EQ(playtest::TextNear(y, 4, 186, 12), "") << l.text;
    }
    float W = g->ScreenW, H = g->ScreenH;
    float corners[4][2] = {{0, 0}, {0, H}, {W, 0}, {W, H}};
    for (auto& c : corners) {
        const double* r = screentest::ShapeAt(playtest::REC_RECT_TYPE, c[0], c[1]);
        ASSERT_NE(r, nullptr) << c[0] << "," << c[1];
        EXPECT_EQ(r[3], 8);
        EXPECT_EQ(std::fabs(r[4]), 8);
    }
}

} // namespace
