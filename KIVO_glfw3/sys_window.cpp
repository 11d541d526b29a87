// Window, OpenGL context and screen modes. The object and shutdown (device/sys_context.cpp)
// and the canvas geometry (sys_canvas.cpp) are shared with the browser.
#include "KIVOSys.h"
#include "KIVOCore.h"
#include "sys_texture.h"      // Required for: DropProgram()
#include "sys_window_state.h" // Required for: GlfwStarted, StartSysTitle(), ClearSysTables()

#include <cstdio> // Required for: fprintf()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h> // Required for: glViewport()

static void ErrorCallback(int, const char* description) {
    fprintf(stderr, "Error: %s\n", description ? description : "");
}

// GLFW tells us about a close request (window manager's WM_DELETE_WINDOW); the input
// poll turns it into the quit flag.
static void CloseCallback(GLFWwindow* w) {
    ASys.CloseRequested = 1;
    glfwSetWindowShouldClose(w, GLFW_FALSE);
}

void KIVOSys::SysInit(const char* title) {
    StartSysTitle(*this, title);
    glfwSetErrorCallback(ErrorCallback); // Installed first so a failing start says why
    GlfwStarted = glfwInit() ? 1 : 0;
    if (!GlfwStarted) Debuglog("Initialisation Failed");
    if (GlfwStarted && Core) LoadGamepadMappings(Core->home);
    ClearSysTables(*this);
    SetScreen(256, 128); // A small window exists before the audio device opens
    InitAudio();
    SetScreen(800, 600);
    InitKeyNames();
}

void KIVOSys::SetScreen(int w, int h) {
    FramebufferW = w;
    FramebufferH = h;
    if (!GlfwStarted) { // "Initialisation Failed" was said; no window can exist
        Debuglog("ERRORRZ");
        return;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // On a high-density display (content scale 2) the 800x600 window is made 1600x1200.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    if (window) {
        DropTextures(); // The new context starts without texture objects or program
        DropProgram();
        glfwDestroyWindow(window);
        window = nullptr;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Only a window that exists is reported as opened; a failure says "ERRORRZ" below.
    if (isFullscreen == 0 || !mode) {
        window = glfwCreateWindow(w, h, GameTitleSys, nullptr, nullptr);
        if (window && mode) { // Centred by its real size, which the content scale may change
            int ww = w, wh = h;
            glfwGetWindowSize(window, &ww, &wh);
            glfwSetWindowPos(window, mode->width / 2 - ww / 2, mode->height / 2 - wh / 2);
        }
        if (window) Debuglog("Opened Window");
    } else {
        window = glfwCreateWindow(mode->width, mode->height, GameTitleSys, monitor, nullptr);
        if (window) Debuglog("Opened Fullscreen");
    }
    if (!window) {
        Debuglog("ERRORRZ");
        return;
    }
    glfwMakeContextCurrent(window);
    // Pixels, which differ from the requested size on scaled displays.
    glfwGetFramebufferSize(window, &FramebufferW, &FramebufferH);
    glViewport(0, 0, FramebufferW, FramebufferH);
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    // Sticky: a press released before the next poll still reads as down once, so a tap
    // shorter than a (slow) frame is not lost. The poll reads every key once per update.
    glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);
    glfwSetInputMode(window, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
    glfwSetWindowCloseCallback(window, CloseCallback);
}

void KIVOSys::FlipFull() {
    isFullscreen = 1 - isFullscreen;
    SetScreen(800, 600);
    if (!window && isFullscreen == 1) { // A refused full screen leaves the game a window
        isFullscreen = 0;
        SetScreen(800, 600);
    }
}
