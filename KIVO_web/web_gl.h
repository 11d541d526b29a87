// WebGL2 drawing shared by the browser renderer (web_render.cpp) and its programs
// (web_program.cpp). Private to the browser platform layer.
#pragma once

#include <GLES3/gl3.h>

// One vertex as the programs read it: position in record units, texture coordinates with
// the stack layer, colour 0..255.
struct WebVertex {
    float x, y;
    float s, t, layer;
    unsigned char r, g, b, a;
};
static_assert(sizeof(WebVertex) == 24, "the attribute layout in web_program.cpp");

// Draws count vertices (whole triangles) with the program in use and the bound texture.
void WebDrawVertices(const WebVertex* v, int count);
// Record units to normalised device coordinates: x * sx, y * sy (the frame's factors).
void WebSetScale(float sx, float sy);
// Returns once the GPU process has drawn everything asked so far: a read-back of one pixel
// (WebGL's finish() only flushes in Chromium, so a frame timed by it measures the queueing).
inline void WaitForGl() {
    unsigned char px[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}
