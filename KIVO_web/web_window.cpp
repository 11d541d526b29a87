// The browser platform layer: KIVOSys inside a web page, built to WebAssembly. The window
// is the page's canvas through the GLFW of the WebAssembly toolchain, drawn with WebGL2
// (web_render.cpp); sound goes through the toolchain's OpenAL (the shared audio files of
// KIVO_platform/device, compiled unchanged); files live in IndexedDB (web_files.cpp);
// requests go to the page's own origin (web_net.cpp); the browser's animation callback runs
// the loop (web_main.cpp). Log, files, folders, process, bindings, controllers and the image
// bank are the shared device-free files of KIVO_platform, compiled into this layer too.
//
// This file: start-up and the canvas as the window. The object and shutdown
// (device/sys_context.cpp) and the canvas geometry (sys_canvas.cpp) are shared.
#include "KIVOSys.h"
#include "KIVOCore.h"
#include "sys_texture.h"      // Required for: DropProgram()
#include "sys_window_state.h" // Required for: GlfwStarted, StartSysTitle(), ClearSysTables()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GLES3/gl3.h> // Required for: glViewport()
#include <emscripten.h>

// Tells the page (index.html) why the game cannot show itself; the page puts it in words.
// clang-format off
EM_JS(void, WebFault, (const char* what), {
    if (typeof Module.kivoFault == "function") Module.kivoFault(UTF8ToString(what));
});
// clang-format on

void KIVOSys::SysInit(const char* title) {
    StartSysTitle(*this, title);
    GlfwStarted = glfwInit() ? 1 : 0;
    if (!GlfwStarted) Debuglog("Initialisation Failed");
    ClearSysTables(*this);
    SetScreen(800, 600);
    InitAudio();
    InitKeyNames();
}

// The page has one canvas: a new size resizes it, and the WebGL2 context made with the
// first window stays (nothing has to be uploaded again).
void KIVOSys::SetScreen(int w, int h) {
    FramebufferW = w;
    FramebufferH = h;
    if (!GlfwStarted) {
        Debuglog("ERRORRZ");
        return;
    }
    if (window) {
        glfwSetWindowSize(window, w, h);
        glfwGetFramebufferSize(window, &FramebufferW, &FramebufferH);
        glViewport(0, 0, FramebufferW, FramebufferH);
        return;
    }
    // No multisampling and no alpha channel: the picture is the desktop's, and blending
    // never lets the page show through the canvas.
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    window = glfwCreateWindow(w, h, GameTitleSys, nullptr, nullptr);
    if (!window) {
        Debuglog("ERRORRZ");
        WebFault("webgl2");
        return;
    }
    Debuglog("Opened Window");
    glfwMakeContextCurrent(window);
    glfwGetFramebufferSize(window, &FramebufferW, &FramebufferH);
    glViewport(0, 0, FramebufferW, FramebufferH);
}

// The page decides about full screen (its own button); the game's key does nothing here.
void KIVOSys::FlipFull() { Debuglog("Full screen is left to the page"); }
