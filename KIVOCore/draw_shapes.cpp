// Shape and image commands: each converts canvas coordinates (origin top-left, y down)
// into one record of the update-side queue, relative to the screen centre (rw2, rh2).
#include "KIVOCore.h"

#include <cstdio> // Required for: snprintf()

// Record types; the renderer (sys_render.cpp) dispatches on the same values.
enum {
    REC_RECT = 1,
    REC_QUAD = 2,
    REC_OVAL = 3,
    REC_FAN = 5,
    REC_TRI = 6,
    REC_IMAGE = 11,
    REC_QUAD_IMAGE = 12,
    REC_BLUR = 13,
    BUFFER_IMAGE = 102, // Slot of the grabbed screen
};

// Appends a record of the given type carrying the drawing state; null when the queue is full.
static double* Record(KIVOCore& core, int type) {
    // DrawOff is tested before a record is taken, so suppressed drawing uses no queue space.
    // Callers see the same null as for a full queue and simply return.
    if (ASys.DrawOff) return nullptr;
    int base = ASys.NewRecord();
    if (base < 0) return nullptr;
    ASys.Draw[base] = type;
    // Getdef fills slots 10 to 25 from the current state, so later state changes do not alter this
    // record. Callers add geometry in slots 1 to 8 and image data in 27 to 29.
    core.Getdef(base);
    return ASys.Draw + base;
}

// Points and sizes pass through the view (SetView) before they become canvas units.
static double CanvasX(float x) { return (double)ASys.ViewX + ASys.ViewK * (double)x - ASys.rw2; }
// At the default view with rh2 = 300, y = 100 becomes -200: above the centre, with y still growing
// downwards.
static double CanvasY(float y) { return (double)ASys.ViewY + ASys.ViewK * (double)y - ASys.rh2; }
// SetSize divides by ViewScale and this multiplies it back: after SetSize(2), at view factor 1, a
// width of 10 is recorded as 20 whatever ViewScale is.
static float SizeX() { return ASys.DrawSet[11] * ASys.ViewScale * ASys.ViewK; }
// DrawSet[12] holds the y size negated, so the minus makes this factor positive for a positive
// size. Rect, Oval and Fan negate it again and record negative heights; Tri uses it as it is.
static float SizeY() { return -ASys.DrawSet[12] * ASys.ViewScale * ASys.ViewK; }

// The range tests must come first, because they guard the index into ImageFrames. A frame count of
// -1 marks an empty slot.
static int SlotEmpty(int n) { return n < 0 || n >= KIVO_IMAGE_SLOTS || ASys.ImageFrames[n] == -1; }

static void LogMissing(KIVOCore& core, int n) {
    char line[48];
    snprintf(line, sizeof(line), "Missing Image %i", n);
    core.Debuglog(line);
}

void KIVOCore::Rect(float x, float y, float w, float h) {
    double* r = Record(*this, REC_RECT);
    if (!r) return;
    r[1] = CanvasX(x);
    r[2] = CanvasY(y);
    r[3] = SizeX() * w;
    r[4] = -SizeY() * h;
}
void KIVOCore::Rect(float x, float y, float s) { Rect(x, y, s, s); }
void KIVOCore::Plot(float x, float y) { Rect(x, y, 1.0f, 1.0f); }
// Rect places by the centre, so the corner is moved by half the size: (10, 20, 30, 40) is centred
// on (25, 40). The shift uses the unscaled w and h.
void KIVOCore::Rect_UL(float x, float y, float w, float h) { Rect(x + w / 2, y + h / 2, w, h); }
void KIVOCore::Rect_UL(float x, float y, float s) { Rect(x + s / 2, y + s / 2, s, s); }

// Writes four corners (x, y pairs) into slots 1..8.
static void Corners(double* r, const float* p) {
    for (int i = 0; i < 4; i++) {
        r[1 + 2 * i] = CanvasX(p[2 * i]);
        r[2 + 2 * i] = CanvasY(p[2 * i + 1]);
    }
}

