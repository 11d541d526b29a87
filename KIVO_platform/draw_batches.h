// The device-free half of drawing: walks the render-side records once and turns them into
// triangle batches (vertices plus one descriptor a batch) that a renderer then only uploads
// and draws. Used by the desktop (sys_render.cpp) and browser (web_render.cpp) renderers, so
// shapes, vertex order, colours, texture cells and batching are written once.
//
// Record layout (KIVO_RECORD_SLOTS doubles): 0 type, 1..8 geometry, 10..13 colour 1
// (a, r, g, b), 14..17 colour 2, 18 rotation in degrees, 28 image slot, 29 frame.
// Types: 1 rect, 2 quad, 3 oval, 5 fan, 6 triangle, 11 image, 12 image on a quad,
// 13 blurred image, 50 blend change; anything else is skipped.
#pragma once

enum {
    TEX_NONE = -1,            // No batch open; a descriptor that only changes the blend
    TEX_WHITE = -2,           // The white block of untextured shapes
    TEX_BLUR = 200,           // 200 + n is the blurred copy of image slot n
    WHITE_EDGE = 8,           // The white block is 8 x 8 texels
    TEX_STACK = 1000,         // 1000 + s is texture stack s
    DRAW_VERTICES = 49152,    // Vertices held before the device is asked to draw them
    DRAW_BATCHES = 2048,      // Descriptors held before the device is asked to draw them
    DRAW_BATCH_LIMIT = 50000, // Commands (shapes, oval segments) a batch holds before it closes
    DRAW_TRIM_FRAMES = 128,   // Frames of an image whose cells are trimmed; later ones are not
    DRAW_TRIM_CELL = 255,     // Largest cell (texels, with its gap) that is trimmed
};
static_assert(DRAW_VERTICES % 3 == 0, "the vertex array is handed over at whole triangles");

// One vertex: position in record units (canvas units about the window centre, y down),
// texture coordinates with the stack layer (0 outside stacks), colour 0..255.
struct DrawVertex {
    float x, y;
    float s, t, layer;
    unsigned char r, g, b, a;
};
static_assert(sizeof(DrawVertex) == 24, "the attribute layout of the browser's programs");

// One entry of the batch list. The device plays the entries in order: first the blend
// change, if any, then the batch's vertices with its texture bound.
struct DrawBatch {
    int blend;   // 1 alpha, 2 additive, 3 colour-additive: set before this entry; 0 none
    int texture; // TEX_WHITE, n, TEX_BLUR + n (a lone texture) or TEX_STACK + s; TEX_NONE
                 // for an entry that only changes the blend
    int filter;  // Texture filter of the frame (the device's own value, passed through)
    int opens;   // 1: a new batch; 0: the rest of the batch before, after a hand-over
    int first;   // First vertex in the handed-over array
    int count;   // Vertices, whole triangles; may be 0
};

// Where each frame cell of a sheet has texels that show (alpha above 0), widened by one
// texel on every side for linear filtering, as x0, y0, x1, y1 in texels of the cell (y from
// its top row); x1 = 0 for a frame drawn whole (no texel shows, or past DRAW_TRIM_FRAMES).
// An image is drawn over that box alone: outside it every sample is transparent, and
// nothing transparent changes a pixel under alpha or additive blending (colour-additive
// images are drawn whole). Inside it, as after any move of the corners by a rounding, a
// sample that falls exactly on a texel's edge may take the texel on its other side.
struct CellTrims {
    unsigned char box[DRAW_TRIM_FRAMES][4];
};
// Fills out from a texture of edge x edge RGBA texels whose frames are cells of cellTexels
// (at most DRAW_TRIM_CELL), perRow to a row; 0 (out untouched) when the cells do not fit.
int FindCellTrims(const unsigned char* texels, int edge, int perRow, int cellTexels, int frames,
                  CellTrims& out);

