// WebGL2 renderer: plays the render-side command list back exactly as the desktop renderer
// does (same records, same shapes, same vertex order, colours and texture cells), but the
// vertices go into a client-side array that is handed to one vertex buffer per batch
// instead of immediate mode, which WebGL does not have. Images of up to 512 texels sit in
// the texture stacks (sys_stack.cpp, shared with the desktop) whose layer 0 is white, so
// shapes and images of one edge share a batch; larger images have a texture each
// (web_texture.cpp). Positions are scaled in the vertex program by the factors the desktop
// puts on its matrix stack, so both compute the same coverage.
//
// Record layout (30 doubles): 0 type, 1..8 geometry, 10..13 colour 1 (a, r, g, b),
// 14..17 colour 2, 18 rotation in degrees, 28 image slot, 29 frame.
// NOTE: WebGL has no polygon mode: wireframe (F9) draws the frame filled, as usual.
#include "KIVOSys.h"
#include "sys_texture.h"
#include "web_gl.h"

#include <cmath>   // Required for: sin(), cos()
#include <cstring> // Required for: memcpy(), memset()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

enum {
    BATCH_LIMIT = 50000,     // A batch holding more commands than this is closed first
    OVAL_SEGMENTS = 36,      // Triangles of an oval or fan, 10 degrees each
    DRAWABLE_SLOTS = 100,    // Images 0..99 can be drawn ...
    GRAB_IMAGE = 102,        // ... and the grabbed screen
    F10_BUTTON = 66,         // Button index of the screenshot key
    SHOT_IMAGE = 100,        // Slot holding the upright screenshot picture
    LOOKAHEAD = 256,         // Records a shape starting a batch looks ahead for its image
    VERTEX_CAPACITY = 49152, // Vertices held before they are drawn (a multiple of 3)
};
static const double RAD = 0.017453; // Degrees to radians as the renderer rounds it

static_assert(KIVO_QUEUE_RECORDS <= KIVO_RENDER_RECORDS, "a whole update fits the render side");
static_assert(VERTEX_CAPACITY % 3 == 0, "whole triangles only");

static double DrawR[KIVO_RENDER_RECORDS * KIVO_RECORD_SLOTS]; // Render-side queue
static unsigned char WhiteBlock[WHITE_EDGE * WHITE_EDGE * 4]; // Every byte 255
static struct WhiteFill {
    WhiteFill() { memset(WhiteBlock, 255, sizeof(WhiteBlock)); }
} WhiteFillOnce;
static WebVertex Vertices[VERTEX_CAPACITY]; // Vertices of the open batch not yet drawn
static int VertexTo = 0;                    // Vertices held in Vertices
static int RenderMode = GL_NEAREST;         // Texture filter of the frame being drawn
static int TexUse = TEX_NONE;               // Texture of the open batch
static int TriCount = 0;                    // Commands (oval and fan segments) in the batch
static int Playing = 0;                     // Index of the record being played
static float Layer = -1.0f;                 // Stack layer of the current image; -1: no stack

int KIVOSys::NewRecord() {
    if (DrawTo < 0 || DrawTo >= KIVO_QUEUE_RECORDS) {
        DrawDropped += 1;
        return -1;
    }
    return KIVO_RECORD_SLOTS * DrawTo++;
}

void KIVOSys::RenderBuffer() {
    int n = DrawTo < 0 ? 0 : (DrawTo > KIVO_QUEUE_RECORDS ? KIVO_QUEUE_RECORDS : DrawTo);
    DrawToRT = n;
    memcpy(DrawR, Draw, sizeof(double) * (size_t)n * KIVO_RECORD_SLOTS);
    DrawDroppedLast = DrawDropped;
    DrawDropped = 0;
}

const double* KIVOSys::RenderRecords() { return DrawR; }