// Corners go round the outline in order, as Line and CLSGradient pass them. They go through the
// view, but SetSize does not affect them.
void KIVOCore::Quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4) {
    double* r = Record(*this, REC_QUAD);
    if (!r) return;
    const float p[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    Corners(r, p);
}

void KIVOCore::Oval(float x, float y, float w, float h) {
    double* r = Record(*this, REC_OVAL);
    if (!r) return;
    r[1] = CanvasX(x);
    r[2] = CanvasY(y);
    r[3] = SizeX() * w;
    r[4] = -SizeY() * h;
}
// Oval takes full width and height, so a radius is doubled here; Oval_UL with (10, 10, 5) is
// centred on (15, 15) and 10 across.
void KIVOCore::Oval(float x, float y, float r) { Oval(x, y, 2 * r, 2 * r); }
void KIVOCore::Circle(float x, float y, float r) { Oval(x, y, 2 * r, 2 * r); }
void KIVOCore::Circle(float x, float y, float w, float h) { Oval(x, y, w, h); }
void KIVOCore::Oval_UL(float x, float y, float w, float h) { Oval(x + w / 2, y + h / 2, w, h); }
void KIVOCore::Oval_UL(float x, float y, float r) { Oval(x + r, y + r, 2 * r, 2 * r); }
void KIVOCore::Circle_UL(float x, float y, float r) { Oval(x + r, y + r, 2 * r, 2 * r); }

void KIVOCore::FullTri(float x1, float y1, float x2, float y2, float x3, float y3) {
    double* r = Record(*this, REC_TRI);
    if (!r) return;
    r[1] = CanvasX(x1), r[2] = CanvasY(y1);
    r[3] = CanvasX(x2), r[4] = CanvasY(y2);
    r[5] = CanvasX(x3), r[6] = CanvasY(y3);
}

void KIVOCore::Tri(float x, float y, float w, float h) {
    double* r = Record(*this, REC_TRI);
    if (!r) return;
    // Here w and h are distances from the centre to the corners, not the full width and height.
    float rot = ASys.DrawSet[8], rx = SizeX() * w, ry = SizeY() * h;
    for (int k = 0; k < 3; k++) {
        // Corners lie 120 degrees apart, the first pointing up at rotation 0. With w = h = 10 at
        // unit size and view, the offsets are about (0, -10), (8.7, 5) and (-8.7, 5).
        float a = rot + 120.0f * k;
        r[1 + 2 * k] = CanvasX(x) + Sin(a) * rx;
        r[2 + 2 * k] = CanvasY(y) - Cos(a) * ry;
    }
}

void KIVOCore::Tri_Fix(float x, float y, float w, float h, float f) {
    float rot = ASys.DrawSet[8];
    // The cosine difference is -0.5, so d is half the scaled h times f, applied away from the
    // first corner. At unit size and view, h = 10 and f = 0.5 give d = 2.5: unrotated, the
    // triangle then spans y - 7.5 to y + 7.5, centred on y.
    float d = (Cos(60.0f) - Cos(0.0f)) * (-SizeY() * h) * f;
    Tri(x + Sin(rot + 180.0f) * d, y - Cos(rot + 180.0f) * d, w, h);
}

void KIVOCore::Fan(float x, float y, float r) {
    double* rec = Record(*this, REC_FAN);
    if (!rec) return;
    rec[1] = CanvasX(x);
    rec[2] = CanvasY(y);
    rec[3] = 2 * r * SizeX();
    rec[4] = -2 * r * SizeY();
}

void KIVOCore::Line(float x1, float y1, float x2, float y2) {
    if (ASys.DrawOff) return;
    float t = ASys.DrawSet[9];
    float th = Atan2(x2 - x1, y1 - y2); // Compass heading from point 1 to point 2
    // The line becomes a quad, offset by the half thickness t to both sides of the heading. From
    // (0, 0) to (10, 0) the heading is about 90, so with t = 0.5 the long edges lie at y = 0.5 and
    // y = -0.5. The ends are not extended.
    float sa = Sin(th + 90.0f) * t, ca = Cos(th + 90.0f) * t;
    float sb = Sin(th - 90.0f) * t, cb = Cos(th - 90.0f) * t;
    Quad(x1 + sa, y1 - ca, x2 + sa, y2 - ca, x2 + sb, y2 - cb, x1 + sb, y1 - cb);
}

// Image records (types 11 and 13): centre, scale factors including ImageScale, slot, frame.
static double* ImageRecord(KIVOCore& core, int type, int n, float x, float y, int f) {
    double* r = Record(core, type);
    if (!r) return nullptr;
    r[1] = CanvasX(x);
    r[2] = CanvasY(y);
    // Images use ImageScale where shapes use ViewScale, and record scale factors rather than a
    // size. The y factor keeps the negative sign of DrawSet[12].
    r[3] = ASys.DrawSet[11] * ASys.ImageScale * ASys.ViewK;
    r[4] = ASys.DrawSet[12] * ASys.ImageScale * ASys.ViewK;
    r[28] = n;
    r[29] = f;
    return r;
}

void KIVOCore::DrawImg(int n, float x, float y, int f) {
    if (ASys.DrawOff) return;
    if (SlotEmpty(n)) return; // Silent: called for every glyph and sprite
    double* r = ImageRecord(*this, REC_IMAGE, n, x, y, f);
    // The frame is stored unchecked, here and in slot 29. Text passes a negative one for control
    // characters: a newline gives 10 - 32 = -22.
    if (r) r[27] = f;
}

void KIVOCore::DrawBlur(int n, float x, float y, int f) {
    // This test runs before Record looks at DrawOff, so a missing image is logged even while
    // drawing is off, once per call.
    if (SlotEmpty(n)) {
        LogMissing(*this, n);
        return;
    }
    ImageRecord(*this, REC_BLUR, n, x, y, f);
}

void KIVOCore::QuadImg(int n, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                       float y4, int f) {
    if (SlotEmpty(n)) {
        LogMissing(*this, n);
        return;
    }
    double* r = Record(*this, REC_QUAD_IMAGE);
    if (!r) return;
    const float p[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    Corners(r, p);
    r[28] = n;
    r[29] = f;
}

void KIVOCore::DrawBuffer() {
    if (ASys.ImageFrames[BUFFER_IMAGE] == -1) {
        Debuglog("Previous Buffer Missing");
        return;
    }
    double* r = Record(*this, REC_IMAGE);
    if (!r) return;
    r[1] = 0.0; // The window centre, not a canvas point
    r[2] = 0.0;
    // Neither the view nor ImageScale is applied, so SetView does not move or scale the grabbed
    // screen; SetSize still does.
    r[3] = ASys.DrawSet[11];
    r[4] = ASys.DrawSet[12];
    r[28] = BUFFER_IMAGE;
    r[29] = 0.0;
}
