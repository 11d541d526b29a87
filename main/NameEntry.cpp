// Name entry, arcade style: twelve character boxes, each cycled through a 64-character set
// with up and down; no text is typed. The name lives in option slots 50..55, two 6-bit
// codes per word (even position in bits 0-5, odd position in bits 8-13). An on-screen
// keyboard (digits, letters, '-', space, delete, done, and a key for small letters) types by
// pointer or touch; tapping a box moves the cursor there. The keyboard never covers the
// cursor's column of neighbours: it goes below it where the canvas has room for both
// (upright), else it takes the column's place while the pointer is in use (NameLayout).
// Latches: KeyLock[0] up/down repeat countdown, KeyLock[2] current repeat delay,
// KeyLock[1] left/right, KeyLock[11] the buttons, KeyLock2[30] the pointer.
#include "MyGame.h"

namespace {
enum {
    NAME_FIRST_SLOT = 50, // Options slots 50..55 hold the name
    NAME_CHARS = 12,      // Character positions
    CODES = 64,           // Character codes 0..63 (0 is a space)
    CODE_MASK = 63,       //
    ODD_SHIFT = 8,        // An odd position's code starts at bit 8 of its word
    REPEAT_FIRST = 30,    // Updates before a held up/down repeats the first time
    REPEAT_STEP = 8,      // ... shrinking by this per repeat
    REPEAT_FASTEST = 2,   // ... down to this
    BOX_W = 36,           // A character box
    BOX_H = 64,           //
    BOX_PITCH = 40,       // Distance between box centres
    FIRST_BOX = -220,     // First box centre from the canvas centre
    NEIGHBOURS = 4,       // Codes shown above and below the edited one
    LATCH_REPEAT = 0,
    LATCH_LEFTRIGHT = 1,
    LATCH_DELAY = 2,
    LATCH_BUTTONS = 11,
    LATCH_POINTER = 30, // KeyLock2: the pointer's press was taken
    KEY_COLS = 10,      // Keyboard columns
    KEY_PITCH_X = 56,   // Distance between key centres, narrowed to fit the canvas
    KEY_PITCH_Y = 46,   //
    KEY_GAP = 4,        // Between two keys
    KEYS_BELOW = 80,    // First key row's centre below the boxes' centre
    KEY_CHAR_ROWS = 4,  // Rows of character keys; the wide keys are the row after
    KEY_ROWS = 5,       // All the keyboard's rows
    GLYPH_HALF = 16,    // Half a character's height at size 1
    COLUMN_GAP = 16,    // Between the column's last character and the keyboard
    MARGIN = 8,         // Kept free at the canvas's edges
    BOXES_TOP = 96,     // Highest centre of the boxes' row: clear of the title
    TOGGLE_W = 120,     // The "Keyboard" key in the bottom-right corner
    CODE_DIGIT = 2,     // Codes of '0', 'A' and 'a'
    CODE_UPPER = 12,    //
    CODE_LOWER = 38,    //
    ACT_SHIFT = -2,     // Wide keys' actions (character keys act with their code)
    ACT_SPACE = -3,     //
    ACT_DELETE = -4,    //
    ACT_DONE = -5,      //
};
const char* const KeyRows[KEY_CHAR_ROWS] = {"1234567890", "ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ-"};
struct WideKey {
    int col, span, action;
    const char* label;
};
const WideKey WideKeys[] = {{0, 2, ACT_SHIFT, "a/A"},
                            {2, 4, ACT_SPACE, "Space"},
                            {6, 2, ACT_DELETE, "Del"},
                            {8, 2, ACT_DONE, "Done"}};
const float KEY_TEXT = 0.8f;     // Text size of the wide keys' labels
const float LEVEL_STEP = 0.3f;   // Up/down level that steps the character
const float LEVEL_BUTTON = 0.4f; // Level that counts as a button or cursor press
const float RELEASE = 0.3f;

// Where the screen's parts go on a canvas of w x h units.
struct NameLayout {
    float boxY;   // Centre of the boxes' row
    int column;   // 1: the cursor's column of neighbours is shown
    int keyboard; // 1: the on-screen keyboard is shown
    float left;   // Left edge of the keyboard's first column
    float top;    // Centre of its first row
    float pitchX; // Distance between key centres
    float pitchY; //
    int toggle;   // 1: the "Keyboard" key is shown (the keyboard is not)
};

// Gap between the boxes' lower edge and the first row of keys.
const float KEY_ROW_GAP = KEYS_BELOW - BOX_H / 2.0f - KEY_PITCH_Y / 2.0f;

// Both the column and the keyboard where they fit one below the other; otherwise the
// keyboard while the pointer is in use (the boxes move up, and then the keys shrink, when
// the keys do not fit below the boxes), the column and a "Keyboard" key while it is not.
NameLayout LayoutFor(float w, float h, int byPointer) {
    NameLayout l = {h / 2, 1, 0, 0, 0, (float)KEY_PITCH_X, (float)KEY_PITCH_Y, 0};
    if ((w - KEY_GAP) / KEY_COLS < l.pitchX) l.pitchX = (w - KEY_GAP) / KEY_COLS;
    l.left = w / 2 - l.pitchX * KEY_COLS / 2;
    float below = h / 2 + NEIGHBOURS * BOX_H + GLYPH_HALF + COLUMN_GAP;
    if (below + KEY_ROWS * l.pitchY <= h - MARGIN) {
        l.keyboard = 1;
        l.top = below + l.pitchY / 2;
        return l;
    }
    if (!byPointer) {
        l.toggle = 1;
        return l;
    }
    l.column = 0;
    l.keyboard = 1;
    float room = h - MARGIN - BOX_H / 2.0f - KEY_ROW_GAP - KEY_ROWS * l.pitchY; // Highest boxY
    if (room < l.boxY) l.boxY = room < BOXES_TOP ? (float)BOXES_TOP : room;
    float rows = h - MARGIN - l.boxY - BOX_H / 2.0f - KEY_ROW_GAP; // Room for the keys
    if (rows < KEY_ROWS * l.pitchY) l.pitchY = rows / KEY_ROWS;
    l.top = l.boxY + BOX_H / 2.0f + KEY_ROW_GAP + l.pitchY / 2;
    return l;
}
} // namespace

