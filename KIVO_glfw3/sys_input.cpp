// Raw input sampling into the Button, Touch and Joy arrays.
// Keys are read by GLFW key code, so the layout of the host keyboard does not matter.
#include "KIVOSys.h"
#include "KIVOCore.h"

#include <cmath>   // Required for: fabsf()
#include <cstdio>  // Required for: printf(), fopen()
#include <cstring> // Required for: memset()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "sys_keymap.h" // Required for: MapKeys(), StickyPress(), StorePointer()

enum {
    POINTER_FIELDS = 10,          // Floats per pointer record in Touch
    FIELD_PRESENT = 99,           // Controller connected in this poll
    MAPPINGS_MAX_BYTES = 4 << 20, // Largest gamecontrollerdb.txt we read
};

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
    StorePointer(s, left, right, cx, cy, ww, wh);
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

void KIVOSys::BumpCursorSys() {
    if (window) glfwSetCursorPos(window, FramebufferW + 16, FramebufferH / 2);
}
