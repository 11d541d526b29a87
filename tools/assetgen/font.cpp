// TrueType outlines (parsed with stb_truetype, rasterised by our own distance code) and the
// "entplain" font sheet: 96 cells of 32 pixels, white glyphs with a dark outline.
#include "assetgen.h"

#include <cstdio>  // Required for: fopen(), fread(), printf()
#include <cstring> // Required for: strlen()

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

// Advance of each glyph in font pixels as the engine lays text out (it steps fontw - 1).
const int kFontW[kFontGlyphs] = {
    15, 5,  12, 19, 15, 22, 15, 5,
    10, 10, 15, 15, 5,  15, 5,  15, // space ! " # $ % & ' ( ) * + , - . /
    16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 5,  5,  15, 15, 15, 15, // 0..9 : ; < = > ?
    25, 15, 15, 15, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 22, 15, 15, // @ A..O
    15, 15, 15, 15, 15, 15, 16, 22,
    15, 15, 15, 10, 15, 10, 12, 16, // P..Z [ \ ] ^ _
    5,  15, 15, 15, 15, 15, 15, 15,
    15, 5,  10, 15, 5,  25, 15, 15, // ` a..o
    15, 15, 15, 15, 15, 15, 15, 22,
    15, 15, 15, 11, 5,  12, 25, 0, // p..z { | } ~ DEL
};
static_assert(sizeof(kFontW) / sizeof(kFontW[0]) == kFontGlyphs, "one advance per glyph");

static const int kFontCell = 32;        // Cell edge of the font sheet in pixels
static const int kFontCols = 12;        // 12 x 8 cells = 96 glyphs, characters 32..127
static const float kFontEm = 24.0f;     // Em size the outlines are scaled to, pixels
static const float kFontBase = 24.5f;   // Baseline row: capitals sit centred in the cell
static const float kFontInkLeft = 2.0f; // First ink column: the engine draws a glyph's cell
                                        // 2 pixels left of the text position
static const float kOutline = 1.0f;     // Dark outline around the white body, pixels
static const float kMinSquash = 0.62f;  // Narrowest horizontal scale of a small mark before it
                                        // also shrinks vertically (keeps dots round)
static const float kSmallMark = 9.0f;   // Glyphs shorter than this (pixels) count as small marks

static const stbtt_fontinfo* Info(const std::vector<unsigned char>& info) {
    return reinterpret_cast<const stbtt_fontinfo*>(info.data());
}

bool TrueType::Load(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("assetgen: cannot open font %s\n", path);
        return false;
    }
    unsigned char buf[65536];
    size_t n;
    data.clear();
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    info.assign(sizeof(stbtt_fontinfo), 0);
    stbtt_fontinfo* fi = reinterpret_cast<stbtt_fontinfo*>(info.data());
    int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(fi, data.data(), offset)) {
        printf("assetgen: %s is not a TrueType font\n", path);
        return false;
    }
    return true;
}

Path TrueType::Glyph(int code, float em) const {
    Path p;
    stbtt_vertex* v = nullptr;
    int n = stbtt_GetCodepointShape(Info(info), code, &v);
    float s = stbtt_ScaleForMappingEmToPixels(Info(info), em);
    auto pt = [s](float x, float y) { return V2{x * s, -y * s}; };
    for (int i = 0; i < n; i++) {
        switch (v[i].type) {
        case STBTT_vmove:
            p.MoveTo(pt(v[i].x, v[i].y));
            break;
        case STBTT_vline:
            p.LineTo(pt(v[i].x, v[i].y));
            break;
        case STBTT_vcurve:
            p.QuadTo(pt(v[i].cx, v[i].cy), pt(v[i].x, v[i].y));
            break;
        case STBTT_vcubic:
            p.CubicTo(pt(v[i].cx, v[i].cy), pt(v[i].cx1, v[i].cy1), pt(v[i].x, v[i].y));
            break;
        }
    }
    p.Close();
    stbtt_FreeShape(Info(info), v);
    return p;
}

float TrueType::Advance(int code, float em) const {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(Info(info), code, &adv, &lsb);
    return adv * stbtt_ScaleForMappingEmToPixels(Info(info), em);
}

// The sans-serif capital I is a bare stem: with serifs it fills its wide advance as a letter
// instead of a block. Built from the stem of 'l' and the cap height of 'H'.
static Path SerifI(const TrueType& font) {
    float hx0, hy0, hx1, hy1, lx0, ly0, lx1, ly1;
    font.Glyph('H', kFontEm).Bounds(hx0, hy0, hx1, hy1);
    font.Glyph('l', kFontEm).Bounds(lx0, ly0, lx1, ly1);
    float stem = lx1 - lx0, bar = stem * 0.75f, half = stem * 1.5f;
    V2 top[] = {{-half, hy0}, {half, hy0}, {half, hy0 + bar}, {-half, hy0 + bar}};
    V2 mid[] = {{-stem / 2, hy0}, {stem / 2, hy0}, {stem / 2, hy1}, {-stem / 2, hy1}};
    V2 bot[] = {{-half, hy1 - bar}, {half, hy1 - bar}, {half, hy1}, {-half, hy1}};
    Path p;
    p.AddPolygon(top, 4);
    p.AddPolygon(mid, 4);
    p.AddPolygon(bot, 4);
    return p;
}

// One glyph fitted so that its ink (outline included) covers exactly its advance, starting
// at the column where the engine's layout expects the text to begin.
static Canvas FontGlyph(const TrueType& font, int code) {
    Canvas c(kFontCell, kFontCell);
    int ink = kFontW[code - 32] - 1;
    Path g = code == 'I' ? SerifI(font) : font.Glyph(code, kFontEm);
    // The grave accent is a thin diagonal that vanishes in a 4-pixel advance: use the
    // apostrophe's wedge leaning the other way instead
    if (code == '`') g = font.Glyph('\'', kFontEm).Affine(1, 0.15f, 0, 1, 0, 0);
    if (g.Empty() || ink < 1) return c;
    float x0, y0, x1, y1;
    g.Bounds(x0, y0, x1, y1);
    float sx = (ink - 2 * kOutline) / (x1 - x0);
    // Small marks (dots, commas, quotes) squeezed into a narrow advance keep their shape by
    // shrinking about their own centre; taller glyphs keep the full height.
    float sy = y1 - y0 < kSmallMark && sx < kMinSquash ? kMinSquash : 1.0f;
    float cy = (y0 + y1) / 2;
    Path fit = g.Mapped(sx, sy, kFontInkLeft + kOutline - x0 * sx, kFontBase + cy * (1 - sy));
    const Rgba dark = {0.03f, 0.02f, 0.10f, 1.0f};
    ShadeAll(c, [&](float x, float y) {
        float d = fit.Sd({x, y});
        float body = Cover(d), edge = Cover(d - kOutline);
        // A light shade towards the bottom gives the white body a little depth
        Rgba white = Grey(1.0f - Clamp01((y - 10.0f) / 16.0f) * 0.10f);
        return OverRgba(WithAlpha(white, body), WithAlpha(dark, edge));
    });
    return c;
}

Canvas MakeFont(const TrueType& font) {
    Sheet sheet(kFontCell, kFontCols, kFontGlyphs / kFontCols);
    for (int g = 0; g < kFontGlyphs; g++) sheet.Put(g, FontGlyph(font, 32 + g));
    return sheet.Pixels();
}
