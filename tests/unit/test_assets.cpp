// The generated data folder: every picture, sound and the music decodes and carries what
// the loaders and the game rely on (shapes, frame counts, glyph widths, PCM format, loop).
#include <gtest/gtest.h>

#include <lodepng.h>
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static std::string DataPath(const std::string& name) {
    return std::string(KIVO_DATA_DIR) + "/" + name;
}

struct Rgba8 {
    int r, g, b, a;
};

struct Picture {
    unsigned w = 0, h = 0;
    std::vector<unsigned char> px;
    Rgba8 At(int x, int y) const {
        const unsigned char* p = &px[((size_t)y * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

static bool LoadPicture(const std::string& name, Picture& pic) {
    unsigned err = lodepng::decode(pic.px, pic.w, pic.h, DataPath(name + ".png"));
    if (err) ADD_FAILURE() << name << ".png: " << lodepng_error_text(err);
    return err == 0;
}

// Top-left pixel of frame f in a sheet cut into cells row by row, as the loader numbers them.
static void CellOrigin(const Picture& pic, int cell, int f, int& x, int& y) {
    int cols = (int)pic.w / cell;
    x = f % cols * cell;
    y = f / cols * cell;
}

static int InkPixels(const Picture& pic, int cell, int f, int minAlpha = 128) {
    int x0, y0, n = 0;
    CellOrigin(pic, cell, f, x0, y0);
    for (int y = y0; y < y0 + cell; y++)
        for (int x = x0; x < x0 + cell; x++) n += pic.At(x, y).a >= minAlpha;
    return n;
}

// ---------------------------------------------------------------------------------------
// Pictures

struct SheetCase {
    const char* name;
    unsigned w, h;           // Exact size, 0 = any multiple of the cell
    int cell;                // Cell size the game loads it with (its width for whole images)
    int minFrames;           // Frames the game draws from it
    int exactCols;           // Cells per row the game's frame arithmetic assumes (0 = any)
    std::vector<int> frames; // Frames that must show something
};

static std::vector<int> Range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; i++) v.push_back(i);
    return v;
}
static std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

static const std::vector<SheetCase>& Sheets() {
    static const std::vector<SheetCase> cases = {
        {"entplain", 0, 0, 32, 96, 0, Range(1, 94)},
        {"KIVOLogo", 800, 800, 32, 625, 25, {312, 287, 337}},
        {"icons", 0, 0, 64, 9, 0, {0, 1, 3, 4, 8}},
        {"options", 0, 0, 32, 12, 0, {0, 1, 2, 3, 6, 7, 8, 10, 11}},
        {"particles", 384, 0, 32, 144, 12, Range(0, 143)},
        {"gfx", 0, 0, 32, 34, 0,
         Join(Join({0, 1, 2}, Range(7, 11)), Join(Range(13, 17), Range(24, 33)))},
        {"menu_back", 512, 512, 512, 1, 0, {0}},
        {"menu_front", 512, 512, 512, 1, 0, {0}},
        {"logo", 1024, 1024, 1024, 1, 0, {0}},
    };
    return cases;
}

TEST(AssetsImages, ShapesFramesAndDrawnFrames) {
    for (const SheetCase& c : Sheets()) {
        SCOPED_TRACE(c.name);
        Picture pic;
        if (!LoadPicture(c.name, pic)) continue;
        if (c.w) {
            EXPECT_EQ(pic.w, c.w);
        }
        if (c.h) {
            EXPECT_EQ(pic.h, c.h);
        }
        ASSERT_EQ(pic.w % c.cell, 0u) << "partial cells are dropped by the loader";
        ASSERT_EQ(pic.h % c.cell, 0u);
        int cols = (int)pic.w / c.cell, rows = (int)pic.h / c.cell;
        EXPECT_GE(cols * rows, c.minFrames);
        // The loader sizes the texture from the width: more rows than columns may not fit
        EXPECT_LE(rows, cols);
        if (c.exactCols) {
            EXPECT_EQ(cols, c.exactCols);
        }
        for (int f : c.frames) {
            if (f >= cols * rows) {
                ADD_FAILURE() << "frame " << f << " missing";
                continue;
            }
            EXPECT_GE(InkPixels(pic, c.cell, f), 6) << "frame " << f << " is empty";
        }
    }
}

TEST(AssetsImages, NoKeyColourInVisiblePixels) {
    for (const SheetCase& c : Sheets()) {
        SCOPED_TRACE(c.name);
        Picture pic;
        if (!LoadPicture(c.name, pic)) continue;
        int keyed = 0;
        for (unsigned y = 0; y < pic.h; y++)
            for (unsigned x = 0; x < pic.w; x++) {
                Rgba8 p = pic.At(x, y);
                bool magenta = p.r >= 251 && p.g <= 4 && p.b >= 251;
                bool cyan = p.r <= 4 && p.g >= 251 && p.b >= 251;
                keyed += p.a > 0 && (magenta || cyan);
            }
        EXPECT_EQ(keyed, 0);
    }
}

TEST(AssetsImages, TitleStaysInsideTheMiddleBand) {
    Picture pic;
    ASSERT_TRUE(LoadPicture("logo", pic));
    int outside = 0, top = 0, bottom = 0;
    for (unsigned y = 0; y < pic.h; y++)
        for (unsigned x = 0; x < pic.w; x++) {
            int a = pic.At(x, y).a;
            if (y < 256 || y > 767)
                outside += a > 0;
            else if (y < 512)
                top += a >= 128;
            else
                bottom += a >= 128;
        }
    EXPECT_EQ(outside, 0);
    // Both halves of the band carry lettering
    EXPECT_GT(top, 20000);
    EXPECT_GT(bottom, 20000);
}

// Frame 8 of "icons" is stamped 16 x 16 times into the backdrop buffer: the step across
// each edge must look like any step inside the tile.
TEST(AssetsImages, BackdropTileRepeatsWithoutSeams) {
    Picture pic;
    ASSERT_TRUE(LoadPicture("icons", pic));
    const int cell = 64;
    int x0, y0;
    CellOrigin(pic, cell, 8, x0, y0);
    auto diff = [&](int ax, int ay, int bx, int by) {
        Rgba8 a = pic.At(x0 + ax, y0 + ay), b = pic.At(x0 + bx, y0 + by);
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) +
               std::abs(a.a - b.a);
    };
    for (int axis = 0; axis < 2; axis++) {
        SCOPED_TRACE(axis ? "vertical" : "horizontal");
        long seam = 0, worstInner = 0;
        for (int i = 0; i < cell; i++) {
            seam += axis ? diff(i, cell - 1, i, 0) : diff(cell - 1, i, 0, i);
        }
        for (int k = 0; k + 1 < cell; k++) {
            long line = 0;
            for (int i = 0; i < cell; i++)
                line += axis ? diff(i, k, i, k + 1) : diff(k, i, k + 1, i);
            worstInner = std::max(worstInner, line);
        }
        EXPECT_LE(seam, worstInner);
    }
    // Fully covered, so stamping leaves no holes in the buffer
    EXPECT_EQ(InkPixels(pic, cell, 8, 255), cell * cell);
}

// ---------------------------------------------------------------------------------------
// Font

// Advances of the engine's text layout for characters 32..127 (the glyph steps fontw - 1).
static int FontW(int code) {
    switch (code) {
    case 33:
    case 39:
    case 44:
    case 46:
    case 58:
    case 59:
    case 96:
    case 105:
    case 108:
    case 124:
        return 5;
    case 34:
    case 94:
    case 125:
        return 12;
    case 35:
        return 19;
    case 37:
    case 77:
    case 87:
    case 119:
        return 22;
    case 40:
    case 41:
    case 91:
    case 93:
    case 106:
        return 10;
    case 64:
    case 109:
    case 126:
        return 25;
    case 86:
    case 95:
        return 16;
    case 123:
        return 11;
    case 127:
        return 0;
    default:
        return code >= 48 && code <= 57 ? 16 : 15;
    }
}

// The engine draws glyph cells centred 14 pixels right of the pen, so a glyph's ink starts
// 2 pixels into its cell and must span fontw - 1 pixels for even spacing.
TEST(AssetsFont, GlyphInkSpansItsAdvance) {
    Picture pic;
    ASSERT_TRUE(LoadPicture("entplain", pic));
    for (int code = 33; code <= 126; code++) {
        SCOPED_TRACE(std::string("character ") + (char)code);
        int x0, y0, left = 99, right = -1;
        CellOrigin(pic, 32, code - 32, x0, y0);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if (pic.At(x0 + x, y0 + y).a >= 128)
                    left = std::min(left, x), right = std::max(right, x);
        ASSERT_GE(right, 0) << "no ink";
        EXPECT_NEAR(right - left + 1, FontW(code) - 1, 1);
        EXPECT_NEAR(left, 2, 1);
    }
}

TEST(AssetsFont, WhiteGlyphsWithDarkOutlineAndBlankSpace) {
    Picture pic;
    ASSERT_TRUE(LoadPicture("entplain", pic));
    EXPECT_EQ(InkPixels(pic, 32, 0, 1), 0) << "space";
    EXPECT_EQ(InkPixels(pic, 32, 95, 1), 0) << "character 127";
    for (int code = 33; code <= 126; code++) {
        SCOPED_TRACE(std::string("character ") + (char)code);
        int x0, y0, white = 0, dark = 0;
        CellOrigin(pic, 32, code - 32, x0, y0);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                Rgba8 p = pic.At(x0 + x, y0 + y);
                int lum = (p.r * 3 + p.g * 6 + p.b) / 10;
                white += p.a >= 250 && lum >= 225;
                dark += p.a >= 200 && lum <= 60;
            }
        EXPECT_GT(white, 0);
        EXPECT_GT(dark, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Sound effects

struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<short> samples;
};

static unsigned Le(const unsigned char* p, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

// Reads the layout the engine's loader accepts: "fmt " directly after "WAVE", then chunks.
static bool ReadWav(const std::string& path, Wav& w) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> b;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt ")
        return false;
    unsigned fmtSize = Le(&b[16], 4);
    w.format = Le(&b[20], 2);
    w.channels = Le(&b[22], 2);
    w.rate = Le(&b[24], 4);
    w.bits = Le(&b[34], 2);
    for (size_t at = 20 + fmtSize; at + 8 <= b.size();) {
        unsigned size = Le(&b[at + 4], 4);
        if (at + 8 + size > b.size()) return false;
        if (std::string(b.begin() + at, b.begin() + at + 4) == "data") {
            for (unsigned i = 0; i + 1 < size; i += 2)
                w.samples.push_back((short)Le(&b[at + 8 + i], 2));
            return true;
        }
        at += 8 + size;
    }
    return false;
}

TEST(AssetsSounds, MonoPcm16At44kHzBelowFullScale) {
    struct Case {
        const char* file;
        double minSec, maxSec;
    } cases[] = {
        {"01.wav", 0.1, 1.0},  {"02.wav", 0.4, 2.0}, {"03.wav", 0.2, 1.5},  {"04.wav", 0.1, 1.0},
        {"05.wav", 0.05, 0.5}, {"95.wav", 0.7, 1.5}, {"98.wav", 0.05, 0.5}, {"99.wav", 0.02, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Wav w;
        ASSERT_TRUE(ReadWav(DataPath(std::string("audio/") + c.file), w));
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, 44100);
        EXPECT_EQ(w.bits, 16);
        double sec = (double)w.samples.size() / 44100;
        EXPECT_GE(sec, c.minSec);
        EXPECT_LE(sec, c.maxSec);
        int peak = 0;
        for (short s : w.samples) peak = std::max(peak, std::abs((int)s));
        EXPECT_LT(peak, 32000) << "clipping";
        EXPECT_GT(peak, 8000) << "too quiet";
        // Starts and ends near silence, so playback does not click
        ASSERT_FALSE(w.samples.empty());
        EXPECT_LT(std::abs((int)w.samples.front()), 1000);
        EXPECT_LT(std::abs((int)w.samples.back()), 1000);
    }
}

// ---------------------------------------------------------------------------------------
// Music

TEST(AssetsMusic, OggDecodesLoopsAndLastsAMinute) {
    std::string path = DataPath("audio/lunch.ogg");
    int err = 0;
    stb_vorbis* v = stb_vorbis_open_filename(path.c_str(), &err, nullptr);
    ASSERT_NE(v, nullptr) << "stb_vorbis error " << err;
    stb_vorbis_info info = stb_vorbis_get_info(v);
    unsigned frames = stb_vorbis_stream_length_in_samples(v);
    stb_vorbis_close(v);
    EXPECT_EQ(info.sample_rate, 44100u);
    ASSERT_TRUE(info.channels == 1 || info.channels == 2);

    int ch = 0, rate = 0;
    short* out = nullptr;
    int n = stb_vorbis_decode_filename(path.c_str(), &ch, &rate, &out);
    ASSERT_GT(n, 0);
    std::vector<short> pcm(out, out + (size_t)n * ch);
    free(out);
    EXPECT_EQ((unsigned)n, frames);
    EXPECT_GE(n, 60 * 44100);

    int peak = 0;
    for (short s : pcm) peak = std::max(peak, std::abs((int)s));
    EXPECT_LT(peak, 32767) << "clipping";

    for (int c = 0; c < ch; c++) {
        SCOPED_TRACE(c ? "right" : "left");
        auto at = [&](long i) { return (int)pcm[(size_t)((i % n + n) % n) * ch + c]; };
        // Sample-to-sample steps of the whole piece: nine in ten are at most `usual`
        std::vector<int> steps;
        for (long i = 0; i + 1 < n; i++) steps.push_back(std::abs(at(i + 1) - at(i)));
        std::sort(steps.begin(), steps.end());
        int usual = steps[steps.size() * 9 / 10];
        // The join from the last sample to the first is an ordinary step (a cut in music
        // this loud would jump by thousands)...
        EXPECT_LE(std::abs(at(0) - at(n - 1)), usual);
        // ...and the first sample continues the slope of the last ones
        int predicted = 2 * at(n - 1) - at(n - 2);
        EXPECT_LE(std::abs(at(0) - predicted), usual);
        // The music plays through the join (no fade to silence hiding a cut)
        double e = 0;
        for (long i = -2205; i < 2205; i++) e += (double)at(i) * at(i);
        EXPECT_GT(e / 4410, 200.0 * 200.0);
    }
}
