// The record walk shared by the renderers (see draw_batches.h). All shapes are independent
// triangles, so consecutive shapes drawn from the same texture share one batch. With
// stacking, images of up to the stack limit sit as layers of a texture stack per edge whose
// layer 0 is white: shapes and images of one edge then share a batch whatever image they
// come from, and a shape starting a batch takes the stack of the image that follows it.
#include "draw_batches.h"

#include "KIVOSys.h" // Required for: KIVO_RECORD_SLOTS

#include <cmath> // Required for: sin(), cos()

enum {
    OVAL_SEGMENTS = 36,   // Triangles of an oval or fan, 10 degrees each
    DRAWABLE_SLOTS = 100, // Images 0..99 can be drawn ...
    GRAB_IMAGE = 102,     // ... and the grabbed screen
    LOOKAHEAD = 256,      // Records a shape starting a batch looks ahead for its image
    BLEND_RECORD = 50,    // Record type of a blend change
};
static const double RAD = 0.017453; // Degrees to radians as the renderers have always rounded it

// Doubles from records become ints only when representable (NaN included); anything else
// is -1.
static int SafeInt(double v) { return (v > -2147483648.0 && v < 2147483648.0) ? (int)v : -1; }

// Corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) about the centre, turned by rot degrees.
static void Box(double x0, double y0, double x1, double y1, double rot, double cx[4],
                double cy[4]) {
    const double bx[4] = {x0, x1, x1, x0}, by[4] = {y0, y0, y1, y1};
    double cs = 1.0, sn = 0.0;
    if (rot != 0.0) cs = cos(rot * RAD), sn = sin(rot * RAD);
    for (int i = 0; i < 4; i++) {
        cx[i] = bx[i] * cs - by[i] * sn;
        cy[i] = bx[i] * sn + by[i] * cs;
    }
}

void DrawBatches::Play(const double* records, int count, const DrawImages& images,
                       const DrawDevice& device, const DrawSettings& settings) {
    rec = records;
    recCount = count > 0 ? count : 0;
    img = images;
    dev = device;
    set = settings;
    vertexTo = batchTo = 0;
    texUse = TEX_NONE;
    commands = 0;
    layer = -1.0f;
    polys = batches = 0;
    blendNow = 1;
    for (playing = 0; playing < recCount; playing++) {
        const double* r = rec + (size_t)playing * KIVO_RECORD_SLOTS;
        Shape(r, SafeInt(r[0]));
    }
    EndBatch();
    HandOver();
}

// The one switch over record types.
void DrawBatches::Shape(const double* r, int type) {
    switch (type) {
    case 1:
        Rect(r);
        break;
    case 2:
        Quad(r);
        break;
    case 3:
        Round(r, 0);
        break;
    case 5:
        Round(r, 1);
        break;
    case 6:
        Tri(r);
        break;
    case 11:
        Image(r, 0);
        break;
    case 12:
        QuadImage(r);
        break;
    case 13:
        Image(r, 1);
        break;
    case BLEND_RECORD:
        Blend(r);
        break;
    default:
        break; // Unknown types are skipped
    }
}

// Hands everything held to the device; an open batch goes on as a continuation entry.
void DrawBatches::HandOver() {
    int open = texUse != TEX_NONE;
    if (open) batch[batchTo - 1].count = vertexTo - batch[batchTo - 1].first;
    if (batchTo > 0) dev.draw(dev.owner, batch, batchTo, vertex);
    vertexTo = batchTo = 0;
    if (open) Open(texUse, 0, 0);
}

void DrawBatches::Open(int texture, int blend, int opens) {
    if (batchTo >= DRAW_BATCHES) HandOver(); // Never with a batch open: callers close it first
    DrawBatch& b = batch[batchTo++];
    b.blend = blend;
    b.texture = texture;
    b.filter = set.filter;
    b.opens = opens;
    b.first = vertexTo;
    b.count = 0;
    texUse = texture;
    if (opens) commands = 0, batches += 1;
}

void DrawBatches::EndBatch() {
    if (texUse != TEX_NONE) batch[batchTo - 1].count = vertexTo - batch[batchTo - 1].first;
    texUse = TEX_NONE;
}

