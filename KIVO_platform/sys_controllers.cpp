// Input state that needs no device: the Button array's flush, the fixed key map, the controller
// records with their at-rest rule, and the cursor's mapping onto the canvas. Every platform that
// samples real devices (the desktop window, the browser page) stores what it sampled through these.
#include "KIVOSys.h"

#include "sys_keymap.h"

#include <cstdio> // Required for: printf()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: the GLFW_KEY_ codes of the key map

enum {
    FIELD_AT_REST = 98,   // Controller seen at rest once (never reset)
    FIELD_PRESENT = 99,   // Controller connected in this poll
    FIELD_AXES = 50,      // First axis field
    GAMEPAD_BUTTONS = 15, // Buttons of a recognised gamepad in GLFW's layout
    GAMEPAD_AXES = 6,     // Axes of a recognised gamepad: sticks x/y, then triggers
    POINTER_FIELDS = 10,  // Floats of one pointer record
};
static const float AT_REST_LIMIT = 0.3f; // First four axes within this count as at rest

void KIVOSys::FlushKeys() {
    for (int i = 0; i < KIVO_BUTTONS - 1; i++) Button[i] = 0;
}

int KIVOSys::IsBut(int i) { return (i >= 0 && i < KIVO_BUTTONS) ? Button[i] : 0; }

// GLFW's gamepad layout differs from ours only after START: guide comes before the
// stick presses and the d-pad. Ours: 8/9 stick presses, 10..13 d-pad up, right, down,
// left, 14 guide.
static const int GamepadButtonMap[GAMEPAD_BUTTONS] = {
    0, 1, 2, 3, 4, 5, 6, 7, /* guide */ 14, /* thumbs */ 8, 9, /* d-pad */ 10, 11, 12, 13};

void KIVOSys::StoreGamepad(int c, const unsigned char* glfwButtons, const float* glfwAxes,
                           const char* name, int flipY) {
    unsigned char buttons[GAMEPAD_BUTTONS] = {};
    for (int b = 0; b < GAMEPAD_BUTTONS; b++) buttons[GamepadButtonMap[b]] = glfwButtons[b];
    StoreController(c, glfwAxes, GAMEPAD_AXES, buttons, GAMEPAD_BUTTONS, name, flipY);
}

void KIVOSys::StoreController(int c, const float* axes, int axisCount, const unsigned char* buttons,
                              int buttonCount, const char* name, int flipY) {
    if (c < 0 || c >= KIVO_CONTROLLERS) return;
    float* r = Joy + c * KIVO_JOY_RECORD;
    r[FIELD_PRESENT] = 1.0f;
    int atRest = 1;
    if (axisCount > KIVO_JOY_AXES) axisCount = KIVO_JOY_AXES;
    if (buttonCount > KIVO_JOY_BUTTONS) buttonCount = KIVO_JOY_BUTTONS;
    if (axisCount < 0) axisCount = 0;
    if (buttonCount < 0) buttonCount = 0;
    // Fields this device does not report read 0: nothing left by an earlier device in
    // the slot stays held, and the vertical-axis flip below never works on stale values.
    for (int a = axisCount; a < KIVO_JOY_AXES; a++) r[FIELD_AXES + a] = 0.0f;
    for (int b = buttonCount; b < KIVO_JOY_BUTTONS; b++) r[b] = 0.0f;
    for (int a = 0; a < axisCount; a++) {
        r[FIELD_AXES + a] = axes[a];
        if (a < 4 && (axes[a] > AT_REST_LIMIT || axes[a] < -AT_REST_LIMIT)) atRest = 0;
    }
    if (flipY == 1) {
        r[51] = -r[51];
        r[53] = -r[53];
    }
    for (int b = 0; b < buttonCount; b++) {
        r[b] = buttons[b] ? 1.0f : 0.0f;
        if (buttons[b]) atRest = 0;
    }
    if (atRest && r[FIELD_AT_REST] == 0.0f) {
        printf("\n\n--=--\nController ID '%s'\n--=--\n\n", name ? name : "");
        fflush(stdout);
    }
    if (atRest) r[FIELD_AT_REST] = 1.0f;
    if (r[FIELD_AT_REST] == 0.0f) {
        for (int a = 0; a < axisCount; a++) r[FIELD_AXES + a] = 0.0f;
        for (int b = 0; b < buttonCount; b++) r[b] = 0.0f;
    }
}

