// Name entry: the packed name codes, ShowName, stepping and repeating through the
// character set, the cursor, Button 1 copying forward, Button 2 deleting, and where the
// closing inputs return.
#include "test_screen_support.h"

#include <cmath> // Required for: fabs()
#include <string>
#include <vector>

using screentest::ScreenTest;

namespace {

class NameEntry : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        g->Screen = SCREEN_ENTER_NAME;
        g->ScreenCursor = 0;
        g->NameFromMenu = 0;
        ReleaseAll();
        Frame();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; i++) {
            ASys.DrawTo = 0;
            g->EnterYourName();
        }
    }
    void Press(int c, int hold = 1) {
        Control(c, 1);
        Frame(hold);
        Control(c, 0);
        Frame();
    }
    // The name from its text: space, '-', digits, capitals, small letters (codes 0..63).
    void SetName(const char* text) {
        for (int i = 0; i < 12; i++) g->SetNameCode(i, 0);
        for (int i = 0; text[i] && i < 12; i++) g->SetNameCode(i, CodeOf(text[i]));
    }
    static int CodeOf(char c) {
        if (c == '-') return 1;
        if (c >= '0' && c <= '9') return 2 + c - '0';
        if (c >= 'A' && c <= 'Z') return 12 + c - 'A';
        if (c >= 'a' && c <= 'z') return 38 + c - 'a';
        return 0;
    }
};

TEST_F(NameEntry, ShowNameDecodesTheTwelvePositions) {
    struct Case {
        int words[6];
        const char* shown;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, "Enter Your Name"},
        {{0, 0, 12, 0, 0, 0}, "    A       "},
        {{12 * 256 + 13, 0, 0, 0, 0, 0}, "BA          "},
        {{0, 0, 0, 0, 0, 63 * 256}, "           z"},
        {{0x7FFF0000 | (2 * 256 + 38), 0, 0, 0, 0, 0}, "a0          "}, // High bits ignored
        {{(int)0xC0C0C0C0, 0, 0, 0, 0, 0}, "Enter Your Name"},          // Only high bits
        {{-1, -1, -1, -1, -1, -1}, "zzzzzzzzzzzz"},
        {{64 + 1, 0, 0, 0, 0, 0}, "-           "}, // Bits 6-7 are not part of the code
    };
    for (const Case& c : cases) {
        for (int w = 0; w < 6; w++) g->Options[50 + w] = c.words[w];
        EXPECT_STREQ(g->ShowName(), c.shown) << c.words[0];
    }
}

// Writing a position back keeps only the two 6-bit codes of its word.
TEST_F(NameEntry, WordsAreRewrittenWithOnlyTheTwoCodes) {
    struct Case {
        int word, pos, code, expect;
    } cases[] = {
        {0, 0, 12, 12},
        {0, 1, 12, 12 * 256},
        {0x7FFFC0C5, 0, 5, 0x0005 | (0xC0 & 63) << 8},
        {0x7FFFC0C5, 1, 7, 7 << 8 | (0xC5 & 63)},
        {-1, 0, 0, 63 << 8},
        {0, 0, 64 + 3, 3}, // Codes wrap modulo 64
        {0, 1, -1, 63 << 8},
    };
    for (const Case& c : cases) {
        g->Options[50] = c.word;
        g->SetNameCode(c.pos, c.code);
        EXPECT_EQ(g->Options[50], c.expect) << c.word << " pos " << c.pos;
        int bad = g->Options[50] & ~(63 | 63 << 8);
        EXPECT_EQ(bad, 0);
    }
    // The screen rewrites the word under the cursor every update, edited or not.
    g->Options[51] = 0x12345678;
    g->ScreenCursor = 3;
    Frame();
    EXPECT_EQ(g->Options[51], (0x56 & 63) << 8 | (0x78 & 63));
    EXPECT_EQ(g->Options[50], 63 << 8 | 0) << "other words untouched";
}

