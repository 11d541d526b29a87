// The game's default control bindings. Controls: 0 Up, 1 Right, 2 Down, 3 Left, 8 Start,
// 9 Back/Select, 10..13 Button 1..4, 14/15 shoulders (4..7 are the right stick).
// The order of the calls matters: each control keeps its newest bindings last.
#include "MyGame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: GLFW_KEY_* codes

void MyGame::KeyDefaults() {
    SetKey(0, GLFW_KEY_UP);
    SetKey(1, GLFW_KEY_RIGHT);
    SetKey(2, GLFW_KEY_DOWN);
    SetKey(3, GLFW_KEY_LEFT);
    SetKey(0, GLFW_KEY_KP_8);
    SetKey(1, GLFW_KEY_KP_6);
    SetKey(2, GLFW_KEY_KP_5);
    SetKey(3, GLFW_KEY_KP_4);
    SetKey(10, GLFW_KEY_Z);
    SetKey(11, GLFW_KEY_X);
    SetKey(12, GLFW_KEY_C);
    SetKey(13, GLFW_KEY_V);
    SetKey(14, GLFW_KEY_B);
    SetKey(15, GLFW_KEY_N);
    SetKey(0, GLFW_KEY_W);
    SetKey(1, GLFW_KEY_D);
    SetKey(2, GLFW_KEY_S);
    SetKey(3, GLFW_KEY_A);
    SetKey(10, GLFW_KEY_K);
    SetKey(11, GLFW_KEY_L);
    SetKey(12, GLFW_KEY_J);
    SetKey(13, GLFW_KEY_I);
    SetKey(14, GLFW_KEY_U);
    SetKey(15, GLFW_KEY_O);
    SetKey(10, GLFW_KEY_SPACE);
    SetKey(10, GLFW_KEY_ENTER);
    SetKey(10, GLFW_KEY_KP_ENTER);
    SetKey(11, GLFW_KEY_LEFT_CONTROL);
    SetKey(11, GLFW_KEY_RIGHT_CONTROL);
    SetKey(12, GLFW_KEY_LEFT_ALT);
    SetKey(12, GLFW_KEY_RIGHT_ALT);
    SetKey(13, GLFW_KEY_LEFT_SHIFT);
    SetKey(13, GLFW_KEY_RIGHT_SHIFT);
    SetKey(8, GLFW_KEY_ESCAPE);
    SetKey(9, GLFW_KEY_BACKSPACE);
    // Controllers 0..3 are code groups 5..8: a = 100 * group, plus the button number.
    for (int group = 5; group <= 8; group++) {
        int a = 100 * group;
        SetKey(0, a + 10);
        SetKey(1, a + 11);
        SetKey(2, a + 12);
        SetKey(3, a + 13);
        SetKey(10, a + 0);
        SetKey(11, a + 1);
        SetKey(12, a + 2);
        SetKey(13, a + 3);
        SetKey(14, a + 4);
        SetKey(15, a + 5);
        SetKey(8, a + 7);
        SetKey(9, a + 6);
    }
}
