// The record walk that both renderers draw from (draw_batches.h), run against a recording
// device: which batches it opens, where it splits them, the vertices it makes, and that bad
// records are skipped without reading or writing out of bounds.
#include "KIVOSys.h"
#include "draw_batches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A device that keeps every entry and vertex it is handed (entries' `first` made absolute)
// and places images in stacks by edge: edge 32 in stack 0, edge 64 in stack 1, others not.
struct Recorder {
    std::vector<DrawBatch> entries;
    std::vector<DrawVertex> vertices;
    std::vector<int> placed; // `want` of every stackPlace call, in order
    int handOvers = 0;
    int stackOf[2 * KIVO_IMAGE_SLOTS + TEX_BLUR] = {};
    int frames[KIVO_IMAGE_SLOTS], edge[KIVO_IMAGE_SLOTS], perRow[KIVO_IMAGE_SLOTS];
    float cell[KIVO_IMAGE_SLOTS], scale[KIVO_IMAGE_SLOTS];
    int texels[KIVO_IMAGE_SLOTS][2] = {};
    CellTrims trims[KIVO_IMAGE_SLOTS] = {};
    int trimmed[KIVO_IMAGE_SLOTS] = {}; // 1: trims[n] is slot n's

    Recorder() {
        for (int n = 0; n < KIVO_IMAGE_SLOTS; n++)
            frames[n] = -1, edge[n] = 0, perRow[n] = 1, cell[n] = 1.0f, scale[n] = 1.0f;
        for (int& s : stackOf) s = -1;
    }
    // Loads slot n: `count` frames of cells 1/perRowCount of an edge-texel texture.
    void Load(int n, int count, int rowCells, int texEdge) {
        frames[n] = count, perRow[n] = rowCells, edge[n] = texEdge;
        cell[n] = 1.0f / (float)rowCells, scale[n] = 0.5f;
        texels[n][0] = texels[n][1] = 1;
    }
};

int HasTexels(const void* bank, int n, int blur) {
    return static_cast<const Recorder*>(bank)->texels[n][blur];
}

const CellTrims* TrimsOf(const void* bank, int n) {
    const Recorder& r = *static_cast<const Recorder*>(bank);
    return r.trimmed[n] ? &r.trims[n] : nullptr;
}

int StackOfWant(int want) { return want == TEX_WHITE ? 0 : want; }

int Ready(void* owner, int want, int edge, int stack, float* layer) {
    Recorder& r = *static_cast<Recorder*>(owner);
    if (want == TEX_WHITE) return *layer = 0.0f, 1;
    if (r.stackOf[StackOfWant(want)] != stack || (edge != 32 && edge != 64)) return 0;
    *layer = (float)(want % TEX_BLUR + 1);
    return 1;
}

int Place(void* owner, int want, int edge, float* layer) {
    Recorder& r = *static_cast<Recorder*>(owner);
    r.placed.push_back(want);
    if (want == TEX_WHITE) return *layer = 0.0f, 0;
    if (edge != 32 && edge != 64) return -1;
    r.stackOf[StackOfWant(want)] = edge == 32 ? 0 : 1;
    *layer = (float)(want % TEX_BLUR + 1);
    return r.stackOf[StackOfWant(want)];
}

void Draw(void* owner, const DrawBatch* b, int count, const DrawVertex* v) {
    Recorder& r = *static_cast<Recorder*>(owner);
    r.handOvers += 1;
    int base = (int)r.vertices.size(), used = 0;
    for (int i = 0; i < count; i++) {
        DrawBatch e = b[i];
        used = e.first + e.count > used ? e.first + e.count : used;
        e.first += base;
        r.entries.push_back(e);
    }
    r.vertices.insert(r.vertices.end(), v, v + used);
}

// Records (KIVO_RECORD_SLOTS doubles each) built one at a time.
struct Records {
    std::vector<double> d;
    double* Add(int type) {
        d.resize(d.size() + KIVO_RECORD_SLOTS, 0.0);
        double* r = &d[d.size() - KIVO_RECORD_SLOTS];
        r[0] = type;
        r[10] = 255, r[11] = 10, r[12] = 20, r[13] = 30; // Colour 1: a r g b
        r[14] = 128, r[15] = 40, r[16] = 50, r[17] = 60; // Colour 2
        return r;
    }
    double* Rect(double x, double y, double w, double h, double rot = 0) {
        double* r = Add(1);
        r[1] = x, r[2] = y, r[3] = w, r[4] = h, r[18] = rot;
        return r;
    }
    double* Image(int slot, double frame, int type = 11) {
        double* r = Add(type);
        r[1] = 0, r[2] = 0, r[3] = 32, r[4] = -32, r[28] = slot, r[29] = frame;
        return r;
    }
    void Blend(double mode) { Add(50)[1] = mode; }
    int Count() const { return (int)(d.size() / KIVO_RECORD_SLOTS); }
};

