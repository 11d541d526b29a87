// Floating-point raster canvas, signed-distance shapes and compositing for the asset generator.
// Every picture is drawn by evaluating a signed distance per pixel centre (negative inside,
// in pixels), which gives anti-aliased edges and soft glows without supersampling. The math is
// plain float arithmetic in a fixed order, so a given build produces the same bytes every run.
#pragma once

#include <cmath>   // Required for: sqrtf(), expf(), sinf(), cosf()
#include <cstdint> // Required for: uint8_t
#include <vector>  // Required for: std::vector (pixel and path storage of this host tool)

static const float kPi = 3.14159265358979f;

struct V2 {
    float x, y;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float Len(V2 a) { return sqrtf(Dot(a, a)); }
// Unit vector at compass angle deg (0 = up, clockwise), in y-down pixel space.
inline V2 Dir(float deg) { return {sinf(deg * kPi / 180.0f), -cosf(deg * kPi / 180.0f)}; }
inline V2 Rotate(V2 p, float deg) {
    float s = sinf(deg * kPi / 180.0f), c = cosf(deg * kPi / 180.0f);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }
inline float Smooth01(float t) {
    t = Clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}
// Coverage of a pixel whose centre lies at signed distance d from an edge (1-pixel ramp).
inline float Cover(float d) { return Clamp01(0.5f - d); }
// Soft glow outside a shape: 1 at the edge, Gaussian falloff of the given radius, exactly 0
// beyond three radii so glows never reach a sprite cell's border.
inline float Glow(float d, float radius) {
    if (d <= 0.0f) return 1.0f;
    float t = d / radius;
    if (t >= 3.0f) return 0.0f;
    return expf(-t * t) * Smooth01((3.0f - t) * 0.5f);
}

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
    float r, g, b, a;
};
inline Rgba Grey(float v, float a = 1.0f) { return {v, v, v, a}; }
inline Rgba WithAlpha(Rgba c, float a) { return {c.r, c.g, c.b, c.a * a}; }
inline Rgba MixRgba(Rgba a, Rgba b, float t) {
    return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}
// Fully saturated colour from a hue in degrees (0 red, 120 green, 240 blue).
Rgba Hue(float deg, float sat = 1.0f, float val = 1.0f);
// Top colour drawn over bottom colour (both straight); the result is straight.
Rgba OverRgba(Rgba top, Rgba bottom);

// RGBA float canvas, premultiplied, rows from the top.
class Canvas {
  public:
    Canvas() = default;
    Canvas(int width, int height);
    int W() const { return w; }
    int H() const { return h; }
    float* At(int x, int y) { return &px[(size_t)(y * w + x) * 4]; }
    const float* At(int x, int y) const { return &px[(size_t)(y * w + x) * 4]; }
    // Straight colour c composited over pixel (x, y); out-of-range pixels are ignored.
    void Over(int x, int y, Rgba c);
    void Fill(Rgba c);
    // src composited over this canvas with its top-left at (dx, dy), clipped.
    void Draw(const Canvas& src, int dx, int dy, float alpha = 1.0f);
    // Multiplies every pixel's colour (not alpha) by the colour m, as the engine's tint does.
    void Tint(Rgba m);
    // Straight colour of pixel (x, y); transparent black outside.
    Rgba Get(int x, int y) const;
    // Separable Gaussian blur of everything (premultiplied, so colours do not darken).
    void Blur(float sigma);
    // Nearest-neighbour copy scaled by an integer factor (for contact sheets).
    Canvas Zoom(int factor) const;
    // Box-filtered copy reduced by an integer factor.
    Canvas Shrink(int factor) const;

  private:
    int w = 0, h = 0;
    std::vector<float> px;
};

// Runs f(x, y) for every pixel centre of the box [x0, x1) x [y0, y1) (clipped to the canvas)
// and composites the straight colour it returns over that pixel.
template <class F> void Shade(Canvas& c, int x0, int y0, int x1, int y1, F f) {
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > c.W()) x1 = c.W();
    if (y1 > c.H()) y1 = c.H();
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) c.Over(x, y, f(x + 0.5f, y + 0.5f));
}
template <class F> void ShadeAll(Canvas& c, F f) { Shade(c, 0, 0, c.W(), c.H(), f); }

