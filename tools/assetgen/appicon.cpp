// The desktop icon: a rainbow ring of rim tiles on a dark cobalt disc, the red ship at the
// bottom of the ring firing a bolt inward at a green chain. Drawn at any size from the same
// shapes (units are fractions of the icon's edge), so the 64 and 256 pixel icons match.
#include "assetgen.h"

static const int kIconTiles = 36; // Rim tiles around the ring, as in play

Canvas MakeAppIcon(int size) {
    Canvas c(size, size);
    float s = (float)size;
    V2 mid = {s * 0.5f, s * 0.5f};
    // Backdrop: a rounded cobalt tile with a soft lighter centre.
    ShadeAll(c, [&](float x, float y) {
        float d = SdBox({x, y}, mid, s * 0.47f, s * 0.47f, 0.0f, s * 0.12f);
        float t = Clamp01(Len(V2{x, y} - mid) / (s * 0.5f));
        Rgba base = MixRgba({0.10f, 0.22f, 0.55f, 1}, {0.02f, 0.04f, 0.16f, 1}, t);
        return WithAlpha(base, Cover(d * 256.0f / s));
    });
    // The ring: short arcs, one hue each, with a gap between tiles.
    float ringR = s * 0.34f, hw = s * 0.028f;
    for (int i = 0; i < kIconTiles; i++) {
        float a0 = i * 10.0f - 4.0f, a1 = i * 10.0f + 4.0f;
        Ink ink = {Hue(i * 10.0f, 0.75f), WithAlpha(Hue(i * 10.0f), 0.5f), s * 0.02f};
        Paint(
            c, [&](V2 p) { return SdArc(p, mid, ringR, a0, a1, hw); }, ink);
    }
    // The ship at the bottom of the ring, pointing at the centre.
    V2 hull[] = {{0, -0.085f}, {0.05f, 0.02f},   {0.085f, 0.07f},
                 {0, 0.045f},  {-0.085f, 0.07f}, {-0.05f, 0.02f}};
    Path ship;
    for (V2& v : hull) v = mid + V2{v.x * s, (v.y + 0.27f) * s};
    ship.AddPolygon(hull, 6);
    Ink red = {{1.0f, 0.35f, 0.3f, 1}, {1.0f, 0.2f, 0.1f, 0.6f}, s * 0.025f};
    Paint(
        c, [&](V2 p) { return ship.Sd(p); }, red);
    // A bolt on its way to the centre.
    Ink bolt = {Grey(1.0f), {1.0f, 0.9f, 0.5f, 0.7f}, s * 0.02f};
    Paint(
        c,
        [&](V2 p) {
            return SdCapsule(p, mid + V2{0, s * 0.10f}, mid + V2{0, s * 0.15f}, s * 0.012f);
        },
        bolt);
    // A chain of three segments drifting across the arena.
    Ink green = {{0.5f, 1.0f, 0.45f, 1}, {0.2f, 1.0f, 0.3f, 0.5f}, s * 0.02f};
    for (int i = 0; i < 3; i++) {
        V2 at = mid + V2{s * (-0.10f + 0.085f * i), s * (-0.06f - 0.02f * i)};
        Paint(
            c, [&](V2 p) { return SdRing(p, at, s * 0.032f, s * 0.012f); }, green);
    }
    return c;
}
