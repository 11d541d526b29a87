// The floor of the comparison: a plain GLFW program with one texture object and one
// vertex array built once, drawn with a single glDrawArrays per frame. Every scene uses
// its one texture, so two sheets cost what one does.
// Usage: floor_frames <one|two> <sprites> <frames>
#include "frame_timer.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

int main(int argc, char** argv) {
    int sheets, sprites, frames;
    if (!compare::Args(argc, argv, &sheets, &sprites, &frames)) {
        fprintf(stderr, "usage: %s <one|two> <sprites> <frames>\n", argv[0]);
        return 2;
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* win =
        glfwCreateWindow(compare::WINDOW_W, compare::WINDOW_H, "floor frames", nullptr, nullptr);
    if (!win) return 1;
    glfwMakeContextCurrent(win);
    glfwSwapInterval(0);
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::vector<unsigned char> px = compare::Sheet(200);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, compare::SHEET_EDGE, compare::SHEET_EDGE, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, px.data());
    // Two triangles per sprite: x, y, s, t per vertex.
    std::vector<float> v;
    v.reserve((size_t)sprites * 24);
    const float z = (float)compare::CELL / compare::SHEET_EDGE, h = compare::CELL / 2.0f;
    for (int i = 0; i < sprites; i++) {
        int x, y, f;
        compare::SpriteAt(i, &x, &y, &f);
        float s0 = f % compare::CELLS_PER_ROW * z, t0 = f / compare::CELLS_PER_ROW * z;
        const float quad[6][4] = {{x - h, y - h, s0, t0},         {x + h, y - h, s0 + z, t0},
                                  {x + h, y + h, s0 + z, t0 + z}, {x - h, y - h, s0, t0},
                                  {x + h, y + h, s0 + z, t0 + z}, {x - h, y + h, s0, t0 + z}};
        for (auto& q : quad) v.insert(v.end(), q, q + 4);
    }
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, compare::WINDOW_W, compare::WINDOW_H, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), v.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), v.data() + 2);
    glClearColor(0, 0, 0, 1);
    compare::TimeFrames(3, frames, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, sprites * 6);
        glfwSwapBuffers(win);
        glfwPollEvents();
    });
    glDeleteTextures(1, &tex);
    glfwDestroyWindow(win);
    glfwTerminate();
    return 0;
}