TEST_F(NameEntry, UpAndDownWrapThroughTheCharacterSet) {
    struct Case {
        const char* name;
        int pos, control;
        char expect;
    } cases[] = {
        {"z", 0, 2, ' '}, {" ", 0, 0, 'z'},   {"A", 0, 0, '9'},  {"A", 0, 2, 'B'},
        {"", 0, 2, '-'},  {"--9", 2, 2, 'A'}, {"AB", 1, 0, 'A'},
    };
    for (const Case& c : cases) {
        SetName(c.name);
        g->ScreenCursor = c.pos;
        Press(c.control);
        EXPECT_EQ(g->Char64b(g->NameCode(c.pos)), c.expect) << c.name << " control " << c.control;
    }
}

// A held direction steps at once, then after 30, 22, 14 and 6 updates, then every 2.
TEST_F(NameEntry, HeldDirectionRepeatsFasterAndFaster) {
    Control(2, 1);
    std::vector<int> steps;
    int last = g->NameCode(0);
    for (int u = 1; u <= 90; u++) {
        Frame();
        if (g->NameCode(0) != last) steps.push_back(u);
        last = g->NameCode(0);
    }
    std::vector<int> expect = {1, 31, 53, 67, 73};
    for (int u = 75; u <= 90; u += 2) expect.push_back(u);
    EXPECT_EQ(steps, expect);
    Control(2, 0);
    Frame();
    EXPECT_EQ(g->KeyLock[2], 30);
    // A level of 0.3 is not yet a press; just above it is.
    int code = g->NameCode(0);
    Control(2, 0.3f);
    Frame();
    EXPECT_EQ(g->NameCode(0), code);
    Control(2, 0.31f);
    Frame();
    EXPECT_EQ(g->NameCode(0), (code + 1) % 64);
}

TEST_F(NameEntry, CursorWrapsBothWays) {
    struct Case {
        int from, control, to;
    } cases[] = {{11, 1, 0}, {0, 3, 11}, {5, 1, 6}, {5, 3, 4}};
    for (const Case& c : cases) {
        g->ScreenCursor = c.from;
        Press(c.control, 4); // Held: one step
        EXPECT_EQ(g->ScreenCursor, c.to) << c.from << " control " << c.control;
    }
}

TEST_F(NameEntry, ButtonOneCopiesForwardAndButtonTwoDeletes) {
    struct Case {
        const char* name;
        int cursor, control;
        const char* after;
        int cursorAfter;
    } cases[] = {
        {"AB", 1, 10, "ABB         ", 2},
        {"ABCDEFGHIJKL", 11, 10, "ABCDEFGHIJKL", 11}, // Last position: nothing
        {"ABCDEFGHIJKL", 10, 10, "ABCDEFGHIJKK", 11}, // Overwrites the next one
        {"AB", 1, 11, "A           ", 0},
        {"AB", 0, 11, " B          ", 0}, // First position: cleared, stays
        {"A", 0, 11, "Enter Your Name", 0},
    };
    for (const Case& c : cases) {
        SetName(c.name);
        g->ScreenCursor = c.cursor;
        Press(c.control, 5); // Held: acts once
        EXPECT_STREQ(g->ShowName(), c.after) << c.name << " control " << c.control;
        EXPECT_EQ(g->ScreenCursor, c.cursorAfter) << c.name << " control " << c.control;
    }
    // A held Button 1 must be released, also with Button 2 up, before it acts again.
    SetName("C");
    g->ScreenCursor = 0;
    Control(10, 1);
    Frame();
    Control(11, 1);
    Frame(3);
    EXPECT_EQ(g->ScreenCursor, 1);
    Control(10, 0);
    Frame();
    EXPECT_EQ(g->ScreenCursor, 1) << "Button 2 still held";
    Control(11, 0);
    Frame();
    Press(10);
    EXPECT_EQ(g->ScreenCursor, 2);
    EXPECT_STREQ(g->ShowName(), "CCC         ");
}