int MyGame::NameCode(int pos) {
    if (pos < 0 || pos >= NAME_CHARS) return 0;
    unsigned word = (unsigned)Options[NAME_FIRST_SLOT + pos / 2];
    return (int)((pos % 2 ? word >> ODD_SHIFT : word) & CODE_MASK);
}

void MyGame::SetNameCode(int pos, int code) {
    if (pos < 0 || pos >= NAME_CHARS) return;
    int even = pos % 2 ? NameCode(pos - 1) : code & CODE_MASK;
    int odd = pos % 2 ? code & CODE_MASK : NameCode(pos + 1);
    Options[NAME_FIRST_SLOT + pos / 2] = (odd << ODD_SHIFT) + even;
}

const char* MyGame::ShowName() {
    int any = 0;
    for (int i = 0; i < NAME_CHARS; i++) {
        int code = NameCode(i);
        any |= code;
        ShownName[i] = Char64b(code);
    }
    ShownName[NAME_CHARS] = 0;
    return any ? ShownName : NO_NAME_TEXT;
}

// The character of a code, as a one-character text.
static void CharText(MyGame& g, float x, float y, int code) {
    char s[2] = {g.Char64b(code), 0};
    g.Text(x, y, s, 1);
}

// Up steps one code back, Down one forward, both wrapping; a held direction repeats with
// a delay that shrinks from REPEAT_FIRST by REPEAT_STEP down to REPEAT_FASTEST.
static int StepCode(MyGame& g, int code) {
    int& countdown = g.KeyLock[LATCH_REPEAT];
    int& delay = g.KeyLock[LATCH_DELAY];
    if (g.Joy(0) > LEVEL_STEP && countdown <= 0) {
        code = (code + CODES - 1) % CODES;
        countdown = delay;
        delay -= REPEAT_STEP;
        g.PlaySFX(99, 0.5f);
    }
    if (g.Joy(2) > LEVEL_STEP && countdown <= 0) {
        code = (code + 1) % CODES;
        countdown = delay;
        delay -= REPEAT_STEP;
        g.PlaySFX(99, 0.6f);
    }
    return code;
}

// The twelve boxes; the one at the cursor shows its wrapping column of neighbours (when the
// layout has it) and takes up/down. Its word is written back every update, so only the two
// codes remain.
static void DrawBoxes(MyGame& g, const NameLayout& l) {
    float W = g.ScreenW, cy = l.boxY;
    for (int i = 0; i < NAME_CHARS; i++) {
        int c = g.NameCode(i);
        float x = W / 2 + FIRST_BOX + BOX_PITCH * i;
        int atCursor = i == g.ScreenCursor;
        if (atCursor)
            g.SetCol(0, 128, 0, 0.5f);
        else
            g.SetCol(0, 0, 0, 0.5f);
        g.Rect(x, cy, BOX_W, BOX_H);
        g.SetCol(255, 255, 255, 1.0f);
        CharText(g, x, cy, c);
        g.SetAlpha(0.7f);
        if (!atCursor) continue;
        for (int j = -NEIGHBOURS; j <= NEIGHBOURS && l.column; j++)
            CharText(g, x, cy + BOX_H * j, (c + j + CODES) % CODES);
        g.SetNameCode(i, StepCode(g, c));
    }
}

