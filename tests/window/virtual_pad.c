// Test helper, loaded with LD_PRELOAD into the real game: controller 1 is a gamepad whose
// state follows the clock, so a recording with a controller's analog values can be made
// where no joystick device exists (Xvfb, CI). It answers GLFW's gamepad queries only; the
// game's own input code turns its state into control values as for a real pad.
// The pad rests (the game accepts a pad once it has seen it at rest) until the file named by
// KIVO_PAD_GO exists; from then on the left stick sweeps left and right with analog depth
// and button A (fire) is held in bursts. Nothing of it is part of the game.
#define _GNU_SOURCE
#include <math.h>   // Required for: sin()
#include <string.h> // Required for: memset()
#include <stdlib.h> // Required for: getenv()
#include <time.h>   // Required for: clock_gettime()
#include <unistd.h> // Required for: access()

#define GLFW_JOYSTICK_1 0
typedef struct GLFWgamepadstate {
    unsigned char buttons[15];
    float axes[6];
} GLFWgamepadstate;

// Seconds since the go file appeared; negative while the pad rests.
static double Since(void) {
    static double start = -1;
    const char* go = getenv("KIVO_PAD_GO");
    if (go && access(go, F_OK) != 0) return -1;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    double now = t.tv_sec + t.tv_nsec / 1e9;
    if (start < 0) start = now;
    return now - start;
}

int glfwJoystickPresent(int jid) { return jid == GLFW_JOYSTICK_1; }
int glfwJoystickIsGamepad(int jid) { return jid == GLFW_JOYSTICK_1; }
const char* glfwGetGamepadName(int jid) { return jid == GLFW_JOYSTICK_1 ? "Virtual Pad" : 0; }

int glfwGetGamepadState(int jid, GLFWgamepadstate* s) {
    if (jid != GLFW_JOYSTICK_1 || !s) return 0;
    memset(s, 0, sizeof *s);
    double t = Since();
    if (t < 0) return 1;
    s->axes[0] = (float)(0.85 * sin(t * 0.9)); // Left stick X: every depth, both ways
    s->axes[1] = (float)(0.3 * sin(t * 2.3));  // Left stick Y: small, analog
    s->buttons[0] = fmod(t, 3.0) < 2.2;        // A: fire in bursts
    return 1;
}
