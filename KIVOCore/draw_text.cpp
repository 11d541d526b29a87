// Text commands: one image record per character, the glyphs being the frames of the font
// image (FontImage, frame g shows character 32 + g).
#include "KIVOCore.h"

enum {
    GLYPHS = 96, // Characters 32..127 in the font
};

// Advance of each glyph in font pixels, index = character code - 32.
const int KIVOCore::fontw[GLYPHS] = {
    15, 5,  12, 19, 15, 22, 15, 5,  10, 10, 15, 15, 5,  15, 5,  15, // 32..47
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 5,  5,  15, 15, 15, 15, // 48..63
    25, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 22, 15, 15, // 64..79
    15, 15, 15, 15, 15, 15, 16, 22, 15, 15, 15, 10, 15, 10, 12, 16, // 80..95
    5,  15, 15, 15, 15, 15, 15, 15, 15, 5,  10, 15, 5,  25, 15, 15, // 96..111
    15, 15, 15, 15, 15, 15, 15, 22, 15, 15, 15, 11, 5,  12, 25, 0,  // 112..127
};
static_assert(sizeof(KIVOCore::fontw) / sizeof(KIVOCore::fontw[0]) == GLYPHS,
              "one advance per glyph of the font");

// Glyph index of a character; codes are signed 8-bit, so anything above 127 is negative.
static int Glyph(char c) { return (int)(signed char)c - 32; }
static int HasGlyph(int g) { return g >= 0 && g < GLYPHS; }
static float SizeX() { return ASys.DrawSet[11] * ASys.ViewScale; }

float KIVOCore::StringWidth(const char* s) {
    if (!s) return 0.0f;
    float k = SizeX(), w = 0.0f;
    for (; *s; s++) {
        int g = Glyph(*s);
        if (HasGlyph(g)) w += (fontw[g] - 1) * k;
    }
    return w;
}
float KIVOCore::StringWidth(const std::string& s) { return StringWidth(s.c_str()); }
float KIVOCore::StringWidth(char c) {
    int g = Glyph(c);
    return HasGlyph(g) ? (fontw[g] - 1) * SizeX() : 0.0f;
}
float KIVOCore::CharWidth(char c) { return StringWidth(c); }

void KIVOCore::Text(float x, float y, const char* s, int align, int spare) {
    (void)spare;
    if (!s || ASys.DrawOff) return;
    float rot = ASys.DrawSet[8], k = SizeX();
    float hw = StringWidth(s) * 0.5f;
    x += Sin(rot - 90.0f) * hw * align;
    y -= Cos(rot - 90.0f) * hw * align;
    float ax = Sin(rot + 90.0f), ay = -Cos(rot + 90.0f); // Direction of writing
    // Glyph images are drawn about their centre: start half a cell in.
    x += ax * (fontw[0] - 1) * k;
    y += ay * (fontw[0] - 1) * k;
    for (; *s; s++) {
        int g = Glyph(*s);
        DrawImg(FontImage, x, y, g);
        if (!HasGlyph(g)) continue;
        x += ax * (fontw[g] - 1) * k;
        y += ay * (fontw[g] - 1) * k;
    }
}

void KIVOCore::Text(float x, float y, const std::string& s, int align, int spare) {
    Text(x, y, s.c_str(), align, spare);
}
void KIVOCore::Text(float x, float y, int n, int align, int spare) {
    Text(x, y, fstr("%i", n), align, spare);
}
void KIVOCore::Text(float x, float y, float v, int align, int spare) {
    Text(x, y, fstr("%f", v), align, spare);
}
void KIVOCore::Text(float x, float y, double v, int align, int spare) {
    Text(x, y, (float)v, align, spare);
}

void KIVOCore::Text(float x, float y, char c, int align, int spare) {
    (void)spare;
    if (ASys.DrawOff) return;
    float rot = ASys.DrawSet[8], k = SizeX();
    int g = Glyph(c);
    float hw = HasGlyph(g) ? fontw[g] - 0.5f : 0.0f; // Font pixels, not scaled by k
    x += Sin(rot - 90.0f) * hw * align;
    y -= Cos(rot - 90.0f) * hw * align;
    x += Sin(rot + 90.0f) * (fontw[0] - 1) * k * 0.5f;
    y -= Cos(rot + 90.0f) * (fontw[0] - 1) * k * 0.5f;
    DrawImg(FontImage, x, y, g);
}
