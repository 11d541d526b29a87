// The browser build's home-screen icons, drawn here from shapes: a lantern's glow inside
// a cobalt ring on a night-blue field. Written into the site folder the web build makes:
//   icon-192.png, icon-512.png      the whole picture, corners rounded off (transparent)
//   icon-maskable-192.png, icon-maskable-512.png
//                                   full bleed, the ring inside the central safe circle
// Usage: kivo_web_icons OUT_DIR. Exit status 0 when every file was written.
#include <lodepng.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int SUPERSAMPLE = 4;          // Samples per pixel edge (edges come out smooth)
const float SAFE_RADIUS = 0.40f;    // Maskable safe zone: a circle of 40% of the edge
const float CORNER_RADIUS = 0.18f;  // The plain icon's rounded corners, of the edge
const float MASKABLE_SHRINK = 0.8f; // The picture inside the safe zone of a maskable icon

struct Rgba {
    float r, g, b, a;
};

Rgba Over(Rgba top, Rgba under) {
    float a = top.a + under.a * (1.0f - top.a);
    if (a <= 0.0f) return {0, 0, 0, 0};
    auto mix = [&](float t, float u) { return (t * top.a + u * under.a * (1.0f - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The picture at (x, y) in units where the icon spans -1..1; zoom shrinks the art about
// the middle (the background stays full).
Rgba Art(float x, float y, float zoom) {
    Rgba c = {0.03f, 0.05f, 0.16f, 1.0f}; // Night blue
    float u = x / zoom, v = y / zoom;
    float r = sqrtf(u * u + v * v);
    // Cobalt ring, brighter along its top edge.
    float ring = fabsf(r - 0.70f) - 0.09f;
    if (ring < 0.0f) {
        float shine = 0.55f + 0.45f * Clamp01(-v / 0.8f);
        c = Over({0.12f * shine, 0.35f * shine, 0.95f * shine, 1.0f}, c);
    }
    // The lantern's glow: a warm disc fading outwards, a bright core.
    float glow = Clamp01(1.0f - r / 0.55f);
    c = Over({1.0f, 0.78f, 0.30f, glow * glow}, c);
    if (r < 0.16f) c = Over({1.0f, 0.96f, 0.80f, 1.0f}, c);
    // Four sparks on the ring, at the compass points.
    for (int k = 0; k < 4; k++) {
        float a = k * 1.5707963f;
        float dx = u - 0.70f * cosf(a), dy = v - 0.70f * sinf(a);
        if (dx * dx + dy * dy < 0.06f * 0.06f) c = Over({0.85f, 0.95f, 1.0f, 1.0f}, c);
    }
    return c;
}

// 1 inside a square of side 2 with corners rounded by radius rc (units as Art's).
int InsideRounded(float x, float y, float rc) {
    float qx = fabsf(x) - (1.0f - rc), qy = fabsf(y) - (1.0f - rc);
    if (qx <= 0.0f || qy <= 0.0f) return 1;
    return qx * qx + qy * qy <= rc * rc;
}

int Write(const std::string& file, int size, int maskable) {
    std::vector<unsigned char> px((size_t)size * size * 4);
    float zoom = maskable ? SAFE_RADIUS / 0.5f * MASKABLE_SHRINK : 1.0f;
    const int n = SUPERSAMPLE;
    for (int py = 0; py < size; py++) {
        for (int pxl = 0; pxl < size; pxl++) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < n; sy++) {
                for (int sx = 0; sx < n; sx++) {
                    float x = ((pxl + (sx + 0.5f) / n) / size) * 2.0f - 1.0f;
                    float y = ((py + (sy + 0.5f) / n) / size) * 2.0f - 1.0f;
                    if (!maskable && !InsideRounded(x, y, CORNER_RADIUS * 2.0f)) continue;
                    Rgba c = Art(x, y, zoom);
                    sum[0] += c.r * c.a, sum[1] += c.g * c.a, sum[2] += c.b * c.a, sum[3] += c.a;
                }
            }
            unsigned char* o = &px[((size_t)py * size + pxl) * 4];
            float a = sum[3] / (n * n);
            for (int k = 0; k < 3; k++)
                o[k] =
                    (unsigned char)lroundf(sum[3] > 0.0f ? 255.0f * Clamp01(sum[k] / sum[3]) : 0);
            o[3] = (unsigned char)lroundf(255.0f * a);
        }
    }
    unsigned err = lodepng_encode32_file(file.c_str(), px.data(), size, size);
    if (err) fprintf(stderr, "kivo_web_icons: %s: %s\n", file.c_str(), lodepng_error_text(err));
    return err == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: kivo_web_icons OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    int ok = Write(dir + "/icon-192.png", 192, 0);
    ok &= Write(dir + "/icon-512.png", 512, 0);
    ok &= Write(dir + "/icon-maskable-192.png", 192, 1);
    ok &= Write(dir + "/icon-maskable-512.png", 512, 1);
    return ok ? 0 : 1;
}
