// Texture stacks: one 2D array texture per image edge, every image of that edge a layer of
// it and layer 0 all white for untextured shapes. Shapes and images of one edge then share
// a batch whichever image they come from (sheets drawn in turn no longer cost a draw call
// each); the layer travels with every vertex as its third texture coordinate. A layer is
// addressed exactly as a lone 2D texture of the same edge (same coordinates, same repeat
// wrap, same filter), so pictures are unchanged. Edges above STACK_EDGE_MAX keep their own
// textures (sys_texture.cpp), and so does everything when stacking is unavailable.
#include "sys_texture.h"

#include <cstring> // Required for: memset()

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

enum {
    STACKS = 4,             // Distinct edges stacked at once; others use lone textures
    STACK_LAYERS_MAX = 64,  // Layers of one stack, the white one included
    STACK_LAYERS_FIRST = 4, // Layers of a new stack; doubled when full
    STACK_EDGE_MAX = 512,   // Larger images (the screen grab, big buffers) are not stacked
    LAYER_FREE = -1000,     // Owner of an unused layer
};

struct Stack {
    GLuint name;                 // 0: no texture in the owning context
    int edge;                    // Texel edge of every layer; 0: stack unused
    int layers;                  // Layers allocated in the texture
    int filter;                  // GL_NEAREST or GL_LINEAR as last set; 0 before the first bind
    int owner[STACK_LAYERS_MAX]; // TEX_WHITE, n, TEX_BLUR + n or LAYER_FREE
    unsigned version[STACK_LAYERS_MAX]; // TexelVersion of the owner at its last upload
};
static Stack Stacks[STACKS];
// Where image slot n (plain 0, blurred 1) sits: stack index (-1 none) and layer.
static signed char PlaceStack[2][KIVO_IMAGE_SLOTS];
static unsigned char PlaceLayer[2][KIVO_IMAGE_SLOTS];
static unsigned char WhiteTexels[STACK_EDGE_MAX * STACK_EDGE_MAX * 4]; // Filled on first use
static int LastStack = -1; // Stack bound last: where white shapes go when no batch is open

static void ClearPlaces() {
    memset(PlaceStack, -1, sizeof(PlaceStack));
    LastStack = -1;
}
static struct PlacesInit {
    PlacesInit() { ClearPlaces(); }
} PlacesInitOnce;

static int Kind(int want) { return want >= TEX_BLUR ? 1 : 0; }
static int Slot(int want) { return want >= TEX_BLUR ? want - TEX_BLUR : want; }

void StackForgetAll(int deleteNames) {
    for (Stack& s : Stacks) {
        if (deleteNames && s.name) glDeleteTextures(1, &s.name);
        s = Stack{};
    }
    ClearPlaces();
}

void StackRelease(int n) {
    if (n < 0 || n >= KIVO_IMAGE_SLOTS) return;
    for (int k = 0; k < 2; k++) {
        int s = PlaceStack[k][n];
        if (s >= 0) Stacks[s].owner[PlaceLayer[k][n]] = LAYER_FREE;
        PlaceStack[k][n] = -1;
    }
}

int StackReady(const KIVOSys& sys, int want, int edge, int stack, float* layer) {
    if (want == TEX_WHITE) return *layer = 0.0f, 1; // Every stack has its white layer
    if (want < 0) return 0;
    int k = Kind(want), n = Slot(want);
    if (PlaceStack[k][n] != stack || Stacks[stack].edge != edge) return 0;
    int l = PlaceLayer[k][n];
    if (Stacks[stack].version[l] != sys.TexelVersion[n]) return 0;
    *layer = (float)l;
    return 1;
}

// Texels of layer owner `who`, or null when it has none of this stack's edge any more.
static const unsigned char* OwnerTexels(KIVOSys& sys, int who, int edge) {
    if (who == TEX_WHITE) {
        if (WhiteTexels[0] != 255) memset(WhiteTexels, 255, sizeof(WhiteTexels));
        return WhiteTexels;
    }
    int n = Slot(who);
    if (sys.iSize[n] != edge) return nullptr;
    return Kind(who) ? sys.BlurTexels(n) : sys.Texels(n);
}

