// Front-end symbols: "icons" (64-pixel cells: pause-menu buttons, the options gear and the
// backdrop tile) and "options" (32-pixel cells: the option-row icons and the back arrow).
// Symbols are designed on a 32-unit grid and drawn at any cell size.
#include "assetgen.h"

static const int kIconCell = 64;        // "icons" cell edge in pixels
static const int kIconCols = 3;         // 3 x 3 cells: frames 0..8
static const int kOptionCell = 32;      // "options" cell edge in pixels
static const int kOptionCols = 4;       // 4 x 3 cells: frames 0..11
static const float kOptionZoom = 0.86f; // Option symbols keep a margin for their glow
static const int kTile = 64; // Backdrop tile edge (frame 8 of "icons"), repeats seamlessly

// Paints sd (design units) into cell c with the given ink, shrunk by zoom about the middle;
// distances are converted to pixels.
template <class F> static void Symbol(Canvas& c, F sd, const Ink& ink, float zoom = 1.0f) {
    float s = c.W() / 32.0f * zoom;
    float o = c.W() * 0.5f;
    ShadeAll(c, [&](float x, float y) {
        return InkAt(ink, sd(V2{(x - o) / s + 16, (y - o) / s + 16}) * s);
    });
}

static float Union(float a, float b) { return fminf(a, b); }

// Back arrow: a left-pointing arrow head on a short shaft.
static float BackArrow(V2 p) {
    float d = SdCapsule(p, {9, 16}, {24, 16}, 2.0f);
    d = Union(d, SdCapsule(p, {9, 16}, {16, 9}, 2.0f));
    return Union(d, SdCapsule(p, {9, 16}, {16, 23}, 2.0f));
}

// Speaker with two sound waves.
static float Speaker(V2 p) {
    V2 cone[] = {{5, 12.5f}, {10, 12.5f}, {16, 7}, {16, 25}, {10, 19.5f}, {5, 19.5f}};
    Path k;
    k.AddPolygon(cone, 6);
    float d = k.Sd(p);
    d = Union(d, SdArc(p, {16, 16}, 5.5f, 50, 130, 1.3f));
    return Union(d, SdArc(p, {16, 16}, 10.5f, 45, 135, 1.3f));
}

// Two beamed quavers.
static float Notes(V2 p) {
    float d = SdCircle(p, {10, 23}, 3.6f);
    d = Union(d, SdCircle(p, {22, 21}, 3.6f));
    d = Union(d, SdCapsule(p, {13, 23}, {13, 8}, 1.1f));
    d = Union(d, SdCapsule(p, {25, 21}, {25, 6}, 1.1f));
    V2 beam[] = {{13, 6.5f}, {25, 4.5f}, {25, 8.5f}, {13, 10.5f}};
    Path b;
    b.AddPolygon(beam, 4);
    return Union(d, b.Sd(p));
}

// Monitor on a stand, with a bright screen rim.
static float Screen(V2 p) {
    float d = fabsf(SdBox(p, {16, 13}, 12, 8.5f, 0, 1.5f)) - 1.3f;
    d = Union(d, SdCapsule(p, {16, 22}, {16, 26}, 1.3f));
    return Union(d, SdCapsule(p, {10.5f, 26.5f}, {21.5f, 26.5f}, 1.3f));
}

// Bar chart with a base line.
static float Stats(V2 p) {
    float d = SdCapsule(p, {4.5f, 27}, {27.5f, 27}, 1.1f);
    const float h[] = {9, 15, 7, 19};
    for (int i = 0; i < 4; i++)
        d = Union(d, SdBox(p, {8.5f + 5.0f * i, 24 - h[i] / 2}, 1.8f, h[i] / 2, 0, 0.4f));
    return d;
}

// Game controller: rounded body with grips, a cross pad and two buttons cut out.
static float Controller(V2 p) {
    float body = SdBox(p, {16, 16}, 12.5f, 6.5f, 0, 5.0f);
    body = Union(body, SdCapsule(p, {8, 18}, {6, 24}, 3.5f));
    body = Union(body, SdCapsule(p, {24, 18}, {26, 24}, 3.5f));
    float pad = Union(SdBox(p, {10, 15}, 3.6f, 1.1f), SdBox(p, {10, 15}, 1.1f, 3.6f));
    float buttons = Union(SdCircle(p, {21, 13.5f}, 1.5f), SdCircle(p, {24.5f, 16.5f}, 1.5f));
    return fmaxf(body, -Union(pad, buttons));
}