void KIVOSys::EaseClearColour() {
    float* d = DrawSet;
    float div = d[27] >= 1.0f ? d[27] : 1.0f;
    for (int c = 0; c < 3; c++) {
        float now = d[21 + c], target = d[24 + c];
        now -= (now - target) / div;
        float diff = now - target; // Within 2 (after truncation) counts as arrived
        d[21 + c] = ((diff > -2.0f && diff < 2.0f) || diff != diff) ? target : now;
    }
}

// Doubles from records become ints only when representable; anything else is -1.
static int SafeInt(double v) { return (v > -2147483648.0 && v < 2147483648.0) ? (int)v : -1; }

struct Rgba {
    unsigned char r, g, b, a;
};
// Colour at record slot `at` (alpha, red, green, blue): truncated, low 8 bits kept.
static Rgba Colour(const double* rec, int at) {
    Rgba c;
    c.a = (unsigned char)(SafeInt(rec[at]) & 0xFF);
    c.r = (unsigned char)(SafeInt(rec[at + 1]) & 0xFF);
    c.g = (unsigned char)(SafeInt(rec[at + 2]) & 0xFF);
    c.b = (unsigned char)(SafeInt(rec[at + 3]) & 0xFF);
    return c;
}

// Draws the vertices held so far with the bound texture and program; the batch goes on.
static void FlushVertices() {
    if (VertexTo > 0) WebDrawVertices(Vertices, VertexTo);
    VertexTo = 0;
}

// Values pass through float as the desktop's immediate-mode calls pass them.
static void Vertex(double s, double t, Rgba c, double x, double y) {
    if (VertexTo >= VERTEX_CAPACITY) FlushVertices(); // Only ever between whole triangles
    WebVertex& v = Vertices[VertexTo++];
    v.x = (float)x;
    v.y = (float)y;
    v.s = (float)s;
    v.t = (float)t;
    v.layer = Layer >= 0.0f ? Layer : 0.0f;
    v.r = c.r, v.g = c.g, v.b = c.b, v.a = c.a;
}

static void EndBatch() {
    FlushVertices();
    TexUse = TEX_NONE;
}

static void BeginBatch(KIVOSys& sys, int use) {
    TexUse = use;
    TriCount = 0;
    sys.BatchCount += 1;
}

// The image (n or TEX_BLUR + n) of the first image record after the one playing, up to
// the next blend change and at most LOOKAHEAD records on; TEX_NONE when there is none.
static int NextImage(KIVOSys& sys) {
    int end = sys.DrawToRT < Playing + 1 + LOOKAHEAD ? sys.DrawToRT : Playing + 1 + LOOKAHEAD;
    for (int i = Playing + 1; i < end; i++) {
        const double* r = DrawR + (size_t)i * KIVO_RECORD_SLOTS;
        int type = SafeInt(r[0]), n = SafeInt(r[28]);
        if (type == 50) break;
        if (type < 11 || type > 13) continue;
        if (n < 0 || n >= DRAWABLE_SLOTS || sys.ImageFrames[n] < 0) continue;
        if (!(type == 13 ? sys.BlurTexels(n) : sys.Texels(n))) continue;
        return type == 13 ? TEX_BLUR + n : n;
    }
    return TEX_NONE;
}

// Draws `want` from its stack: in the open batch when that batch's stack holds it as it
// is, else in a new batch on its stack. 0 when `want` is not stacked.
static int UseStack(KIVOSys& sys, int want, int edge) {
    float layer;
    if (TexUse >= TEX_STACK && TriCount <= BATCH_LIMIT &&
        StackReady(sys, want, edge, TexUse - TEX_STACK, &layer)) {
        Layer = layer;
        return 1;
    }
    EndBatch();
    int uploads = 0, s = -1;
    if (want == TEX_WHITE) {
        int next = NextImage(sys);
        int n = next >= TEX_BLUR ? next - TEX_BLUR : next;
        if (next != TEX_NONE) s = StackBind(sys, next, sys.iSize[n], RenderMode, &layer, &uploads);
        layer = 0.0f; // The white layer of that stack
    }
    if (s < 0) s = StackBind(sys, want, edge, RenderMode, &layer, &uploads);
    sys.UploadCount += uploads;
    if (s < 0) return 0;
    UseProgram(SpriteProgram(sys, PROGRAM_STACK));
    Layer = layer;
    BeginBatch(sys, TEX_STACK + s);
    return 1;
}