int KIVOSys::ControllerActive(int c) {
    if (c < 0 || c >= KIVO_CONTROLLERS) return 0;
    const float* r = Joy + c * KIVO_JOY_RECORD;
    return r[FIELD_AT_REST] == 1.0f && r[FIELD_PRESENT] == 1.0f;
}

void KIVOSys::PointerToCanvas(double cx, double cy, int winW, int winH, float& x, float& y) const {
    // The cursor comes in window coordinates, the canvas is laid over framebuffer pixels:
    // on a scaled display the two differ.
    if (winW > 0 && winH > 0) {
        cx *= (double)FramebufferW / winW;
        cy *= (double)FramebufferH / winH;
    }
    int fbw = FramebufferW > 0 ? FramebufferW : 1;
    float scale = CanvasWidth / (float)fbw;
    x = ((float)cx - (float)(FramebufferW / 2)) * OverscanScaleX * scale + offx;
    y = ((float)cy - (float)(FramebufferH / 2)) * OverscanScaleY * scale + offy;
}

// Fixed key map: Button index and the GLFW key codes that set it, in polling order.
struct KeyMapRow {
    int index;
    int keys[5]; // 0-terminated
};
static const KeyMapRow KeyMap[] = {
    {99, {GLFW_KEY_ESCAPE}},
    {98, {GLFW_KEY_ENTER}},
    {100, {GLFW_KEY_F4}},
    {3, {GLFW_KEY_LEFT, GLFW_KEY_A, GLFW_KEY_KP_4}},
    {5, {GLFW_KEY_RIGHT, GLFW_KEY_D, GLFW_KEY_KP_6}},
    {0, {GLFW_KEY_UP, GLFW_KEY_W, GLFW_KEY_KP_8}},
    {8, {GLFW_KEY_DOWN, GLFW_KEY_S, GLFW_KEY_KP_5, GLFW_KEY_KP_2}},
    {10, {GLFW_KEY_Z, GLFW_KEY_J, GLFW_KEY_SPACE, GLFW_KEY_ENTER, GLFW_KEY_KP_7}},
    {11, {GLFW_KEY_X, GLFW_KEY_K, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_KP_9}},
    {12, {GLFW_KEY_C, GLFW_KEY_L, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT}},
    {13, {GLFW_KEY_V, GLFW_KEY_I, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT}},
    {14, {GLFW_KEY_B, GLFW_KEY_U}},
    {15, {GLFW_KEY_N, GLFW_KEY_O}},
    {66, {GLFW_KEY_F10}},
    {65, {GLFW_KEY_F11}},
    {67, {GLFW_KEY_F9}},
    {68, {GLFW_KEY_F1}},
    {64, {GLFW_KEY_F2}},
};

// Fills Button from KeyState (sampled just before) in the table's order.
void MapKeys(KIVOSys& s) {
    for (const KeyMapRow& row : KeyMap) {
        for (int k = 0; k < 5 && row.keys[k]; k++)
            if (s.KeyState[row.keys[k]]) s.Button[row.index] = 1;
        if (row.index == 100 && s.CloseRequested) s.Button[100] = 1;
    }
}

// Sticky keys and buttons: the first read reports a press made since the last read even
// if it has already ended, and clears that memory; the second read is the state now. A
// press counts when the input is down now, or when it went down and up again unseen since
// the last poll saw it up; so a tap is held for exactly one poll, and a release is never
// lengthened by one.
int StickyPress(int first, int now, int wasDown) { return now || (first && !wasDown); }

void StorePointer(KIVOSys& s, int left, int right, double cx, double cy, int ww, int wh) {
    StorePointerRecord(s, 0, left, right, cx, cy, ww, wh);
}

void StorePointerRecord(KIVOSys& s, int p, int left, int right, double cx, double cy, int ww,
                        int wh) {
    if (p < 0 || p * POINTER_FIELDS >= KIVO_TOUCH_FLOATS) return;
    float* t = s.Touch + p * POINTER_FIELDS; // 1, 2 position; 3, 4 the one before; 5, 6
                                             // buttons; 7 frames held
    t[5] = (float)left;
    t[6] = (float)right;
    t[3] = t[1];
    t[4] = t[2];
    t[7] += 1.0f;
    if (!left) {
        t[7] = 0.0f;
        t[3] = t[4] = -100.0f;
    }
    s.PointerToCanvas(cx, cy, ww, wh, t[1], t[2]);
    t[8] = t[1] - t[3];
    t[9] = t[2] - t[4];
    if (t[3] < 0.0f) t[8] = t[9] = 0.0f;
}
