// Degree math, random numbers and collision tests.
//
// The two generators share qRand_Txt. The seeded one (Rnd, Rand) is the only source of
// gameplay randomness, so one seed and game number replay one sequence; the time-based
// one (tRnd, tRand) serves effects and only reads qRand_Plus.
//
// Generator arithmetic is 32-bit two's complement: sums wrap instead of overflowing
// (no undefined behaviour). Remainders that feed a table index or the output are taken
// into 0..m-1; for the non-negative dividends of every ordinary run (non-negative seed,
// fewer than about 300 million draws) that equals the plain truncating remainder, so the
// sequences are unchanged, and a negative seed or a wrapped sum can never index outside
// the table or return a value outside [lo, hi).
#include "KIVOCore.h"
#include "trig.h" // Required for: KivoSinDeg(), KivoCosDeg(), KivoAtan2()

#include <climits> // Required for: INT_MAX, INT_MIN
#include <cmath>   // Required for: fmodf(), sqrt(), floor()
#include <cstdint> // Required for: int32_t, uint32_t, int64_t

static const double ATAN_DEG = 0.017453; // Divisor of Atan2: coarser on purpose
static const float NO_POINT = -3717.0f;  // LastColPoint value meaning "no point"

enum {
    RAND_TABLE = 256,        // Entries of qRand_Txt
    RAND_PLUS_A = 13817278,  // Modulus of the first accumulator step
    RAND_PLUS_B = 15215178,  // Modulus of the second accumulator step
    RAND_OUT_A = 371716,     // Modulus of the first output step
    RAND_OUT_B = 1310725,    // Modulus of the final output (r = out / RAND_OUT_B)
    RAND_COUNT_STEP = 7,     // qRand_Count advance per seeded draw
    RAND_TIME_OFFSET = 37171 // Added to the second clock reading of tRnd
};

// 64 characters (codes 48..112 without '\'), each four times, in a fixed shuffled order.
const char KIVOCore::qRand_Txt[257] =
    "5`83D3_c@^HSf^9VMC=;Z]8BlCc]EiHgN?M`U5_ao9L:1mLXd7G>[FmO8mbgJoaX"
    "AB3Z0D[RO622fFW?520TajD@<AI`8<l>bX9VUD:noMKj<SFYJPPTQF>=[K4n@UB]"
    "IEQ4n_0flSTLhlc7Ni[PPem<WBkn6I0d47Zh7pYGVO]kXoc1eU9@piY^AO5;HEbG"
    "e>YR`?4GA;^N:bEgQdN2ijpKS?WVgW=3H1j6ZaekdLC:RJTQhfh_1RpkI=KJ;C6M";

// 32-bit wrapping arithmetic on the generator state.
static int32_t Wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
static int32_t Add(int32_t a, int32_t b) { return Wrap((int64_t)a + b); }
static int32_t Add(int32_t a, int32_t b, int32_t c) { return Wrap((int64_t)a + b + c); }
static int32_t Mul(int32_t a, int32_t b) { return Wrap((int64_t)a * b); }
// Truncating remainder (sign of a); m > 0.
static int32_t Rem(int32_t a, int32_t m) { return a % m; }
// Remainder taken into 0..m-1; equals Rem for a >= 0.
static int32_t Wrapped(int32_t a, int32_t m) {
    int32_t r = a % m;
    return r < 0 ? r + m : r;
}
// Table entry as a signed 8-bit value; i is always 0..255 here.
static int32_t T(int32_t i) { return (int32_t)(signed char)KIVOCore::qRand_Txt[i]; }

// Maps a raw output 0..1310724 onto [lo, hi).
static float Scale(int32_t out, float lo, float hi) {
    float r = (float)(out / (double)RAND_OUT_B);
    return (float)((double)lo + ((double)hi - lo) * r);
}

// Whole numbers lo..hi from a generator: floor of a draw in [lo, hi + 0.9999).
static float Widen(float hi) { return (float)((double)hi + 0.9999); }
// NaN gives 0 and values beyond the int range are clamped: the cast is never undefined.
static int Floor(float v) {
    double f = floor((double)v);
    if (f != f) return 0;
    if (f >= (double)INT_MAX) return INT_MAX;
    if (f <= (double)INT_MIN) return INT_MIN;
    return (int)f;
}

float KIVOCore::Sin(float deg) { return (float)KivoSinDeg(deg); }
float KIVOCore::Cos(float deg) { return (float)KivoCosDeg(deg); }
float KIVOCore::Mod(float a, float b) { return fmodf(a, b); }
float KIVOCore::Abs(float x) { return x < 0 ? -x : x; }
int KIVOCore::Abs(int x) { return x >= 0 ? x : (x == INT_MIN ? INT_MAX : -x); }
float KIVOCore::Abs(double x) { return Abs((float)x); }

