// Whole pictures: the menu and arena backdrop "menu_back", "menu_front", the title "logo"
// and the engine logo "KIVOLogo" that the loading screen assembles cell by cell.
#include "assetgen.h"

static const int kBack = 512;       // Edge of the backdrop pictures
static const int kLogo = 1024;      // Edge of the title picture; the title fills rows 256..767
static const int kEngineLogo = 800; // Edge of the engine logo (25 x 25 cells of 32)
static const float kArenaRim = 126; // The ring's radius in backdrop pixels (drawn 2.25 times)

// Several glyph outlines with their boxes: the union's distance is the minimum over the
// glyphs near a point, which keeps large lettering quick to shade.
class Lettering {
  public:
    void Add(const Path& p) {
        Box b;
        p.Bounds(b.x0, b.y0, b.x1, b.y1);
        parts.push_back(p);
        boxes.push_back(b);
    }
    // Signed distance to the union, exact within reach pixels of the lettering.
    float Sd(V2 q, float reach) const {
        float d = reach;
        for (size_t i = 0; i < parts.size(); i++) {
            const Box& b = boxes[i];
            if (q.x < b.x0 - reach || q.x > b.x1 + reach || q.y < b.y0 - reach ||
                q.y > b.y1 + reach)
                continue;
            d = fminf(d, parts[i].Sd(q));
        }
        return d;
    }
    void Bounds(float& x0, float& y0, float& x1, float& y1) const {
        x0 = y0 = 1e30f;
        x1 = y1 = -1e30f;
        for (const Box& b : boxes) {
            x0 = fminf(x0, b.x0), y0 = fminf(y0, b.y0);
            x1 = fmaxf(x1, b.x1), y1 = fmaxf(y1, b.y1);
        }
    }

  private:
    struct Box {
        float x0, y0, x1, y1;
    };
    std::vector<Path> parts;
    std::vector<Box> boxes;
};

// A word as separate glyph outlines, scaled to the given width, centred on (cx, baseline),
// slanted forward by shear (x moves right by shear per pixel above the baseline).
static Lettering Word(const TrueType& font, const char* text, float width, float cx, float base,
                      float tracking, float shear) {
    const float em = 100.0f;
    std::vector<Path> glyphs;
    float pen = 0, x0 = 1e30f, x1 = -1e30f;
    for (const char* c = text; *c; c++) {
        Path g = font.Glyph((unsigned char)*c, em).Mapped(1, 1, pen, 0);
        pen += font.Advance((unsigned char)*c, em) + tracking * em;
        if (g.Empty()) continue;
        float gx0, gy0, gx1, gy1;
        g.Bounds(gx0, gy0, gx1, gy1);
        x0 = fminf(x0, gx0), x1 = fmaxf(x1, gx1);
        glyphs.push_back(g);
    }
    float s = width / (x1 - x0);
    Lettering out;
    // x' = (x - x0) * s + left - shear * y * s (y is negative above the baseline)
    for (const Path& g : glyphs)
        out.Add(g.Affine(s, -shear * s, 0, s, cx - width / 2 - x0 * s, base));
    return out;
}

Canvas MakeMenuBack() {
    Canvas c(kBack, kBack);
    const V2 o = {kBack / 2.0f, kBack / 2.0f};
    ShadeAll(c, [&](float x, float y) {
        V2 p = V2{x, y} - o;
        float r = Len(p);
        float edge = Clamp01((kBack / 2.0f - 4 - fmaxf(fabsf(p.x), fabsf(p.y))) / 60.0f);
        Rgba col = Grey(0.7f, 0.30f * expf(-(r / 210.0f) * (r / 210.0f)));
        // Rings spaced like a tunnel receding towards the centre; the arena rim is the brightest
        float lr = logf(fmaxf(r, 1.0f) / kArenaRim) / logf(1.3f);
        float ring = fabsf(lr - roundf(lr)) * r * logf(1.3f) - (0.5f + r * 0.004f);
        float rim = fabsf(r - kArenaRim) - 1.6f;
        // Spokes every 10 degrees, one per ring tile, fading towards the centre
        float ang = atan2f(p.x, -p.y) * 180.0f / kPi + 365.0f;
        float spoke = fabsf(fmodf(ang, 10.0f) - 5.0f) * kPi / 180.0f * r - (0.35f + r * 0.0025f);
        float near = Clamp01((r - 24.0f) / 80.0f);
        col = OverRgba(Grey(1, near * (0.55f * Cover(spoke) + 0.2f * Glow(spoke, 2.0f))), col);
        col = OverRgba(Grey(1, Clamp01((r - 30.0f) / 50.0f) *
                                   (0.75f * Cover(ring) + 0.25f * Glow(ring, 3.0f))),
                       col);
        col = OverRgba(Grey(1, Cover(rim) + 0.6f * Glow(rim, 5.0f)), col);
        col.a *= edge;
        return col;
    });
    return c;
}

// Foreground frame: a dark vignette, faint scan lines and neon corner brackets.
Canvas MakeMenuFront() {
    Canvas c(kBack, kBack);
    const float h = kBack / 2.0f;
    ShadeAll(c, [&](float x, float y) {
        V2 p = {fabsf(x - h), fabsf(y - h)}; // Folded into one quadrant: corners look alike
        float r = Len(p) / h;
        Rgba col = {0.02f, 0.01f, 0.06f, Clamp01((r - 0.8f) * 1.4f)};
        float scan = (((int)y & 3) == 0) ? 0.06f : 0.0f;
        col = OverRgba(Grey(0, scan), col);
        // Corner bracket: two arms meeting 24 pixels in from the corner
        V2 corner = {h - 24, h - 24};
        float arm = fminf(SdCapsule(p, corner, corner - V2{70, 0}, 2.0f),
                          SdCapsule(p, corner, corner - V2{0, 70}, 2.0f));
        return OverRgba(Grey(1, Cover(arm) + 0.6f * Glow(arm, 4.0f)), col);
    });
    return c;
}