static int UploadLayer(KIVOSys& sys, Stack& s, int l) {
    const unsigned char* px = OwnerTexels(sys, s.owner[l], s.edge);
    if (!px) { // Its image changed size or went: the layer is free again
        if (s.owner[l] >= 0) PlaceStack[Kind(s.owner[l])][Slot(s.owner[l])] = -1;
        s.owner[l] = LAYER_FREE;
        return 0;
    }
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, 0, 0, l, s.edge, s.edge, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, px);
    s.version[l] = s.owner[l] >= 0 ? sys.TexelVersion[Slot(s.owner[l])] : 0;
    return 1;
}

// (Re)creates the texture of s with `layers` layers and uploads every owned layer into it.
static int Allocate(KIVOSys& sys, Stack& s, int layers) {
    if (!s.name) glGenTextures(1, &s.name);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, s.name);
    glTexImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA, s.edge, s.edge, layers, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    s.layers = layers;
    s.filter = 0;
    int uploads = 0;
    for (int l = 0; l < layers; l++)
        if (s.owner[l] != LAYER_FREE) uploads += UploadLayer(sys, s, l);
    return uploads;
}

// The stack for `edge`, made (with its white layer) when there is room; -1 otherwise.
static int StackFor(int edge) {
    int freeOne = -1;
    for (int i = 0; i < STACKS; i++) {
        if (Stacks[i].edge == edge) return i;
        if (!Stacks[i].edge && freeOne < 0) freeOne = i;
    }
    if (freeOne < 0 || edge <= 0 || edge > STACK_EDGE_MAX) return -1;
    Stack& s = Stacks[freeOne];
    s = Stack{};
    s.edge = edge;
    for (int l = 0; l < STACK_LAYERS_MAX; l++) s.owner[l] = LAYER_FREE;
    s.owner[0] = TEX_WHITE;
    return freeOne;
}

// A free layer of s for `want`, growing s when needed; -1 when s is full. *uploads counts
// the re-uploads a growth made.
static int TakeLayer(KIVOSys& sys, Stack& s, int want, int* uploads) {
    int l = 1;
    while (l < STACK_LAYERS_MAX && s.owner[l] != LAYER_FREE) l++;
    if (l >= STACK_LAYERS_MAX) return -1;
    if (s.name && l >= s.layers) {
        int grown = s.layers * 2;
        while (grown <= l) grown *= 2;
        *uploads += Allocate(sys, s, grown > STACK_LAYERS_MAX ? STACK_LAYERS_MAX : grown);
    }
    s.owner[l] = want;
    s.version[l] = sys.TexelVersion[Slot(want)] - 1; // Not uploaded yet
    PlaceStack[Kind(want)][Slot(want)] = (signed char)(&s - Stacks);
    PlaceLayer[Kind(want)][Slot(want)] = (unsigned char)l;
    return l;
}

void StackUse(int stack) {
    if (stack >= 0 && stack < STACKS) glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, Stacks[stack].name);
}

int StackBind(KIVOSys& sys, int want, int edge, int filter, float* layer, int* uploads) {
    *uploads = 0;
    int si = -1, l = 0;
    if (want == TEX_WHITE) {
        si = LastStack; // White fits any stack: keep the one the neighbours probably use
        for (int i = 0; si < 0 && i < STACKS; i++)
            if (Stacks[i].name) si = i;
        if (si < 0) return -1;
    } else {
        int k = Kind(want), n = Slot(want);
        if (PlaceStack[k][n] >= 0 && Stacks[PlaceStack[k][n]].edge != edge) StackRelease(n);
        si = PlaceStack[k][n];
        if (si < 0) {
            si = StackFor(edge);
            if (si < 0 || TakeLayer(sys, Stacks[si], want, uploads) < 0) return -1;
        }
        l = PlaceLayer[k][n];
    }
    Stack& s = Stacks[si];
    if (!s.name) {
        *uploads += Allocate(sys, s, STACK_LAYERS_FIRST > l ? STACK_LAYERS_FIRST : l + 1);
    } else {
        glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, s.name);
        if (want != TEX_WHITE && s.version[l] != sys.TexelVersion[Slot(want)])
            *uploads += UploadLayer(sys, s, l);
    }
    if (s.filter != filter) {
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_T, GL_REPEAT);
        s.filter = filter;
    }
    LastStack = si;
    *layer = (float)l;
    return si;
}
