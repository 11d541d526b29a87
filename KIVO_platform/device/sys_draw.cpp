// The device side of the record walk (draw_batches.h) that the desktop and browser renderers
// share: where an image sits (texture stacks, sys_stack.cpp) and which lone texture an entry
// binds (sys_texture.cpp). Each renderer keeps only how it hands the vertices to its GL.
#include "sys_texture.h"

#include <GL/gl.h> // Required for: glBlendFunc()

static DrawBatches Pass; // One walk at a time: renderers draw on the main thread only

static int HasTexels(const void* bank, int n, int blur) {
    KIVOSys& sys = *(KIVOSys*)bank;
    return (blur ? sys.BlurTexels(n) : sys.Texels(n)) != nullptr;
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
    const DrawImages images = {sys.ImageFrames,     sys.iSize, sys.iFramesW, sys.iFramesWz,
                               sys.ImageFrameScale, &sys,      HasTexels};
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
