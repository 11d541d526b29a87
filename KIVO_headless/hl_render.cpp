// Headless drawing: commands are refused at once (nothing is drawn, so nothing is
// recorded), and there are no textures to keep.
#include "KIVOSys.h"

int KIVOSys::NewRecord() {
    DrawDropped += 1;
    return -1;
}

void KIVOSys::RenderBuffer() {
    DrawToRT = 0;
    DrawDroppedLast = DrawDropped;
    DrawDropped = 0;
}

void KIVOSys::RenderSys(float) { PolyCount = BatchCount = UploadCount = 0; }
void KIVOSys::EaseClearColour() {}
const double* KIVOSys::RenderRecords() { return Draw; }
int KIVOSys::RedrawShownFrame() { return 0; }

void KIVOSys::TexelsChanged(int n) {
    if (n >= 0 && n < KIVO_IMAGE_SLOTS) TexelVersion[n] += 1;
}
void KIVOSys::ReleaseTexture(int) {}
void KIVOSys::DropTextures() {}
