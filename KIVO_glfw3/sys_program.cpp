// The renderer's GLSL programs: a texel times the vertex colour, with positions transformed
// exactly as the fixed-function pipeline does (ftransform), one for lone textures and one
// for texture stacks (sys_stack.cpp). On a software rasteriser they shade cheaper than the
// fixed-function program, which carries state this renderer never uses. Without GLSL the
// renderer stays on fixed function and nothing is stacked. Building and caching them is
// shared with the browser (sys_shader.cpp); this file holds the GLSL 1.10 sources.
#include "sys_texture.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

// Vertex: positions through the fixed-function transform (ftransform gives the same
// coverage as fixed function), texture coordinates and colour passed on.
static const char* const VERTEX_SOURCE = "#version 110\n"
                                         "varying vec3 stl;\n"
                                         "varying vec4 tint;\n"
                                         "void main() {\n"
                                         "    gl_Position = ftransform();\n"
                                         "    stl = gl_MultiTexCoord0.stp;\n"
                                         "    tint = gl_Color;\n"
                                         "}\n";
// Fragment: the texel times the colour, from a lone texture or from a stack's layer; or the
// colour alone (the browser's untextured shapes; this renderer keeps them in its stacks).
static const char* const FRAGMENT_SOURCE[PROGRAMS] = {
    "#version 110\n"
    "uniform sampler2D sheet;\n"
    "varying vec3 stl;\n"
    "varying vec4 tint;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(sheet, stl.st) * tint;\n"
    "}\n",
    "#version 110\n"
    "#extension GL_EXT_texture_array : require\n"
    "uniform sampler2DArray sheet;\n"
    "varying vec3 stl;\n"
    "varying vec4 tint;\n"
    "void main() {\n"
    "    gl_FragColor = texture2DArray(sheet, stl) * tint;\n"
    "}\n",
    "#version 110\n"
    "varying vec4 tint;\n"
    "void main() {\n"
    "    gl_FragColor = tint;\n"
    "}\n",
};

unsigned BuildSpriteProgram(KIVOSys& sys, int kind, unsigned inUse) {
    const char* version = (const char*)glGetString(GL_SHADING_LANGUAGE_VERSION);
    if (!version || version[0] < '1') return 0; // No GLSL: fixed function it is
    return BuildProgram(sys, VERTEX_SOURCE, FRAGMENT_SOURCE[kind], nullptr, 0, inUse);
}

void ProgramsContextNew() {} // Fixed function needs nothing made
void ProgramsContextGone() {}
