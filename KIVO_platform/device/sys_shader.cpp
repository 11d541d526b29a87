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

// 1 when object o reports `status` true; else 0 and one log line: `what` and the first
// line of the driver's info log.
static int Succeeded(KIVOSys& sys, GLuint o, GLenum status, void (*get)(GLuint, GLenum, GLint*),
                     void (*log)(GLuint, GLsizei, GLsizei*, GLchar*), const char* what) {
    GLint ok = 0;
    get(o, status, &ok);
    if (ok) return 1;
    char info[INFO_LOG] = "";
    log(o, sizeof(info), nullptr, info);
    sys.Debuglog(sys.fstrSys("%s: %s", what, FirstLine(info)));
    return 0;
}

static GLuint Compile(KIVOSys& sys, GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    if (!s) return 0;
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    if (Succeeded(sys, s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "Shader failed"))
        return s;
    glDeleteShader(s);
    return 0;
}

static GLuint Link(KIVOSys& sys, GLuint vs, GLuint fs, const ShaderAttribute* attrs, int count) {
    GLuint p = glCreateProgram();
    if (!p) return 0;
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    for (int i = 0; i < count; i++) glBindAttribLocation(p, attrs[i].index, attrs[i].name);
    glLinkProgram(p);
    if (Succeeded(sys, p, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog,
                  "Shader program failed to link"))
        return p;
    glDeleteProgram(p);
    return 0;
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