DrawBatches Pass; // About 1.3 MB: one, statically, as the renderers keep it

// Plays the records and returns the drawing entries (blend-only entries included).
void Play(Recorder& dev, const Records& recs, int stacking, int limit = DRAW_BATCH_LIMIT) {
    DrawImages images = {dev.frames, dev.edge, dev.perRow, dev.cell,
                         dev.scale,  &dev,     HasTexels,  TrimsOf};
    DrawDevice device = {&dev, Ready, Place, Draw};
    DrawSettings settings = {stacking, 7, limit};
    // A copy of exactly Count() records on the heap: a read past the end is caught by ASan.
    std::vector<double> exact(recs.d);
    Pass.Play(exact.data(), recs.Count(), images, device, settings);
}

// The textures of the entries that open a batch, in order.
std::vector<int> Opened(const Recorder& dev) {
    std::vector<int> t;
    for (const DrawBatch& b : dev.entries)
        if (b.opens) t.push_back(b.texture);
    return t;
}

TEST(DrawBatches, ShapesOfOneTextureShareABatchAndABlendChangeSplitsIt) {
    Recorder dev;
    Records recs;
    recs.Rect(0, 0, 10, 10);
    recs.Add(3)[3] = 8; // An oval: 36 triangles
    recs.Rect(5, 5, 2, 2);
    recs.Blend(2);
    recs.Rect(1, 1, 1, 1);
    recs.Blend(9); // Unknown: no blend entry, but the batch still ends
    recs.Rect(2, 2, 1, 1);
    Play(dev, recs, 0);

    EXPECT_EQ(Pass.batches, 3);
    EXPECT_EQ(Pass.polys, 2 + 36 + 2 + 2 + 2);
    ASSERT_EQ(dev.entries.size(), 4u);
    EXPECT_EQ(dev.entries[0].texture, TEX_WHITE);
    EXPECT_EQ(dev.entries[0].count, 6 + 108 + 6);
    EXPECT_EQ(dev.entries[1].texture, TEX_NONE);
    EXPECT_EQ(dev.entries[1].blend, 2);
    EXPECT_EQ(dev.entries[2].count, 6);
    EXPECT_EQ(dev.entries[2].blend, 0);
    EXPECT_EQ(dev.entries[3].count, 6);
    EXPECT_EQ(dev.entries[3].first, dev.entries[2].first + 6);
    for (const DrawBatch& b : dev.entries) EXPECT_EQ(b.filter, 7);
    EXPECT_EQ(dev.handOvers, 1);
}

TEST(DrawBatches, ATextureChangeSplitsUnlessOneStackHoldsBoth) {
    Records recs;
    recs.Image(3, 0);
    recs.Image(3, 1);
    recs.Image(4, 0);
    recs.Image(4, 0, 13); // Its blurred copy: another texture again
    recs.Image(3, 0);
    {
        Recorder lone;
        for (int n : {3, 4}) lone.Load(n, 2, 2, 32);
        Play(lone, recs, 0);
        EXPECT_EQ(Opened(lone), (std::vector<int>{3, 4, TEX_BLUR + 4, 3}));
        EXPECT_EQ(lone.entries[0].count, 12);
        EXPECT_TRUE(lone.placed.empty()) << "without stacking the stacks are never asked";
    }
    {
        Recorder placed; // Already in stack 0 from an earlier frame: one batch for all
        for (int n : {3, 4}) placed.Load(n, 2, 2, 32);
        placed.stackOf[3] = placed.stackOf[4] = placed.stackOf[TEX_BLUR + 4] = 0;
        Play(placed, recs, 1);
        EXPECT_EQ(Opened(placed), (std::vector<int>{TEX_STACK + 0}));
        EXPECT_EQ(placed.placed, (std::vector<int>{3})) << "only the batch opening binds";
        ASSERT_EQ(placed.vertices.size(), 30u);
        EXPECT_EQ(placed.vertices[0].layer, 4.0f);  // Slot 3's layer
        EXPECT_EQ(placed.vertices[12].layer, 5.0f); // Slot 4's layer
    }
    {
        Recorder fresh; // Placing an image may upload its layer: that opens a batch
        for (int n : {3, 4}) fresh.Load(n, 2, 2, 32);
        Play(fresh, recs, 1);
        EXPECT_EQ(Opened(fresh), (std::vector<int>{TEX_STACK + 0, TEX_STACK + 0, TEX_STACK + 0}));
        EXPECT_EQ(fresh.placed, (std::vector<int>{3, 4, TEX_BLUR + 4}));
    }
    {
        Recorder twoEdges; // Slot 4 sits in the other stack: split there and back
        twoEdges.Load(3, 2, 2, 32);
        twoEdges.Load(4, 2, 2, 64);
        twoEdges.stackOf[3] = 0;
        twoEdges.stackOf[4] = twoEdges.stackOf[TEX_BLUR + 4] = 1;
        Play(twoEdges, recs, 1);
        EXPECT_EQ(Opened(twoEdges),
                  (std::vector<int>{TEX_STACK + 0, TEX_STACK + 1, TEX_STACK + 0}));
    }
}

