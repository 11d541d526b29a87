// Texture residency, shared by the renderer (sys_render.cpp) and the texture cache
// (sys_texture.cpp) of the desktop layer, their browser counterparts (web_render.cpp,
// web_texture.cpp) and the texture stacks (sys_stack.cpp). Private to those layers.
#pragma once

#include "KIVOSys.h"

enum {
    TEX_NONE = -1,     // TexUse: no batch open
    TEX_WHITE = -2,    // TexUse: the white block of untextured shapes
    TEX_BLUR = 200,    // TexUse: 200 + n is the blurred copy of slot n
    WHITE_EDGE = 8,    // The white block is 8 x 8 texels
    TEX_STACK = 1000,  // TexUse: 1000 + s is texture stack s
    PROGRAM_SHEET = 0, // GLSL program drawing from a lone texture
    PROGRAM_STACK = 1, // GLSL program drawing from a layer of a texture stack
    PROGRAMS = 2,
};

// Binds the texture object of `want` (TEX_WHITE, n or TEX_BLUR + n) in the current context,
// creating it on first use. Its texels px (edge x edge RGBA) are uploaded only when the
// object is new, the edge changed (glTexImage2D) or the slot's TexelVersion moved since the
// last upload (glTexSubImage2D); its filters are set only when they differ from `filter`.
// Returns the number of uploads made, 0 or 1.
int BindResident(KIVOSys& sys, int want, const unsigned char* px, int edge, int filter);
// Forgets every texture object and stack when the current window is not the one they were
// made in (its context is gone). Called at the start of every resident frame.
void TexturesInContext(KIVOSys& sys);

// A GLSL program of the renderer (PROGRAM_SHEET or PROGRAM_STACK) in the current context
// (sys_program.cpp), built on first use; 0 where GLSL or texture arrays are missing or the
// build failed: the renderer then uses fixed function and lone textures.
unsigned SpriteProgram(KIVOSys& sys, int kind);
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
void StackRelease(int n);             // Slot n released: its layers are free
void StackForgetAll(int deleteNames); // New context, or the old one going away
