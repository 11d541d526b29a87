// The WebGL2 renderer's programs (GLSL ES 3.00): a texel times the vertex colour, from a
// lone texture or from a layer of a texture stack, or the vertex colour alone for untextured
// shapes (the white block's texel is 1, so the product is the colour itself), with positions
// scaled exactly as the desktop's matrix does it; and the one vertex buffer every batch is
// streamed through.
// Building and caching them is shared with the desktop (sys_shader.cpp).
#include "sys_texture.h"
#include "web_gl.h"

static const char* const VERTEX_SOURCE = "#version 300 es\n"
                                         "uniform vec2 scale;\n"
                                         "in vec2 pos;\n"
                                         "in vec3 stl;\n"
                                         "in vec4 colour;\n"
                                         "out vec3 cell;\n"
                                         "out vec4 tint;\n"
                                         "void main() {\n"
                                         "    gl_Position = vec4(pos * scale, 0.0, 1.0);\n"
                                         "    cell = stl;\n"
                                         "    tint = colour;\n"
                                         "}\n";
static const char* const FRAGMENT_SOURCE[PROGRAMS] = {
    "#version 300 es\n"
    "precision highp float;\n"
    "uniform sampler2D sheet;\n"
    "in vec3 cell;\n"
    "in vec4 tint;\n"
    "out vec4 fragment;\n"
    "void main() {\n"
    "    fragment = texture(sheet, cell.st) * tint;\n"
    "}\n",
    "#version 300 es\n"
    "precision highp float;\n"
    "precision highp sampler2DArray;\n"
    "uniform sampler2DArray sheet;\n"
    "in vec3 cell;\n"
    "in vec4 tint;\n"
    "out vec4 fragment;\n"
    "void main() {\n"
    "    fragment = texture(sheet, cell) * tint;\n"
    "}\n",
    "#version 300 es\n"
    "precision highp float;\n"
    "in vec4 tint;\n"
    "out vec4 fragment;\n"
    "void main() {\n"
    "    fragment = tint;\n"
    "}\n",
};
enum { ATTR_POS = 0, ATTR_STL = 1, ATTR_COLOUR = 2 };

static GLint ScaleAt[PROGRAMS];       // Location of "scale" in each program
static float ScaleSet[PROGRAMS][2];   // Scale each program was last given
static float Scale[2] = {1.0f, 1.0f}; // Scale of the frame being drawn
static GLuint VertexArray = 0, VertexBuffer = 0;

unsigned BuildSpriteProgram(KIVOSys& sys, int kind, unsigned inUse) {
    static const ShaderAttribute ATTRIBUTES[] = {
        {ATTR_POS, "pos"}, {ATTR_STL, "stl"}, {ATTR_COLOUR, "colour"}};
    GLuint p = BuildProgram(sys, VERTEX_SOURCE, FRAGMENT_SOURCE[kind], ATTRIBUTES, 3, inUse);
    if (p) {
        ScaleAt[kind] = glGetUniformLocation(p, "scale");
        ScaleSet[kind][0] = ScaleSet[kind][1] = 0.0f;
    }
    return p;
}

// The vertex array and its buffer, made with the programs in the same context.
void ProgramsContextNew() {
    glGenVertexArrays(1, &VertexArray);
    glBindVertexArray(VertexArray);
    glGenBuffers(1, &VertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
    const GLsizei stride = (GLsizei)sizeof(DrawVertex);
    glEnableVertexAttribArray(ATTR_POS);
    glVertexAttribPointer(ATTR_POS, 2, GL_FLOAT, GL_FALSE, stride, (const void*)0);
    glEnableVertexAttribArray(ATTR_STL);
    glVertexAttribPointer(ATTR_STL, 3, GL_FLOAT, GL_FALSE, stride, (const void*)8);
    glEnableVertexAttribArray(ATTR_COLOUR);
    glVertexAttribPointer(ATTR_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (const void*)20);
}

void ProgramsContextGone() {
    if (VertexBuffer) glDeleteBuffers(1, &VertexBuffer);
    if (VertexArray) glDeleteVertexArrays(1, &VertexArray);
    VertexBuffer = VertexArray = 0;
}

void WebSetScale(float sx, float sy) { Scale[0] = sx, Scale[1] = sy; }

void WebDrawVertices(const DrawVertex* v, int count) {
    int kind = ProgramKindInUse();
    if (kind < 0 || count <= 0) return;
    if (ScaleSet[kind][0] != Scale[0] || ScaleSet[kind][1] != Scale[1]) {
        glUniform2f(ScaleAt[kind], Scale[0], Scale[1]);
        ScaleSet[kind][0] = Scale[0], ScaleSet[kind][1] = Scale[1];
    }
    // Orphaning the buffer lets the browser keep drawing from the last one meanwhile.
    GLsizeiptr bytes = (GLsizeiptr)count * (GLsizeiptr)sizeof(DrawVertex);
    glBufferData(GL_ARRAY_BUFFER, bytes, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, count);
}
