// Raw input sampling into the Button, Touch and Joy arrays.
// Keys are read by GLFW key code, so the layout of the host keyboard does not matter.
#include "KIVOSys.h"
#include "KIVOCore.h"

#include <cmath>   // Required for: fabsf()
#include <cstdio>  // Required for: printf(), fopen()
#include <cstring> // Required for: memset()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

enum {
    POINTER_FIELDS = 10,                            // Floats per pointer record in Touch
    FIELD_AT_REST = 98,                             // Controller seen at rest once (never reset)
    FIELD_PRESENT = 99,                             // Controller connected in this poll
    FIELD_AXES = 50,                                // First axis field
    MAPPINGS_MAX_BYTES = 4 << 20,                   // Largest gamecontrollerdb.txt we read
    GAMEPAD_BUTTONS = GLFW_GAMEPAD_BUTTON_LAST + 1, // 15 buttons of a recognised gamepad
    GAMEPAD_AXES = GLFW_GAMEPAD_AXIS_LAST + 1,      // 6 axes: sticks x/y, then triggers
};
static const float AT_REST_LIMIT = 0.3f; // First four axes within this count as at rest

void KIVOSys::FlushKeys() {
    for (int i = 0; i < KIVO_BUTTONS - 1; i++) Button[i] = 0;
}

int KIVOSys::IsBut(int i) { return (i >= 0 && i < KIVO_BUTTONS) ? Button[i] : 0; }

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
static void MapKeys(KIVOSys& s) {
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
static int StickyPress(int first, int now, int wasDown) { return now || (first && !wasDown); }

// Without a window the key states stay as they are (tests set them directly).
static void SampleKeys(KIVOSys& s) {
    if (!s.window) return;
    for (int k = 0; k < KIVO_KEY_CODES; k++) {
        if (k < GLFW_KEY_SPACE || k > GLFW_KEY_LAST) {
            s.KeyState[k] = 0;
            continue;
        }
        int first = glfwGetKey(s.window, k) == GLFW_PRESS;
        int now = first && glfwGetKey(s.window, k) == GLFW_PRESS;
        s.KeyState[k] = StickyPress(first, now, s.KeyState[k]);
    }
}

static int SampleButton(KIVOSys& s, int button, float wasDown) {
    int first = glfwGetMouseButton(s.window, button) == GLFW_PRESS;
    int now = first && glfwGetMouseButton(s.window, button) == GLFW_PRESS;
    return StickyPress(first, now, wasDown > 0.5f);
}

static void PollMouse(KIVOSys& s) {
    float* t = s.Touch; // Pointer record 0
    int left = 0, right = 0;
    double cx = 0.0, cy = 0.0;
    int ww = 0, wh = 0;
    if (s.window) {
        left = SampleButton(s, GLFW_MOUSE_BUTTON_LEFT, t[5]);
        right = SampleButton(s, GLFW_MOUSE_BUTTON_RIGHT, t[6]);
        glfwGetCursorPos(s.window, &cx, &cy);
        glfwGetWindowSize(s.window, &ww, &wh);
    } else {
        return; // Nothing to sample; the record keeps what it has
    }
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

// Q with a digit 1..7 reshapes the window to a preset aspect ratio.
static void PollWindowShapes(KIVOSys& s) {
    static const float Ratios[7] = {1.3333f, 1.77777f, 0.75f, 1.775f, 0.5633f, 2.16f, 0.4618f};
    if (!s.window || !s.KeyState[GLFW_KEY_Q]) return;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    for (int d = 0; d < 7; d++) {
        if (!s.window || !s.KeyState[GLFW_KEY_1 + d]) continue;
        int h = mode->height - 128;
        if (d == 5 && h * 2.16f > mode->width) h -= 64;
        s.isFullscreen = 0;
        s.SetScreen((int)(h * Ratios[d]), h);
    }
}

// GLFW's gamepad layout differs from ours only after START: guide comes before the
// stick presses and the d-pad. Ours: 8/9 stick presses, 10..13 d-pad up, right, down,
// left, 14 guide.
static const int GamepadButtonMap[GAMEPAD_BUTTONS] = {
    0, 1, 2, 3, 4, 5, 6, 7, /* guide */ 14, /* thumbs */ 8, 9, /* d-pad */ 10, 11, 12, 13};

static void PollControllers(KIVOSys& s, int flipY) {
    for (int c = 0; c < KIVO_CONTROLLERS; c++) {
        s.Joy[c * KIVO_JOY_RECORD + FIELD_PRESENT] = 0.0f;
        int jid = GLFW_JOYSTICK_1 + c;
        if (!glfwJoystickPresent(jid)) continue;
        GLFWgamepadstate pad;
        if (glfwJoystickIsGamepad(jid) && glfwGetGamepadState(jid, &pad)) {
            s.StoreGamepad(c, pad.buttons, pad.axes, glfwGetGamepadName(jid), flipY);
            continue;
        }
        int axisCount = 0, buttonCount = 0;
        const float* axes = glfwGetJoystickAxes(jid, &axisCount);
        const unsigned char* buttons = glfwGetJoystickButtons(jid, &buttonCount);
        s.StoreController(c, axes, axes ? axisCount : 0, buttons, buttons ? buttonCount : 0,
                          glfwGetJoystickName(jid), flipY);
    }
}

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

void KIVOSys::LoadGamepadMappings(const char* folder) {
    char path[KIVO_TEMPSTR_SYS + 32];
    snprintf(path, sizeof path, "%s/gamecontrollerdb.txt", folder ? folder : ".");
    FILE* f = fopen(path, "rb");
    if (!f) return;
    static char text[MAPPINGS_MAX_BYTES + 1];
    size_t n = fread(text, 1, MAPPINGS_MAX_BYTES, f);
    fclose(f);
    text[n] = 0;
    if (glfwUpdateGamepadMappings(text))
        Debuglog("Loaded gamecontrollerdb.txt");
    else
        Debuglog("Could not read gamecontrollerdb.txt");
}

void KIVOSys::PollInputB(int flipY) {
    FlushKeys();
    if (QuitSignal()) CloseRequested = 1; // SIGTERM, SIGINT, SIGHUP: quit as when closed
    SampleKeys(*this);
    PollMouse(*this);
    MapKeys(*this);
    if (Button[65]) FlipFull();
    Wireframe = 0;
    if (Button[67]) Wireframe = 1;
    Button[63] -= 1;
    if (Button[63] < -1) Button[63] = -1;
    if (window ? glfwGetWindowAttrib(window, GLFW_FOCUSED) : HeadlessFocus) Button[63] = 1;
    PollWindowShapes(*this);
    if (window) PollControllers(*this, flipY);
    PollRedef();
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

void KIVOSys::BumpCursorSys() {
    if (window) glfwSetCursorPos(window, FramebufferW + 16, FramebufferH / 2);
}
