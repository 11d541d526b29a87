// Texture residency and the drawing glue, shared by the desktop (sys_render.cpp) and
// browser (web_render.cpp) renderers, the texture cache (sys_texture.cpp), the texture
// stacks (sys_stack.cpp), the programs (sys_program.cpp) and the record walk's device side
// (sys_draw.cpp). Private to those layers. Texture names (TEX_*) are in draw_batches.h.
#pragma once

#include "KIVOSys.h"
#include "draw_batches.h"

enum {
    PROGRAM_SHEET = 0, // GLSL program drawing from a lone texture
    PROGRAM_STACK = 1, // GLSL program drawing from a layer of a texture stack
    PROGRAM_PLAIN = 2, // GLSL program of untextured shapes: the vertex colour alone
    PROGRAMS = 3,
};

// Binds the texture object of `want` (TEX_WHITE, n or TEX_BLUR + n) in the current context,
// creating it on first use. Its texels px (edge x edge RGBA) are uploaded only when the
// object is new, the edge changed (glTexImage2D) or the slot's TexelVersion moved since the
// last upload (glTexSubImage2D); its filters are set only when they differ from `filter`.
// Returns the number of uploads made, 0 or 1.
int BindResident(KIVOSys& sys, int want, const unsigned char* px, int edge, int filter);
// Texels and edge of `want` (TEX_WHITE: the white block, n or TEX_BLUR + n).
const unsigned char* WantTexels(KIVOSys& sys, int want, int* edge);
// Forgets every texture object and stack when the current window is not the one they were
// made in (its context is gone). Called at the start of every resident frame.
void TexturesInContext(KIVOSys& sys);

// A GLSL program of the renderer (PROGRAM_SHEET, PROGRAM_STACK or PROGRAM_PLAIN) in the
// current context
// (sys_shader.cpp), built on first use; 0 where GLSL or texture arrays are missing or the
// build failed: the renderer then uses fixed function and lone textures.
unsigned SpriteProgram(KIVOSys& sys, int kind);
int ProgramKindInUse(); // The kind of the program in use; -1 none
// Each layer's part (sys_program.cpp, web_program.cpp): builds program `kind` from its
// sources with BuildProgram, `inUse` current before and after; makes what the programs
// need in a new context, and lets it go while that context is still current.
unsigned BuildSpriteProgram(KIVOSys& sys, int kind, unsigned inUse);
void ProgramsContextNew();
void ProgramsContextGone();
// An attribute name bound to its index before linking.
struct ShaderAttribute {
    unsigned index;
    const char* name;
};
// Compiles and links a program (sys_shader.cpp), binding `count` attributes and pointing
// the sampler "sheet" at texture unit 0, then makes `inUse` current again. 0 when a stage
// fails to compile or the program to link, with one log line naming the driver's reason.
unsigned BuildProgram(KIVOSys& sys, const char* vertex, const char* fragment,
                      const ShaderAttribute* attrs, int count, unsigned inUse);
void UseProgram(unsigned program); // 0: fixed function; no GL call when already in use
void DropProgram();                // Before the context goes away

// Texture stacks (sys_stack.cpp), all in the current context.
// 1 when `want` (TEX_WHITE, n or TEX_BLUR + n) of this edge can be drawn from stack
// `stack` as it is, with no GL call; *layer gets its layer.
int StackReady(const KIVOSys& sys, int want, int edge, int stack, float* layer);
// Places `want` in the stack of its edge (a free layer, the stack grown when full),
// uploads its layer when its texels moved, binds the stack and sets its filter. Returns
// the stack, or -1 when `want` is not stacked (edge too large, no room): it then needs a
// lone texture. *uploads gets the uploads made. No batch may be open.
int StackBind(KIVOSys& sys, int want, int edge, int filter, float* layer, int* uploads);
void StackUse(int stack);             // Binds stack `stack` as StackBind left it
void StackRelease(int n);             // Slot n released: its layers are free
void StackForgetAll(int deleteNames); // New context, or the old one going away

// The record walk (draw_batches.h) over the render-side queue with this device's stacks
// (stacking 1) or lone textures; draw(owner, ...) gets the batches. Sets PolyCount and
// BatchCount and adds the stack uploads to UploadCount.
void PlayRecords(KIVOSys& sys, int stacking, int filter,
                 void (*draw)(void* owner, const DrawBatch* b, int count, const DrawVertex* v));
// Binds what entry b draws from: its stack with the stack program, or its lone texture
// (uploaded when its texels moved) with the sheet program when `programs` is set, else
// leaving the program alone. Returns the uploads made.
int BindEntry(KIVOSys& sys, const DrawBatch& b, int programs);
// Blend mode of a record (1 alpha, 2 additive, 3 colour-additive); others change nothing.
void SetBlend(int mode);

// Everything a frame is drawn with besides the command list and the image bank.
struct FrameSetup {
    GLFWwindow* window; // The window it was presented in; null before the first frame
    int width, height;  // Framebuffer size
    int filter;         // GL_NEAREST or GL_LINEAR
    int wireframe;      // 1: outlines (desktop only; the browser draws filled)
    float clear[3];     // Clear colour 0..255 after easing
    float overscan, ratio, canvasWidth;
};
// The setup of the frame about to be drawn (sys_draw.cpp): framebuffer size (the last
// valid one while minimised) and Ratio, one easing step of the clear colour, the overscan
// scales.
FrameSetup TakeFrameSetup(KIVOSys& sys, float overscan);
// Draws `shown` again with draw() when it was presented in this window at this size,
// keeping the last frame's statistics; 0 otherwise.
int RedrawFrame(KIVOSys& sys, const FrameSetup& shown,
                void (*draw)(KIVOSys& sys, const FrameSetup& f));