// Values pass through float as immediate-mode GL has always received them.
void DrawBatches::Vertex(double s, double t, Rgba c, double x, double y) {
    if (vertexTo >= DRAW_VERTICES) HandOver(); // Only ever between whole triangles
    DrawVertex& v = vertex[vertexTo++];
    v.x = (float)x;
    v.y = (float)y;
    v.s = (float)s;
    v.t = (float)t;
    v.layer = layer >= 0.0f ? layer : 0.0f;
    v.r = c.r, v.g = c.g, v.b = c.b, v.a = c.a;
}

// 1 when slot n (blurred or not) can be drawn from: in range, loaded, with texels.
int DrawBatches::Drawable(int n, int blur) const {
    if (n < 0 || (n >= DRAWABLE_SLOTS && n != GRAB_IMAGE) || img.frames[n] < 0) return 0;
    return img.hasTexels(img.bank, n, blur);
}

// The image (n or TEX_BLUR + n) of the first image record after the one playing, up to
// the next blend change and at most LOOKAHEAD records on; TEX_NONE when there is none.
int DrawBatches::NextImage() const {
    int end = recCount < playing + 1 + LOOKAHEAD ? recCount : playing + 1 + LOOKAHEAD;
    for (int i = playing + 1; i < end; i++) {
        const double* r = rec + (size_t)i * KIVO_RECORD_SLOTS;
        int type = SafeInt(r[0]), n = SafeInt(r[28]);
        if (type == BLEND_RECORD) break;
        if (type < 11 || type > 13 || n >= DRAWABLE_SLOTS) continue;
        if (!Drawable(n, type == 13)) continue;
        return type == 13 ? TEX_BLUR + n : n;
    }
    return TEX_NONE;
}

// Draws `want` from its stack: in the open batch when that batch's stack holds it as it
// is, else in a new batch on its stack. 0 when `want` is not stacked.
int DrawBatches::UseStack(int want, int edge) {
    float l;
    if (texUse >= TEX_STACK && commands <= set.batchLimit &&
        dev.stackReady(dev.owner, want, edge, texUse - TEX_STACK, &l)) {
        layer = l;
        return 1;
    }
    EndBatch();
    int s = -1;
    if (want == TEX_WHITE) {
        int next = NextImage();
        int n = next >= TEX_BLUR ? next - TEX_BLUR : next;
        if (next != TEX_NONE) s = dev.stackPlace(dev.owner, next, img.edge[n], &l);
        l = 0.0f; // The white layer of that stack
    }
    if (s < 0) s = dev.stackPlace(dev.owner, want, edge, &l);
    if (s < 0) return 0;
    layer = l;
    Open(TEX_STACK + s, 0, 1);
    return 1;
}

// Makes the open batch one that draws with texture `want` (TEX_WHITE, n or TEX_BLUR + n).
// The caller has checked that the slot's texels exist.
void DrawBatches::UseTexture(int want) {
    if (texUse == want && commands <= set.batchLimit) return;
    int edge = WHITE_EDGE;
    if (want >= TEX_BLUR)
        edge = img.edge[want - TEX_BLUR];
    else if (want >= 0)
        edge = img.edge[want];
    if (set.stacking && UseStack(want, edge)) return;
    EndBatch();
    layer = -1.0f;
    Open(want, 0, 1);
}

static unsigned char Channel(double v) { return (unsigned char)(SafeInt(v) & 0xFF); }

// Colour at record slot `at` (alpha, red, green, blue): truncated, low 8 bits kept.
DrawBatches::Rgba DrawBatches::Colour(const double* r, int at) {
    return Rgba{Channel(r[at + 1]), Channel(r[at + 2]), Channel(r[at + 3]), Channel(r[at])};
}

// One four-cornered shape: triangles c1 c2 c3 and c1 c3 c4, one command.
void DrawBatches::TwoTriangles(const Corner k[4]) {
    static const int ORDER[6] = {0, 1, 2, 0, 2, 3};
    for (int i : ORDER) Vertex(k[i].s, k[i].t, k[i].c, k[i].x, k[i].y);
    commands += 1;
    polys += 2;
}

