// OpenGL renderer: plays the render-side command list back and presents the frame.
// NOTE: minimal first version (clear and present); command playback comes with the
// drawing subsystem.
#include "KIVOSys.h"

#include <cstring> // Required for: memcpy()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

static double DrawR[KIVO_RENDER_RECORDS * KIVO_RECORD_SLOTS]; // Render-side queue
static int DrawToRT = 0;                                      // Records in DrawR

void KIVOSys::RenderBuffer() {
    int n = DrawTo;
    if (n > KIVO_RENDER_RECORDS) n = KIVO_RENDER_RECORDS;
    DrawToRT = n;
    memcpy(DrawR, Draw, sizeof(double) * (size_t)n * KIVO_RECORD_SLOTS);
}

void KIVOSys::RenderSys(float overscan) {
    (void)overscan;
    if (!window) return; // Never draw into a missing window
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    if (w > 0 && h > 0) {
        FramebufferW = w;
        FramebufferH = h;
        Ratio = (float)w / (float)h; // Keep the last valid ratio while minimised
    }
    glViewport(0, 0, FramebufferW, FramebufferH);
    glClearColor(DrawSet[21] / 255.0f, DrawSet[22] / 255.0f, DrawSet[23] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    PolyCount = 0;
    glfwSwapInterval(1);
    glfwSwapBuffers(window);
    glfwPollEvents();
}