// "AAA" from an empty name: Down 12 times reaches 'A', Button 1 twice copies it on.
TEST_F(NameEntry, EnteringAAAFromEmpty) {
    for (int i = 0; i < 12; i++) Press(2);
    EXPECT_STREQ(g->ShowName(), "A           ");
    Press(10);
    Press(10);
    EXPECT_STREQ(g->ShowName(), "AAA         ");
    EXPECT_EQ(g->ScreenCursor, 2);
}

// Button 3, Button 4, Escape, Enter (also bound to Button 1) and a controller's Start
// close the screen; where it returns depends on NameFromMenu.
TEST_F(NameEntry, ClosingReturnsByNameFromMenu) {
    struct Input {
        const char* what;
        int control, engineKey;
    } inputs[] = {
        {"Button 3", 12, -1}, {"Button 4", 13, -1}, {"Escape", -1, 99}, {"Enter", 10, 98}};
    for (const Input& in : inputs)
        for (int fromMenu = 0; fromMenu <= 1; fromMenu++) {
            SetName("AB");
            g->Screen = SCREEN_ENTER_NAME;
            g->NameFromMenu = fromMenu;
            g->ScreenCursor = 1;
            Frame();
            g->SavePending = 0;
            if (in.control >= 0) Control(in.control, 1);
            if (in.engineKey >= 0) EngineKey(in.engineKey, 1);
            Frame();
            EXPECT_EQ(g->Screen, fromMenu ? SCREEN_NONE : SCREEN_OPTIONS) << in.what;
            EXPECT_EQ(g->NameFromMenu, 0) << in.what;
            // Saved here only when returning to the menu: the options list saves on leaving.
            EXPECT_EQ(g->SavePending, fromMenu) << in.what;
            EXPECT_EQ(g->ScreenCursor, 0) << in.what;
            EXPECT_STREQ(g->ShowName(), "AB          ") << in.what << ": Enter must not copy";
            EXPECT_EQ(g->KeyLock[11], 1) << in.what;
            ReleaseAll();
        }
}

// Until NameFromMenu has been cleared once, opening from the options also returns to the
// menu; afterwards it returns to the options list.
TEST_F(NameEntry, FromTheOptionsTheFirstCloseGoesToTheMenu) {
    g->NameFromMenu = 1; // As the settings load leaves it
    for (int round = 0; round < 2; round++) {
        g->Screen = SCREEN_OPTIONS;
        g->ScreenCursor = 3; // "Online Name"
        g->LockKeys();
        ReleaseAll();
        ASys.DrawTo = 0;
        g->Options_Screen();
        Control(10, 1);
        ASys.DrawTo = 0;
        g->Options_Screen();
        ASSERT_EQ(g->Screen, SCREEN_ENTER_NAME);
        ReleaseAll();
        Frame();
        Control(13, 1);
        Frame();
        ReleaseAll();
        EXPECT_EQ(g->Screen, round == 0 ? SCREEN_NONE : SCREEN_OPTIONS) << round;
    }
}

// The title, the twelve boxes, and at the cursor the wrapping column of neighbours.
TEST_F(NameEntry, DrawsBoxesAndTheColumnOfNeighbours) {
    SetName("1");
    g->ScreenCursor = 0;
    Frame();
    EXPECT_EQ(playtest::TextNear(32, 6), "Enter Your Name");
    float x0 = 400 - 220;
    std::string column;
    for (int j = -4; j <= 4; j++) column += playtest::TextNear(300 + 64.0f * j, 6, x0, 10)[0];
    EXPECT_EQ(column, "z -012345");
    int boxes = 0;
    for (int i = 0; i < 12; i++)
        boxes += screentest::CountShapesAt(playtest::REC_RECT_TYPE, x0 + 40 * i, 300);
    EXPECT_EQ(boxes, 12);
    const double* cursorBox = screentest::ShapeAt(playtest::REC_RECT_TYPE, x0, 300);
    ASSERT_NE(cursorBox, nullptr);
    EXPECT_EQ(screentest::ColourOf(cursorBox), (screentest::Rgb{0, 128, 0}));
}

} // namespace

