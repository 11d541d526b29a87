// WebGL2 renderer: draws the batches the shared record walk makes (draw_batches.h, with its
// device side in sys_draw.cpp; the same records, shapes, vertex order, colours and texture
// cells as the desktop) and presents the frame. Each batch's vertices go to one vertex
// buffer (web_program.cpp), as WebGL has no immediate mode. Every image has a texture of its
// own (sys_texture.cpp) and untextured shapes are drawn by a program without a texture: the
// browser's software WebGL (SwiftShader) samples a lone 2D texture cheaper than a layer of a
// texture stack, and a shape it need not sample at all cheaper still, which outweighs the
// extra batches (bench/web/run_crowd.sh). Positions are scaled in the vertex program by the
// factors the desktop puts on its matrix stack, so both compute the same coverage.
// NOTE: WebGL has no polygon mode: wireframe (F9) draws the frame filled, as usual.
#include "KIVOSys.h"
#include "sys_texture.h"
#include "web_gl.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

enum {
    F10_BUTTON = 66,  // Button index of the screenshot key
    SHOT_IMAGE = 100, // Slot holding the upright screenshot picture
};

static void DrawEntries(void* owner, const DrawBatch* b, int count, const DrawVertex* v) {
    KIVOSys& sys = *(KIVOSys*)owner;
    for (int i = 0; i < count; i++) {
        SetBlend(b[i].blend);
        if (b[i].texture == TEX_NONE || b[i].count == 0) continue;
        unsigned plain = b[i].texture == TEX_WHITE ? SpriteProgram(sys, PROGRAM_PLAIN) : 0;
        if (plain)
            UseProgram(plain);
        else // The white block through the texture program, should the plain one not build
            sys.UploadCount += BindEntry(sys, b[i], 1);
        WebDrawVertices(v + b[i].first, b[i].count);
    }
}

static FrameSetup Shown = {}; // The frame presented last

static void DrawFrame(KIVOSys& sys, const FrameSetup& f) {
    glViewport(0, 0, f.width, f.height);
    glClearColor(f.clear[0] / 255.0f, f.clear[1] / 255.0f, f.clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    // Record coordinates (canvas units about the window centre, y down) straight to
    // normalised device coordinates, with the desktop's scale factors.
    float p = f.overscan, a = f.ratio, W = f.canvasWidth;
    WebSetScale((2.0f - p) / W, -(2.0f - a * p) * a / W);
    sys.UploadCount = 0;
    TexturesInContext(sys);
    UseProgram(SpriteProgram(sys, PROGRAM_SHEET));
    PlayRecords(sys, 0, f.filter, DrawEntries);
}

void KIVOSys::RenderSys(float overscan) {
    if (!window) return; // Never draw into a missing window
    FrameSetup f = TakeFrameSetup(*this, overscan);
    DrawFrame(*this, f);
    Shown = f;
    // F10: read while the frame is still in the drawing buffer; the browser presents it
    // when the animation callback returns.
    if (Button[F10_BUTTON] == 1 && CaptureFrame())
        SavePNG(ScreenshotName, SHOT_IMAGE, FramebufferW, FramebufferH);
}

int KIVOSys::RedrawShownFrame() { return RedrawFrame(*this, Shown, DrawFrame); }