// Image bank as the pass reads it (arrays of KIVO_IMAGE_SLOTS entries, owned by the caller).
struct DrawImages {
    const int* frames;                                   // Frames per image, -1 = slot empty
    const int* edge;                                     // Texture edge in texels
    const int* perRow;                                   // Frame cells per texture row
    const float* cell;                                   // Cell edge / texture edge
    const float* scale;                                  // Cell edge incl. gap / canvas width
    const void* bank;                                    // Passed to hasTexels
    int (*hasTexels)(const void* bank, int n, int blur); // 1 when slot n has its texels
    // The trims of slot n's frames for its texels as they are now, or null: drawn whole.
    // May itself be null.
    const CellTrims* (*trims)(const void* bank, int n);
};

// What only the device knows, as plain function pointers called during the walk. The
// stack calls are used only when DrawSettings::stacking is set.
struct DrawDevice {
    void* owner; // Passed to every call
    // 1 when `want` of this edge can be drawn from stack `stack` as it is; *layer its layer.
    int (*stackReady)(void* owner, int want, int edge, int stack, float* layer);
    // Places `want` in a stack; the stack index, or -1 when it needs a lone texture.
    int (*stackPlace)(void* owner, int want, int edge, float* layer);
    // Draws `count` entries over `vertices`; then both arrays are reused.
    void (*draw)(void* owner, const DrawBatch* batches, int count, const DrawVertex* vertices);
};

struct DrawSettings {
    int stacking;   // 1: images of stackable edges are drawn from texture stacks
    int filter;     // Copied into every descriptor
    int batchLimit; // Commands a batch may hold (DRAW_BATCH_LIMIT; tests use less)
};

// The pass. Holds its arrays (about 1.3 MB): keep one, statically. Nothing is allocated.
class DrawBatches {
  public:
    // Plays `count` records (KIVO_RECORD_SLOTS doubles each), handing batches to dev.draw
    // whenever an array fills and once at the end. Records with a bad type, slot or frame
    // are skipped or drawn as documented above; nothing reads outside `records`.
    void Play(const double* records, int count, const DrawImages& images, const DrawDevice& dev,
              const DrawSettings& settings);
    int polys = 0;   // Triangles of the last Play
    int batches = 0; // Batches opened by the last Play

  private:
    struct Rgba {
        unsigned char r, g, b, a;
    };
    struct Corner {
        double s, t;
        Rgba c;
        double x, y;
    };
    static Rgba Colour(const double* r, int at);
    void TwoTriangles(const Corner k[4]);
    void Shape(const double* r, int type);
    void Rect(const double* r);
    void Quad(const double* r);
    void Tri(const double* r);
    void Round(const double* r, int fan);
    void Image(const double* r, int blur);
    void QuadImage(const double* r);
    void Blend(const double* r);
    void UseTexture(int want);
    int UseStack(int want, int edge);
    int NextImage() const;
    int Drawable(int n, int blur) const;
    int Frame(int n, double frame) const;
    void Cell(int n, int f, double* s0, double* t0, double* z) const;
    int Trim(int n, int f, Rgba c1, Rgba c2, double box[4]) const;
    void Vertex(double s, double t, Rgba c, double x, double y);
    void Open(int texture, int blend, int opens);
    void EndBatch();
    void HandOver();

    DrawVertex vertex[DRAW_VERTICES];
    DrawBatch batch[DRAW_BATCHES];
    int vertexTo = 0, batchTo = 0;
    int texUse = TEX_NONE; // Texture of the open batch (the last entry while one is open)
    int commands = 0;      // Commands in the open batch
    float layer = -1.0f;   // Stack layer of the current image; -1 outside stacks
    int blendNow = 1;      // Blend mode the drawing is in (1..3; a frame starts in 1)
    int playing = 0;       // Index of the record being played
    const double* rec = nullptr;
    int recCount = 0;
    DrawImages img = {};
    DrawDevice dev = {};
    DrawSettings set = {};
};