namespace {

// The cursor is shared with the options list; the main menu's entry and the post-game
// prompt open the name entry at its first position whatever the list left there.
TEST_F(NameEntry, OpensAtTheFirstPositionFromTheMenuAndAfterAGame) {
    g->Screen = SCREEN_NONE;
    g->GameMode = MODE_MENU;
    g->ScoresSentAtMenu = 1;
    g->MainMenuSel = 1;
    g->ScreenCursor = 7;
    memset(g->KeyLock, 0, sizeof g->KeyLock);
    memset(g->KeyLock2, 0, sizeof g->KeyLock2);
    Control(10, 1);
    g->Menu_Start();
    EXPECT_EQ(g->Screen, SCREEN_ENTER_NAME);
    EXPECT_EQ(g->NameFromMenu, 1);
    EXPECT_EQ(g->ScreenCursor, 0);
    ReleaseAll();
    // After the first game without a name.
    g->Screen = SCREEN_NONE;
    g->ScreenCursor = 7;
    g->NamePromptDone = 0;
    g->EndReason = 0;
    g->EndTimer = 7;
    for (int i = 0; i < 10 && g->Screen != SCREEN_ENTER_NAME; i++) g->Update();
    ASSERT_EQ(g->Screen, SCREEN_ENTER_NAME);
    EXPECT_EQ(g->ScreenCursor, 0);
}

} // namespace

namespace {

// Escape needs no release in the options list: closing the name entry with Escape when it
// was opened from the list closes the list on the next update too.
TEST_F(NameEntry, EscapeFromTheListsNameEntryAlsoClosesTheList) {
    g->NameFromMenu = 0;
    g->Screen = SCREEN_ENTER_NAME;
    EngineKey(99, 1);
    Frame();
    EXPECT_EQ(g->Screen, SCREEN_OPTIONS);
    ASys.DrawTo = 0;
    g->Options_Screen();
    EXPECT_EQ(g->Screen, SCREEN_NONE);
}

} // namespace

