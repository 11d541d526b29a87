// Canvas compositing, distance functions, polygon paths and the 8-bit conversion.
#include "raster.h"

#include <algorithm> // Required for: std::min(), std::max()

// Turns shapes described by signed distances into pixels and those pixels into 8-bit images.
// Colours enter and leave a Canvas straight but are stored premultiplied, which lets compositing,
// blurring and shrinking work on plain sums. A Path gathers points into closed contours, and its
// distance and inside tests read closed contours only, so a contour must be closed before it
// counts. ToImage8 is the last step: it divides alpha out again and spreads colour into
// transparent pixels, and FromImage8 goes back to premultiplied floats.
static const int kCurveSteps = 8;  // Edges per flattened font curve (fixed: same bytes every run)
static const int kBleedPasses = 4; // Grow passes that give transparent pixels a neighbour colour

Rgba Hue(float deg, float sat, float val) {
    float h = fmodf(deg, 360.0f);
    // fmodf keeps the sign of its input, so -30 stays -30 and is lifted to 330 here.
    if (h < 0) h += 360.0f;
    h /= 60.0f;
    int i = (int)h;
    float f = h - i;
    // p is the lowest channel, q falls across the 60-degree sector and t rises. For 210 degrees at
    // full saturation and value, i is 3, f is 0.5 and q is 0.5, giving (0, 0.5, 1).
    float p = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
    switch (i) {
    case 0:
        return {val, t, p, 1};
    case 1:
        return {q, val, p, 1};
    case 2:
        return {p, val, t, 1};
    case 3:
        return {p, q, val, 1};
    case 4:
        return {t, p, val, 1};
    default:
        return {val, p, q, 1};
    }
}

Rgba OverRgba(Rgba top, Rgba bottom) {
    float a = top.a + bottom.a * (1 - top.a);
    // With both colours transparent there is no colour to recover, and the division below would be
    // by zero.
    if (a <= 0) return {0, 0, 0, 0};
    float k = bottom.a * (1 - top.a);
    return {(top.r * top.a + bottom.r * k) / a, (top.g * top.a + bottom.g * k) / a,
            (top.b * top.a + bottom.b * k) / a, a};
}

// All zeros is transparent black. The cast comes first so that the whole product is computed in
// size_t.
Canvas::Canvas(int width, int height) : w(width), h(height), px((size_t)width * height * 4, 0.0f) {}

void Canvas::Over(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= w || y >= h || c.a <= 0) return;
    float a = Clamp01(c.a);
    float* p = At(x, y);
    float k = 1 - a;
    p[0] = c.r * a + p[0] * k;
    p[1] = c.g * a + p[1] * k;
    p[2] = c.b * a + p[2] * k;
    p[3] = a + p[3] * k;
}

// Replaces what was there instead of blending with it, so a translucent fill also lowers the alpha
// of the canvas.
void Canvas::Fill(Rgba c) {
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r * c.a;
        px[i + 1] = c.g * c.a;
        px[i + 2] = c.b * c.a;
        px[i + 3] = c.a;
    }
}

void Canvas::Draw(const Canvas& src, int dx, int dy, float alpha) {
    for (int y = 0; y < src.h; y++) {
        int ty = y + dy;
        if (ty < 0 || ty >= h) continue;
        for (int x = 0; x < src.w; x++) {
            int tx = x + dx;
            if (tx < 0 || tx >= w) continue;
            const float* s = src.At(x, y);
            float* p = At(tx, ty);
            // Both canvases are premultiplied, so one factor serves all four channels and no
            // division is needed.
            float k = 1 - s[3] * alpha;
            for (int i = 0; i < 4; i++) p[i] = s[i] * alpha + p[i] * k;
        }
    }
}

// Scaling the premultiplied channels gives the same result as scaling the straight colour, so
// alpha need not be divided out. m.a is ignored and nothing is clamped.
void Canvas::Tint(Rgba m) {
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] *= m.r;
        px[i + 1] *= m.g;
        px[i + 2] *= m.b;
    }
}

Rgba Canvas::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return {0, 0, 0, 0};
    const float* p = At(x, y);
    if (p[3] <= 0) return {0, 0, 0, 0};
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

