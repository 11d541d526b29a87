// The main sprite sheet "gfx" and the particle sheet "particles". Nearly everything is drawn
// in white and light grey: the game colours these sprites with its tint (InkRot, SetCol).
// Only the pickups are drawn in colour, because the game draws them untinted.
#include "assetgen.h"

static const int kCell = 32;          // Cell edge of both sheets in pixels
static const int kGfxCols = 6;        // "gfx": 6 x 6 cells (frames 0..35)
static const int kParticleCols = 12;  // "particles": 12 rows (shapes) of 12 frames
static const float kRingRadius = 192; // Arena ring radius in sprite pixels (the game draws a
                                      // 32-pixel frame R / 6 wide)
static const V2 kMid = {16, 16};      // Cell centre

// A neon tube: translucent fill, bright rim along the outline, soft glow outside.
struct Tube {
    float fillGrey, fillAlpha; // Interior
    float rim;                 // Half width of the bright rim centred on the outline
    float glowRadius, glowAlpha;
};
static Rgba TubeAt(const Tube& t, float d) {
    Rgba glow = Grey(1, t.glowAlpha * Glow(d - t.rim, t.glowRadius));
    Rgba fill = Grey(t.fillGrey, t.fillAlpha * Cover(d));
    Rgba rim = Grey(1, Cover(fabsf(d) - t.rim));
    return OverRgba(rim, OverRgba(fill, glow));
}
template <class F> static void DrawTube(Canvas& c, F sd, const Tube& t) {
    ShadeAll(c, [&](float x, float y) { return TubeAt(t, sd(V2{x, y})); });
}
static void DrawTubePath(Canvas& c, const Path& p, const Tube& t) {
    DrawTube(
        c, [&](V2 q) { return p.Sd(q); }, t);
}

// Ring tile: a short arc of the ring, tangent horizontal at rotation 0 (top of the ring).
static Canvas RingTile() {
    Canvas c(kCell, kCell);
    V2 centre = {16, 16 + kRingRadius};
    Tube t = {0.70f, 0.85f, 0.9f, 1.4f, 0.55f};
    DrawTube(
        c, [&](V2 p) { return SdArc(p, centre, kRingRadius, -3.5f, 3.5f, 3.6f); }, t);
    // A bright seam along the middle of the tile
    Paint(
        c, [&](V2 p) { return SdArc(p, centre, kRingRadius, -2.8f, 2.8f, 0.6f); },
        Neon(1.0f, 0.4f));
    return c;
}

// Player ship pointing up: swept arrowhead with a cockpit and an engine glow.
static Canvas Ship() {
    Canvas c(kCell, kCell);
    V2 hull[] = {{16, 3.5f}, {21, 15},       {27.5f, 26}, {21.5f, 24.5f},
                 {16, 27},   {10.5f, 24.5f}, {4.5f, 26},  {11, 15}};
    Path p;
    p.AddPolygon(hull, 8);
    DrawTubePath(c, p, {0.55f, 0.75f, 0.8f, 1.5f, 0.6f});
    V2 cockpit[] = {{16, 10}, {18.2f, 17}, {16, 19.5f}, {13.8f, 17}};
    Path k;
    k.AddPolygon(cockpit, 4);
    Paint(
        c, [&](V2 q) { return k.Sd(q); }, Neon(1.0f, 0.5f));
    return c;
}

// Shot: a short bolt along the flight direction (up at rotation 0), hottest at the tip.
static Canvas Shot() {
    Canvas c(kCell, kCell);
    Paint(
        c,
        [](V2 p) {
            return SdCapsule(p, {16, 9}, {16, 23}, 2.4f);
        },
        Neon(2.0f, 0.65f, 0.8f));
    Paint(
        c,
        [](V2 p) {
            return SdCapsule(p, {16, 8}, {16, 14}, 1.3f);
        },
        Neon(1.0f, 0.5f));
    return c;
}

