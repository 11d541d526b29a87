// Deterministic trigonometry (see trig.h). Angles are reduced in degrees, where the
// reduction loses nothing (fmod is exact, and so is taking away a multiple of 90), then a
// Taylor polynomial runs on at most 45 degrees; the arctangent is reduced to
// |t| <= tan(15 degrees). Before the final rounding to float the results lie within a
// few 1e-16 of the C library's (measured by the unit tests).
#include "trig.h"

#include <cmath> // Required for: fmod(), floor(), signbit(), isinf()

static const double PI = 3.14159265358979323846;
static const double RAD_PER_DEG = PI / 180.0;
static const double SQRT3 = 1.73205080756887729353;
static const double TAN_15 = 0.26794919243112270647; // 2 - sqrt(3)

enum {
    SIN_TERMS = 9,   // Terms x^1..x^17: the first left out is below 1e-19 at pi/4
    COS_TERMS = 10,  // Terms x^0..x^18
    ATAN_TERMS = 15, // Terms t^1..t^29: the first left out is below 1e-19 at tan(15 deg)
};

// Sum of c[0] + c[1] z + ... + c[n-1] z^(n-1), evaluated from the highest term.
static double Horner(const double* c, int n, double z) {
    double p = c[n - 1];
    for (int i = n - 2; i >= 0; i--) p = c[i] + z * p;
    return p;
}

// x in about [-pi/4, pi/4].
static double SinKernel(double x) {
    static const double c[SIN_TERMS] = {1.0,
                                        -1.0 / 6.0,
                                        1.0 / 120.0,
                                        -1.0 / 5040.0,
                                        1.0 / 362880.0,
                                        -1.0 / 39916800.0,
                                        1.0 / 6227020800.0,
                                        -1.0 / 1307674368000.0,
                                        1.0 / 355687428096000.0};
    return x * Horner(c, SIN_TERMS, x * x);
}
static double CosKernel(double x) {
    static const double c[COS_TERMS] = {1.0,
                                        -1.0 / 2.0,
                                        1.0 / 24.0,
                                        -1.0 / 720.0,
                                        1.0 / 40320.0,
                                        -1.0 / 3628800.0,
                                        1.0 / 479001600.0,
                                        -1.0 / 87178291200.0,
                                        1.0 / 20922789888000.0,
                                        -1.0 / 6402373705728000.0};
    return Horner(c, COS_TERMS, x * x);
}

// The angle as a quarter turn 0..3 and a rest in about [-45, 45] degrees, in radians.
static int Reduce(double deg, double* x) {
    double d = fmod(deg, 360.0); // Exact; NaN for NaN and infinities
    double k = floor(d / 90.0 + 0.5);
    *x = (d - 90.0 * k) * RAD_PER_DEG;
    int q = (int)k % 4; // k is -4..4 (or NaN, when the rest is NaN too)
    return q < 0 ? q + 4 : q;
}

double KivoSinDeg(double deg) {
    if (deg != deg || std::isinf(deg)) return deg - deg; // NaN, as the C library
    double x;
    switch (Reduce(deg, &x)) {
    case 0:
        return SinKernel(x);
    case 1:
        return CosKernel(x);
    case 2:
        return -SinKernel(x);
    default:
        return -CosKernel(x);
    }
}

double KivoCosDeg(double deg) {
    if (deg != deg || std::isinf(deg)) return deg - deg;
    double x;
    switch (Reduce(deg, &x)) {
    case 0:
        return CosKernel(x);
    case 1:
        return -SinKernel(x);
    case 2:
        return -CosKernel(x);
    default:
        return SinKernel(x);
    }
}

// Arctangent of t in [0, 1].
static double AtanUnit(double t) {
    static const double c[ATAN_TERMS] = {1.0,        -1.0 / 3.0,  1.0 / 5.0,  -1.0 / 7.0,
                                         1.0 / 9.0,  -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0,
                                         1.0 / 17.0, -1.0 / 19.0, 1.0 / 21.0, -1.0 / 23.0,
                                         1.0 / 25.0, -1.0 / 27.0, 1.0 / 29.0};
    double base = 0.0;
    if (t > TAN_15) { // atan(t) = 30 deg + atan((t sqrt3 - 1) / (sqrt3 + t))
        t = (t * SQRT3 - 1.0) / (SQRT3 + t);
        base = PI / 6.0;
    }
    return base + t * Horner(c, ATAN_TERMS, t * t);
}

double KivoAtan2(double y, double x) {
    if (y != y || x != x) return y + x;
    double a;
    if (std::isinf(y) || std::isinf(x)) {
        if (std::isinf(y) && std::isinf(x))
            a = PI / 4.0;
        else
            a = std::isinf(y) ? PI / 2.0 : 0.0;
    } else {
        double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
        if (ay == 0.0)
            a = 0.0;
        else if (ay > ax)
            a = PI / 2.0 - AtanUnit(ax / ay);
        else
            a = AtanUnit(ay / ax);
    }
    if (std::signbit(x)) a = PI - a; // Left half (also -0, as the C library)
    return std::signbit(y) ? -a : a;
}