// One blur pass along x (step 1) or y (step w) with a kernel of the given weights.
static void BlurPass(std::vector<float>& px, int w, int h, bool alongX,
                     const std::vector<float>& k) {
    int r = (int)k.size() / 2;
    int n = alongX ? w : h, lines = alongX ? h : w;
    // The pass writes back into px, so each line is copied first; otherwise later pixels would
    // read values that are already blurred.
    std::vector<float> line((size_t)n * 4);
    for (int l = 0; l < lines; l++) {
        for (int i = 0; i < n; i++) {
            size_t at = alongX ? ((size_t)l * w + i) * 4 : ((size_t)i * w + l) * 4;
            for (int c = 0; c < 4; c++) line[(size_t)i * 4 + c] = px[at + c];
        }
        for (int i = 0; i < n; i++) {
            float sum[4] = {0, 0, 0, 0};
            for (int j = -r; j <= r; j++) {
                int s = i + j;
                // Samples outside the canvas count as transparent and the weights are not
                // rescaled, so content touching the border fades there.
                if (s < 0 || s >= n) continue;
                for (int c = 0; c < 4; c++) sum[c] += line[(size_t)s * 4 + c] * k[j + r];
            }
            size_t at = alongX ? ((size_t)l * w + i) * 4 : ((size_t)i * w + l) * 4;
            for (int c = 0; c < 4; c++) px[at + c] = sum[c];
        }
    }
}

void Canvas::Blur(float sigma) {
    // Three sigmas hold nearly all of the Gaussian: sigma 2 gives r = 6 and 13 weights. sigma must
    // be above 0, since the exponent divides by it.
    int r = (int)ceilf(sigma * 3);
    std::vector<float> k((size_t)r * 2 + 1);
    float total = 0;
    for (int i = -r; i <= r; i++) total += k[i + r] = expf(-(float)(i * i) / (2 * sigma * sigma));
    // Weights that add up to 1 keep flat areas at their brightness and alpha. Two passes in turn
    // then equal one two-dimensional blur at far less cost.
    for (float& v : k) v /= total;
    BlurPass(px, w, h, true, k);
    BlurPass(px, w, h, false, k);
}

Canvas Canvas::Zoom(int f) const {
    Canvas out(w * f, h * f);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            for (int c = 0; c < 4; c++) out.At(x, y)[c] = At(x / f, y / f)[c];
    return out;
}

Canvas Canvas::Shrink(int f) const {
    // Columns and rows that do not fill a whole block are dropped: a width of 10 reduced by 3
    // gives 3 pixels, and the tenth column is not read.
    Canvas out(w / f, h / f);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
            for (int c = 0; c < 4; c++) {
                float s = 0;
                for (int j = 0; j < f; j++)
                    for (int i = 0; i < f; i++) s += At(x * f + i, y * f + j)[c];
                out.At(x, y)[c] = s / (f * f);
            }
    return out;
}

Rgba InkAt(const Ink& ink, float d) {
    float core = Cover(d);
    // Glow is at full strength everywhere inside the shape, so the soft edge of the core blends
    // into glow and leaves no dark seam. At d = 0 with glow alpha 0.6, the core covers 0.5 and the
    // total alpha is 0.5 + 0.6 * 0.5 = 0.8.
    float glow = ink.glow.a > 0 && ink.glowRadius > 0 ? ink.glow.a * Glow(d, ink.glowRadius) : 0;
    return OverRgba(WithAlpha(ink.core, core), {ink.glow.r, ink.glow.g, ink.glow.b, glow});
}

float DistSegment(V2 p, V2 a, V2 b) {
    V2 ab = b - a, ap = p - a;
    float l2 = Dot(ab, ab);
    // t is the nearest position along the segment, held between its ends. A segment of zero length
    // uses t = 0 and so measures the distance to a.
    float t = l2 > 0 ? Clamp01(Dot(ap, ab) / l2) : 0.0f;
    return Len(ap - ab * t);
}

float SdBox(V2 p, V2 c, float hx, float hy, float deg, float r) {
    V2 q = Rotate(p - c, -deg);
    // The box is shrunk by r and the final - r grows it back, which rounds the corners and keeps
    // the outer size. r should not exceed the smaller half extent.
    float dx = fabsf(q.x) - (hx - r), dy = fabsf(q.y) - (hy - r);
    float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
    // Outside, only the first term counts; inside, only the second, the distance to the nearest
    // side. At the centre of a sharp box with half extents 10 and 5 the result is -5.
    return sqrtf(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - r;
}

float SdArc(V2 p, V2 c, float r, float a0, float a1, float hw) {
    V2 d = p - c;
    float ang = atan2f(d.x, -d.y) * 180.0f / kPi; // Compass angle of p around c
    while (ang < a0) ang += 360.0f;
    while (ang >= a0 + 360.0f) ang -= 360.0f;
    // The angle now lies in [a0, a0 + 360), so arcs may cross the top: from 300 to 400, a point at
    // 10 degrees is read as 370 and falls inside.
    if (ang <= a1) return fabsf(Len(d) - r) - hw;
    // Beyond the sweep the nearer end point decides, which gives the stroke round caps.
    float e0 = Len(p - (c + Dir(a0) * r)), e1 = Len(p - (c + Dir(a1) * r));
    return std::min(e0, e1) - hw;
}

void Path::MoveTo(V2 p) {
    Close();
    // Must follow Close, which may remove the points of an unfinished contour and so change the
    // size.
    start = (int)pts.size();
    pts.push_back(p);
}

void Path::LineTo(V2 p) { pts.push_back(p); }

void Path::QuadTo(V2 c, V2 p) {
    // The curve begins at the last stored point, so a MoveTo has to come before it. That point is
    // already in the list, so the loop starts at 1, and its last step lands exactly on p.
    V2 a = pts.back();
    for (int i = 1; i <= kCurveSteps; i++) {
        float t = (float)i / kCurveSteps, u = 1 - t;
        pts.push_back(a * (u * u) + c * (2 * u * t) + p * (t * t));
    }
}

void Path::CubicTo(V2 c1, V2 c2, V2 p) {
    V2 a = pts.back();
    for (int i = 1; i <= kCurveSteps; i++) {
        float t = (float)i / kCurveSteps, u = 1 - t;
        pts.push_back(a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) +
                      p * (t * t * t));
    }
}

