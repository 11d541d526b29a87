// Options screen: a vertically scrolling list of section labels, sliders, two-state
// toggles and buttons over the option slots, rebuilt every update (immediate mode).
// Keyboard, controllers and the pointer drive it at once.
// Latches: KeyLock[0] up/down, KeyLock[2] the widgets' action latch and the drag state
// (0 idle, 1 acted, -1 dragging the list), KeyLock[5] left/right, KeyLock[15] Back/Select;
// KeyLock2[1 + i] is cleared while pointer i is up.
#include "MyGame.h"

#include <climits> // Required for: INT_MAX

namespace {
enum {
    OPTIONS_IMAGE = 52,   // Sheet of the row icons
    ROW_TOP = 64,         // Layout position of the first row
    LABEL_HALF = 28,      // A label takes twice this
    WIDGET_ROW = 86,      // Height a slider or toggle row takes
    ROW_W = 400,          // Inner box of a row (and its pointer box)
    ROW_H = 32,           //
    FRAME_EXTRA = 4,      // The frame and the shadow are this much larger than the box
    SELECTED_GROW = 6,    // The selected row's frame grows by this
    SELECTED_SHIFT = 8,   // The selected row moves left (and a slider up) by this
    DRAW_ABOVE = 127,     // Rows this far above the canvas are still drawn
    DRAW_BELOW = 128,     // ... and up to (not including) this far below it
    VIEW_MARGIN = 80,     // The selected row is kept this far inside the top and bottom
    GLIDE = 16,           // Pixels per update the list moves to keep the selection in view
    SCALE_W = 320,        // Width of a slider's scale
    ICON_X = -182,        // Icon centre from the row centre
    LABEL_X = -196,       // Row label start from the row centre
    LABEL_Y = -28,        // Row label height from the row centre
    SECTION_X = -224,     // Section label start from the list centre
    MARKER = 8,           // Side of the overscan corner squares
    POINTERS = 10,        // Pointer slots whose latches are cleared while up
    LATCH_UPDOWN = 0,     // KeyLock elements used here
    LATCH_ACTION = 2,     //
    LATCH_LEFTRIGHT = 5,  //
    LATCH_BACK = 15,      //
    OPT_LESS_MOTION = 23, // "Motion Reduction" (LessMotion)
};
const float PRESS = 0.5f;   // Level that counts as a press
const float RELEASE = 0.3f; // Level that counts as released
} // namespace

void MyGame::Options_Screen() {
    AddPlatBG();
    ResetDraw();
    OptionRowY = ROW_TOP;
    OptionRowCount = 0;
    OptionsList();
    ResetDraw();
    if (Joy(0) < RELEASE && Joy(2) < RELEASE) KeyLock[LATCH_UPDOWN] = 0;
    if (Joy(3) < RELEASE && Joy(1) < RELEASE) KeyLock[LATCH_LEFTRIGHT] = 0;
    // One step per press, no auto-repeat, no wrap.
    if (Joy(0) > PRESS && KeyLock[LATCH_UPDOWN] == 0) {
        KeyLock[LATCH_UPDOWN] = 1;
        ScreenCursor -= 1;
        PlaySFX(99, 1.5f);
    }
    if (Joy(2) > PRESS && KeyLock[LATCH_UPDOWN] == 0) {
        KeyLock[LATCH_UPDOWN] = 1;
        ScreenCursor += 1;
        PlaySFX(99, 1.5f);
    }
    if (ScreenCursor > OptionRowCount - 1) ScreenCursor = OptionRowCount - 1;
    if (ScreenCursor < 0) ScreenCursor = 0;
    if (Joy(9) < RELEASE) KeyLock[LATCH_BACK] = 0;
    if (Joy(9) > PRESS && KeyLock[LATCH_BACK] == 0) {
        Screen = SCREEN_NONE;
        LockKeys();
        Save();
        PlaySFX(98);
        SendScores(0);
    }
    for (int i = 0; i < POINTERS; i++)
        if (!TouchDown(i)) KeyLock2[i + 1] = 0;
    // A held pointer that no widget took drags the list; DragAnchorY is the pointer's
    // height at the previous update of the drag.
    if (PointerDown == 1 && KeyLock[LATCH_ACTION] <= 0) {
        if (KeyLock[LATCH_ACTION] == 0) DragAnchorY = (int)MouseY();
        KeyLock[LATCH_ACTION] = -1;
        OptionScroll += (int)(MouseY() - (float)DragAnchorY);
        DragAnchorY = (int)MouseY();
    }
}

// Leaves for the screen underneath (the menu, or the pause menu) and saves.
static void LeaveOptions(MyGame& g) {
    g.Screen = SCREEN_NONE;
    g.LockKeys();
    g.Save();
}