namespace {

// The on-screen keyboard on an 800 x 600 canvas with the pointer in use: ten columns 56
// apart from x = 120, rows 46 apart from y = 380 (the boxes' centre 300 + 80); the wide keys
// are the fifth row.
class NameKeyboard : public NameEntry {
  protected:
    void SetUp() override {
        NameEntry::SetUp();
        g->NameByPointer = 1;
    }
    static void KeyPos(char k, float& x, float& y) {
        char u = k >= 'a' && k <= 'z' ? (char)(k - 'a' + 'A') : k; // Small letters: shifted
        const char* rows[4] = {"1234567890", "ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ-"};
        for (int r = 0; r < 4; r++)
            for (int c = 0; rows[r][c]; c++)
                if (rows[r][c] == u) {
                    x = 120 + 56 * (c + 0.5f);
                    y = 380 + 46.0f * r;
                    return;
                }
        // Wide keys: '^' small letters, '_' space, '<' delete, '!' done.
        const char wide[] = "^_<!";
        const float centres[] = {176, 344, 512, 624};
        for (int i = 0; i < 4; i++)
            if (wide[i] == k) {
                x = centres[i];
                y = 564;
                return;
            }
        ADD_FAILURE() << "no key " << k;
    }
    void Tap(float x, float y) {
        Pointer(x, y, 1);
        g->PointerDown = 1;
        Frame();
        Pointer(x, y, 0);
        g->PointerDown = 0;
        Frame();
    }
    void Type(const char* keys) {
        for (int i = 0; keys[i]; i++) {
            float x = 0, y = 0;
            KeyPos(keys[i], x, y);
            Tap(x, y);
        }
    }
};

TEST_F(NameKeyboard, TapsTypeDeleteAndMoveTheCursor) {
    struct Case {
        const char* keys;
        const char* shown;
        int cursor;
    } cases[] = {
        {"AB", "AB          ", 2},
        {"A_B", "A B         ", 3},
        {"7-Z", "7-Z         ", 3},
        {"^ab^C", "abC         ", 3},
        {"AB<", "A           ", 1},            // delete takes the last character back
        {"AB<<", "Enter Your Name", 0},        // and the one before
        {"<", "Enter Your Name", 0},           // nothing to delete at the first position
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKM", 11}, // the last position is overwritten
    };
    for (const Case& c : cases) {
        SetName("");
        g->ScreenCursor = 0;
        g->NameShift = 0;
        Type(c.keys);
        EXPECT_EQ(std::string(g->ShowName()), c.shown) << c.keys;
        EXPECT_EQ(g->ScreenCursor, c.cursor) << c.keys;
        EXPECT_EQ(g->Screen, SCREEN_ENTER_NAME) << c.keys;
    }
}

TEST_F(NameKeyboard, ABoxTapMovesTheCursorAndDoneCloses) {
    SetName("ABC");
    g->ScreenCursor = 2;
    Tap(400 - 220 + 40 * 1, 300); // The second box
    EXPECT_EQ(g->ScreenCursor, 1);
    Type("Z");
    EXPECT_EQ(std::string(g->ShowName()), "AZC         ");
    Type("!");
    EXPECT_EQ(g->Screen, SCREEN_OPTIONS) << "back to the list it came from";
    EXPECT_EQ(g->ScreenCursor, 0);
}

const size_t KEYS = 41;       // 37 character keys and 4 wide ones
const double BOX_HALF_H = 32; // Half a name box's height

// What a frame of the screen shows, from its records: the keys (every rectangle but the 36 x
// 64 boxes), the boxes, and the characters outside the keys (title, names, neighbours).
struct Drawn {
    struct Box {
        double x0, y0, x1, y1;
        bool Overlaps(const Box& o) const {
            return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
        }
        bool Holds(double x, double y) const { return x > x0 && x < x1 && y > y0 && y < y1; }
    };
    std::vector<Box> keys, boxes, glyphs;
    int column = 0; // Characters of the cursor's column above or below its box
};
Drawn DrawnNow(float boxX) {
    Drawn d;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != playtest::REC_RECT_TYPE) continue;
        double x = r[1] + ASys.rw2, y = r[2] + ASys.rh2, w = fabs(r[3]) / 2, h = fabs(r[4]) / 2;
        Drawn::Box b = {x - w, y - h, x + w, y + h};
        (w == 18 && h == 32 ? d.boxes : d.keys).push_back(b);
    }
    double boxY = d.boxes.empty() ? 0 : (d.boxes[0].y0 + d.boxes[0].y1) / 2;
    for (const screentest::Glyph& c : screentest::Glyphs()) {
        bool onKey = false;
        for (const Drawn::Box& k : d.keys) onKey |= k.Holds(c.x, c.y);
        if (onKey) continue;
        double half = c.y < 60 ? 24 : 16; // The title is drawn at size 1.5
        d.glyphs.push_back({c.x - 12, c.y - half, c.x + 12, c.y + half});
        d.column += c.y >= 60 && fabs(c.x - boxX) < 10 && fabs(c.y - boxY) > BOX_HALF_H;
    }
    return d;
}