TEST(DrawBatches, AShapeStartingABatchTakesTheStackOfTheImageAfterIt) {
    Recorder dev;
    dev.Load(5, 1, 1, 64);
    Records recs;
    recs.Rect(0, 0, 4, 4);
    recs.Image(5, 0);
    Play(dev, recs, 1);
    ASSERT_FALSE(dev.placed.empty());
    EXPECT_EQ(dev.placed[0], 5);
    EXPECT_EQ(Opened(dev), (std::vector<int>{TEX_STACK + 1}));
    EXPECT_EQ(dev.vertices[0].layer, 0.0f) << "the rect uses the white layer";
    EXPECT_EQ(dev.vertices[6].layer, 6.0f);
}

TEST(DrawBatches, ABatchOverItsLimitIsSplitAtWholeShapes) {
    Recorder dev;
    Records recs;
    for (int i = 0; i < 7; i++) recs.Rect(i, 0, 1, 1);
    Play(dev, recs, 0, 2); // A batch takes shapes while it holds at most 2 commands
    ASSERT_EQ(dev.entries.size(), 3u);
    EXPECT_EQ(dev.entries[0].count, 18);
    EXPECT_EQ(dev.entries[1].count, 18);
    EXPECT_EQ(dev.entries[2].count, 6);
    EXPECT_EQ(Pass.batches, 3);
}

TEST(DrawBatches, MoreVerticesThanTheArrayHoldsAreHandedOverAtWholeTriangles) {
    Recorder dev;
    Records recs;
    const int ovals = DRAW_VERTICES / 108 * 3 + 5; // Over three arrays' worth
    for (int i = 0; i < ovals; i++) recs.Add(3)[3] = 4;
    Play(dev, recs, 0);
    EXPECT_EQ(dev.handOvers, 4);
    EXPECT_EQ(Pass.batches, 1) << "a hand-over does not open a batch";
    EXPECT_EQ(dev.vertices.size(), (size_t)ovals * 108);
    int total = 0;
    for (size_t i = 0; i < dev.entries.size(); i++) {
        EXPECT_EQ(dev.entries[i].count % 3, 0);
        EXPECT_EQ(dev.entries[i].opens, i == 0 ? 1 : 0);
        EXPECT_EQ(dev.entries[i].texture, TEX_WHITE);
        total += dev.entries[i].count;
    }
    EXPECT_EQ(total, ovals * 108);
    // Every triangle starts at its oval's centre, across the hand-overs too.
    for (size_t v = 0; v < dev.vertices.size(); v += 3) {
        ASSERT_EQ(dev.vertices[v].x, 0.0f) << v;
        ASSERT_EQ(dev.vertices[v].y, 0.0f) << v;
    }
}

TEST(DrawBatches, ARotatedRectHasItsCornersTurnedAboutItsCentreAndItsColours) {
    Recorder dev;
    Records recs;
    recs.Rect(10, 20, 4, 2, 90);
    Play(dev, recs, 0);
    ASSERT_EQ(dev.vertices.size(), 6u);
    // Corners c1..c4 of the unturned box are (-2,-1) (2,-1) (2,1) (-2,1); 90 degrees turns
    // (x, y) to (-y, x). Triangles c1 c2 c3 and c1 c3 c4.
    const float want[6][2] = {{11, 18}, {11, 22}, {9, 22}, {11, 18}, {9, 22}, {9, 18}};
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(dev.vertices[i].x, want[i][0], 1e-3) << i;
        EXPECT_NEAR(dev.vertices[i].y, want[i][1], 1e-3) << i;
    }
    // Colour 1 on the first edge (c1, c2), colour 2 on the other (c3, c4).
    const int alpha[6] = {255, 255, 128, 255, 128, 128};
    for (int i = 0; i < 6; i++) EXPECT_EQ(dev.vertices[i].a, alpha[i]) << i;
    EXPECT_EQ(dev.vertices[0].r, 10);
    EXPECT_EQ(dev.vertices[2].b, 60);
}