void MyGame::OptionsList() {
    if (PlayKey(99)) LeaveOptions(*this); // No latch: Escape leaves at once
    if (AddToggleOption(-1, 0, "Back", "Return", "Return") == 1) LeaveOptions(*this);
    AddOptionLabel("Sound");
    AddLinearOption(OPT_SFX_VOLUME, 1, "SFX Volume", 10);
    AddLinearOption(OPT_MUSIC_VOLUME, 2, "Music Volume", 10);
    AddOptionLabel("Player");
    const char* name = ShowName();
    if (AddToggleOption(-1, 10, "Online Name", name, name) == 1) {
        Screen = SCREEN_ENTER_NAME;
        LockKeys();
        ScreenCursor = 0;
    }
    AddOptionLabel("Screen");
    if (AddToggleOption(-1, 3, "Fullscreen [F11]", "Switch", "Switch") == 1) {
        FlipFullscreen();
        LockKeys();
    }
    AddToggleOption(OPT_LESS_MOTION, 11, "Motion Reduction", "Normal", "Less Motion");
    AddLinearOption(OPT_OVERSCAN, 3, "Overscan", 10);
    AddOptionLabel("Input");
    if (AddToggleOption(-1, 7, "Controller", "Define", "Define") == 1) {
        Screen = SCREEN_REDEFINE;
        RedefineRow = -1; // "Test"
        RedefineCol = 0;
        LockKeys();
    }
    AddToggleOption(OPT_INVERT_Y, 8, "Invert Thumbstick Y", "Normal", "Inverted");
    AddToggleOption(OPT_POINTER_STEER, 7, "Pointer Steering", "Off", "On");
    AddOptionLabel("System");
    if (AddToggleOption(OPT_DEBUG_STATS, 6, "Debug Stats [F1]", "Off", "On") == 1)
        DebugMode = Options[OPT_DEBUG_STATS];
    // Corner markers: with overscan the player sees whether the corners are on screen.
    ResetDraw();
    float W = ScreenW, H = ScreenH;
    Rect(0, 0, MARKER, MARKER);
    Rect(0, H, MARKER, MARKER);
    Rect(W, 0, MARKER, MARKER);
    Rect(W, H, MARKER, MARKER);
}

// Whether a row centred at height y is drawn: rows far off the canvas only take input.
static int RowVisible(int y, float H) { return y >= -DRAW_ABOVE && (float)y < H + DRAW_BELOW; }

// The heading takes LABEL_HALF before and after its line in the layout. It is drawn
// LABEL_HALF higher than that line: the next row's own label sits on the line itself
// (LABEL_HALF above the row), and the two texts would overlap.
void MyGame::AddOptionLabel(const char* label) {
    int cx = (int)(ScreenW / 2), y = OptionRowY + OptionScroll;
    OptionRowY += LABEL_HALF;
    if (RowVisible(y, ScreenH)) {
        SetSize(0.7f);
        Text((float)(cx + SECTION_X), (float)y, label, 0);
        SetSize(1.0f);
    }
    OptionRowY += LABEL_HALF;
}

// The part every slider and toggle row shares: keeps the selected row in view, draws the
// shadow, frame, inner box, icon and label, and moves cx and y to where the selected row
// stands. Returns 1 while the pointer presses the row's box.
int MyGame::OptionRowBody(int icon, const char* label, int slider, int& cx, int& y) {
    float H = ScreenH;
    cx = (int)(ScreenW / 2);
    y = OptionRowY + OptionScroll;
    int selected = ScreenCursor == OptionRowCount;
    if (selected && y < VIEW_MARGIN) OptionScroll += GLIDE;
    if (selected && (float)y > H - VIEW_MARGIN) OptionScroll -= GLIDE;
    int visible = RowVisible(y, H);
    if (visible) {
        SetCol(0, 0, 0, 0.5f);
        Rect((float)(cx + 1), (float)(y + 1), ROW_W + FRAME_EXTRA, ROW_H + FRAME_EXTRA);
        SetAlpha(1.0f);
    }
    int grow = 0;
    float shade = 0.15f;
    if (selected) {
        cx -= SELECTED_SHIFT;
        if (slider) y -= SELECTED_SHIFT;
        grow = SELECTED_GROW;
        shade = 0.35f;
    }
    int pressed = MouseIn_Centered((float)cx, (float)y, ROW_W, ROW_H) && TouchDown();
    if (!visible) return pressed;
    InkRot((float)OptionRowY);
    SetAlpha(0.5f);
    Rect((float)cx, (float)y, (float)(ROW_W + FRAME_EXTRA + grow),
         (float)(ROW_H + FRAME_EXTRA + grow));
    InkRot((float)OptionRowY, 1.0f, shade);
    SetAlpha(0.5f);
    Rect((float)cx, (float)y, ROW_W, ROW_H);
    SetCol(255, 255, 255, 1.0f);
    DrawImg(OPTIONS_IMAGE, (float)(cx + ICON_X), (float)y, icon);
    SetSize(0.7f);
    Text((float)(cx + LABEL_X), (float)(y + LABEL_Y), label, 0);
    SetSize(1.0f);
    return pressed;
}

