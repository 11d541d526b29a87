// Resident textures of the browser: one WebGL texture per image slot, per blurred copy and
// for the white block, for every image not held in a texture stack (sys_stack.cpp: edges
// above its limit, full stacks). Uploaded again only when the slot's texels changed. The
// page keeps one WebGL2 context for its whole life, so the objects are forgotten only when
// the window goes.
#include "sys_texture.h"

#include <GLES3/gl3.h>

// One texture object and what it holds. name 0: none created yet.
struct Resident {
    GLuint name;
    unsigned version; // TexelVersion of the slot at the last upload
    int edge;         // Edge of the texels last specified; 0 before the first upload
    int filter;       // GL_NEAREST or GL_LINEAR as last set; 0 before the first bind
};
static Resident Plain[KIVO_IMAGE_SLOTS];   // Image slot n
static Resident Blurred[KIVO_IMAGE_SLOTS]; // Blurred copy of image slot n
static Resident White;                     // The white block; its texels never change
static void* Owner = nullptr;              // Window whose context holds the objects

static int InBank(int n) { return n >= 0 && n < KIVO_IMAGE_SLOTS; }

void KIVOSys::TexelsChanged(int n) {
    if (InBank(n)) TexelVersion[n] += 1;
}

static void Drop(Resident& r) {
    if (r.name && Owner) glDeleteTextures(1, &r.name);
    r = Resident{};
}

static void ForgetAll() {
    for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) Plain[i] = Blurred[i] = Resident{};
    White = Resident{};
    StackForgetAll(0);
}

void KIVOSys::ReleaseTexture(int n) {
    StackRelease(n);
    if (!InBank(n) || (!Plain[n].name && !Blurred[n].name)) return;
    Drop(Plain[n]);
    Drop(Blurred[n]);
}

void KIVOSys::DropTextures() {
    if (Owner) {
        for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) Drop(Plain[i]), Drop(Blurred[i]);
        Drop(White);
        StackForgetAll(1);
    }
    ForgetAll();
    Owner = nullptr;
}

void TexturesInContext(KIVOSys& sys) {
    if (Owner != (void*)sys.window) {
        ForgetAll();
        Owner = (void*)sys.window;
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
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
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