TEST(DrawBatches, AnImageShowsTheCellOfItsFrameAndFrameZeroForABadFrame) {
    struct Case {
        double frame;
        float s0, t0;
    } cases[] = {{5, 0.25f, 0.25f}, {3, 0.75f, 0.0f}, {8, 0, 0}, {-1, 0, 0}, {NaN, 0, 0}};
    for (const Case& c : cases) {
        Recorder dev;
        dev.Load(2, 8, 4, 32); // 8 frames, 4 cells a row of a quarter of the edge each
        Records recs;
        recs.Image(2, c.frame);
        Play(dev, recs, 0);
        ASSERT_EQ(dev.vertices.size(), 6u) << c.frame;
        // Vertex c4 (index 5) carries the cell's top-left, c3 (index 2) its bottom-right.
        EXPECT_FLOAT_EQ(dev.vertices[5].s, c.s0) << c.frame;
        EXPECT_FLOAT_EQ(dev.vertices[5].t, c.t0) << c.frame;
        EXPECT_FLOAT_EQ(dev.vertices[2].s, c.s0 + 0.25f) << c.frame;
        EXPECT_FLOAT_EQ(dev.vertices[0].t, c.t0 + 0.25f) << c.frame;
    }
}

// Where p lies on the quad of corners c1 (v[0]), c2 (v[1]) and c4 (v[5]): p = c1 + a (c2 - c1)
// + b (c4 - c1).
void OnQuad(const DrawVertex* v, const DrawVertex& p, double* a, double* b) {
    double ux = v[1].x - v[0].x, uy = v[1].y - v[0].y, wx = v[5].x - v[0].x, wy = v[5].y - v[0].y;
    double px = p.x - v[0].x, py = p.y - v[0].y, det = ux * wy - uy * wx;
    *a = (px * wy - py * wx) / det;
    *b = (ux * py - uy * px) / det;
}