// Steps shared by the widgets: a press on an unselected row selects it (the next press
// acts), and the action latch opens once every confirming input is up.
static void PointerSelect(MyGame& g, int selected, int pressed) {
    if (selected || !pressed || g.KeyLock[LATCH_ACTION] != 0) return;
    g.KeyLock[LATCH_ACTION] = 1;
    g.ScreenCursor = g.OptionRowCount;
    g.PlaySFX(99, 1.5f);
}
static void ReleaseAction(MyGame& g) {
    if (g.Joy(10) <= PRESS && !g.PlayKeyAll(98) && g.Joy(11) < RELEASE && !g.MouseDown())
        g.KeyLock[LATCH_ACTION] = 0;
}
static int Confirming(MyGame& g) {
    return g.Joy(10) > PRESS || g.PlayKeyAll(98) || g.Joy(11) > PRESS;
}

int MyGame::AddLinearOption(int slot, int icon, const char* label, int max) {
    int cx = 0, y = 0;
    int selected = ScreenCursor == OptionRowCount;
    int pressed = OptionRowBody(icon, label, 1, cx, y);
    if (slot >= 0 && slot < OPTION_SLOTS && max >= 0) {
        int& value = Options[slot];
        int visible = RowVisible(y, ScreenH);
        float step = (float)SCALE_W / (float)(max + 1);
        for (int i = 0; i <= max; i++) {
            float x = (float)cx - SCALE_W / 2 + step + step * (float)i;
            if (visible) Text(x, (float)y, ".", 1);
            // Only the first update of a press sets the value: from then on the held
            // pointer drags the list (the drag sets the latch to -1).
            if (MouseIn_Centered(x, (float)y, step, ROW_H) && pressed && selected &&
                KeyLock[LATCH_ACTION] == 0) {
                if (value != i) PlaySFX(99, 1.0f);
                value = i;
            }
            if (visible && value == i) Text(x, (float)y, "|", 1);
        }
        // Mute/full switch. A negative value (edited settings) is neither and stays.
        if (Confirming(*this) && KeyLock[LATCH_ACTION] == 0 && selected) {
            if (value > 0)
                value = 0;
            else if (value == 0)
                value = max;
            KeyLock[LATCH_ACTION] = 1;
            PlaySFX(99, 1.0f);
        }
        if (Joy(3) > PRESS && selected && KeyLock[LATCH_LEFTRIGHT] == 0 && value > 0) {
            value -= 1;
            KeyLock[LATCH_LEFTRIGHT] = 1;
            PlaySFX(99, 1.0f);
        }
        if (Joy(1) > PRESS && selected && KeyLock[LATCH_LEFTRIGHT] == 0 && value < max) {
            value += 1;
            KeyLock[LATCH_LEFTRIGHT] = 1;
            PlaySFX(99, 1.0f);
        }
    }
    PointerSelect(*this, selected, pressed);
    ReleaseAction(*this);
    OptionRowY += WIDGET_ROW;
    OptionRowCount += 1;
    return -1;
}

int MyGame::AddToggleOption(int slot, int icon, const char* label, const char* text0,
                            const char* text1) {
    int cx = 0, y = 0;
    int selected = ScreenCursor == OptionRowCount;
    int pressed = OptionRowBody(icon, label, 0, cx, y);
    int* value = slot >= 0 && slot < OPTION_SLOTS ? &Options[slot] : nullptr;
    // Any value but 0 and 1 (an edited settings file) shows no text.
    const char* shown = !value ? text0 : *value == 0 ? text0 : *value == 1 ? text1 : nullptr;
    if (shown && RowVisible(y, ScreenH)) Text((float)cx, (float)y, shown, 1);
    PointerSelect(*this, selected, pressed);
    ReleaseAction(*this);
    int activated = -1;
    if (selected && (Confirming(*this) || pressed) && KeyLock[LATCH_ACTION] == 0) {
        KeyLock[LATCH_ACTION] = 1;
        KeyLock[LATCH_LEFTRIGHT] = 1;
        // 1 - value, saturated at the top of the int range.
        if (value) {
            long long flipped = 1LL - *value;
            *value = flipped > INT_MAX ? INT_MAX : (int)flipped;
        }
        PlaySFX(98);
        activated = 1;
    }
    OptionRowY += WIDGET_ROW;
    OptionRowCount += 1;
    return activated;
}