// Bomb with a countdown digit. Phase 0: bright outline and digit; phase 1: solid body with
// the digit cut out dark, so alternating the two makes the bomb blink.
static Canvas Bomb(const TrueType& font, int digit, int phase) {
    Canvas c(kCell, kCell);
    V2 o = {16, 16};
    auto body = [&](V2 p) {
        float d = SdCircle(p, o, 9.0f);
        for (int i = 0; i < 8; i++) {
            V2 dir = Dir(22.5f + 45.0f * i);
            d = fminf(d, SdCapsule(p, o + dir * 9.0f, o + dir * 13.0f, 1.3f));
        }
        return d;
    };
    Path g;
    if (digit > 0) {
        Path raw = font.Glyph('0' + digit, 24.0f);
        float x0, y0, x1, y1;
        raw.Bounds(x0, y0, x1, y1);
        float s = 11.0f / (y1 - y0);
        g = raw.Mapped(s, s, o.x - (x0 + x1) / 2 * s, o.y - (y0 + y1) / 2 * s);
    }
    ShadeAll(c, [&](float x, float y) {
        V2 p = {x, y};
        float d = body(p);
        float dg = g.Empty() ? 1e9f : g.Sd(p);
        if (phase == 0) {
            Rgba base = TubeAt({0.45f, 0.45f, 0.8f, 1.5f, 0.6f}, d);
            return OverRgba(Grey(1, Cover(dg)), base);
        }
        Rgba base = TubeAt({0.95f, 1.0f, 0.8f, 2.0f, 0.8f}, d);
        return OverRgba(Grey(0.15f, Cover(dg + 0.4f) * Cover(d)), base);
    });
    return c;
}

// Enemy segment for health 1..6: a polygon of health + 3 sides (a square at health 1, so
// it never reads as the ship) around a bright core, heavier and larger with more health.
static Canvas Segment(int health) {
    Canvas c(kCell, kCell);
    Path p;
    float r = 8.0f + health * 0.8f;
    p.AddRegular(kMid, r, health + 3, 0);
    DrawTubePath(c, p, {0.45f + 0.05f * health, 0.55f, 0.7f + 0.08f * health, 1.4f, 0.6f});
    Paint(
        c, [&](V2 q) { return SdCircle(q, kMid, 1.6f + 0.35f * health); }, Neon(1.2f, 0.6f));
    return c;
}

// Pickup badge: a hexagon in the pickup's colour with a white symbol.
static void Badge(Canvas& c, Rgba col) {
    Path hex;
    hex.AddRegular(kMid, 13.0f, 6, 30);
    Path inner;
    inner.AddRegular(kMid, 11.6f, 6, 30);
    ShadeAll(c, [&](float x, float y) {
        float d = hex.Sd({x, y});
        Rgba glow = WithAlpha(col, 0.6f * Glow(d, 1.2f));
        Rgba fill = {col.r * 0.25f, col.g * 0.25f, col.b * 0.25f, 0.85f * Cover(d)};
        Rgba rim = WithAlpha(col, Cover(fabsf(inner.Sd({x, y})) - 0.8f));
        return OverRgba(rim, OverRgba(fill, glow));
    });
}