float KIVOCore::Atan2(float y, float x) {
    return (float)(KivoAtan2((double)y, (double)x) / ATAN_DEG);
}
float KIVOCore::Atan2(float x1, float y1, float x2, float y2) {
    return (float)(KivoAtan2((double)x2 - x1, (double)y1 - y2) / ATAN_DEG);
}
float KIVOCore::aTan2(float y, float x) { return Atan2(y, x); }
float KIVOCore::aTan2(float x1, float y1, float x2, float y2) { return Atan2(x1, y1, x2, y2); }

float KIVOCore::Dist(float x1, float y1, float x2, float y2) {
    double dx = (double)x1 - x2, dy = (double)y1 - y2;
    return (float)sqrt(dx * dx + dy * dy);
}
float KIVOCore::Pyth(float a, float b) { return (float)sqrt((double)a * a + (double)b * b); }

float KIVOCore::WhichWayDoIGo(float from, float to) { return WhichWayDoIGo(from, to, 0, 359); }

// NOTE: the period is (hi - lo) + 1 but the wrap subtracts hi - lo, so with the default
// range a turn from 20 to 10 is -9. Callers rely on the sign and on Abs of the result.
float KIVOCore::WhichWayDoIGo(float from, float to, float lo, float hi) {
    float span = hi - lo;
    float period = span + 1.0f;
    float f = Mod(from, period);
    if (f < 0) f += period;
    float t = Mod(to, period);
    if (t < 0) t += period;
    float d = Mod(t - f, period);
    if (d < 0) d += period;
    d += lo;
    if (d > lo + span / 2.0f) return d - span;
    return d;
}

// Walks a square spiral clockwise (up first) from the centre cell (w+1)/2, (h+1)/2.
// Cells are 1..w by 1..h; even-sized grids are only partly covered. Coordinates are kept
// in 64 bits so huge grids cannot overflow; a cell outside the grid is never visited.
int KIVOCore::SpiralAt(int x, int y, int w, int h) {
    int64_t cx = ((int64_t)w + 1) / 2, cy = ((int64_t)h + 1) / 2;
    int64_t px = cx, py = cy, ring = 0;
    int dir = 3;
    if (px == x && py == y) return 1;
    if (x <= 0 || y <= 0 || x > w || y > h) return 0;
    for (int64_t step = 2; step <= INT_MAX; step++) {
        if (dir == 3) {
            py -= 1;
            if (py < cy - ring) {
                ring += 1;
                dir = 4;
            }
        } else if (dir == 2) {
            px -= 1;
            if (px - 1 < cx - ring) {
                px = cx - ring;
                dir = 3;
            }
        } else if (dir == 1) {
            py += 1;
            if (py + 1 > cy + ring) {
                py = cy + ring;
                dir = 2;
            }
        } else if (dir == 0) {
            px += 1;
            if (px + 1 > cx + ring) {
                px = cx + ring;
                dir = 1;
            }
        }
        if (dir == 4) dir = 0;
        if (px <= 0 || py <= 0 || px > w || py > h) return 0;
        if (px == x && py == y) return (int)step;
    }
    return 0;
}

void KIVOCore::SeedRnd() { SeedRnd(Mills()); }

void KIVOCore::SeedRnd(int seed) {
    qRand_Seed = seed;
    qRand_Bit = Wrapped(seed, RAND_TABLE);
    qRand_Plus = Add(seed / 256, GetNum());
    qRand_Count = 0;
    qRand_Out = 0;
}

float KIVOCore::Rnd(float hi) { return Rnd(0, hi); }

float KIVOCore::Rnd(float lo, float hi) {
    qRand_Count = Add(qRand_Count, RAND_COUNT_STEP);
    if (qRand_Count < 0) qRand_Count = 0;
    int32_t count = qRand_Count;
    qRand_Bit = Wrapped(Add(qRand_Bit, qRand_Plus), RAND_TABLE);
    qRand_Plus = Rem(Add(T(qRand_Bit), count, qRand_Plus), RAND_PLUS_A);
    qRand_Bit = Wrapped(Add(qRand_Bit, qRand_Plus), RAND_TABLE);
    qRand_Plus = Rem(Add(T(qRand_Bit), qRand_Plus, qRand_Seed), RAND_PLUS_B);
    qRand_Bit = Wrapped(Add(qRand_Bit, qRand_Plus, count), RAND_TABLE);
    qRand_Out = T(qRand_Bit) + T(count % RAND_TABLE);
    qRand_Out = Wrapped(Add(qRand_Out * 16, qRand_Bit, count), RAND_OUT_A);
    qRand_Out = Wrapped(Add(qRand_Out * 1024, qRand_Plus), RAND_OUT_B);
    return Scale(qRand_Out, lo, hi);
}

