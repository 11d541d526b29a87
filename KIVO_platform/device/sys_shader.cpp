// Shader programs shared by the desktop (GLSL 1.10) and browser (GLSL ES 3.00) layers:
// compiling, linking and the log line that names what failed, and the programs of the
// current context, built once each. The sources and what a layer adds to a program (its
// attributes, uniforms and vertex buffers) stay with the layer (sys_program.cpp,
// web_program.cpp), as the languages differ.
#include "sys_texture.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: glfwGetCurrentContext()
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

enum { INFO_LOG = 256 }; // Bytes of a driver's info log kept for the log line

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
        char info[INFO_LOG] = "";
        glGetShaderInfoLog(s, sizeof(info), nullptr, info);
        sys.Debuglog(sys.fstrSys("Shader failed: %s", FirstLine(info)));
        glDeleteShader(s);
        return 0;
    }
    return s;
}

static GLuint Link(KIVOSys& sys, GLuint vs, GLuint fs, const ShaderAttribute* attrs, int count) {
    GLuint p = glCreateProgram();
    if (!p) return 0;
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    for (int i = 0; i < count; i++) glBindAttribLocation(p, attrs[i].index, attrs[i].name);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[INFO_LOG] = "";
        glGetProgramInfoLog(p, sizeof(info), nullptr, info);
        sys.Debuglog(sys.fstrSys("Shader program failed to link: %s", FirstLine(info)));
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

unsigned BuildProgram(KIVOSys& sys, const char* vertex, const char* fragment,
                      const ShaderAttribute* attrs, int count, unsigned inUse) {
    GLuint vs = Compile(sys, GL_VERTEX_SHADER, vertex);
    GLuint fs = vs ? Compile(sys, GL_FRAGMENT_SHADER, fragment) : 0;
    GLuint p = fs ? Link(sys, vs, fs, attrs, count) : 0;
    if (vs) glDeleteShader(vs); // Kept alive by the program while it is attached
    if (fs) glDeleteShader(fs);
    if (p) {
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "sheet"), 0);
        glUseProgram(inUse);
    }
    return p;
}

static GLuint Program[PROGRAMS];    // 0: none made (or none possible) in the owner's context
static int Failed[PROGRAMS];        // 1: failed in the owner's context; not tried again
static GLFWwindow* Owner = nullptr; // Window whose context holds them
static unsigned InUse = 0;          // Program current in the owner's context

unsigned SpriteProgram(KIVOSys& sys, int kind) {
    if (Owner != sys.window) {
        for (int k = 0; k < PROGRAMS; k++) Program[k] = 0, Failed[k] = 0;
        Owner = sys.window;
        InUse = 0;
        ProgramsContextNew();
    }
    if (!Program[kind] && !Failed[kind]) {
        Program[kind] = BuildSpriteProgram(sys, kind, InUse);
        Failed[kind] = Program[kind] == 0;
    }
    return Program[kind];
}

void DropProgram() {
    if (Owner && glfwGetCurrentContext() == Owner) {
        for (GLuint p : Program)
            if (p) glDeleteProgram(p);
        ProgramsContextGone();
    }
    for (int k = 0; k < PROGRAMS; k++) Program[k] = 0, Failed[k] = 0;
    Owner = nullptr;
    InUse = 0;
}

void UseProgram(unsigned program) {
    if (program == InUse) return;
    glUseProgram(program);
    InUse = program;
}

int ProgramKindInUse() {
    for (int k = 0; k < PROGRAMS; k++)
        if (InUse && InUse == Program[k]) return k;
    return -1;
}
