// The renderer's GLSL programs: a texel times the vertex colour, with positions transformed
// exactly as the fixed-function pipeline does (ftransform), one for lone textures and one
// for texture stacks (sys_stack.cpp). On a software rasteriser they shade cheaper than the
// fixed-function program, which carries state this renderer never uses. Without GLSL the
// renderer stays on fixed function and nothing is stacked.
#include "sys_texture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: glfwGetCurrentContext()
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
// Fragment: the texel times the colour, from a lone texture or from a stack's layer.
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
};

static GLuint Program[PROGRAMS];    // 0: none made (or none possible) in the owner's context
static int Failed[PROGRAMS];        // 1: failed in the owner's context; not tried again
static GLFWwindow* Owner = nullptr; // Window whose context holds them
static unsigned InUse = 0;          // Program current in the owner's context

// The first line of a driver's info log, which ends the log line.
static const char* FirstLine(char* info) {
    for (char* c = info; *c; c++)
        if (*c == '\n' || *c == '\r') *c = 0;
    return info;
}

static GLuint Compile(KIVOSys& sys, GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    if (!s) return 0;
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[256] = "";
        glGetShaderInfoLog(s, sizeof(info), nullptr, info);
        sys.Debuglog(sys.fstrSys("Shader failed: %s", FirstLine(info)));
        glDeleteShader(s);
        return 0;
    }
    return s;
}

static GLuint Build(KIVOSys& sys, int kind) {
    const char* version = (const char*)glGetString(GL_SHADING_LANGUAGE_VERSION);
    if (!version || version[0] < '1') return 0; // No GLSL: fixed function it is
    GLuint vs = Compile(sys, GL_VERTEX_SHADER, VERTEX_SOURCE);
    GLuint fs = vs ? Compile(sys, GL_FRAGMENT_SHADER, FRAGMENT_SOURCE[kind]) : 0;
    GLuint p = fs ? glCreateProgram() : 0;
    if (p) {
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glLinkProgram(p);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[256] = "";
            glGetProgramInfoLog(p, sizeof(info), nullptr, info);
            sys.Debuglog(sys.fstrSys("Shader program failed to link: %s", FirstLine(info)));
            glDeleteProgram(p);
            p = 0;
        }
    }
    if (vs) glDeleteShader(vs); // Kept alive by the program while it is attached
    if (fs) glDeleteShader(fs);
    if (p) {
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "sheet"), 0);
        glUseProgram(InUse);
    }
    return p;
}

unsigned SpriteProgram(KIVOSys& sys, int kind) {
    if (Owner != sys.window) {
        for (int k = 0; k < PROGRAMS; k++) Program[k] = 0, Failed[k] = 0;
        Owner = sys.window;
        InUse = 0;
    }
    if (!Program[kind] && !Failed[kind]) {
        Program[kind] = Build(sys, kind);
        Failed[kind] = Program[kind] == 0;
    }
    return Program[kind];
}

void DropProgram() {
    if (Owner && glfwGetCurrentContext() == Owner)
        for (GLuint p : Program)
            if (p) glDeleteProgram(p);
    for (int k = 0; k < PROGRAMS; k++) Program[k] = 0, Failed[k] = 0;
    Owner = nullptr;
    InUse = 0;
}

void UseProgram(unsigned program) {
    if (program == InUse) return;
    glUseProgram(program);
    InUse = program;
}
