// Headless image bank: a load keeps the slot's cell size (buttons take their hit boxes
// from it) and marks the slot used, without reading the file; pixel buffers, grabs and
// screenshots hold nothing.
#include "KIVOSys.h"

static int SlotOk(int n) { return n >= 0 && n < KIVO_IMAGE_SLOTS; }

void KIVOSys::GetPNG(int n, const char*, unsigned cell) {
    if (!SlotOk(n) || cell == 0 || cell > KIVO_TEXTURE_MAX_EDGE) return;
    ImageFrames[n] = 1;
    SpriteSize[n] = (int)cell;
    iSize[n] = iFramesW[n] = 0;
}

void KIVOSys::SetScreenshotName(const char*) {}
unsigned char* KIVOSys::ImageData(int) { return nullptr; }
unsigned char* KIVOSys::ImageBlurData(int) { return nullptr; }
size_t KIVOSys::ImageBytes(int) { return 0; }
unsigned char* KIVOSys::Texels(int) { return nullptr; }
unsigned char* KIVOSys::BlurTexels(int) { return nullptr; }
unsigned char* KIVOSys::ImageAlloc(int, size_t) { return nullptr; }
unsigned char* KIVOSys::ImageBlurAlloc(int, size_t) { return nullptr; }

void KIVOSys::ImageRelease(int n) {
    if (!SlotOk(n)) return;
    ImageFrames[n] = -1;
    SpriteSize[n] = 0;
}

void KIVOSys::Buffer_Create(int n, int size) {
    if (!SlotOk(n) || size < 1 || size > KIVO_TEXTURE_MAX_EDGE) return;
    ImageFrames[n] = 1;
    SpriteSize[n] = size;
}
void KIVOSys::Buffer_Fill(int, int, int, int, int) {}
void KIVOSys::Buffer_Plot(int, float, float, float, float, float, float) {}
void KIVOSys::Buffer_Line(int, float, float, float, float, float, float, float, float) {}
void KIVOSys::Buffer_Tile(int, int, float, float, int) {}
void KIVOSys::GrabBuffer() {}
void KIVOSys::Screenshot() {}
int KIVOSys::SavePNG(const char*, int, unsigned, unsigned) { return 0; }
int KIVOSys::CaptureFrame() { return 0; }