// Thumbstick with arrows up and down (inverting the stick's Y axis).
static float Stick(V2 p) {
    float d = SdCircle(p, {16, 11}, 4.5f);
    d = Union(d, SdCapsule(p, {16, 11}, {16, 22}, 1.5f));
    d = Union(d, SdBox(p, {16, 25}, 7.5f, 2.0f, 0, 1.0f));
    for (int s = -1; s <= 1; s += 2) {
        float x = 16 + 11.0f * s, ya = 6, yb = 26;
        d = Union(d, SdCapsule(p, {x, ya}, {x, yb}, 1.0f));
        d = Union(d, SdCapsule(p, {x, ya}, {x - 2.5f, ya + 3}, 1.0f));
        d = Union(d, SdCapsule(p, {x, ya}, {x + 2.5f, ya + 3}, 1.0f));
        d = Union(d, SdCapsule(p, {x, yb}, {x - 2.5f, yb - 3}, 1.0f));
        d = Union(d, SdCapsule(p, {x, yb}, {x + 2.5f, yb - 3}, 1.0f));
    }
    return d;
}

// Person: head and shoulders.
static float Person(V2 p) {
    float d = SdCircle(p, {16, 10.5f}, 5.5f);
    float shoulders = SdCircle(p, {16, 30}, 12.0f);
    return Union(d, fmaxf(shoulders, p.y - 27.0f));
}

// Motion reduction: a wave that calms down from left to right.
static float CalmWave(V2 p) {
    float d = 1e9f;
    V2 prev = {4, 16};
    for (int i = 1; i <= 24; i++) {
        float x = 4 + i;
        float amp = 8.0f * (1 - i / 24.0f);
        V2 q = {x, 16 - amp * sinf(i * 0.42f)};
        d = Union(d, SdCapsule(p, prev, q, 1.4f));
        prev = q;
    }
    return d;
}

// Slider: a track with a knob (spare frame).
static float Slider(V2 p) {
    float d = SdCapsule(p, {5, 16}, {27, 16}, 1.0f);
    return Union(d, SdCircle(p, {19, 16}, 4.0f));
}

// Tick mark (spare frame).
static float Tick(V2 p) {
    return Union(SdCapsule(p, {7, 16}, {13, 23}, 2.0f), SdCapsule(p, {13, 23}, {25, 9}, 2.0f));
}

// Star (spare frame).
static float StarSymbol(V2 p) {
    Path s;
    s.AddStar({16, 17}, 12, 5, 5, 0);
    return s.Sd(p);
}

Canvas MakeOptions() {
    Sheet sheet(kOptionCell, kOptionCols, 3);
    Ink ink = Neon(1.0f, 0.45f);
    float (*const frames[12])(V2) = {BackArrow, Speaker,    Notes, Screen,     Slider, Tick,
                                     Stats,     Controller, Stick, StarSymbol, Person, CalmWave};
    for (int f = 0; f < 12; f++) {
        Canvas c = sheet.NewCell();
        Symbol(c, frames[f], ink, kOptionZoom);
        sheet.Put(f, c);
    }
    return sheet.Pixels();
}

// Round button face shared by the pause-menu icons: a dark disc with a coloured neon rim.
static void ButtonFace(Canvas& c, Rgba col) {
    Symbol(c,
           [](V2 p) {
               return SdCircle(p, {16, 16}, 14.0f);
           },
           {{0.04f, 0.03f, 0.12f, 0.75f}, {0, 0, 0, 0}, 1});
    Symbol(c,
           [](V2 p) {
               return SdRing(p, {16, 16}, 14.0f, 0.9f);
           },
           {Grey(1), WithAlpha(col, 0.9f), 2.5f});
}

// Resume: a play triangle and pause bars on one face.
static Canvas PlayPause() {
    Canvas c(kIconCell, kIconCell);
    ButtonFace(c, Hue(150, 0.8f));
    Ink ink = {Grey(1), WithAlpha(Hue(150, 0.6f), 0.8f), 2.0f};
    Symbol(
        c,
        [](V2 p) {
            V2 tri[] = {{8.5f, 10}, {17, 16}, {8.5f, 22}};
            Path t;
            t.AddPolygon(tri, 3);
            float d = t.Sd(p) - 0.6f;
            d = Union(d, SdBox(p, {19.8f, 16}, 1.3f, 5.5f, 0, 0.5f));
            return Union(d, SdBox(p, {24.0f, 16}, 1.3f, 5.5f, 0, 0.5f));
        },
        ink);
    return c;
}

// Quit: the power symbol.
static Canvas Power() {
    Canvas c(kIconCell, kIconCell);
    ButtonFace(c, Hue(5, 0.8f));
    Ink ink = {Grey(1), WithAlpha(Hue(10, 0.6f), 0.8f), 2.0f};
    Symbol(
        c,
        [](V2 p) {
            return Union(SdArc(p, {16, 17}, 7.5f, 35, 325, 1.6f),
                         SdCapsule(p, {16, 7}, {16, 15}, 1.6f));
        },
        ink);
    return c;
}

