// Drawing state (ASys.DrawSet), blend records and the screen-clear colour.
// Commands of draw_shapes.cpp and draw_text.cpp snapshot this state into each record.
#include "KIVOCore.h"

#include <cmath> // Required for: fmod()

enum {
    INK_COLOURS = 10, // Entries of the Ink palette
};

// Ink palette: red, green, blue. Negative remainders use the last entry (white).
static const unsigned char InkPalette[INK_COLOURS][3] = {
    {0, 0, 0},     {255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 255, 0},
    {0, 255, 255}, {0, 0, 255}, {180, 0, 255}, {255, 0, 180}, {255, 255, 255},
};
static_assert(sizeof(InkPalette) / sizeof(InkPalette[0]) == INK_COLOURS, "one row per ink");

// NaN becomes lo, so nothing out of range ever reaches a record.
static float Clamp255(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }

// The view is applied when a command is recorded, so records already queued keep their place.
// SetView(100, 50, 2) puts the point (10, 10) at (120, 70). ResetDraw leaves the view alone.
void KIVOCore::SetView(float x, float y, float k) {
    ASys.ViewX = x;
    ASys.ViewY = y;
    ASys.ViewK = k;
}
void KIVOCore::ResetView() { SetView(0.0f, 0.0f, 1.0f); }

// Restores opaque white for both colours, no rotation, a line thickness of 1, size 1 and middle
// depth. The clear colour, smoothing, blend mode, view and font are kept.
void KIVOCore::ResetDraw() {
    float* d = ASys.DrawSet;
    d[0] = d[1] = d[2] = d[3] = 255.0f;
    d[4] = d[5] = d[6] = d[7] = 255.0f;
    d[8] = 0.0f;
    d[9] = 0.5f;
    d[11] = 1.0f / ASys.ViewScale;
    // ViewScale must be set and non-zero by now. If it changes later, shapes scale with it until
    // the size is set again.
    d[12] = -1.0f / ASys.ViewScale;
    d[31] = d[32] = 0.5f;
}

void KIVOCore::SetSize(float s) { SetSize(s, s); }
void KIVOCore::SetSize(float sx, float sy) {
    ASys.DrawSet[11] = sx / ASys.ViewScale;
    ASys.DrawSet[12] = -sy / ASys.ViewScale;
}

void KIVOCore::SetRot(float degrees) { ASys.DrawSet[8] = degrees; }

void KIVOCore::SetLineThickness(float t) {
    // The negated test also catches NaN, which a plain t < 0.05f would let through.
    if (!(t >= 0.05f)) t = 0.05f;
    // Line offsets to both sides, so half is stored: a thickness of 3 becomes 1.5.
    ASys.DrawSet[9] = t * 0.5f;
}
void KIVOCore::Width(float t) { SetLineThickness(t); }
void KIVOCore::Thick(float t) { SetLineThickness(t); }
void KIVOCore::SetLineWidth(float t) { SetLineThickness(t); }
void KIVOCore::SetLineThick(float t) { SetLineThickness(t); }

// Sets both gradient ends to one colour and leaves both alphas as they were. Channels run 0 to
// 255, whereas SetAlpha takes 0 to 1.
void KIVOCore::SetCol(float r, float g, float b) {
    float* d = ASys.DrawSet;
    d[1] = d[5] = Clamp255(r);
    d[2] = d[6] = Clamp255(g);
    d[3] = d[7] = Clamp255(b);
}

void KIVOCore::SetCol(float r, float g, float b, float a) {
    SetCol(r, g, b);
    SetAlpha(a);
}

void KIVOCore::SetGradient(float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                           float a2) {
    float* d = ASys.DrawSet;
    // The first colour goes to slots 4 to 7 and the second to slots 0 to 3, alpha leading in each
    // group. BufferPlot and BufferLine read slots 0 to 3, so after a gradient they use the second
    // colour.
    d[4] = Clamp255(a1 * 255.0f);
    d[5] = Clamp255(r1);
    d[6] = Clamp255(g1);
    d[7] = Clamp255(b1);
    d[0] = Clamp255(a2 * 255.0f);
    d[1] = Clamp255(r2);
    d[2] = Clamp255(g2);
    d[3] = Clamp255(b2);
}

void KIVOCore::SetAlpha(float a) { ASys.DrawSet[0] = ASys.DrawSet[4] = Clamp255(a * 255.0f); }
void KIVOCore::Alpha(float a) { SetAlpha(a); }

void KIVOCore::Ink(int n) {
    // 12 gives entry 2, and -3 gives white. A negative multiple of 10 has remainder 0 and so gives
    // black. Ink also makes the colour opaque.
    int i = n % INK_COLOURS;
    if (i < 0) i = INK_COLOURS - 1;
    SetCol(InkPalette[i][0], InkPalette[i][1], InkPalette[i][2], 1.0f);
}

void KIVOCore::InkRot(float h) { HSV2RGB(h, 1.0, 1.0); }
void KIVOCore::InkRot(float h, float s) { HSV2RGB(h, s, 1.0); }
void KIVOCore::InkRot(float h, float s, float v) { HSV2RGB(h, s, v); }