static Canvas Pickup(int type) {
    Canvas c(kCell, kCell);
    const float hues[] = {130, 195, 50, 330};
    Rgba col = Hue(hues[type], 0.7f, 1.0f);
    Badge(c, col);
    Ink sym = {Grey(1), WithAlpha(col, 0.9f), 1.0f};
    switch (type) {
    case 0: // Twin: two parallel bolts
        Paint(
            c,
            [](V2 p) {
                return fminf(SdCapsule(p, {12.5f, 10}, {12.5f, 22}, 1.6f),
                             SdCapsule(p, {19.5f, 10}, {19.5f, 22}, 1.6f));
            },
            sym);
        break;
    case 1: // Freeze: a snowflake
        Paint(
            c,
            [](V2 p) {
                float d = 1e9f;
                for (int i = 0; i < 3; i++) {
                    V2 a = Dir(60.0f * i) * 7.5f;
                    d = fminf(d, SdCapsule(p, kMid - a, kMid + a, 1.1f));
                    // Two small branches near each end of the arm
                    for (int s = -1; s <= 1; s += 2) {
                        V2 root = kMid + a * (0.55f * s);
                        float out = 60.0f * i + (s > 0 ? 0 : 180);
                        d = fminf(d, SdCapsule(p, root, root + Dir(out + 40) * 3.0f, 0.9f));
                        d = fminf(d, SdCapsule(p, root, root + Dir(out - 40) * 3.0f, 0.9f));
                    }
                }
                return d;
            },
            sym);
        break;
    case 2: { // Rapid: a lightning bolt
        V2 bolt[] = {{18, 7},     {11.5f, 17},    {15.5f, 17},
                     {13.5f, 25}, {20.5f, 14.5f}, {16.5f, 14.5f}};
        Path p;
        p.AddPolygon(bolt, 6);
        Paint(
            c, [&](V2 q) { return p.Sd(q); }, sym);
        break;
    }
    default: // Spread: three shots fanning out from one point
        Paint(
            c,
            [](V2 p) {
                V2 base = {16, 23.5f};
                float d = SdCircle(p, base, 2.0f);
                for (int i = -1; i <= 1; i++) {
                    V2 dir = Dir(32.0f * i);
                    d = fminf(d, SdCapsule(p, base, base + dir * 10.0f, 0.9f));
                    d = fminf(d, SdCircle(p, base + dir * 12.5f, 2.3f));
                }
                return d;
            },
            sym);
        break;
    }
    return c;
}

Canvas MakeGfx(const TrueType& font) {
    Sheet sheet(kCell, kGfxCols, kGfxCols);
    sheet.Put(0, RingTile());
    sheet.Put(1, Ship());
    sheet.Put(2, Shot());
    // Bombs: frames 6 + n and 12 + n show n; 6 and 12 are never drawn by the game
    for (int n = 0; n <= 5; n++) {
        sheet.Put(6 + n, Bomb(font, n, 0));
        sheet.Put(12 + n, Bomb(font, n, 1));
    }
    for (int h = 1; h <= 6; h++) sheet.Put(23 + h, Segment(h));
    for (int t = 0; t < 4; t++) sheet.Put(30 + t, Pickup(t));
    return sheet.Pixels();
}