void DrawBatches::Rect(const double* r) {
    UseTexture(TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double cx[4], cy[4];
    Box(-r[3] / 2, -r[4] / 2, r[3] / 2, r[4] / 2, r[18], cx, cy);
    double x = r[1], y = r[2];
    const Corner k[4] = {{0, 0, c1, x + cx[0], y + cy[0]},
                         {1, 0, c1, x + cx[1], y + cy[1]},
                         {1, 1, c2, x + cx[2], y + cy[2]},
                         {0, 1, c2, x + cx[3], y + cy[3]}};
    TwoTriangles(k);
}

void DrawBatches::Quad(const double* r) {
    UseTexture(TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    const Corner k[4] = {{0, 0, c1, r[1], r[2]},
                         {1, 0, c2, r[3], r[4]},
                         {1, 1, c2, r[5], r[6]},
                         {0, 1, c1, r[7], r[8]}};
    TwoTriangles(k);
}

void DrawBatches::Tri(const double* r) {
    UseTexture(TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    Vertex(0, 0, c2, r[1], r[2]);
    Vertex(1, 0, c1, r[3], r[4]);
    Vertex(1, 1, c1, r[5], r[6]);
    commands += 1;
    polys += 1;
}

// Ovals: centre colour 1, rim colour 2. Fans: 36 rays alternating colour 2 (even) and
// colour 1 (odd), turned by the rotation. Angle 0 is the rim point (x, y - ry): straight
// down on screen for the usual negative height, and angles then run anticlockwise.
void DrawBatches::Round(const double* r, int fan) {
    UseTexture(TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double x = r[1], y = r[2], rx = r[3] / 2, ry = r[4] / 2, turn = fan ? r[18] : 0.0;
    for (int i = 0; i < OVAL_SEGMENTS; i++) {
        double a0 = (10.0 * i - turn) * RAD, a1 = (10.0 * (i + 1) - turn) * RAD;
        Rgba mid = c1, rim = c2;
        if (fan) mid = rim = (i % 2) ? c1 : c2;
        Vertex(0, 0, mid, x, y);
        Vertex(1, 0, rim, x + sin(a0) * rx, y - cos(a0) * ry);
        Vertex(1, 1, rim, x + sin(a1) * rx, y - cos(a1) * ry);
        commands += 1;
        polys += 1;
    }
}

// Frame of slot n a record asks for; an out-of-range frame shows frame 0.
int DrawBatches::Frame(int n, double frame) const {
    int f = SafeInt(frame);
    return f < 0 || f > img.frames[n] - 1 ? 0 : f;
}

// Texture cell of frame f in slot n.
void DrawBatches::Cell(int n, int f, double* s0, double* t0, double* z) const {
    int perRow = img.perRow[n] > 0 ? img.perRow[n] : 1;
    *z = img.cell[n];
    *s0 = (f % perRow) * *z;
    *t0 = (f / perRow) * *z;
}

// 1 with the part of frame f's cell to draw (u0, v0, u1, v1: fractions of the cell, v from
// its top row), 0 to draw it whole. Not under colour-additive blending, where transparent
// texels still add their colour; with two colours, which run from the cell's bottom edge
// to its top, only the sides move, so that every vertex keeps its exact colour.
int DrawBatches::Trim(int n, int f, Rgba c1, Rgba c2, double box[4]) const {
    if (blendNow == 3 || f >= DRAW_TRIM_FRAMES || !img.trims) return 0;
    const CellTrims* t = img.trims(img.bank, n);
    if (!t || t->box[f][2] == 0) return 0;
    double g = img.cell[n] * img.edge[n]; // Cell edge in texels
    const unsigned char* b = t->box[f];
    int sameColour = c1.r == c2.r && c1.g == c2.g && c1.b == c2.b && c1.a == c2.a;
    box[0] = b[0] / g, box[2] = b[2] / g;
    box[1] = sameColour ? b[1] / g : 0.0, box[3] = sameColour ? b[3] / g : 1.0;
    return 1;
}

// Image at a point (types 11 and 13). Skipped for empty slots and slots that cannot be
// drawn (only 0..99 and the grabbed screen 102). A trimmed image's corners lie on the
// whole cell's: x runs -hw..hw as the cell's columns, y hh..-hh as its rows.
void DrawBatches::Image(const double* r, int blur) {
    int n = SafeInt(r[28]);
    if (!Drawable(n, blur)) return;
    UseTexture(blur ? TEX_BLUR + n : n);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    int f = Frame(n, r[29]);
    double s0, t0, z;
    Cell(n, f, &s0, &t0, &z);
    double u[4] = {0.0, 0.0, 1.0, 1.0}; // u0, v0, u1, v1
    double hw = r[3] * img.scale[n], hh = r[4] * img.scale[n];
    double cx[4], cy[4];
    if (!blur && Trim(n, f, c1, c2, u))
        Box(-hw + 2 * hw * u[0], hh - 2 * hh * u[3], -hw + 2 * hw * u[2], hh - 2 * hh * u[1], r[18],
            cx, cy);
    else // The whole cell, as it always was
        Box(-hw, -hh, hw, hh, r[18], cx, cy);
    // z * 1.0 is z: a whole cell's corners are exactly s0 + z and t0 + z, as always.
    double sa = s0 + z * u[0], sb = s0 + z * u[2], ta = t0 + z * u[1], tb = t0 + z * u[3];
    double x = r[1], y = r[2];
    // With a negative height c1 and c2 lie on the lower edge: images appear upright.
    const Corner k[4] = {{sa, tb, c1, x + cx[0], y + cy[0]},
                         {sb, tb, c1, x + cx[1], y + cy[1]},
                         {sb, ta, c2, x + cx[2], y + cy[2]},
                         {sa, ta, c2, x + cx[3], y + cy[3]}};
    TwoTriangles(k);
}

// Image on a quadrilateral (type 12): the cell's top-left goes to P1, then clockwise.
void DrawBatches::QuadImage(const double* r) {
    int n = SafeInt(r[28]);
    if (n >= DRAWABLE_SLOTS || !Drawable(n, 0)) return;
    UseTexture(n);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double s0, t0, z;
    Cell(n, Frame(n, r[29]), &s0, &t0, &z);
    double s1 = s0 + z, t1 = t0 + z;
    const Corner k[4] = {{s0, t0, c1, r[1], r[2]},
                         {s1, t0, c1, r[3], r[4]},
                         {s1, t1, c2, r[5], r[6]},
                         {s0, t1, c2, r[7], r[8]}};
    TwoTriangles(k);
}

// Closes the open batch; a known mode (1..3) becomes an entry of its own, unknown modes
// leave the blend as it is.
void DrawBatches::Blend(const double* r) {
    EndBatch();
    int mode = SafeInt(r[1]);
    if (mode >= 1 && mode <= 3) Open(TEX_NONE, mode, 0), blendNow = mode;
}

int FindCellTrims(const unsigned char* texels, int edge, int perRow, int cellTexels, int frames,
                  CellTrims& out) {
    if (!texels || cellTexels <= 0 || cellTexels > DRAW_TRIM_CELL || perRow <= 0) return 0;
    int g = cellTexels;
    for (int f = 0; f < DRAW_TRIM_FRAMES; f++) {
        unsigned char* b = out.box[f];
        b[0] = b[1] = b[2] = b[3] = 0;
        int ox = f % perRow * g, oy = f / perRow * g;
        if (f >= frames || ox + g > edge || oy + g > edge) continue;
        int x0 = g, y0 = g, x1 = -1, y1 = -1;
        for (int y = 0; y < g; y++) {
            const unsigned char* row = texels + ((size_t)(oy + y) * edge + ox) * 4;
            for (int x = 0; x < g; x++) {
                if (row[x * 4 + 3] == 0) continue;
                x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
            }
        }
        if (x1 < 0) continue; // Nothing shows: drawn whole, as any other frame would be
        b[0] = (unsigned char)(x0 > 0 ? x0 - 1 : 0), b[1] = (unsigned char)(y0 > 0 ? y0 - 1 : 0);
        b[2] = (unsigned char)(x1 + 2 < g ? x1 + 2 : g),
        b[3] = (unsigned char)(y1 + 2 < g ? y1 + 2 : g);
    }
    return 1;
}