void KIVOCore::HSV2RGB(double h, double s, double v) {
    // While drawing is off the colour state stays unchanged, so GetCol still returns the earlier
    // colour.
    if (ASys.DrawOff) return; // Colours only show
    double r = v, g = v, b = v;
    h = fmod(h, 360.0);
    if (s > 0.0) {
        h /= 60.0;
        int i = (h == h) ? (int)h : 0; // |h| < 6 after fmod; NaN takes the first sector
        double f = h - i;
        // For h = 90 and s = v = 1, the scaled hue is 1.5, so i = 1, f = 0.5 and q = 0.5. Case 1
        // then gives 0.5, 1, 0, stored as 127.5, 255, 0. With s at 0 or below this is skipped and
        // the result is grey of brightness v.
        double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
        switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
        }
    }
    SetCol((float)(r * 255.0), (float)(g * 255.0), (float)(b * 255.0), 1.0f);
}

void KIVOCore::SetDepth(float d) { SetDepth(d, d); }
void KIVOCore::SetDepth(float a, float b) {
    ASys.DrawSet[31] = a;
    ASys.DrawSet[32] = b;
}
void KIVOCore::Depth(float d) { SetDepth(d, d); }
void KIVOCore::Depth(float a, float b) { SetDepth(a, b); }

void KIVOCore::SetBlend(int mode) {
    // Repeating the current mode costs no record. The mode change sits in the queue among the
    // shapes, so its place in the call order matters.
    if (mode == ASys.CurBlend) return;
    int base = ASys.NewRecord();
    if (base < 0) return; // Queue full: nothing after this is drawn either
    ASys.Draw[base] = 50.0;
    ASys.Draw[base + 1] = mode;
    // Updated only once the record exists; set earlier, a full queue would leave CurBlend naming a
    // mode that was never queued, and later calls for it would be skipped.
    ASys.CurBlend = mode;
}

void KIVOCore::SetFont(int image) { FontImage = image; }

void KIVOCore::Smooth(int on) { ASys.DrawSet[49] = (float)on; }
void KIVOCore::SetSmooth(int on) { Smooth(on); }

// Despite the name this reads more than colours: 8 is the rotation, 12 the negated y size, 21 to
// 26 the clear colour. Other indices give 0.
float KIVOCore::GetCol(int i) { return (i >= 0 && i <= 30) ? ASys.DrawSet[i] : 0.0f; }

// Clear colour: slots 21..23 now in effect, 24..26 target, 27 easing divisor.
static void ClearColour(float r, float g, float b, float divisor, int now) {
    float* d = ASys.DrawSet;
    d[24] = r, d[25] = g, d[26] = b;
    // Without now, slots 21 to 23 keep the colour in effect and only the target moves, which is
    // what FadeCLS relies on.
    if (now) d[21] = r, d[22] = g, d[23] = b;
    d[27] = divisor;
}

void KIVOCore::CLS(float r, float g, float b) {
    ClearColour(Clamp255(r), Clamp255(g), Clamp255(b), 1.0f, 1);
}
void KIVOCore::SetCLS(float r, float g, float b) { CLS(r, g, b); }

void KIVOCore::FadeCLS(float r, float g, float b, float speed) {
    // Keeps the divisor at 1 or more, so zero, negative and NaN speeds never reach slot 27.
    if (!(speed >= 1.0f)) speed = 1.0f;
    ClearColour(Clamp255(r), Clamp255(g), Clamp255(b), speed, 0);
}

void KIVOCore::SetCLSRot(float hue, float lo, float hi) {
    lo = Clamp255(lo);
    hi = Clamp255(hi);
    float d = hi - lo;
    // Each channel swings around hi by d, the three 120 degrees apart, and is cut at 255. With lo
    // = 0, hi = 100 and hue 90 the result is 200, 50, 50.
    float r = Clamp255(hi + d * Sin(hue));
    float g = Clamp255(hi + d * Sin(hue + 120.0f));
    float b = Clamp255(hi + d * Sin(hue + 240.0f));
    ClearColour(r, g, b, 1.0f, 1);
}

void KIVOCore::CLSGradient(float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                           float a2) {
    // This does not touch the clear colour: it queues an ordinary quad that passes through the
    // view, and the gradient stays set for whatever is drawn next.
    SetGradient(r1, g1, b1, a1, r2, g2, b2, a2);
    float m = Overscan > 0.0f ? 128.0f : 8.0f; // Margin beyond the canvas edges
    float W = (float)qscrWide, H = (float)qscrHigh;
    Quad(W + m, H + m, W + m, -m, -m, -m, -m, H + m);
}

void KIVOCore::Getdef(int base) {
    // Public: a base that is not a record of the queue would write outside Draw.
    if (base < 0 || base > KIVO_RECORD_SLOTS * (KIVO_QUEUE_RECORDS - 1)) return;
    const float* d = ASys.DrawSet;
    double* r = ASys.Draw + base;
    // Colours are copied alpha first, so slots 10 and 14 hold the two alphas, and slots 11 to 13
    // and 15 to 17 the channels.
    for (int i = 0; i < 8; i++) r[10 + i] = d[i]; // Colour 1 and colour 2
    r[18] = d[8];                                 // Rotation
    r[19] = d[9];                                 // Half thickness
    r[20] = d[10];
    r[21] = d[31];
    r[22] = d[32];
    r[23] = d[13];
    r[24] = d[14];
    r[25] = d[15];
}
