// Shader program building shared by the desktop (GLSL 1.10) and browser (GLSL ES 3.00)
// programs (sys_program.cpp, web_program.cpp): compiling, linking and the log line that
// names what failed. The sources themselves stay with each layer, as the languages differ.
#include "sys_texture.h"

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
