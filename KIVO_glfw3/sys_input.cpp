// Raw input sampling into the Button, Touch and Joy arrays.
#include "KIVOSys.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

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

static int KeyDown(GLFWwindow* w, int key) { return glfwGetKey(w, key) == GLFW_PRESS; }

void KIVOSys::PollInputB(int flipY) {
    (void)flipY;
    FlushKeys();
    if (window) {
        for (const KeyMapRow& row : KeyMap) {
            for (int k = 0; k < 5 && row.keys[k]; k++)
                if (KeyDown(window, row.keys[k])) Button[row.index] = 1;
        }
        if (CloseRequested) Button[100] = 1;
        Wireframe = Button[67];
        if (Button[65]) FlipFull();
    } else if (CloseRequested) {
        Button[100] = 1;
    }
    Button[63] -= 1;
    if (Button[63] < -1) Button[63] = -1;
    if (window ? glfwGetWindowAttrib(window, GLFW_FOCUSED) : HeadlessFocus) Button[63] = 1;
}
