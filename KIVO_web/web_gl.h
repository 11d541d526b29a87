// WebGL2 drawing shared by the browser renderer (web_render.cpp) and its programs
// (web_program.cpp). Private to the browser platform layer.
#pragma once

#include "draw_batches.h" // Required for: DrawVertex, the layout the programs read

#include <GLES3/gl3.h>

// Draws count vertices (whole triangles) with the program in use and the bound texture.
void WebDrawVertices(const DrawVertex* v, int count);
// Record units to normalised device coordinates: x * sx, y * sy (the frame's factors).
void WebSetScale(float sx, float sy);
// Returns once the GPU process has drawn everything asked so far: a read-back of one pixel
// (WebGL's finish() only flushes in Chromium, so a frame timed by it measures the queueing).
inline void WaitForGl() {
    unsigned char px[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}
