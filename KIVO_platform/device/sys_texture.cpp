// Resident textures: one GL texture object per image slot, per blurred copy and for the
// white block, for every image not held in a texture stack (sys_stack.cpp: larger edges,
// fixed function, full stacks); and the context bookkeeping that both share. A software
// renderer has to finish every queued draw that still samples a texture before that
// texture can be re-specified, so re-uploading on every batch made frames alternating
// between sheets stall once per batch; here a texture is uploaded only when its texels
// changed. The objects belong to one GL context: they are forgotten when the window is
// re-created and deleted when their slot is released. Desktop and browser share this file
// (the browser keeps one context for the page's life, so it never forgets them).
#include "sys_texture.h"

#include <cstring> // Required for: memset()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: glfwGetCurrentContext()
#include <GL/gl.h>

// One texture object and what it holds. name 0: none created in the owning context.
struct Resident {
    GLuint name;
    unsigned version; // TexelVersion of the slot at the last upload
    int edge;         // Edge of the texels last specified; 0 before the first upload
    int filter;       // GL_NEAREST or GL_LINEAR as last set; 0 before the first bind
};
static Resident Plain[KIVO_IMAGE_SLOTS];   // Image slot n
static Resident Blurred[KIVO_IMAGE_SLOTS]; // Blurred copy of image slot n
static Resident White;                     // The white block; its texels never change
static GLFWwindow* Owner = nullptr;        // Window whose context holds the objects
static unsigned char WhiteBlock[WHITE_EDGE * WHITE_EDGE * 4]; // Every byte 255
static struct WhiteFill {
    WhiteFill() { memset(WhiteBlock, 255, sizeof(WhiteBlock)); }
} WhiteFillOnce;

static int InBank(int n) { return n >= 0 && n < KIVO_IMAGE_SLOTS; }

void KIVOSys::TexelsChanged(int n) {
    if (InBank(n)) TexelVersion[n] += 1;
}

// Deletes the object when its context is current; forgets it in any case.
static void Drop(Resident& r) {
    if (r.name && Owner && glfwGetCurrentContext() == Owner) glDeleteTextures(1, &r.name);
    r = Resident{};
}

static void ForgetAll() {
    for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) Plain[i] = Blurred[i] = Resident{};
    White = Resident{};
    StackForgetAll(0);
}

void KIVOSys::ReleaseTexture(int n) {
    StackRelease(n);
    if (!InBank(n) || (!Plain[n].name && !Blurred[n].name)) return; // No GL call needed
    Drop(Plain[n]);
    Drop(Blurred[n]);
}

void KIVOSys::DropTextures() {
    if (Owner && glfwGetCurrentContext() == Owner) {
        for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) Drop(Plain[i]), Drop(Blurred[i]);
        Drop(White);
        StackForgetAll(1);
    }
    ForgetAll();
    Owner = nullptr;
}

void TexturesInContext(KIVOSys& sys) {
    if (Owner != sys.window) { // A new context: the old names mean nothing in it
        ForgetAll();
        Owner = sys.window;
    }
}

int BindResident(KIVOSys& sys, int want, const unsigned char* px, int edge, int filter) {
    TexturesInContext(sys);
    Resident* r = &White;
    unsigned version = 0;
    if (want >= TEX_BLUR)
        r = &Blurred[want - TEX_BLUR], version = sys.TexelVersion[want - TEX_BLUR];
    else if (want >= 0)
        r = &Plain[want], version = sys.TexelVersion[want];
    if (!r->name) glGenTextures(1, &r->name);
    glBindTexture(GL_TEXTURE_2D, r->name);
    if (r->filter != filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT); // GL's default, WebGL's too
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        r->filter = filter;
    }
    int uploads = 0;
    if (r->edge != edge) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, edge, edge, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        uploads = 1;
    } else if (r->version != version) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, edge, edge, GL_RGBA, GL_UNSIGNED_BYTE, px);
        uploads = 1;
    }
    r->edge = edge;
    r->version = version;
    return uploads;
}

const unsigned char* WantTexels(KIVOSys& sys, int want, int* edge) {
    if (want >= TEX_BLUR)
        return *edge = sys.iSize[want - TEX_BLUR], sys.BlurTexels(want - TEX_BLUR);
    if (want >= 0) return *edge = sys.iSize[want], sys.Texels(want);
    *edge = WHITE_EDGE;
    return WhiteBlock;
}
