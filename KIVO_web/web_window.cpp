// The browser platform layer: KIVOSys inside a web page, built to WebAssembly. The window
// is the page's canvas through the GLFW of the WebAssembly toolchain, drawn with WebGL2
// (web_render.cpp); sound goes through the toolchain's OpenAL (the shared audio files of
// KIVO_platform/device, compiled unchanged); files live in IndexedDB (web_files.cpp);
// requests go to the page's own origin (web_net.cpp); the browser's animation callback runs
// the loop (web_main.cpp). Log, files, folders, process, bindings, controllers and the image
// bank are the shared device-free files of KIVO_platform, compiled into this layer too.
//
// This file: the object, start-up and shutdown, the canvas as the window, and the canvas
// geometry.
#include "KIVOSys.h"
#include "KIVOCore.h"
#include "sys_texture.h" // Required for: DropProgram()

#include <cstring> // Required for: strncpy()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GLES3/gl3.h> // Required for: glViewport()
#include <emscripten.h>

KIVOSys ASys;

KIVOSys::KIVOSys() {
    for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) ImageFrames[i] = -1;
}

KIVOSys::~KIVOSys() { delete[] OutBuf; }

static int GlfwStarted = 0; // 1 once glfwInit succeeded

// Tells the page (index.html) why the game cannot show itself; the page puts it in words.
// clang-format off
EM_JS(void, WebFault, (const char* what), {
    if (typeof Module.kivoFault == "function") Module.kivoFault(UTF8ToString(what));
});
// clang-format on

void KIVOSys::SysInit(const char* title) {
    strncpy(GameTitleSys, title ? title : "", sizeof(GameTitleSys) - 1);
    GameTitleSys[sizeof(GameTitleSys) - 1] = 0;
    FlushKeys();
    CanvasWidth = 800.0f;
    ImageScale = 1.0f;
    GlfwStarted = glfwInit() ? 1 : 0;
    if (!GlfwStarted) Debuglog("Initialisation Failed");
    for (int i = 0; i < KIVO_DRAWSET_SLOTS; i++) DrawSet[i] = 0.0f;
    DrawSet[27] = 1.0f; // Clear-colour easing divisor
    for (int i = 0; i < 400; i++) {
        if (i <= 127) Button[i] = 0;
        if (i <= 99) {
            Touch[i] = 0.0f;
            ImageFrames[i] = -1;
        }
        Joy[i] = 0.0f;
    }
    if (!OutBuf) OutBuf = new unsigned char[KIVO_OUTBUF_BYTES];
    isFullscreen = 0;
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

void KIVOSys::UpdateCanvas(float& canvasW, float& canvasH) {
    float W = CanvasWidth;
    float a = Ratio;
    float cw = W;
    rw2 = (int)(cw / 2);
    float ch = W / a;
    rh2 = (int)(ch / 2);
    CanvasWidth = 800.0f;
    ImageScale = 1.0f;
    if (ch > cw) {
        CanvasWidth = 512.0f;
        ImageScale = 800.0f / 512.0f;
    }
    iBump = 0;
    if (ch > 2 * cw) {
        iBump = 1;
        ch -= 32;
        rh2 -= 32;
    }
    if (cw > 2 * ch) {
        iBump = 2;
        cw -= 32;
        rw2 -= 32;
    }
    offx = (float)rw2;
    offy = (float)rh2;
    canvasW = cw;
    canvasH = ch;
    ViewScale = 2.0f / CanvasWidth;
}