// Gear: teeth around a ring. Outer layer (frame 3) and inner layer (frame 4) turn against
// each other in the pause menu.
static float Gear(V2 p, float rIn, float rOut, float hole, int teeth, float toothHalf) {
    V2 d = p - V2{16, 16};
    float r = Len(d);
    float ang = atan2f(d.x, -d.y) * 180.0f / kPi + 360.0f;
    float step = 360.0f / teeth;
    float rel = fmodf(ang + step / 2, step) - step / 2; // Angle from the nearest tooth
    float across = fabsf(rel) * kPi / 180.0f * r;       // Arc distance from its middle
    float tooth = fmaxf(across - toothHalf * (1.0f - (r - rIn) / (rOut - rIn) * 0.35f), r - rOut);
    float ring = r - rIn;
    return fmaxf(fminf(ring, tooth), hole - r);
}

static Canvas GearOuter() {
    Canvas c(kIconCell, kIconCell);
    Ink ink = {Grey(0.85f), WithAlpha(Hue(210, 0.5f), 0.8f), 2.0f};
    Symbol(
        c, [](V2 p) { return Gear(p, 11.5f, 14.5f, 8.8f, 10, 2.0f); }, ink);
    Symbol(
        c,
        [](V2 p) {
            return SdRing(p, {16, 16}, 10.0f, 0.35f);
        },
        Neon(0.5f, 0.0f));
    return c;
}

static Canvas GearInner() {
    Canvas c(kIconCell, kIconCell);
    Ink ink = {Grey(1), WithAlpha(Hue(40, 0.7f), 0.8f), 1.5f};
    Symbol(
        c, [](V2 p) { return Gear(p, 5.0f, 7.3f, 2.2f, 6, 1.4f); }, ink);
    return c;
}

// An options symbol on a button face, for a spare icon frame.
static Canvas BigSymbol(float (*sd)(V2), float hue) {
    Canvas c(kIconCell, kIconCell);
    ButtonFace(c, Hue(hue, 0.8f));
    Symbol(c, sd, {Grey(1), WithAlpha(Hue(hue, 0.6f), 0.8f), 2.0f}, 0.62f);
    return c;
}

// Distance to the nearest copy of a pattern feature on the torus of the tile.
static V2 Wrap(V2 p) {
    float x = fmodf(p.x + kTile * 1.5f, (float)kTile) - kTile * 0.5f;
    float y = fmodf(p.y + kTile * 1.5f, (float)kTile) - kTile * 0.5f;
    return {x, y};
}

// Backdrop tile: dark ground, a faint grid with soft nodes and a diamond at the centre.
// Every feature is measured on the wrapped plane, so the tile repeats without seams.
static Canvas BackdropTile() {
    Canvas c(kTile, kTile);
    const Rgba ground = {0.05f, 0.04f, 0.13f, 1.0f};
    const Rgba line = {0.55f, 0.60f, 1.0f, 1.0f};
    ShadeAll(c, [&](float x, float y) {
        V2 q = Wrap({x, y});                               // Relative to the nearest tile corner
        V2 m = Wrap({x + kTile / 2.0f, y + kTile / 2.0f}); // Relative to the tile centre
        float grid = fminf(fabsf(q.x), fabsf(q.y)) - 0.5f;
        float node = Len(q) - 2.0f;
        float diamond = fabsf(fabsf(m.x) + fabsf(m.y) - 9.0f) * 0.7071f - 0.5f;
        float diag = fabsf(fabsf(m.x) - fabsf(m.y)) * 0.7071f - 0.3f; // Faint diagonals
        Rgba col = ground;
        col = OverRgba(WithAlpha(line, 0.10f * Cover(diag) * Clamp01(Len(m) / 30.0f)), col);
        col = OverRgba(WithAlpha(line, 0.35f * Cover(grid) + 0.15f * Glow(grid, 1.5f)), col);
        col = OverRgba(WithAlpha(line, 0.6f * Cover(diamond) + 0.2f * Glow(diamond, 1.5f)), col);
        col = OverRgba(WithAlpha(Grey(1), Cover(node) + 0.5f * Glow(node, 2.0f)), col);
        return col;
    });
    return c;
}

Canvas MakeIcons() {
    Sheet sheet(kIconCell, kIconCols, kIconCols);
    sheet.Put(0, PlayPause());
    sheet.Put(1, Power());
    sheet.Put(2, BigSymbol(BackArrow, 60));
    sheet.Put(3, GearOuter());
    sheet.Put(4, GearInner());
    sheet.Put(5, BigSymbol(Speaker, 280));
    sheet.Put(6, BigSymbol(StarSymbol, 45));
    sheet.Put(7, BigSymbol(Controller, 190));
    sheet.Put(8, BackdropTile());
    return sheet.Pixels();
}