// Neon lettering: broad coloured glow, dark outline, gradient fill, and a bright tube
// running just inside the outline.
static void NeonLetters(Canvas& c, const Lettering& L, Rgba top, Rgba bottom, Rgba glow, int y0,
                        int y1) {
    float bx0, by0, bx1, by1;
    L.Bounds(bx0, by0, bx1, by1);
    const float reach = 48;
    Shade(c, (int)(bx0 - reach), y0, (int)(bx1 + reach) + 1, y1, [&](float x, float y) {
        float d = L.Sd({x, y}, reach);
        float t = Clamp01((y - by0) / (by1 - by0));
        Rgba fill = MixRgba(top, bottom, t);
        Rgba tube = MixRgba(Grey(1), top, 0.35f);
        Rgba col = WithAlpha(glow, 0.55f * Glow(d - 6, 13.0f));
        col = OverRgba({0.02f, 0.01f, 0.08f, 0.95f * Cover(d - 6)}, col);
        col = OverRgba(WithAlpha(fill, Cover(d)), col);
        col = OverRgba(WithAlpha(tube, Cover(fabsf(d + 5.0f) - 1.6f) +
                                           0.35f * Glow(fabsf(d + 5.0f) - 1.6f, 2.0f)),
                       col);
        return col;
    });
}

Canvas MakeLogo(const TrueType& font) {
    Canvas c(kLogo, kLogo);
    const int top = kLogo / 4, bottom = kLogo * 3 / 4; // Band the menu shows
    Lettering cobalt = Word(font, "COBALT", 860, 512, 470, 0.04f, 0.16f);
    Lettering lantern = Word(font, "LANTERN", 900, 512, 672, 0.04f, 0.16f);
    NeonLetters(c, cobalt, {0.55f, 0.80f, 1.0f, 1}, {0.12f, 0.28f, 0.95f, 1},
                {0.2f, 0.45f, 1.0f, 1}, top, bottom);
    // A glowing bar between the words with a diamond at its middle
    Shade(c, 0, 470, kLogo, 520, [&](float x, float y) {
        V2 p = {x, y};
        float bar = SdCapsule(p, {150, 497}, {874, 497}, 1.6f);
        float gem = (fabsf(x - 512) + fabsf(y - 497)) * 0.7071f - 7.0f;
        float d = fminf(bar, gem);
        float fade = Clamp01(1.0f - fabsf(x - 512) / 380.0f);
        return WithAlpha(OverRgba(Grey(1, Cover(d)), {1.0f, 0.75f, 0.35f, 0.7f * Glow(d, 4.0f)}),
                         fmaxf(fade, Cover(gem)));
    });
    NeonLetters(c, lantern, {1.0f, 0.90f, 0.55f, 1}, {1.0f, 0.45f, 0.10f, 1},
                {1.0f, 0.55f, 0.15f, 1}, top, bottom);
    return c;
}

Canvas MakeEngineLogo(const TrueType& font) {
    Canvas c(kEngineLogo, kEngineLogo);
    const V2 o = {400, 315};
    Path hex;
    hex.AddRegular(o, 250, 6, 30);
    Path inner;
    inner.AddRegular(o, 232, 6, 30);
    const Rgba violet = Hue(285, 0.75f), teal = Hue(170, 0.8f);
    // Emblem: a dark hexagon with a violet neon rim
    ShadeAll(c, [&](float x, float y) {
        V2 p = {x, y};
        float d = hex.Sd(p), rim = fabsf(inner.Sd(p)) - 3.0f;
        Rgba col = WithAlpha(violet, 0.6f * Glow(d, 10.0f));
        Rgba fill = MixRgba({0.10f, 0.04f, 0.22f, 0.92f}, {0.03f, 0.02f, 0.10f, 0.92f},
                            Clamp01((y - 65) / 500));
        col = OverRgba(WithAlpha(fill, Cover(d)), col);
        col = OverRgba(
            WithAlpha(MixRgba(Grey(1), violet, 0.4f), Cover(rim) + 0.5f * Glow(rim, 4.0f)), col);
        return col;
    });
    // A bold K built from three strokes, with a small ring beside it
    auto k = [&](V2 p) {
        float d = SdCapsule(p, {300, 170}, {300, 460}, 30);
        d = fminf(d, SdCapsule(p, {318, 330}, {480, 170}, 28));
        d = fminf(d, SdCapsule(p, {360, 292}, {480, 460}, 28));
        return d;
    };
    ShadeAll(c, [&](float x, float y) {
        V2 p = {x, y};
        float d = k(p);
        float ring = SdRing(p, {545, 315}, 34, 9);
        float e = fminf(d, ring);
        Rgba col = WithAlpha(teal, 0.7f * Glow(e, 9.0f));
        col = OverRgba(WithAlpha(MixRgba(Grey(1), teal, Clamp01((y - 170) / 400)), Cover(e)), col);
        col = OverRgba(WithAlpha(Grey(1), 0.5f * Cover(fabsf(e + 9) - 1.5f)), col);
        return col;
    });
    Lettering name = Word(font, "KIVOFRAME", 600, 400, 705, 0.06f, 0.0f);
    NeonLetters(c, name, Grey(1), {0.85f, 0.75f, 1.0f, 1}, violet, 560, kEngineLogo);
    return c;
}
