// The browser platform layer: KIVOSys inside a web page, built to WebAssembly. The window
// is the page's canvas through the GLFW of the WebAssembly toolchain, drawn with WebGL2
// (web_render.cpp); sound goes through the toolchain's OpenAL (the shared audio files of
// KIVO_platform/device, compiled unchanged); files live in IndexedDB (web_files.cpp);
// requests go to the page's own origin (web_net.cpp); the browser's animation callback runs
// the loop (web_main.cpp). Log, files, folders, process, bindings, controllers and the image
// bank are the shared device-free files of KIVO_platform, compiled into this layer too.
//
// This file: start-up and the canvas as the window, its backing store sized to the canvas's
// place on the page (which fills the viewport) at the display's pixel density, following
// resizes and turns of the device. The object and shutdown (device/sys_context.cpp) and
// the canvas geometry (sys_canvas.cpp) are shared.
#include "KIVOSys.h"
#include "KIVOCore.h"
#include "sys_texture.h"      // Required for: DropProgram()
#include "sys_window_state.h" // Required for: GlfwStarted, StartSysTitle(), ClearSysTables()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GLES3/gl3.h> // Required for: glViewport()
#include <emscripten.h>
#include <emscripten/html5.h> // Required for: the canvas's CSS size, resize events

#include <cmath> // Required for: lround()

namespace {
// Device pixels per CSS pixel at most: sharp on phones (2.6 and more) for far less fill.
const double MAX_PIXEL_RATIO = 2.0;
// Longest side of the backing store in pixels: every WebGL2 device draws this much.
const double MAX_BACKING_SIDE = 4096.0;
} // namespace

// Tells the page (index.html) why the game cannot show itself; the page puts it in words.
// clang-format off
EM_JS(void, WebFault, (const char* what), {
    if (typeof Module.kivoFault == "function") Module.kivoFault(UTF8ToString(what));
});
// clang-format on

// Sets the canvas's backing store through the toolchain's page code, which tells GLFW (the
// window and framebuffer size the renderer reads each frame). GLFW's own window resize is
// not used: it asks for full screen when the size equals the screen's.
// clang-format off
EM_JS(void, SetCanvasBacking, (int w, int h), { Browser.setCanvasSize(w, h); });
// clang-format on

// The backing store, in pixels, of a canvas of cssW x cssH CSS pixels on a display of
// pixelRatio device pixels per CSS pixel, into w and h: the canvas's own pixels, at most
// MAX_PIXEL_RATIO per CSS pixel and MAX_BACKING_SIDE along the longer side. 0 (w and h
// untouched) when the canvas takes no room on the page (hidden, or the page not laid out).
static int BackingSize(double cssW, double cssH, double pixelRatio, int& w, int& h) {
    if (!(cssW >= 1.0 && cssH >= 1.0)) return 0;
    double r = pixelRatio > 0.0 ? pixelRatio : 1.0;
    if (r > MAX_PIXEL_RATIO) r = MAX_PIXEL_RATIO;
    double longer = (cssW > cssH ? cssW : cssH) * r;
    if (longer > MAX_BACKING_SIDE) r *= MAX_BACKING_SIDE / longer;
    w = (int)lround(cssW * r);
    h = (int)lround(cssH * r);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return 1;
}

// Fits the backing store to the canvas's place on the page now; nothing when it is unchanged
// or the canvas takes no room.
static void FitCanvas(KIVOSys& s) {
    double cssW = 0.0, cssH = 0.0;
    int w = 0, h = 0;
    if (!s.window ||
        emscripten_get_element_css_size("#canvas", &cssW, &cssH) != EMSCRIPTEN_RESULT_SUCCESS)
        return;
    if (!BackingSize(cssW, cssH, emscripten_get_device_pixel_ratio(), w, h)) return;
    if (w == s.FramebufferW && h == s.FramebufferH) return;
    SetCanvasBacking(w, h);
    glfwGetFramebufferSize(s.window, &s.FramebufferW, &s.FramebufferH);
    glViewport(0, 0, s.FramebufferW, s.FramebufferH);
}

// A resize of the page (the window, a turn of the device, a change of zoom or display).
static EM_BOOL OnPageResize(int, const EmscriptenUiEvent*, void* sys) {
    FitCanvas(*(KIVOSys*)sys);
    return EM_FALSE; // The page may listen too
}

void KIVOSys::SysInit(const char* title) {
    StartSysTitle(*this, title);
    GlfwStarted = glfwInit() ? 1 : 0;
    if (!GlfwStarted) Debuglog("Initialisation Failed");
    ClearSysTables(*this);
    SetScreen(800, 600);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, OnPageResize);
    InitAudio();
    InitKeyNames();
}

// The page has one canvas and decides its size: the first call makes the WebGL2 context
// (which then stays: nothing has to be uploaded again), and every call fits the backing
// store to the canvas on the page; w x h is only the size before the page is measured.
void KIVOSys::SetScreen(int w, int h) {
    FramebufferW = w;
    FramebufferH = h;
    if (!GlfwStarted) {
        Debuglog("ERRORRZ");
        return;
    }
    if (window) {
        glfwGetFramebufferSize(window, &FramebufferW, &FramebufferH);
        FitCanvas(*this);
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
    FitCanvas(*this);
}

// The page decides about full screen (its own button); the game's key does nothing here.
void KIVOSys::FlipFull() { Debuglog("Full screen is left to the page"); }