// Makes the open batch one that draws with texture `want` (TEX_WHITE, n or TEX_BLUR + n).
// The caller has checked that the slot's pixels exist.
static void UseTexture(KIVOSys& sys, int want) {
    if (TexUse == want && TriCount <= BATCH_LIMIT) return;
    const unsigned char* px = WhiteBlock;
    int edge = WHITE_EDGE;
    if (want >= TEX_BLUR)
        px = sys.BlurTexels(want - TEX_BLUR), edge = sys.iSize[want - TEX_BLUR];
    else if (want >= 0)
        px = sys.Texels(want), edge = sys.iSize[want];
    if (UseStack(sys, want, edge)) return;
    EndBatch();
    Layer = -1.0f;
    UseProgram(SpriteProgram(sys, PROGRAM_SHEET));
    sys.UploadCount += BindResident(sys, want, px, edge, RenderMode);
    BeginBatch(sys, want);
}

// Corners c1..c4 of a centred box (half sizes hw, hh), turned by rot degrees.
static void Box(double hw, double hh, double rot, double cx[4], double cy[4]) {
    const double bx[4] = {-hw, hw, hw, -hw}, by[4] = {-hh, -hh, hh, hh};
    double cs = 1.0, sn = 0.0;
    if (rot != 0.0) cs = cos(rot * RAD), sn = sin(rot * RAD);
    for (int i = 0; i < 4; i++) {
        cx[i] = bx[i] * cs - by[i] * sn;
        cy[i] = bx[i] * sn + by[i] * cs;
    }
}

