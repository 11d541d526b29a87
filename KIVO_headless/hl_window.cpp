// The headless platform layer: KIVOSys without a window, an OpenGL context or an audio
// device, for the simulation that replays and verifies recorded games (cobalt-replay, the
// score server's workers, tests). Drawing and sound calls cost next to nothing here;
// everything play computes is the engine's and the game's own code, shared with the
// desktop build. Log, clock, files, folders, process and bindings are the shared
// device-free files of KIVO_platform (the kivo_platform library).
//
// This file: the object, start-up and shutdown, and the canvas (fixed 800 x 600 until a
// replay frame sets the game's canvas).
#include "KIVOSys.h"

#include <cstring> // Required for: strncpy()

KIVOSys ASys;

KIVOSys::KIVOSys() {
    for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) ImageFrames[i] = -1;
}

KIVOSys::~KIVOSys() { delete[] OutBuf; }

void KIVOSys::SysInit(const char* title) {
    strncpy(GameTitleSys, title ? title : "", KIVO_TITLE_CHARS - 1);
    Debuglog("Headless platform: no window, no audio device");
}

void KIVOSys::SetScreen(int, int) {}
void KIVOSys::FlipFull() {}
void KIVOSys::Close() {}

void KIVOSys::UpdateCanvas(float& canvasW, float& canvasH) {
    canvasW = CanvasWidth;
    canvasH = CanvasWidth / Ratio;
}