// Leaves for the menu (saving) when the screen was opened from there, else for the
// options list, which saves on its own exit.
static void CloseNameEntry(MyGame& g) {
    g.ScreenCursor = 0;
    g.NameByPointer = -1;
    g.LockKeys();
    if (g.NameFromMenu == 0) {
        g.Screen = SCREEN_OPTIONS;
    } else if (g.NameFromMenu == 1) {
        g.Screen = SCREEN_NONE;
        g.NameFromMenu = 0;
        g.Save();
    }
}

// The code a character key types: letters as small letters while shifted.
static int KeyCode(char c, int shifted) {
    if (c == '-') return 1;
    if (c >= '0' && c <= '9') return CODE_DIGIT + c - '0';
    if (c >= 'A' && c <= 'Z') return (shifted ? CODE_LOWER : CODE_UPPER) + c - 'A';
    return 0;
}

// Typing puts the code at the cursor and moves on (the last position stays); delete clears
// the cursor's character, or the one before when the cursor's is already empty.
static int KeyAction(MyGame& g, int action) {
    int& cur = g.ScreenCursor;
    if (action >= 0 || action == ACT_SPACE) {
        g.SetNameCode(cur, action >= 0 ? action : 0);
        if (cur < NAME_CHARS - 1) cur += 1;
        g.PlaySFX(98, 1.5f);
    } else if (action == ACT_DELETE) {
        if (g.NameCode(cur) == 0 && cur > 0) cur -= 1;
        g.SetNameCode(cur, 0);
        g.PlaySFX(98, 0.5f);
    } else if (action == ACT_SHIFT) {
        g.NameShift = !g.NameShift;
        g.PlaySFX(99, 1.0f);
    } else if (action == ACT_DONE) {
        g.PlaySFX(98, 1.0f);
        return 1;
    }
    return 0;
}

// One key centred at (x, y), w x h; 1 when a fresh pointer press lands on it.
static int DrawKey(MyGame& g, float x, float y, float w, float h, const char* label, float size) {
    int hit =
        g.PointerDown == 1 && g.KeyLock2[LATCH_POINTER] == 0 && g.MouseIn_Centered(x, y, w, h) > 0;
    g.SetCol(hit ? 0 : 40, hit ? 128 : 40, hit ? 0 : 80, 0.6f);
    g.Rect(x, y, w, h);
    g.SetCol(255, 255, 255, 1.0f);
    g.SetSize(size);
    g.Text(x, y, label, 1);
    g.SetSize(1.0f);
    return hit;
}

// The keyboard; returns the action of the key pressed this update, or 0 for none (a
// character key returns its code + 1, so code 0 is never confused with no key).
static int DrawKeyboard(MyGame& g, const NameLayout& l) {
    float h = l.pitchY - KEY_GAP, size = l.pitchY < KEY_PITCH_Y ? l.pitchY / KEY_PITCH_Y : 1.0f;
    int pressed = 0;
    g.ResetDraw();
    for (int r = 0; r < KEY_CHAR_ROWS; r++)
        for (int c = 0; KeyRows[r][c]; c++) {
            int code = KeyCode(KeyRows[r][c], g.NameShift);
            char label[2] = {g.Char64b(code), 0};
            if (DrawKey(g, l.left + l.pitchX * (c + 0.5f), l.top + l.pitchY * r, l.pitchX - KEY_GAP,
                        h, label, size))
                pressed = code + 1;
        }
    for (const WideKey& k : WideKeys)
        if (DrawKey(g, l.left + l.pitchX * (k.col + k.span / 2.0f),
                    l.top + l.pitchY * KEY_CHAR_ROWS, l.pitchX * k.span - KEY_GAP, h, k.label,
                    KEY_TEXT * size))
            pressed = k.action;
    g.ResetDraw();
    return pressed;
}

// The key offering the keyboard, in the bottom-right corner (right of the last box).
static void DrawToggle(MyGame& g) {
    float h = KEY_PITCH_Y - KEY_GAP;
    g.ResetDraw();
    DrawKey(g, g.ScreenW - MARGIN - TOGGLE_W / 2.0f, g.ScreenH - MARGIN - h / 2, TOGGLE_W, h,
            "Keyboard", KEY_TEXT);
    g.ResetDraw();
}

// Which of the keyboard and the column the screen shows where it cannot show both: a fresh
// pointer press brings the keyboard (the press itself types nothing), a key or controller
// control the column. Undecided (-1, as the screen opens), a finger on the pointer decides.
static void ChooseInput(MyGame& g) {
    if (g.NameByPointer < 0) g.NameByPointer = ASys.PointerIsTouch ? 1 : 0;
    static const int CONTROLS[] = {0, 1, 2, 3, 10, 11, 12, 13};
    for (int c : CONTROLS)
        if (g.Joy(c) > LEVEL_BUTTON) g.NameByPointer = 0;
    if (g.PlayKey(98) || g.PlayKey(99)) g.NameByPointer = 0;
    if (g.PointerDown == 1 && g.KeyLock2[LATCH_POINTER] == 0 && !g.NameByPointer) {
        g.NameByPointer = 1;
        g.KeyLock2[LATCH_POINTER] = 1;
    }
}