// One particle of shape row `row`, variant `col` (0..11): sizes and details vary by column.
static Canvas Particle(int row, int col) {
    Canvas c(kCell, kCell);
    Rng rng((uint32_t)(row * 12 + col + 1));
    float v = col / 11.0f; // 0..1 across the row
    switch (row) {
    case 0: { // Stars: round glow with a four-point sparkle; drawn at a quarter size
        float r = 2.5f + 3.5f * v;
        float arm = 6.0f + 8.0f * v;
        ShadeAll(c, [&](float x, float y) {
            V2 p = {x - 16, y - 16};
            float d = Len(p) - r;
            float sparkle = expf(-fabsf(p.x) * 1.1f) * Clamp01(1 - fabsf(p.y) / arm) +
                            expf(-fabsf(p.y) * 1.1f) * Clamp01(1 - fabsf(p.x) / arm);
            float a = fmaxf(Cover(d), fmaxf(0.7f * Glow(d, r * 0.9f), Clamp01(sparkle)));
            return Grey(1, a);
        });
        break;
    }
    case 1: { // Sparks: thin streaks
        float len = 5.0f + 8.0f * v;
        Paint(
            c,
            [&](V2 p) {
                return SdCapsule(p, {16, 16 - len}, {16, 16 + len * 0.6f}, 1.2f);
            },
            Neon(1.6f, 0.6f));
        break;
    }
    case 2: { // Shards: small jagged triangles
        Path p;
        V2 tri[3];
        for (int i = 0; i < 3; i++)
            tri[i] = kMid + Dir(120.0f * i + rng.Range(-25, 25)) * rng.Range(5.0f, 6.0f + 5.0f * v);
        p.AddPolygon(tri, 3);
        DrawTubePath(c, p, {0.8f, 0.9f, 0.6f, 1.2f, 0.5f});
        break;
    }
    case 3: { // Rings
        float r = 5.0f + 7.0f * v;
        Paint(
            c, [&](V2 p) { return SdRing(p, kMid, r, 1.0f + 0.8f * v); }, Neon(1.6f, 0.6f));
        break;
    }
    case 4: { // Flares: four- and six-pointed stars (bomb blasts)
        Path p;
        int n = col % 2 ? 6 : 4;
        p.AddStar(kMid, 7.0f + 6.0f * v, 2.0f + 1.0f * v, n, rng.Range(0, 45));
        DrawTubePath(c, p, {1.0f, 1.0f, 0.6f, 1.8f, 0.7f});
        break;
    }
    case 5: { // Chunks: rotated squares
        float s = 3.0f + 4.0f * v;
        float rot = rng.Range(0, 90), sy = s * rng.Range(0.6f, 1.0f);
        DrawTube(c, [&](V2 p) { return SdBox(p, kMid, s, sy, rot, 0.8f); },
                 {0.65f, 0.9f, 0.7f, 1.2f, 0.5f});
        break;
    }
    case 6: { // Glints: long thin diamonds
        V2 d[] = {{16, 16 - 6 - 7 * v}, {18.2f, 16}, {16, 16 + 6 + 7 * v}, {13.8f, 16}};
        Path p;
        p.AddPolygon(d, 4);
        Paint(
            c, [&](V2 q) { return p.Sd(q); }, Neon(1.5f, 0.7f));
        break;
    }
    case 7: { // Hexagon outlines
        Path outer, inner;
        float r = 6.0f + 6.0f * v;
        outer.AddRegular(kMid, r + 1.0f, 6, col * 10.0f);
        inner.AddRegular(kMid, r - 1.0f, 6, col * 10.0f);
        Paint(
            c, [&](V2 q) { return fmaxf(outer.Sd(q), -inner.Sd(q)); }, Neon(1.5f, 0.6f));
        break;
    }
    case 8: { // Crosses
        float a = 5.0f + 6.0f * v;
        Paint(
            c,
            [&](V2 p) {
                return fminf(SdCapsule(p, {16 - a, 16}, {16 + a, 16}, 1.5f),
                             SdCapsule(p, {16, 16 - a}, {16, 16 + a}, 1.5f));
            },
            Neon(1.5f, 0.6f));
        break;
    }
    case 9: { // Chevrons
        float a = 4.0f + 5.0f * v;
        Paint(
            c,
            [&](V2 p) {
                return fminf(SdCapsule(p, {16 - a, 16 + a * 0.5f}, {16, 16 - a * 0.5f}, 1.6f),
                             SdCapsule(p, {16, 16 - a * 0.5f}, {16 + a, 16 + a * 0.5f}, 1.6f));
            },
            Neon(1.5f, 0.6f));
        break;
    }
    case 10: { // Dot clusters
        V2 dots[5];
        int n = 3 + col % 3;
        for (int i = 0; i < n; i++) dots[i] = kMid + Dir(rng.Range(0, 360)) * rng.Range(0, 8);
        Paint(
            c,
            [&](V2 p) {
                float d = 1e9f;
                for (int i = 0; i < n; i++) d = fminf(d, SdCircle(p, dots[i], 1.6f + 0.8f * v));
                return d;
            },
            Neon(1.4f, 0.6f));
        break;
    }
    default: { // Spawn sparks: a soft comet with a curling tail
        ShadeAll(c, [&](float x, float y) {
            float a = 0;
            for (int i = 0; i < 8; i++) {
                V2 q = kMid + Dir(180.0f + i * (8.0f + 4.0f * v)) * (i * 1.3f);
                float r = 4.0f + 1.5f * v - i * 0.45f;
                a = fmaxf(a, (1 - i / 8.0f) * Glow(Len(V2{x, y} - q) - r * 0.4f, r * 0.7f));
            }
            return Grey(1, Clamp01(a));
        });
        Paint(
            c, [&](V2 p) { return SdCircle(p, kMid, 2.0f + v); }, Neon(1.0f, 0.0f));
        break;
    }
    }
    return c;
}

Canvas MakeParticles() {
    Sheet sheet(kCell, kParticleCols, kParticleCols);
    for (int row = 0; row < kParticleCols; row++)
        for (int col = 0; col < kParticleCols; col++)
            sheet.Put(row * kParticleCols + col, Particle(row, col));
    return sheet.Pixels();
}