// A trimmed image is the part of the whole one over its box: every corner sits where the
// whole image has the same texture coordinates, the box's sides are where the trims say,
// and each corner keeps its colour. Two colours keep the cell's full height; colour-additive
// blending, blurred copies and frames without a box are drawn whole.
TEST(DrawBatches, ATrimmedImageIsTheWholeOneCutToItsBox) {
    struct Case {
        const char* what;
        double rot;
        int twoColours, blend, type, frame;
        double u0, v0, u1, v1; // The box expected, fractions of the cell (v from its top row)
    } cases[] = {
        {"one colour", 0, 0, 0, 11, 5, 0.25, 0.125, 0.75, 0.875},
        {"one colour, turned", 30, 0, 0, 11, 5, 0.25, 0.125, 0.75, 0.875},
        {"additive", 0, 0, 2, 11, 5, 0.25, 0.125, 0.75, 0.875},
        {"two colours", 0, 1, 0, 11, 5, 0.25, 0.0, 0.75, 1.0},
        {"colour-additive", 0, 0, 3, 11, 5, 0, 0, 1, 1},
        {"blurred copy", 0, 0, 0, 13, 5, 0, 0, 1, 1},
        {"frame without a box", 0, 0, 0, 11, 4, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        Recorder dev;
        dev.Load(2, 8, 4, 32); // Cells of 8 texels
        dev.trimmed[2] = 1;
        const unsigned char box[4] = {2, 1, 6, 7};
        memcpy(dev.trims[2].box[5], box, 4);
        Records recs;
        if (c.blend) recs.Blend(c.blend);
        double* r = recs.Image(2, c.frame, c.type);
        r[1] = 100, r[2] = 50, r[18] = c.rot;
        if (!c.twoColours) memcpy(r + 14, r + 10, 4 * sizeof(double));
        Play(dev, recs, 0);
        Recorder whole; // The same without trims: the whole image
        whole.Load(2, 8, 4, 32);
        Play(whole, recs, 0);
        ASSERT_EQ(dev.vertices.size(), 6u) << c.what;
        ASSERT_EQ(whole.vertices.size(), 6u) << c.what;
        const DrawVertex* w = whole.vertices.data();
        const DrawVertex* v = dev.vertices.data();
        const double corner[6][2] = {{c.u0, c.v1}, {c.u1, c.v1}, {c.u1, c.v0},
                                     {c.u0, c.v1}, {c.u1, c.v0}, {c.u0, c.v0}};
        for (int i = 0; i < 6; i++) {
            double a, b;
            OnQuad(w, v[i], &a, &b);
            // a runs along the cell's columns, b from its bottom row (c1) to its top (c4),
            // both to the float precision of the vertices
            EXPECT_NEAR(a, corner[i][0], 1e-6) << c.what << " vertex " << i;
            EXPECT_NEAR(b, 1.0 - corner[i][1], 1e-6) << c.what << " vertex " << i;
            EXPECT_NEAR(v[i].s, w[0].s + a * (w[1].s - w[0].s), 1e-6) << c.what << " " << i;
            EXPECT_NEAR(v[i].t, w[0].t + b * (w[5].t - w[0].t), 1e-6) << c.what << " " << i;
            const DrawVertex& same = w[i]; // Colours stay the whole image's, corner by corner
            EXPECT_EQ(memcmp(&v[i].r, &same.r, 4), 0) << c.what << " vertex " << i;
        }
    }
}

// Each frame's box is where its texels show, widened by a texel and kept in its cell.
TEST(DrawBatches, CellTrimsHoldWhatShowsOfEachFrame) {
    const int edge = 16, g = 8; // Four cells of 8 texels, two to a row
    std::vector<unsigned char> tex(edge * edge * 4, 0);
    auto show = [&](int x, int y) { tex[(y * edge + x) * 4 + 3] = 1; };
    show(3, 4);     // Frame 0: one texel
    show(8 + 0, 0); // Frame 1: its cell's corners
    show(8 + 7, 7);
    show(2, 8 + 6); // Frame 2: one texel, then colour without alpha
    tex[((8 + 1) * edge + 5) * 4 + 0] = 255;
    show(8 + 4, 8 + 4); // Frame 3: past the frames the image has
    CellTrims t;
    ASSERT_EQ(FindCellTrims(tex.data(), edge, 2, g, 3, t), 1);
    const unsigned char want[4][4] = {{2, 3, 5, 6}, {0, 0, 8, 8}, {1, 5, 4, 8}, {0, 0, 0, 0}};
    for (int f = 0; f < 4; f++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(t.box[f][k], want[f][k]) << f << " " << k;
    // A frame with nothing showing is drawn whole (x1 = 0); so is every frame past the 3.
    std::vector<unsigned char> empty(edge * edge * 4, 0);
    ASSERT_EQ(FindCellTrims(empty.data(), edge, 2, g, 4, t), 1);
    EXPECT_EQ(t.box[0][2], 0);
    EXPECT_EQ(t.box[DRAW_TRIM_FRAMES - 1][2], 0);
    // Cells too large, no texels, or a bad row: nothing found.
    EXPECT_EQ(FindCellTrims(tex.data(), edge, 2, DRAW_TRIM_CELL + 1, 1, t), 0);
    EXPECT_EQ(FindCellTrims(nullptr, edge, 2, g, 3, t), 0);
    EXPECT_EQ(FindCellTrims(tex.data(), edge, 0, g, 3, t), 0);
}

TEST(DrawBatches, BadRecordsAreSkippedWithoutDrawingOrReadingPastTheEnd) {
    Recorder dev;
    dev.Load(1, 1, 1, 32);
    dev.Load(100, 1, 1, 32); // Loaded but not drawable (only 0..99 and 102)
    dev.Load(6, 1, 1, 32);
    dev.texels[6][0] = dev.texels[6][1] = 0; // Loaded without texels
    Records recs;
    recs.Add(0);
    recs.Add(-7);
    recs.d.resize(recs.d.size() + KIVO_RECORD_SLOTS, NaN); // Every slot NaN
    for (double slot : {NaN, -5.0, 1e300, 100.0, 101.0, 103.0, 104.0, 6.0, 7.0}) {
        recs.Image(slot, 0);
        recs.Image(slot, 0, 12);
        recs.Image(slot, 0, 13);
    }
    recs.Add(12)[28] = 102; // The grab image on a quad is never drawn either
    Play(dev, recs, 1);
    EXPECT_TRUE(dev.entries.empty());
    EXPECT_EQ(Pass.polys, 0);
    EXPECT_EQ(Pass.batches, 0);

    // A shape last in the list looks ahead for an image and finds the end, not memory.
    Records tail;
    tail.Image(1, 0);
    tail.Rect(0, 0, 1, 1);
    Recorder dev2;
    dev2.Load(1, 1, 1, 32);
    Play(dev2, tail, 1);
    EXPECT_EQ(Pass.polys, 4);
}

} // namespace