// On every canvas shape, with the pointer in use or not and the cursor anywhere: the keys
// cover no box and no character (the column of neighbours, the name, the title) and stay on
// the canvas; upright both the column and the keyboard show, otherwise the one the input
// in use needs (with a "Keyboard" key offered to a pointer that is not in use).
TEST_F(NameEntry, TheKeyboardCoversNothingAndShowsWhereTheInputNeedsIt) {
    struct Case {
        float w, h;
        int byPointer, column, fullKeyboard; // Column shown; all the keys shown (else one)
    } cases[] = {
        {800, 600, 0, 1, 0},  {800, 600, 1, 0, 1},  // The desktop's window
        {512, 1070, 0, 1, 1}, {512, 1070, 1, 1, 1}, // An upright phone: both
        {768, 336, 0, 1, 0},  {768, 336, 1, 0, 1},  // The phone turned
        {800, 432, 0, 1, 0},  {800, 432, 1, 0, 1},  // A wide desktop page
    };
    SetName("TC");
    for (const Case& c : cases)
        for (int cursor : {0, 5, 11}) {
            g->ScreenW = c.w;
            g->ScreenH = c.h;
            g->NameByPointer = c.byPointer;
            g->ScreenCursor = cursor;
            Frame();
            Drawn d = DrawnNow(c.w / 2 - 220 + 40 * cursor);
            std::string at = std::to_string((int)c.w) + "x" + std::to_string((int)c.h) +
                             (c.byPointer ? " pointer" : " keys") + " cursor " +
                             std::to_string(cursor);
            EXPECT_EQ(d.boxes.size(), 12u) << at;
            EXPECT_EQ(d.column > 0, c.column == 1) << at;
            EXPECT_EQ(d.keys.size(), c.fullKeyboard ? KEYS : 1u) << at;
            for (const Drawn::Box& k : d.keys) {
                EXPECT_TRUE(k.x0 >= 0 && k.y0 >= 0 && k.x1 <= c.w && k.y1 <= c.h) << at;
                for (const Drawn::Box& b : d.boxes) EXPECT_FALSE(k.Overlaps(b)) << at;
                for (const Drawn::Box& t : d.glyphs) EXPECT_FALSE(k.Overlaps(t)) << at;
            }
        }
}

// Where both cannot show: a pointer press brings the keyboard (typing nothing itself), a
// key brings the column back; a screen opened with a finger on the pointer starts with the
// keyboard.
TEST_F(NameEntry, APointerPressBringsTheKeyboardAndAKeyTheColumn) {
    SetName("");
    g->NameByPointer = -1;
    ASys.PointerIsTouch = 0;
    Frame();
    EXPECT_EQ(g->NameByPointer, 0);
    EXPECT_EQ(DrawnNow(180).keys.size(), 1u) << "only the Keyboard key";
    Pointer(700, 500, 1);
    g->PointerDown = 1;
    Frame();
    Pointer(700, 500, 0);
    g->PointerDown = 0;
    Frame();
    EXPECT_EQ(g->NameByPointer, 1);
    Drawn d = DrawnNow(180);
    EXPECT_EQ(d.keys.size(), KEYS);
    EXPECT_EQ(d.column, 0);
    EXPECT_EQ(std::string(g->ShowName()), "Enter Your Name") << "the press typed nothing";
    Press(2); // Down: a character from the arcade column
    EXPECT_EQ(g->NameByPointer, 0);
    EXPECT_GT(DrawnNow(180).column, 0);
    g->ScreenCursor = 0;
    g->NameByPointer = -1;
    ASys.PointerIsTouch = 1;
    Frame();
    ASys.PointerIsTouch = 0;
    EXPECT_EQ(g->NameByPointer, 1);
    EXPECT_EQ(DrawnNow(180).keys.size(), KEYS);
}

TEST_F(NameKeyboard, AHeldPointerTypesOnceAndTheOpeningTapDoesNot) {
    SetName("");
    float x = 0, y = 0;
    KeyPos('Q', x, y);
    g->LockKeys(); // As the screen is opened: the tap that opened it is still down
    Pointer(x, y, 1);
    g->PointerDown = 1;
    Frame(5);
    EXPECT_EQ(std::string(g->ShowName()), "Enter Your Name");
    Pointer(x, y, 0);
    g->PointerDown = 0;
    Frame();
    Pointer(x, y, 1);
    g->PointerDown = 1;
    Frame(10);
    EXPECT_EQ(std::string(g->ShowName()), "Q           ") << "one character per press";
}

} // namespace
