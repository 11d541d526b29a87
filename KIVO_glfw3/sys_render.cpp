// OpenGL renderer: draws the batches the shared record walk makes (draw_batches.h, with its
// device side in sys_draw.cpp) and presents the frame. Images of up to 512 texels sit as
// layers of a texture stack per edge (sys_stack.cpp), whose layer 0 is white for untextured
// shapes; larger images have a resident texture each (sys_texture.cpp). Both are uploaded
// again only when their texels changed. A GLSL program shades (sys_program.cpp); fixed
// function takes over in wireframe, without GLSL, and on the old path (ResidentTextures 0),
// where every batch re-specifies texture 0 (glTexImage2D). Batches are drawn in immediate
// mode (glBegin/glEnd), which every one of those paths has.

#include "KIVOSys.h"
#include "sys_texture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

enum {
    F10_BUTTON = 66,  // Button index of the screenshot key
    SHOT_IMAGE = 100, // Slot holding the upright screenshot picture
};

static int Stacking = 0; // 1: this frame draws images of stackable edges from stacks

// The old path's one texture (0) takes the entry's texels; a continuation keeps them.
static void Respecify(KIVOSys& sys, const DrawBatch& b) {
    if (!b.opens) return;
    int edge = 0;
    const unsigned char* px = WantTexels(sys, b.texture, &edge);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)b.filter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)b.filter);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, edge, edge, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    sys.UploadCount += 1;
}

static void DrawEntries(void* owner, const DrawBatch* b, int count, const DrawVertex* v) {
    KIVOSys& sys = *(KIVOSys*)owner;
    for (int i = 0; i < count; i++) {
        SetBlend(b[i].blend);
        if (b[i].texture == TEX_NONE || b[i].count == 0) continue;
        if (sys.ResidentTextures)
            sys.UploadCount += BindEntry(sys, b[i], Stacking);
        else
            Respecify(sys, b[i]);
        int stacked = b[i].texture >= TEX_STACK;
        glBegin(GL_TRIANGLES);
        for (const DrawVertex* p = v + b[i].first; p < v + b[i].first + b[i].count; p++) {
            if (stacked)
                glTexCoord3f(p->s, p->t, p->layer);
            else
                glTexCoord2f(p->s, p->t);
            glColor4ub(p->r, p->g, p->b, p->a);
            glVertex2f(p->x, p->y);
        }
        glEnd();
    }
}

static FrameSetup Shown = {}; // The frame presented last

static void DrawFrame(KIVOSys& sys, const FrameSetup& f) {
    glViewport(0, 0, f.width, f.height);
    glPolygonMode(GL_FRONT_AND_BACK, f.wireframe ? GL_LINE : GL_FILL);
    glClearColor(f.clear[0] / 255.0f, f.clear[1] / 255.0f, f.clear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    if (f.wireframe)
        glDisable(GL_TEXTURE_2D);
    else
        glEnable(GL_TEXTURE_2D);
    // Record coordinates (canvas units about the window centre, y down) straight to
    // normalised device coordinates; no projection matrix is involved.
    float p = f.overscan, a = f.ratio, W = f.canvasWidth;
    glPushMatrix();
    glScalef((2.0f - p) / W, -(2.0f - a * p) * a / W, 1.0f);
    sys.UploadCount = 0;
    if (!sys.ResidentTextures) glBindTexture(GL_TEXTURE_2D, 0); // The old path's one texture
    if (sys.ResidentTextures) TexturesInContext(sys);
    // GLSL and stacks when both programs build; fixed function (and lone textures) for
    // wireframe, the old path, or where GLSL is missing.
    Stacking = sys.ResidentTextures && sys.ProgramPath && !f.wireframe &&
               SpriteProgram(sys, PROGRAM_SHEET) && SpriteProgram(sys, PROGRAM_STACK);
    UseProgram(Stacking ? SpriteProgram(sys, PROGRAM_SHEET) : 0);
    PlayRecords(sys, Stacking, f.filter, DrawEntries);
    UseProgram(0); // Other drawing (the screen grab's read-back) sees fixed function
    glPopMatrix();
}

void KIVOSys::RenderSys(float overscan) {
    if (!window) return; // Never draw into a missing window
    FrameSetup f = TakeFrameSetup(*this, overscan);
    DrawFrame(*this, f);
    Shown = f;
    // F10: read before the swap, which presents exactly these pixels; saved once shown.
    int shot = Button[F10_BUTTON] == 1 && CaptureFrame();
    glfwSwapInterval(1);
    glfwSwapBuffers(window);
    if (shot) SavePNG(ScreenshotName, SHOT_IMAGE, FramebufferW, FramebufferH);
    glfwPollEvents();
}

int KIVOSys::RedrawShownFrame() { return RedrawFrame(*this, Shown, DrawFrame); }
