// Input polling and the queries the game asks. All queries read the state sampled by
// the last poll; presses are derived by the game with its own latches.
#include "KIVOCore.h"

#include <ctime> // Required for: time()
#include <string>

enum {
    POINTERS = 10, // Pointer records in Touch
    POINTER_FIELDS = 10,
};

void KIVOCore::PollInput(int flipY) {
    CountPerSecond(UpdateCountLive, UpdateSec, UpdateCount);
    ASys.PollInputB(flipY);
    int* b = ASys.Button;
    if (b[68] == 0) DebugToggle = 0;
    if (b[68] == 1 && DebugToggle == 0) {
        DebugToggle = 1;
        DebugMode = 1 - DebugMode;
    }
    if (b[64] == 0) ScreenshotToggle = 0;
    if (b[64] == 1 && ScreenshotToggle == 0) {
        ScreenshotToggle = 1;
        ScreenshotMode = 1 - ScreenshotMode;
    }
    if (b[100] == 1) GameBreak = 1;
    Active = b[63];
    // The file a screenshot taken now would get (F10, or TakeScreenshot). The stamp is the
    // wall clock's second, so the name is formatted only when that second changes.
    static long long stampSecond = -1;
    long long wall = DateClockHook ? DateClockHook() : (long long)time(nullptr);
    if (wall != stampSecond) {
        stampSecond = wall;
        std::string stamp = DateTime_fileb();
        ASys.SetScreenshotName(fstr("%s/Screenshot_%i_%s.png", userdir, GameNum, stamp.c_str()));
    }
}

void KIVOCore::BumpCursor() { ASys.BumpCursorSys(); }

// Controller field of controller c, 0 when c is not active.
static float PadField(int c, int field) {
    if (!ASys.ControllerActive(c)) return 0.0f;
    return ASys.Joy[c * KIVO_JOY_RECORD + field];
}

// Whether controller c matches engine key k (standard gamepad numbering).
static int PadMatchesKey(int c, int k) {
    float ax = PadField(c, 50), ay = PadField(c, 51);
    switch (k) {
    case 0:
        return PadField(c, 10) > 0.5f || ay < -0.5f;
    case 3:
        return PadField(c, 13) > 0.5f || ax < -0.5f;
    case 5:
        return PadField(c, 11) > 0.5f || ax > 0.5f;
    case 8:
        return PadField(c, 12) > 0.5f || ay > 0.5f;
    case 98:
        return PadField(c, 7) > 0.5f;
    case 99:
        return PadField(c, 6) > 0.5f;
    default:
        return k >= 10 && k <= 15 && PadField(c, k - 10) > 0.5f;
    }
}

int KIVOCore::PlayKey(int k) {
    if (k < 0 || k >= KIVO_BUTTONS) return 0;
    if (ASys.Button[k]) return ASys.Button[k];
    if (MixJoy == 1)
        for (int c = 0; c < KIVO_CONTROLLERS; c++)
            if (ASys.ControllerActive(c) && PadMatchesKey(c, k)) return 1;
    return 0;
}

int KIVOCore::PlayKeyAll(int k) { return PlayKey(k); }

float KIVOCore::StickX() {
    float v = 0.0f;
    for (int c = 0; c < KIVO_CONTROLLERS; c++) v += PadField(c, 50);
    return v;
}

float KIVOCore::StickY() {
    float v = 0.0f;
    for (int c = 0; c < KIVO_CONTROLLERS; c++) v += PadField(c, 51);
    return v;
}

int KIVOCore::JoyDown(int b) { return JoyDown(b, 0); }
int KIVOCore::JoyDown(int b, int c) {
    if (b < 0 || b >= KIVO_JOY_BUTTONS) return 0;
    return PadField(c, b) > 0.5f;
}

float KIVOCore::JoyAxis(int a) { return JoyAxis(a, 0); }
float KIVOCore::JoyAxis(int a, int c) {
    if (a < 0 || a >= KIVO_JOY_AXES) return 0.0f;
    return PadField(c, 50 + a);
}

float KIVOCore::Joy(int c) { return ASys.vKey(c); }

// Field f of pointer p, 0 for pointers that do not exist.
static float PointerField(int p, int f) {
    if (p < 0 || p >= POINTERS) return 0.0f;
    return ASys.Touch[p * POINTER_FIELDS + f];
}

float KIVOCore::MouseX() { return PointerField(0, 1); }
float KIVOCore::MouseX(int p) { return PointerField(p, 1); }
float KIVOCore::MouseY() { return PointerField(0, 2); }
float KIVOCore::MouseY(int p) { return PointerField(p, 2); }
int KIVOCore::MouseDown() { return (int)PointerField(0, 5); }
int KIVOCore::MouseDown(int p) { return (int)PointerField(p, 5); }
int KIVOCore::MouseDown_Alt() { return (int)PointerField(0, 6); }
int KIVOCore::MouseDown_Alt(int p) { return (int)PointerField(p, 6); }
int KIVOCore::MouseHeld() { return (int)PointerField(0, 7); }
int KIVOCore::MouseHeld(int p) { return (int)PointerField(p, 7); }
float KIVOCore::TouchX() { return MouseX(); }
float KIVOCore::TouchX(int p) { return MouseX(p); }
float KIVOCore::TouchY() { return MouseY(); }
float KIVOCore::TouchY(int p) { return MouseY(p); }
int KIVOCore::TouchDown() { return MouseDown(); }
int KIVOCore::TouchDown(int p) { return MouseDown(p); }
int KIVOCore::TouchDown_Alt() { return MouseDown_Alt(); }
int KIVOCore::TouchDown_Alt(int p) { return MouseDown_Alt(p); }
int KIVOCore::TouchHeld() { return MouseHeld(); }
int KIVOCore::TouchHeld(int p) { return MouseHeld(p); }

int KIVOCore::mdall() {
    for (int p = 0; p < POINTERS; p++)
        if (PointerField(p, 5) != 0.0f) return 1;
    return 0;
}

// Records with x <= 0 and y <= 0 are not fed by any pointer and never hit.
static int PointerFed(int p) { return PointerField(p, 1) > 0.0f || PointerField(p, 2) > 0.0f; }

int KIVOCore::MouseIn(float x, float y, float w, float h) {
    for (int p = 0; p < POINTERS; p++) {
        if (!PointerFed(p)) continue;
        float px = PointerField(p, 1), py = PointerField(p, 2);
        if (px >= x && px <= x + w && py >= y && py <= y + h) return p + 1;
    }
    return 0;
}

int KIVOCore::MouseIn_Centered(float cx, float cy, float w, float h) {
    return MouseIn(cx - w / 2, cy - h / 2, w, h);
}

int KIVOCore::Button(int img, float x, float y, int frame) {
    if (img < 0 || img > 99) return 0;
    float size = ASys.SpriteSize[img] * ASys.DrawSet[11] * ASys.ViewScale;
    DrawImg(img, x, y, frame);
    int p = MouseIn(x - size / 2, y - size / 2, size, size);
    if (p > 0 && PointerField(p - 1, 5) == 0.0f) return 0;
    return p;
}

int KIVOCore::MouseIn_Radius(float x, float y, float r) {
    for (int p = 0; p < POINTERS; p++) {
        if (!PointerFed(p)) continue;
        float dx = PointerField(p, 1) - x, dy = PointerField(p, 2) - y;
        if (dx * dx + dy * dy <= r * r) return p + 1;
    }
    return 0;
}