static void DrawRect(KIVOSys& sys, const double* r) {
    UseTexture(sys, TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double cx[4], cy[4];
    Box(r[3] / 2, r[4] / 2, r[18], cx, cy);
    double x = r[1], y = r[2];
    Vertex(0, 0, c1, x + cx[0], y + cy[0]);
    Vertex(1, 0, c1, x + cx[1], y + cy[1]);
    Vertex(1, 1, c2, x + cx[2], y + cy[2]);
    Vertex(0, 0, c1, x + cx[0], y + cy[0]);
    Vertex(1, 1, c2, x + cx[2], y + cy[2]);
    Vertex(0, 1, c2, x + cx[3], y + cy[3]);
    TriCount += 1;
    sys.PolyCount += 2;
}

static void DrawQuad(KIVOSys& sys, const double* r) {
    UseTexture(sys, TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    Vertex(0, 0, c1, r[1], r[2]);
    Vertex(1, 0, c2, r[3], r[4]);
    Vertex(1, 1, c2, r[5], r[6]);
    Vertex(0, 0, c1, r[1], r[2]);
    Vertex(1, 1, c2, r[5], r[6]);
    Vertex(0, 1, c1, r[7], r[8]);
    TriCount += 1;
    sys.PolyCount += 2;
}

static void DrawTri(KIVOSys& sys, const double* r) {
    UseTexture(sys, TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    Vertex(0, 0, c2, r[1], r[2]);
    Vertex(1, 0, c1, r[3], r[4]);
    Vertex(1, 1, c1, r[5], r[6]);
    TriCount += 1;
    sys.PolyCount += 1;
}

// Ovals: centre colour 1, rim colour 2. Fans: 36 rays alternating colour 2 (even) and
// colour 1 (odd), turned by the rotation. Angle 0 is the rim point (x, y - ry).
static void DrawRound(KIVOSys& sys, const double* r, int fan) {
    UseTexture(sys, TEX_WHITE);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double x = r[1], y = r[2], rx = r[3] / 2, ry = r[4] / 2, turn = fan ? r[18] : 0.0;
    for (int i = 0; i < OVAL_SEGMENTS; i++) {
        double a0 = (10.0 * i - turn) * RAD, a1 = (10.0 * (i + 1) - turn) * RAD;
        Rgba mid = c1, rim = c2;
        if (fan) mid = rim = (i % 2) ? c1 : c2;
        Vertex(0, 0, mid, x, y);
        Vertex(1, 0, rim, x + sin(a0) * rx, y - cos(a0) * ry);
        Vertex(1, 1, rim, x + sin(a1) * rx, y - cos(a1) * ry);
        TriCount += 1;
        sys.PolyCount += 1;
    }
}

// Texture cell of frame f in slot n; an out-of-range frame shows frame 0.
static void FrameCell(KIVOSys& sys, int n, double frame, double* s0, double* t0, double* z) {
    int f = SafeInt(frame);
    if (f < 0 || f > sys.ImageFrames[n] - 1) f = 0;
    int perRow = sys.iFramesW[n] > 0 ? sys.iFramesW[n] : 1;
    *z = sys.iFramesWz[n];
    *s0 = (f % perRow) * *z;
    *t0 = (f / perRow) * *z;
}

// Image at a point (types 11 and 13). Skipped for empty slots and slots that cannot be
// drawn (only 0..99 and the grabbed screen 102).
static void DrawImage(KIVOSys& sys, const double* r, int blur) {
    int n = SafeInt(r[28]);
    if (n < 0 || (n >= DRAWABLE_SLOTS && n != GRAB_IMAGE) || sys.ImageFrames[n] < 0) return;
    if (!(blur ? sys.BlurTexels(n) : sys.Texels(n))) return;
    UseTexture(sys, blur ? TEX_BLUR + n : n);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double s0, t0, z;
    FrameCell(sys, n, r[29], &s0, &t0, &z);
    double s1 = s0 + z, t1 = t0 + z;
    double cx[4], cy[4];
    Box(r[3] * sys.ImageFrameScale[n], r[4] * sys.ImageFrameScale[n], r[18], cx, cy);
    double x = r[1], y = r[2];
    Vertex(s0, t1, c1, x + cx[0], y + cy[0]);
    Vertex(s1, t1, c1, x + cx[1], y + cy[1]);
    Vertex(s1, t0, c2, x + cx[2], y + cy[2]);
    Vertex(s0, t1, c1, x + cx[0], y + cy[0]);
    Vertex(s1, t0, c2, x + cx[2], y + cy[2]);
    Vertex(s0, t0, c2, x + cx[3], y + cy[3]);
    TriCount += 1;
    sys.PolyCount += 2;
}

// Image on a quadrilateral (type 12): the cell's top-left goes to P1, then clockwise.
static void DrawQuadImage(KIVOSys& sys, const double* r) {
    int n = SafeInt(r[28]);
    if (n < 0 || n >= DRAWABLE_SLOTS || sys.ImageFrames[n] < 0 || !sys.Texels(n)) return;
    UseTexture(sys, n);
    Rgba c1 = Colour(r, 10), c2 = Colour(r, 14);
    double s0, t0, z;
    FrameCell(sys, n, r[29], &s0, &t0, &z);
    double s1 = s0 + z, t1 = t0 + z;
    Vertex(s0, t0, c1, r[1], r[2]);
    Vertex(s1, t0, c1, r[3], r[4]);
    Vertex(s1, t1, c2, r[5], r[6]);
    Vertex(s0, t0, c1, r[1], r[2]);
    Vertex(s1, t1, c2, r[5], r[6]);
    Vertex(s0, t1, c2, r[7], r[8]);
    TriCount += 1;
    sys.PolyCount += 2;
}

static void BlendChange(const double* r) {
    EndBatch();
    switch (SafeInt(r[1])) {
    case 1:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 2:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 3:
        glBlendFunc(GL_SRC_COLOR, GL_ONE);
        break;
    default:
        break; // Unknown modes leave the blend function as it is
    }
}

static void PlayRecords(KIVOSys& sys) {
    for (int i = 0; i < sys.DrawToRT; i++) {
        const double* r = DrawR + (size_t)i * KIVO_RECORD_SLOTS;
        Playing = i;
        switch (SafeInt(r[0])) {
        case 1:
            DrawRect(sys, r);
            break;
        case 2:
            DrawQuad(sys, r);
            break;
        case 3:
            DrawRound(sys, r, 0);
            break;
        case 5:
            DrawRound(sys, r, 1);
            break;
        case 6:
            DrawTri(sys, r);
            break;
        case 11:
            DrawImage(sys, r, 0);
            break;
        case 12:
            DrawQuadImage(sys, r);
            break;
        case 13:
            DrawImage(sys, r, 1);
            break;
        case 50:
            BlendChange(r);
            break;
        default:
            break; // Unknown types are skipped
        }
    }
    EndBatch();
}

// Everything a frame is drawn with besides the command list and the image bank.
struct FrameSetup {
    GLFWwindow* window; // The window it was presented in; null before the first frame
    int width, height;  // Framebuffer size
    int filter;         // GL_NEAREST or GL_LINEAR
    float clear[3];     // Clear colour 0..255 after easing
    float overscan, ratio, canvasWidth;
};
static FrameSetup Shown = {}; // The frame presented last

static void DrawFrame(KIVOSys& sys, const FrameSetup& f) {
    RenderMode = f.filter;
    glViewport(0, 0, f.width, f.height);
    glClearColor(f.clear[0] / 255.0f, f.clear[1] / 255.0f, f.clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    // Record coordinates (canvas units about the window centre, y down) straight to
    // normalised device coordinates, with the desktop's scale factors.
    float p = f.overscan, a = f.ratio, W = f.canvasWidth;
    WebSetScale((2.0f - p) / W, -(2.0f - a * p) * a / W);
    TexUse = TEX_NONE;
    TriCount = 0;
    VertexTo = 0;
    sys.PolyCount = 0;
    sys.BatchCount = 0;
    sys.UploadCount = 0;
    TexturesInContext(sys);
    UseProgram(SpriteProgram(sys, PROGRAM_SHEET));
    Layer = -1.0f;
    PlayRecords(sys);
}

void KIVOSys::RenderSys(float overscan) {
    if (!window) return; // Never draw into a missing window
    FrameSetup f;
    f.window = window;
    f.filter = DrawSet[49] == 1.0f ? GL_LINEAR : GL_NEAREST;
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    if (w > 0 && h > 0) {
        FramebufferW = w;
        FramebufferH = h;
        Ratio = FramebufferW * (1.0f / FramebufferH);
    }
    f.width = FramebufferW;
    f.height = FramebufferH;
    EaseClearColour();
    for (int c = 0; c < 3; c++) f.clear[c] = DrawSet[21 + c];
    f.overscan = overscan;
    f.ratio = Ratio;
    f.canvasWidth = CanvasWidth;
    OverscanScaleX = 1.0f / (1.0f - overscan / 2.0f);
    OverscanScaleY = 1.0f / (1.0f - (overscan / 2.0f) * Ratio);
    DrawFrame(*this, f);
    Shown = f;
    // F10: read while the frame is still in the drawing buffer; the browser presents it
    // when the animation callback returns.
    if (Button[F10_BUTTON] == 1 && CaptureFrame())
        SavePNG(ScreenshotName, SHOT_IMAGE, FramebufferW, FramebufferH);
}

// NOTE: the redraw uses the image bank as it is now; a buffer painted since the frame
// was shown appears with its new texels.
int KIVOSys::RedrawShownFrame() {
    if (!window || Shown.window != window) return 0;
    if (Shown.width != FramebufferW || Shown.height != FramebufferH) return 0; // Canvas resized
    int polys = PolyCount, batches = BatchCount, uploads = UploadCount;
    DrawFrame(*this, Shown);
    PolyCount = polys;
    BatchCount = batches;
    UploadCount = uploads;
    return 1;
}
