// Texture residency, shared by the renderer (sys_render.cpp) and the texture cache
// (sys_texture.cpp). Private to the platform layer.
#pragma once

#include "KIVOSys.h"

enum {
    TEX_NONE = -1,  // TexUse: no batch open
    TEX_WHITE = -2, // TexUse: the white block of untextured shapes
    TEX_BLUR = 200, // TexUse: 200 + n is the blurred copy of slot n
    WHITE_EDGE = 8, // The white block is 8 x 8 texels
};

// Binds the texture object of `want` (TEX_WHITE, n or TEX_BLUR + n) in the current context,
// creating it on first use. Its texels px (edge x edge RGBA) are uploaded only when the
// object is new, the edge changed (glTexImage2D) or the slot's TexelVersion moved since the
// last upload (glTexSubImage2D); its filters are set only when they differ from `filter`.
// Returns the number of uploads made, 0 or 1.
int BindResident(KIVOSys& sys, int want, const unsigned char* px, int edge, int filter);