int KIVOCore::Rand(float hi) { return Floor(Rnd(0, Widen(hi))); }
int KIVOCore::Rand(float lo, float hi) { return Floor(Rnd(lo, Widen(hi))); }

float KIVOCore::tRnd(float hi) { return tRnd(0, hi); }

float KIVOCore::tRnd(float lo, float hi) {
    qRand_tSeed = Add(qRand_tSeed, 1);
    int32_t ts = qRand_tSeed;
    int32_t m = Mills();
    int32_t m2 = Add(Mills(), RAND_TIME_OFFSET);
    int32_t p = qRand_Plus;
    int32_t b = Wrapped(Add(Add(m, m2), Add(p, p)), RAND_TABLE);
    p = Rem(Add(T(b), m, p), RAND_PLUS_A);
    b = Wrapped(Add(b, p), RAND_TABLE);
    p = Rem(Add(T(b), p, ts), RAND_PLUS_B);
    b = Wrapped(Add(b, p, m), RAND_TABLE);
    int32_t o = Add(T(b), ts, T(Wrapped(m, RAND_TABLE)));
    o = Wrapped(Add(Mul(o, 16), b, m), RAND_OUT_A);
    o = Wrapped(Add(o * 1024, p, Mul(ts, 7)), RAND_OUT_B);
    return Scale(o, lo, hi);
}

int KIVOCore::tRand(float hi) { return Floor(tRnd(0, Widen(hi))); }
int KIVOCore::tRand(float lo, float hi) { return Floor(tRnd(lo, Widen(hi))); }

// Collision tests compare in extended precision on the float inputs.
typedef long double Ext;

int KIVOCore::Collide_Point_Circle(float px, float py, float cx, float cy, float r) {
    LastColPointX = LastColPointY = NO_POINT;
    Ext dx = (Ext)px - cx, dy = (Ext)py - cy;
    return (Ext)r * r >= dx * dx + dy * dy ? 1 : 0;
}

int KIVOCore::Collide_Circle_Circle(float x1, float y1, float r1, float x2, float y2, float r2) {
    LastColPointX = LastColPointY = NO_POINT;
    Ext dx = (Ext)x1 - x2, dy = (Ext)y1 - y2, rr = (Ext)r1 + r2;
    return rr * rr >= dx * dx + dy * dy ? 1 : 0;
}

int KIVOCore::Collide_Line_Line(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4) {
    LastColPointX = LastColPointY = NO_POINT;
    Ext ax = (Ext)x2 - x1, ay = (Ext)y2 - y1; // Segment 1-2
    Ext bx = (Ext)x4 - x3, by = (Ext)y4 - y3; // Segment 3-4
    Ext ox = (Ext)x1 - x3, oy = (Ext)y1 - y3;
    Ext den = by * ax - bx * ay;
    if (den == 0) return 0; // Parallel or collinear, even when overlapping
    float ua = (float)((bx * oy - by * ox) / den);
    float ub = (float)((ax * oy - ay * ox) / den);
    if (ua < 0 || ua > 1 || ub < 0 || ub > 1) return 0;
    LastColPointX = (float)(x1 + ax * ua);
    LastColPointY = (float)(y1 + ay * ua);
    return 1;
}

int KIVOCore::Collide_Rect_Rect(float x1, float y1, float w1, float h1, float x2, float y2,
                                float w2, float h2) {
    float l1 = x1 - w1 / 2, t1 = y1 - h1 / 2, l2 = x2 - w2 / 2, t2 = y2 - h2 / 2;
    if ((Ext)l2 + w2 < l1 || (Ext)l1 + w1 < l2) return 0;
    if ((Ext)t2 + h2 < t1 || (Ext)t1 + h1 < t2) return 0;
    return 1;
}

// 1 when some edge of one rectangle lies inside the other's span on both axes.
static int EdgesInside(Ext la, Ext ta, Ext wa, Ext ha, Ext lb, Ext tb, Ext wb, Ext hb) {
    int hx = (lb >= la && lb <= la + wa) || (lb + wb >= la && lb + wb <= la + wa);
    int hy = (tb >= ta && tb <= ta + ha) || (tb + hb >= ta && tb + hb <= ta + ha);
    return hx && hy;
}

int KIVOCore::Collide_Rect_Rect_Complex(float x1, float y1, float w1, float h1, float x2, float y2,
                                        float w2, float h2) {
    float l1 = x1 - w1 / 2, t1 = y1 - h1 / 2, l2 = x2 - w2 / 2, t2 = y2 - h2 / 2;
    if (EdgesInside(l1, t1, w1, h1, l2, t2, w2, h2)) return 1;
    return EdgesInside(l2, t2, w2, h2, l1, t1, w1, h1);
}
