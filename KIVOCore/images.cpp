// Image and font loading front-ends, pixel buffers and screenshots: forwarded to the
// platform layer's image bank (sys_image.cpp, sys_buffer.cpp).
#include "KIVOCore.h"

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strcmp(), strcpy()

enum {
    LOG_NAME_CHARS = 256, // A load log line shows at most this much of the name
    FONT_CELL = 32,       // Glyph cell of a font sheet in pixels
};

// Loads name (backslashes read as '/') from home/Data/GameNum, adding ".png" unless the
// name already ends in ".png", ".Png" or ".PNG". The path lives in the Tempstr ring.
static void LoadPNG(KIVOCore& core, int slot, const char* name, unsigned cell, const char* tag) {
    if (!name) name = "";
    size_t len = strlen(name);
    const char* ext = len >= 4 ? name + len - 4 : "";
    int hasExt = !strcmp(ext, ".png") || !strcmp(ext, ".Png") || !strcmp(ext, ".PNG");
    char* path = core.NextTempstr();
    const size_t cap = KIVOCore::TEMPSTR_CHARS;
    int n = snprintf(path, cap, "%s/Data/%i/", core.home, core.GameNum);
    size_t at = n < 0 ? 0 : ((size_t)n < cap ? (size_t)n : cap - 1);
    for (size_t i = 0; i < len && at + 1 < cap; i++) path[at++] = name[i] == '\\' ? '/' : name[i];
    path[at < cap ? at : cap - 1] = 0;
    if (!hasExt && at + 5 <= cap) strcpy(path + at, ".png");
    char line[LOG_NAME_CHARS + 16];
    int start = snprintf(line, sizeof(line), "%s : ", tag);
    snprintf(line + start, sizeof(line) - start, "%.*s ", LOG_NAME_CHARS, name);
    for (char* p = line + start; *p; p++)
        if (*p == '\\') *p = '/';
    core.Debuglog(line);
    ASys.GetPNG(slot, path, cell);
}

void KIVOCore::LoadImg(int slot, const char* name, int cell) {
    LoadPNG(*this, slot, name, (unsigned)cell, "Load Image");
}
void KIVOCore::LoadImg(int slot, const std::string& name, int cell) {
    LoadImg(slot, name.c_str(), cell);
}
void KIVOCore::LoadImgFull(int slot, const char* name, int cell) { LoadImg(slot, name, cell); }
void KIVOCore::LoadImgFull(int slot, const std::string& name, int cell) {
    LoadImg(slot, name.c_str(), cell);
}

void KIVOCore::LoadFont(int slot, const char* name) {
    LoadPNG(*this, slot, name, FONT_CELL, "Load Font ");
    FontImage = slot;
}
void KIVOCore::LoadFont(int slot, const std::string& name) { LoadFont(slot, name.c_str()); }

void KIVOCore::CreateBuffer(int n, int size) { ASys.Buffer_Create(n, size); }
void KIVOCore::BufferCLS(int n) { ASys.Buffer_Fill(n, 0, 0, 0, 0); }
void KIVOCore::BufferFill(int n, int r, int g, int b, int a) { ASys.Buffer_Fill(n, r, g, b, a); }

void KIVOCore::BufferPlot(int n, float x, float y) {
    const float* d = ASys.DrawSet;
    ASys.Buffer_Plot(n, x, y, d[1], d[2], d[3], d[0]);
}

void KIVOCore::BufferLine(int n, float x1, float y1, float x2, float y2) {
    const float* d = ASys.DrawSet;
    ASys.Buffer_Line(n, x1, y1, x2, y2, d[1], d[2], d[3], d[0]);
}

void KIVOCore::BufferTile(int n, int image, float x, float y, int frame) {
    ASys.Buffer_Tile(n, image, x, y, frame);
}

void KIVOCore::CopyBuffer() { ASys.GrabBuffer(); }
void KIVOCore::TakeScreenshot() { ASys.Screenshot(); }
