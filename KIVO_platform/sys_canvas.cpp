// Window state and canvas geometry of the layers with a window (sys_window_state.h): what
// the window's shape makes of the canvas is the same on every device.
#include "sys_window_state.h"

#include <cstring> // Required for: strncpy()

void StartSysTitle(KIVOSys& s, const char* title) {
    strncpy(s.GameTitleSys, title ? title : "", sizeof(s.GameTitleSys) - 1);
    s.GameTitleSys[sizeof(s.GameTitleSys) - 1] = 0;
    s.FlushKeys();
    s.CanvasWidth = 800.0f;
    s.ImageScale = 1.0f;
}

void ClearSysTables(KIVOSys& s) {
    for (int i = 0; i < KIVO_DRAWSET_SLOTS; i++) s.DrawSet[i] = 0.0f;
    s.DrawSet[27] = 1.0f; // Clear-colour easing divisor
    for (int i = 0; i < 400; i++) {
        if (i <= 127) s.Button[i] = 0;
        if (i <= 99) {
            s.Touch[i] = 0.0f;
            s.ImageFrames[i] = -1;
        }
        s.Joy[i] = 0.0f;
    }
    if (!s.OutBuf) s.OutBuf = new unsigned char[KIVO_OUTBUF_BYTES];
    s.isFullscreen = 0;
}

// Canvas units: 800 wide, or 512 wide when the window is taller than wide; a window more
// than twice as tall (wide) as wide (tall) loses a 32-unit strip (iBump 1 or 2).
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
