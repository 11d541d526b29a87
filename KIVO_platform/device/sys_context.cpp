// The platform object of the layers with a GLFW window (desktop and browser) and its
// shutdown: audio, texture objects and programs go before the window and its context.
#include "sys_texture.h"      // Required for: DropProgram()
#include "sys_window_state.h" // Required for: GlfwStarted

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

KIVOSys ASys;
int GlfwStarted = 0;

KIVOSys::KIVOSys() {
    for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) ImageFrames[i] = -1;
}

KIVOSys::~KIVOSys() { delete[] OutBuf; }

void KIVOSys::Close() {
    CloseAudio();
    Debuglog("Closing OpenGL Window");
    DropTextures();
    DropProgram();
    if (window) glfwDestroyWindow(window);
    window = nullptr;
    if (GlfwStarted) glfwTerminate();
    GlfwStarted = 0;
}