// Pointer input of the screen: a box takes the cursor, a key types. 1 when Done closed it.
static int PointerTyping(MyGame& g, const NameLayout& l) {
    if (l.toggle) DrawToggle(g);
    int key = l.keyboard ? DrawKeyboard(g, l) : 0;
    if (g.PointerDown == 1 && g.KeyLock2[LATCH_POINTER] == 0)
        for (int i = 0; i < NAME_CHARS; i++)
            if (g.MouseIn_Centered(g.ScreenW / 2 + FIRST_BOX + BOX_PITCH * i, l.boxY, BOX_W,
                                   BOX_H) > 0) {
                g.KeyLock2[LATCH_POINTER] = 1;
                g.ScreenCursor = i;
                g.PlaySFX(99, 1.0f);
            }
    if (key == 0) return 0;
    g.KeyLock2[LATCH_POINTER] = 1;
    return KeyAction(g, key > 0 ? key - 1 : key);
}

int MyGame::NameKeyboardAt(float& left, float& top, float& pitchX, float& pitchY) {
    NameLayout l = LayoutFor(ScreenW, ScreenH, NameByPointer > 0);
    left = l.left, top = l.top, pitchX = l.pitchX, pitchY = l.pitchY;
    return l.keyboard;
}

void MyGame::EnterYourName() {
    AddPlatBG();
    ResetDraw();
    SetGradient(255, 255, 64, 1, 255, 128, 64, 1);
    SetSize(1.5f);
    Text(ScreenW / 2, 32, NO_NAME_TEXT, 1);
    ResetDraw();
    // The cursor is shared with the options list; keep it on a position.
    if (ScreenCursor < 0 || ScreenCursor >= NAME_CHARS) ScreenCursor = 0;
    if (PointerDown == 0) KeyLock2[LATCH_POINTER] = 0;
    ChooseInput(*this);
    NameLayout l = LayoutFor(ScreenW, ScreenH, NameByPointer > 0);
    DrawBoxes(*this, l);
    if (PointerTyping(*this, l)) {
        CloseNameEntry(*this);
        return;
    }
    int& countdown = KeyLock[LATCH_REPEAT];
    int& delay = KeyLock[LATCH_DELAY];
    if (countdown > 0) countdown -= 1;
    if (delay <= 1) delay = REPEAT_FASTEST;
    if (Joy(0) < RELEASE && Joy(2) < RELEASE) {
        countdown = 0;
        delay = REPEAT_FIRST;
    }
    int& cursorLatch = KeyLock[LATCH_LEFTRIGHT];
    if (Joy(1) < RELEASE && Joy(3) < RELEASE) cursorLatch = 0;
    if (Joy(1) > LEVEL_BUTTON && cursorLatch == 0) {
        cursorLatch = 1;
        ScreenCursor = (ScreenCursor + 1) % NAME_CHARS;
        PlaySFX(98, 1.2f);
    }
    if (Joy(3) > LEVEL_BUTTON && cursorLatch == 0) {
        cursorLatch = 1;
        ScreenCursor = (ScreenCursor + NAME_CHARS - 1) % NAME_CHARS;
        PlaySFX(98, 0.8f);
    }
    int& buttons = KeyLock[LATCH_BUTTONS];
    if (Joy(10) < RELEASE && Joy(11) < RELEASE && PlayKey(99) < RELEASE && PlayKey(98) < RELEASE)
        buttons = 0;
    // Button 1 copies the character forward; Enter (also bound to Button 1) closes instead.
    if (Joy(10) > LEVEL_BUTTON && PlayKey(98) < 0.5f && buttons == 0 &&
        ScreenCursor <= NAME_CHARS - 2) {
        int code = NameCode(ScreenCursor);
        buttons = 1;
        ScreenCursor += 1;
        SetNameCode(ScreenCursor, code);
        PlaySFX(98, 1.5f);
    }
    if (Joy(11) > LEVEL_BUTTON && buttons == 0) {
        SetNameCode(ScreenCursor, 0);
        if (ScreenCursor > 0) ScreenCursor -= 1;
        buttons = 1;
        PlaySFX(98, 0.5f);
    }
    if ((Joy(12) > LEVEL_BUTTON || Joy(13) > LEVEL_BUTTON || PlayKey(99) > 0.5f || PlayKey(98)) &&
        buttons == 0)
        CloseNameEntry(*this);
}