void Path::Close() {
    int n = (int)pts.size() - start;
    if (n >= 3) {
        // The first point is not repeated at the end; the readers join the last point to the first
        // themselves. A second Close finds no points and changes nothing.
        ends.push_back((int)pts.size());
        start = (int)pts.size();
    } else {
        pts.resize(start); // A contour of fewer than three points encloses nothing
    }
}

void Path::AddPolygon(const V2* p, int n) {
    MoveTo(p[0]);
    for (int i = 1; i < n; i++) LineTo(p[i]);
    Close();
}

// Corners follow clockwise from deg. Four corners starting at 45 degrees make an upright square.
void Path::AddRegular(V2 c, float r, int n, float deg) {
    MoveTo(c + Dir(deg) * r);
    for (int i = 1; i < n; i++) LineTo(c + Dir(deg + 360.0f * i / n) * r);
    Close();
}

void Path::AddStar(V2 c, float r1, float r2, int n, float deg) {
    MoveTo(c + Dir(deg) * r1);
    // Corners are 180 / n degrees apart, 36 for five points. Even ones lie on r1, odd ones on r2.
    for (int i = 1; i < n * 2; i++) LineTo(c + Dir(deg + 180.0f * i / n) * (i % 2 ? r2 : r1));
    Close();
}

void Path::Append(const Path& o) {
    Close();
    int base = (int)pts.size();
    pts.insert(pts.end(), o.pts.begin(), o.pts.end());
    // The ends of o index its own points, so they are shifted by the number already here. Contours
    // are read as the points between consecutive ends, so o should have its last contour closed.
    for (int e : o.ends) ends.push_back(e + base);
    start = (int)pts.size();
}

bool Path::Inside(V2 p) const {
    int wind = 0, s = 0;
    for (int e : ends) {
        for (int i = s; i < e; i++) {
            V2 a = pts[i], b = pts[i + 1 < e ? i + 1 : s];
            // Counts the edges that a ray from p towards +x crosses, +1 for those going down and
            // -1 for those going up. Including one end of the height range and excluding the other
            // counts a corner shared by two such edges once. An inner contour drawn the opposite
            // way brings the sum to 0 and makes a hole.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) wind++;
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                wind--;
            }
        }
        s = e;
    }
    return wind != 0;
}

float Path::EdgeDist(V2 p) const {
    // Also the result when there is no closed contour, which places every pixel far outside.
    float best = 1e30f;
    int s = 0;
    for (int e : ends) {
        for (int i = s; i < e; i++) {
            V2 a = pts[i], b = pts[i + 1 < e ? i + 1 : s];
            // Cheap reject on the box before the exact distance
            float lx = std::min(a.x, b.x) - p.x, hx = p.x - std::max(a.x, b.x);
            float ly = std::min(a.y, b.y) - p.y, hy = p.y - std::max(a.y, b.y);
            // The gap between p and the edge's bounding box is never more than the true distance,
            // so an edge whose box is no nearer than best cannot improve it.
            float bx = std::max(std::max(lx, hx), 0.0f), by = std::max(std::max(ly, hy), 0.0f);
            if (bx * bx + by * by >= best * best) continue;
            best = std::min(best, DistSegment(p, a, b));
        }
        s = e;
    }
    return best;
}

float Path::Sd(V2 p) const {
    float d = EdgeDist(p);
    return Inside(p) ? -d : d;
}

void Path::Bounds(float& x0, float& y0, float& x1, float& y1) const {
    // With no closed contour the box stays inverted, minimum above maximum.
    x0 = y0 = 1e30f;
    x1 = y1 = -1e30f;
    for (int i = 0; i < (ends.empty() ? 0 : ends.back()); i++) {
        x0 = std::min(x0, pts[i].x);
        y0 = std::min(y0, pts[i].y);
        x1 = std::max(x1, pts[i].x);
        y1 = std::max(y1, pts[i].y);
    }
}