// How a signed-distance shape is painted: a solid core with an anti-aliased edge, and a
// glow around it that fades over glowRadius pixels.
struct Ink {
    Rgba core;
    Rgba glow;
    float glowRadius;
};
// The neon look of the sprites: white core, white glow (the engine tints both).
inline Ink Neon(float glowRadius, float glowAlpha, float coreGrey = 1.0f) {
    return {Grey(coreGrey), Grey(1.0f, glowAlpha), glowRadius};
}
// Colour of ink at signed distance d.
Rgba InkAt(const Ink& ink, float d);
// Paints the shape sd(V2) -> distance over the whole canvas (glows included).
template <class F> void Paint(Canvas& c, F sd, const Ink& ink) {
    ShadeAll(c, [&](float x, float y) { return InkAt(ink, sd(V2{x, y})); });
}

// Signed distances (pixels, negative inside).
inline float SdCircle(V2 p, V2 c, float r) { return Len(p - c) - r; }
inline float SdRing(V2 p, V2 c, float r, float halfWidth) {
    return fabsf(Len(p - c) - r) - halfWidth;
}
// Distance to the segment a-b (unsigned); subtract a half width for a capsule.
float DistSegment(V2 p, V2 a, V2 b);
inline float SdCapsule(V2 p, V2 a, V2 b, float r) { return DistSegment(p, a, b) - r; }
// Box of half extents (hx, hy) centred at c, turned by deg, corners rounded by r.
float SdBox(V2 p, V2 c, float hx, float hy, float deg = 0.0f, float r = 0.0f);
// Arc of the circle (c, r) from compass angle a0 to a1 (a1 > a0), stroked with half width hw.
float SdArc(V2 p, V2 c, float r, float a0, float a1, float hw);

// Closed polygons (contours of straight edges); inside by the non-zero winding rule, as in
// TrueType outlines.
class Path {
  public:
    void MoveTo(V2 p);
    void LineTo(V2 p);
    // Quadratic curve from the current point, flattened into a fixed number of edges.
    void QuadTo(V2 c, V2 p);
    void CubicTo(V2 c1, V2 c2, V2 p);
    void Close();
    void AddPolygon(const V2* pts, int n);
    // Regular polygon of n corners on the circle (c, r), first corner at compass angle deg.
    void AddRegular(V2 c, float r, int n, float deg);
    // Star with n points alternating between radii r1 and r2.
    void AddStar(V2 c, float r1, float r2, int n, float deg);
    void Append(const Path& other);
    // Signed distance: negative inside.
    float Sd(V2 p) const;
    // Unsigned distance to the outline.
    float EdgeDist(V2 p) const;
    bool Inside(V2 p) const;
    bool Empty() const { return pts.empty(); }
    void Bounds(float& x0, float& y0, float& x1, float& y1) const;
    // Every point mapped by (x * sx + tx, y * sy + ty).
    Path Mapped(float sx, float sy, float tx, float ty) const;
    Path Turned(V2 centre, float deg) const;
    // Every point mapped by (a * x + b * y + tx, c * x + d * y + ty).
    Path Affine(float a, float b, float c, float d, float tx, float ty) const;

  private:
    std::vector<V2> pts;
    std::vector<int> ends; // Index one past the last point of each closed contour
    int start = 0;         // First point of the open contour
};

// Runs f(x, y, d) with d the signed distance to path p for every pixel within margin of its
// bounds, and composites the colour it returns.
template <class F> void ShadePath(Canvas& c, const Path& p, float margin, F f) {
    if (p.Empty()) return;
    float x0, y0, x1, y1;
    p.Bounds(x0, y0, x1, y1);
    Shade(c, (int)floorf(x0 - margin), (int)floorf(y0 - margin), (int)ceilf(x1 + margin) + 1,
          (int)ceilf(y1 + margin) + 1, [&](float x, float y) {
              return f(x, y, p.Sd({x, y}));
          });
}

// Small deterministic pseudo-random generator (fixed seeds give the same art every run).
class Rng {
  public:
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1u) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Uniform in [lo, hi).
    float Range(float lo, float hi) {
        return lo + (hi - lo) * (Next() >> 8) * (1.0f / 16777216.0f);
    }

  private:
    uint32_t s;
};

// 8-bit straight RGBA image as written to PNG.
struct Image8 {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};
// Converts to 8 bits; transparent pixels take the average colour of nearby opaque ones
// (repeated grow passes) so linear filtering never darkens edges; pixels matching the
// loader's key colours (pure magenta and cyan) are nudged one step out of the key range.
Image8 ToImage8(const Canvas& c, int cell);
// Back from 8 bits (for contact sheets and previews).
Canvas FromImage8(const Image8& img);
