// The device side of the record walk (draw_batches.h) that the desktop and browser renderers
// share: where an image sits (texture stacks, sys_stack.cpp) and which lone texture an entry
// binds (sys_texture.cpp). Each renderer keeps only how it hands the vertices to its GL.
#include "sys_texture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: glfwGetFramebufferSize()
#include <GL/gl.h>      // Required for: glBlendFunc()

static DrawBatches Pass; // One walk at a time: renderers draw on the main thread only

static int HasTexels(const void* bank, int n, int blur) {
    KIVOSys& sys = *(KIVOSys*)bank;
    return (blur ? sys.BlurTexels(n) : sys.Texels(n)) != nullptr;
}

// Trims of each slot's frames, found again on the first draw after its texels change.
static struct {
    CellTrims trims;
    unsigned version; // TexelVersion + 1 they were found for; 0: never
    int found;        // 0: the slot's cells are not trimmed
} Trims[KIVO_IMAGE_SLOTS];

static const CellTrims* TrimsNow(const void* bank, int n) {
    KIVOSys& sys = *(KIVOSys*)bank;
    if (n < 0 || n >= KIVO_IMAGE_SLOTS) return nullptr;
    auto& t = Trims[n];
    if (t.version != sys.TexelVersion[n] + 1) {
        int g = (int)(sys.iFramesWz[n] * (float)sys.iSize[n] + 0.5f);
        t.found = FindCellTrims(sys.Texels(n), sys.iSize[n], sys.iFramesW[n], g, sys.ImageFrames[n],
                                t.trims);
        t.version = sys.TexelVersion[n] + 1;
    }
    return t.found ? &t.trims : nullptr;
}

static int Ready(void* owner, int want, int edge, int stack, float* layer) {
    return StackReady(*(KIVOSys*)owner, want, edge, stack, layer);
}

static int Filter = 0; // Filter of the frame being walked, for Place

static int Place(void* owner, int want, int edge, float* layer) {
    KIVOSys& sys = *(KIVOSys*)owner;
    int uploads = 0;
    int s = StackBind(sys, want, edge, Filter, layer, &uploads);
    sys.UploadCount += uploads;
    return s;
}

void PlayRecords(KIVOSys& sys, int stacking, int filter,
                 void (*draw)(void* owner, const DrawBatch* b, int count, const DrawVertex* v)) {
    const DrawImages images = {
        sys.ImageFrames,     sys.iSize, sys.iFramesW, sys.iFramesWz,
        sys.ImageFrameScale, &sys,      HasTexels,    sys.TrimCells ? TrimsNow : nullptr};
    const DrawDevice device = {&sys, Ready, Place, draw};
    const DrawSettings settings = {stacking, filter, DRAW_BATCH_LIMIT};
    Filter = filter;
    Pass.Play(sys.RenderRecords(), sys.DrawToRT, images, device, settings);
    sys.PolyCount = Pass.polys;
    sys.BatchCount = Pass.batches;
}

int BindEntry(KIVOSys& sys, const DrawBatch& b, int programs) {
    if (b.texture >= TEX_STACK) {
        UseProgram(SpriteProgram(sys, PROGRAM_STACK));
        StackUse(b.texture - TEX_STACK);
        return 0;
    }
    if (programs) UseProgram(SpriteProgram(sys, PROGRAM_SHEET));
    int edge = 0;
    const unsigned char* px = WantTexels(sys, b.texture, &edge);
    return BindResident(sys, b.texture, px, edge, b.filter);
}

void SetBlend(int mode) {
    switch (mode) {
    case 1:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 3:
        glBlendFunc(GL_SRC_COLOR, GL_ONE);
        break;
    default:
        break; // Unknown modes leave the blend function as it is
    }
}

FrameSetup TakeFrameSetup(KIVOSys& sys, float overscan) {
    FrameSetup f;
    f.window = sys.window;
    f.filter = sys.DrawSet[49] == 1.0f ? GL_LINEAR : GL_NEAREST;
    int w = 0, h = 0;
    glfwGetFramebufferSize(sys.window, &w, &h);
    if (w > 0 && h > 0) { // Minimised: keep the last valid size and Ratio
        sys.FramebufferW = w;
        sys.FramebufferH = h;
        sys.Ratio = sys.FramebufferW * (1.0f / sys.FramebufferH);
    }
    f.width = sys.FramebufferW;
    f.height = sys.FramebufferH;
    f.wireframe = sys.Wireframe == 1;
    sys.EaseClearColour();
    for (int c = 0; c < 3; c++) f.clear[c] = sys.DrawSet[21 + c];
    f.overscan = overscan;
    f.ratio = sys.Ratio;
    f.canvasWidth = sys.CanvasWidth;
    sys.OverscanScaleX = 1.0f / (1.0f - overscan / 2.0f);
    sys.OverscanScaleY = 1.0f / (1.0f - (overscan / 2.0f) * sys.Ratio);
    return f;
}

// NOTE: the redraw uses the image bank as it is now; a buffer painted since the frame
// was shown appears with its new texels.
int RedrawFrame(KIVOSys& sys, const FrameSetup& shown,
                void (*draw)(KIVOSys& sys, const FrameSetup& f)) {
    if (!sys.window || shown.window != sys.window) return 0;
    if (shown.width != sys.FramebufferW || shown.height != sys.FramebufferH) return 0; // Remade
    int polys = sys.PolyCount, batches = sys.BatchCount, uploads = sys.UploadCount;
    draw(sys, shown);
    sys.PolyCount = polys;
    sys.BatchCount = batches;
    sys.UploadCount = uploads;
    return 1;
}