Path Path::Mapped(float sx, float sy, float tx, float ty) const {
    Path o = *this;
    // A negative scale mirrors the path and reverses every contour alike, so holes remain holes
    // under the winding test.
    for (V2& q : o.pts) q = {q.x * sx + tx, q.y * sy + ty};
    return o;
}

Path Path::Affine(float a, float b, float c, float d, float tx, float ty) const {
    Path o = *this;
    for (V2& q : o.pts) q = {a * q.x + b * q.y + tx, c * q.x + d * q.y + ty};
    return o;
}

Path Path::Turned(V2 c, float deg) const {
    Path o = *this;
    // A positive angle turns clockwise, because y grows downwards.
    for (V2& q : o.pts) q = c + Rotate(q - c, deg);
    return o;
}

// Gives transparent pixels the average colour of opaque neighbours within their own cell.
static void BleedCells(const Canvas& c, int cell, std::vector<float>& rgb, std::vector<int>& has) {
    int w = c.W(), h = c.H();
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgba p = c.Get(x, y);
            size_t i = (size_t)y * w + x;
            // Half a step is where To8 starts to give 1 instead of 0, so the flag marks exactly
            // the pixels whose stored alpha will not be zero.
            has[i] = p.a > 0.5f / 255.0f;
            rgb[i * 3] = p.r, rgb[i * 3 + 1] = p.g, rgb[i * 3 + 2] = p.b;
        }
    // Each pass reads has and rgb and writes the copies, so colour spreads one pixel per pass in
    // every direction, whatever the scan order.
    std::vector<int> next = has;
    std::vector<float> nrgb = rgb;
    for (int pass = 0; pass < kBleedPasses; pass++) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                if (has[i]) continue;
                float s[3] = {0, 0, 0};
                int n = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        // Keeps one frame's colour out of the next. With 32-pixel cells, columns
                        // 31 and 32 belong to cells 0 and 1 and do not mix. A cell of 0 or less
                        // treats the image as one piece.
                        if (cell > 0 && (nx / cell != x / cell || ny / cell != y / cell)) continue;
                        size_t j = (size_t)ny * w + nx;
                        if (!has[j]) continue;
                        for (int k = 0; k < 3; k++) s[k] += rgb[j * 3 + k];
                        n++;
                    }
                if (n == 0) continue;
                for (int k = 0; k < 3; k++) nrgb[i * 3 + k] = s[k] / n;
                next[i] = 1;
            }
        has = next;
        rgb = nrgb;
    }
}

// Adding 0.5 rounds to nearest: 1.0 gives 255 and 0.5 gives 128.
static uint8_t To8(float v) { return (uint8_t)(Clamp01(v) * 255.0f + 0.5f); }

Image8 ToImage8(const Canvas& c, int cell) {
    Image8 img;
    img.w = c.W();
    img.h = c.H();
    img.rgba.assign((size_t)img.w * img.h * 4, 0);
    std::vector<float> rgb((size_t)img.w * img.h * 3);
    std::vector<int> has((size_t)img.w * img.h);
    BleedCells(c, cell, rgb, has);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            size_t i = (size_t)y * img.w + x;
            uint8_t* o = &img.rgba[i * 4];
            uint8_t a = To8(c.At(x, y)[3]);
            // has now includes the pixels filled by bleeding. They get a colour but keep alpha 0,
            // and pixels the passes did not reach stay black.
            if (has[i])
                o[0] = To8(rgb[i * 3]), o[1] = To8(rgb[i * 3 + 1]), o[2] = To8(rgb[i * 3 + 2]);
            o[3] = a;
            // The loader turns these into holes whatever their alpha: step out of the range.
            if (o[0] >= 251 && o[1] <= 4 && o[2] >= 251) o[1] = 5;
            // Cyan (0, 255, 255) becomes (5, 255, 255), as magenta became (255, 5, 255) above. The
            // two tests cannot both match, since they need opposite red values.
            if (o[0] <= 4 && o[1] >= 251 && o[2] >= 251) o[0] = 5;
        }
    return img;
}

Canvas FromImage8(const Image8& img) {
    Canvas c(img.w, img.h);
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            const uint8_t* p = &img.rgba[((size_t)y * img.w + x) * 4];
            float a = p[3] / 255.0f;
            float* q = c.At(x, y);
            // Multiplying by alpha removes the colour that was spread under transparent pixels, so
            // it has no effect on later compositing.
            q[0] = p[0] / 255.0f * a, q[1] = p[1] / 255.0f * a, q[2] = p[2] / 255.0f * a;
            q[3] = a;
        }
    return c;
}
