// Browser input: keys and mouse buttons arrive as page events through GLFW's callbacks and
// are latched until the next poll, so a key pressed and released between two animation
// frames (a tap, or a test's key press) is still seen once, as the desktop's sticky keys
// do. Touches come from web_touch.cpp. Controllers come from the page's Gamepad API; a pad
// with the standard mapping is stored in GLFW's gamepad layout, any other as its raw axes
// and buttons. The page counts as focused while it is visible.
#include "KIVOSys.h"
#include "sys_keymap.h" // Required for: MapKeys(), StickyPress(), StorePointer()
#include "web_touch.h"  // Required for: PollTouches()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <emscripten.h>
#include <emscripten/html5.h> // Required for: the Gamepad API

#include <cstring> // Required for: strcmp()

enum {
    MOUSE_BUTTONS = 2,     // Left and right are sampled
    STANDARD_BUTTONS = 17, // Buttons of a pad with the standard mapping
    GAMEPAD_BUTTONS = 15,  // GLFW's gamepad layout
    GAMEPAD_AXES = 6,      // Sticks x/y, then the triggers (-1 released .. 1 pressed)
    TRIGGER_LEFT = 6,      // Standard-mapping buttons whose value is a trigger's travel
    TRIGGER_RIGHT = 7,
};

// GLFW gamepad button b comes from standard-mapping button StandardButton[b]: south, east,
// west, north, shoulders, back, start, guide, stick presses, d-pad up, right, down, left.
static const int StandardButton[GAMEPAD_BUTTONS] = {0,  1,  2,  3,  4,  5,  8, 9,
                                                    16, 10, 11, 12, 15, 13, 14};

static unsigned char KeyDown[KIVO_KEY_CODES];    // Down now, by GLFW key code
static unsigned char KeyLatched[KIVO_KEY_CODES]; // Went down since the last poll
static unsigned char MouseDown[MOUSE_BUTTONS];
static unsigned char MouseLatched[MOUSE_BUTTONS];
static GLFWwindow* Hooked = nullptr; // Window whose callbacks are installed

static void KeyEvent(GLFWwindow*, int key, int, int action, int) {
    if (key < 0 || key >= KIVO_KEY_CODES) return;
    if (action == GLFW_PRESS) KeyDown[key] = KeyLatched[key] = 1;
    if (action == GLFW_RELEASE) KeyDown[key] = 0;
}

static void MouseEvent(GLFWwindow*, int button, int action, int) {
    if (button < 0 || button >= MOUSE_BUTTONS) return;
    if (action == GLFW_PRESS) MouseDown[button] = MouseLatched[button] = 1;
    if (action == GLFW_RELEASE) MouseDown[button] = 0;
}

static void Hook(KIVOSys& s) {
    if (Hooked == s.window) return;
    glfwSetKeyCallback(s.window, KeyEvent);
    glfwSetMouseButtonCallback(s.window, MouseEvent);
    Hooked = s.window;
}

EM_JS(int, PageVisible, (), { return document.hidden ? 0 : 1; });

static void SampleKeys(KIVOSys& s) {
    for (int k = 0; k < KIVO_KEY_CODES; k++) {
        s.KeyState[k] = StickyPress(KeyLatched[k], KeyDown[k], s.KeyState[k]);
        KeyLatched[k] = 0;
    }
}

static int SampleButton(int b, float wasDown) {
    int v = StickyPress(MouseLatched[b], MouseDown[b], wasDown > 0.5f);
    MouseLatched[b] = 0;
    return v;
}

// Record 0 from the mouse, unless the fingers own the pointer records (web_touch.cpp): then
// the left button GLFW made of a touch, at a stale cursor position, is dropped.
static void PollMouse(KIVOSys& s) {
    static double lastX = 0.0, lastY = 0.0; // The cursor at the previous poll
    float* t = s.Touch;                     // Pointer record 0
    double cx = 0.0, cy = 0.0;
    int ww = 0, wh = 0;
    glfwGetCursorPos(s.window, &cx, &cy);
    glfwGetWindowSize(s.window, &ww, &wh);
    int moved = cx != lastX || cy != lastY;
    lastX = cx;
    lastY = cy;
    if (PollTouches(s, ww, wh, moved)) {
        for (int b = 0; b < MOUSE_BUTTONS; b++) MouseDown[b] = MouseLatched[b] = 0;
        return;
    }
    int left = SampleButton(GLFW_MOUSE_BUTTON_LEFT, t[5]);
    int right = SampleButton(GLFW_MOUSE_BUTTON_RIGHT, t[6]);
    StorePointer(s, left, right, cx, cy, ww, wh);
}

static void StorePad(KIVOSys& s, int c, const EmscriptenGamepadEvent& pad, int flipY) {
    if (strcmp(pad.mapping, "standard") == 0 && pad.numButtons >= STANDARD_BUTTONS) {
        unsigned char buttons[GAMEPAD_BUTTONS];
        float axes[GAMEPAD_AXES] = {};
        for (int b = 0; b < GAMEPAD_BUTTONS; b++)
            buttons[b] = pad.digitalButton[StandardButton[b]] ? 1 : 0;
        for (int a = 0; a < 4 && a < pad.numAxes; a++) axes[a] = (float)pad.axis[a];
        axes[4] = (float)(pad.analogButton[TRIGGER_LEFT] * 2.0 - 1.0);
        axes[5] = (float)(pad.analogButton[TRIGGER_RIGHT] * 2.0 - 1.0);
        s.StoreGamepad(c, buttons, axes, pad.id, flipY);
        return;
    }
    float axes[KIVO_JOY_AXES];
    unsigned char buttons[KIVO_JOY_BUTTONS];
    int na = pad.numAxes < KIVO_JOY_AXES ? pad.numAxes : KIVO_JOY_AXES;
    int nb = pad.numButtons < KIVO_JOY_BUTTONS ? pad.numButtons : KIVO_JOY_BUTTONS;
    for (int a = 0; a < na; a++) axes[a] = (float)pad.axis[a];
    for (int b = 0; b < nb; b++) buttons[b] = pad.digitalButton[b] ? 1 : 0;
    s.StoreController(c, axes, na, buttons, nb, pad.id, flipY);
}

static void PollControllers(KIVOSys& s, int flipY) {
    for (int c = 0; c < KIVO_CONTROLLERS; c++) s.Joy[c * KIVO_JOY_RECORD + 99] = 0.0f;
    if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return;
    int n = emscripten_get_num_gamepads();
    for (int c = 0; c < KIVO_CONTROLLERS && c < n; c++) {
        EmscriptenGamepadEvent pad;
        if (emscripten_get_gamepad_status(c, &pad) != EMSCRIPTEN_RESULT_SUCCESS || !pad.connected)
            continue;
        StorePad(s, c, pad, flipY);
    }
}

// Extra controller mappings are the browser's business: the standard mapping is used.
void KIVOSys::LoadGamepadMappings(const char*) {}

void KIVOSys::PollInputB(int flipY) {
    FlushKeys();
    if (window) {
        Hook(*this);
        SampleKeys(*this);
        PollMouse(*this);
    }
    MapKeys(*this);
    Wireframe = 0;
    if (Button[67]) Wireframe = 1;
    Button[63] -= 1;
    if (Button[63] < -1) Button[63] = -1;
    if (window ? PageVisible() : HeadlessFocus) Button[63] = 1;
    if (window) PollControllers(*this, flipY);
    PollRedef();
}

// The page owns its cursor; the game's parking move does nothing here.
void KIVOSys::BumpCursorSys() {}
