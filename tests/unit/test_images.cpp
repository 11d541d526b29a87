// Image bank loader: whole images, sprite-sheet packing, key colours and bleed, file
// names, and bad input (PNG fixtures are made here with LodePNG).
#include "MyGame.h"

#include "log_lines.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const HOME = KIVO_TEST_TMP "/images_home";
enum {
    SLOT = 20, // Loader tests use slots 20..24
    SLOT2 = 21,
    GAP = 4, // Transparent border of every packed cell
};

typedef std::vector<unsigned char> Pixels;

// RGBA test picture: each cell gets its own red (column) and green (row); blue varies
// inside the cell, so a misplaced or flipped copy is caught. No pixel is a key colour.
Pixels SheetPixels(int W, int H, int cell) {
    Pixels p((size_t)W * H * 4);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            unsigned char* q = &p[((size_t)y * W + x) * 4];
            q[0] = (unsigned char)(5 + (x / cell) % 25 * 9);
            q[1] = (unsigned char)(5 + (y / cell) % 25 * 9);
            q[2] = (unsigned char)(100 + (x % cell + 3 * (y % cell)) % 100);
            q[3] = 255;
        }
    }
    return p;
}

std::string DataDir() { return std::string(HOME) + "/Data/571/"; }

void WritePNG(const std::string& file, const Pixels& p, int W, int H) {
    fs::create_directories(fs::path(DataDir() + file).parent_path());
    ASSERT_EQ(lodepng_encode32_file((DataDir() + file).c_str(), p.data(), W, H), 0u) << file;
}

void WriteBytes(const std::string& file, const std::vector<unsigned char>& bytes) {
    fs::create_directories(fs::path(DataDir() + file).parent_path());
    std::ofstream(DataDir() + file, std::ios::binary)
        .write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<unsigned char> EncodePNG(const Pixels& p, int W, int H) {
    unsigned char* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&out, &size, p.data(), W, H), 0u);
    std::vector<unsigned char> bytes(out, out + size);
    free(out);
    return bytes;
}

const unsigned char* Texel(int n, int x, int y) {
    return ASys.ImageData(n) + ((size_t)y * ASys.iSize[n] + x) * 4;
}

class ImageLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        strcpy(SavedHome, ThisGame.home);
        SavedNum = ThisGame.GameNum;
        SavedFont = ThisGame.FontImage;
        strcpy(ThisGame.home, HOME);
        ThisGame.GameNum = 571;
        ASys.CanvasWidth = 800.0f;
    }
    void TearDown() override {
        for (int n = SLOT; n < SLOT + 5; n++) ASys.ImageRelease(n);
        ASys.ImageRelease(100);
        strcpy(ThisGame.home, SavedHome);
        ThisGame.GameNum = SavedNum;
        ThisGame.FontImage = SavedFont;
    }
    // Loads and returns what was printed.
    static std::string Load(int slot, const char* name, int cell) {
        testing::internal::CaptureStdout();
        ThisGame.LoadImg(slot, name, cell);
        return testing::internal::GetCapturedStdout();
    }
    char SavedHome[KIVO_HOME_CHARS] = {};
    int SavedNum = 0, SavedFont = 0;
};

TEST_F(ImageLoader, SheetPackingTable) {
    struct Case {
        int W, H, cell;
        int frames, T, perRow;
        const char* log;
    } cases[] = {
        {128, 64, 32, 8, 256, 6, "    Loaded Spritesheet of 8 x 32x32 sprites"},
        {800, 800, 32, 625, 1024, 25, "    Loaded Spritesheet of 625 x 32x32 sprites"},
        {100, 70, 32, 6, 128, 3, "    Loaded Spritesheet of 6 x 32x32 sprites"},
        {256, 192, 64, 12, 512, 7, "    Loaded Spritesheet of 12 x 64x64 sprites"},
        {64, 64, 56, 1, 64, 1, "    Loaded Spritesheet of 1 x 56x56 sprites"}, // T exactly 64
        // More cell rows than columns: the texture grows until every frame fits.
        {64, 256, 32, 16, 256, 6, "    Loaded Spritesheet of 16 x 32x32 sprites"},
        {40, 400, 8, 250, 256, 16, "    Loaded Spritesheet of 250 x 8x8 sprites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " cell " << c.cell);
        Pixels file = SheetPixels(c.W, c.H, c.cell);
        WritePNG("sheet.png", file, c.W, c.H);
        std::string out = Load(SLOT, "sheet", c.cell);
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
        ASSERT_EQ(ASys.ImageFrames[SLOT], c.frames);
        ASSERT_EQ(ASys.iSize[SLOT], c.T);
        ASSERT_EQ(ASys.iFramesW[SLOT], c.perRow);
        int g = c.cell + 2 * GAP;
        EXPECT_FLOAT_EQ(ASys.iFramesWz[SLOT], (float)g / c.T);
        EXPECT_EQ(ASys.SpriteSize[SLOT], c.cell);
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[SLOT], g / 800.0f);
        ASSERT_GE(ASys.ImageBytes(SLOT), (size_t)c.T * c.T * 4);
        int cols = c.W / c.cell;
        int bad = 0;
        for (int f = 0; f < c.frames; f++) {
            int tx = f % c.perRow * g + GAP, ty = f / c.perRow * g + GAP;
            int fx = f % cols * c.cell, fy = f / cols * c.cell;
            for (int j = 0; j < c.cell; j++)
                for (int i = 0; i < c.cell; i++)
                    bad += memcmp(Texel(SLOT, tx + i, ty + j),
                                  &file[((size_t)(fy + j) * c.W + fx + i) * 4], 4) != 0;
            EXPECT_EQ(Texel(SLOT, tx - 3, ty - 3)[3], 0) << "gap of frame " << f;
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(ImageLoader, Frame5OfA128x64SheetIsInTextureCell5) {
    WritePNG("sheet.png", SheetPixels(128, 64, 32), 128, 64);
    Load(SLOT, "sheet", 32);
    // Sheet frame 5 is column 1 of row 1: red 14, green 14.
    const unsigned char* t = Texel(SLOT, 5 * 40 + GAP, GAP);
    EXPECT_EQ(t[0], 14);
    EXPECT_EQ(t[1], 14);
    EXPECT_EQ(t[2], 100);
}

// An image made while the canvas is portrait (512 units, ImageScale 1.5625) has the frame
// scale of one made in landscape: ImageScale alone carries the canvas width, and the image
// is drawn at its size in canvas units, not 1.5625 times wider.
TEST_F(ImageLoader, FrameScaleDoesNotDependOnTheCanvasAtLoadTime) {
    WritePNG("sheet.png", SheetPixels(128, 64, 32), 128, 64);
    WritePNG("whole.png", SheetPixels(256, 256, 256), 256, 256);
    const float widths[] = {800.0f, 512.0f};
    for (float w : widths) {
        SCOPED_TRACE(testing::Message() << "canvas " << w);
        ASys.CanvasWidth = w;
        ASys.ImageScale = 800.0f / w;
        Load(SLOT, "sheet", 32);
        Load(SLOT2, "whole", 256);
        ASys.Buffer_Create(SLOT + 2, 64);
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[SLOT], (32 + 2 * GAP) / 800.0f);
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[SLOT2], 256 / 800.0f);
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[SLOT + 2], 64 / 800.0f);
    }
    ASys.CanvasWidth = 800.0f;
    ASys.ImageScale = 1.0f;
}

TEST_F(ImageLoader, WholeImages) {
    struct Case {
        int W, H, cell;
        const char* extra; // Extra log line for a file of the wrong shape, or ""
    } cases[] = {
        {256, 256, 256, ""},
        {32, 64, 32, ""}, // Only the top cell rows are used
        {16, 8, 32, "    Image is 16x8, expected 32 wide and tall"},
        {32, 8, 32, "    Image is 32x8, expected 32 wide and tall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " cell " << c.cell);
        Pixels file = SheetPixels(c.W, c.H, c.cell);
        WritePNG("whole.png", file, c.W, c.H);
        std::string out = Load(SLOT, "whole", c.cell);
        std::string loaded =
            "    Loaded " + std::to_string(c.cell) + "x" + std::to_string(c.cell) + " Image";
        EXPECT_NE(out.find(loaded), std::string::npos) << out;
        if (*c.extra)
            EXPECT_NE(out.find(c.extra), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("expected"), std::string::npos) << out;
        ASSERT_EQ(ASys.ImageFrames[SLOT], 1);
        EXPECT_EQ(ASys.iSize[SLOT], c.cell);
        EXPECT_EQ(ASys.iFramesW[SLOT], c.cell);
        EXPECT_FLOAT_EQ(ASys.iFramesWz[SLOT], 1.0f);
        EXPECT_FLOAT_EQ(ASys.ImageFrameScale[SLOT], c.cell / 800.0f);
        int bad = 0;
        for (int y = 0; y < c.cell; y++) {
            for (int x = 0; x < c.cell; x++) {
                static const unsigned char none[4] = {0, 0, 0, 0};
                const unsigned char* want =
                    (x < c.W && y < c.H) ? &file[((size_t)y * c.W + x) * 4] : none;
                bad += memcmp(Texel(SLOT, x, y), want, 4) != 0;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST_F(ImageLoader, KeyColoursInWholeImages) {
    Pixels p = SheetPixels(4, 1, 4);
    const unsigned char px[4][4] = {
        {255, 0, 255, 255}, {0, 255, 255, 200}, {251, 4, 251, 255}, {250, 0, 255, 255}};
    for (int i = 0; i < 4; i++) memcpy(&p[i * 4], px[i], 4);
    WritePNG("keys.png", p, 4, 1);
    Load(SLOT, "keys", 4);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(Texel(SLOT, i, 0)[k], 0) << "key pixel " << i;
    EXPECT_EQ(memcmp(Texel(SLOT, 3, 0), px[3], 4), 0); // Red 250 is not a key
}

TEST_F(ImageLoader, KeyColoursAndBleedInSheets) {
    // Two 32-pixel frames of (100, 50, 20); frame 0 has a magenta pixel at (10, 10)
    // whose left neighbours are (200, 0, 0).
    Pixels p((size_t)64 * 32 * 4);
    for (size_t i = 0; i < p.size(); i += 4)
        p[i] = 100, p[i + 1] = 50, p[i + 2] = 20, p[i + 3] = 255;
    auto at = [&](int x, int y) { return &p[((size_t)y * 64 + x) * 4]; };
    for (int y = 9; y <= 11; y++) memcpy(at(9, y), "\xC8\x00\x00\xFF", 4);
    memcpy(at(10, 10), "\xFF\x00\xFF\xFF", 4);
    memcpy(at(40, 5), "\x00\xFF\xFF\xFF", 4); // Cyan in frame 1
    WritePNG("bleed.png", p, 64, 32);
    Load(SLOT, "bleed", 32);
    const unsigned char* k = Texel(SLOT, GAP + 10, GAP + 10);
    EXPECT_EQ(k[3], 0);
    EXPECT_EQ(k[0], (3 * 200 + 5 * 100) / 8);
    EXPECT_EQ(k[1], 5 * 50 / 8);
    EXPECT_EQ(k[2], 5 * 20 / 8);
    const unsigned char* c = Texel(SLOT, 40 + GAP + 8, GAP + 5);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(c[0], 100);
    EXPECT_EQ(c[1], 50);
    // A gap texel next to a cell edge takes the edge colour; one further out stays black.
    const unsigned char* edge = Texel(SLOT, GAP - 1, GAP + 20);
    EXPECT_EQ(edge[0], 100);
    EXPECT_EQ(edge[3], 0);
    const unsigned char* far = Texel(SLOT, GAP - 2, GAP + 20);
    EXPECT_EQ(far[0] + far[1] + far[2] + far[3], 0);
    // The texture's outer border is never changed.
    EXPECT_EQ(Texel(SLOT, 0, 0)[0], 0);
}

TEST_F(ImageLoader, NamesExtensionsAndBackslashes) {
    struct Case {
        const char* file; // Written under Data/571
        const char* name; // Given to LoadImg
        int W;            // Width of the written file, to tell files apart
        const char* log;
    } cases[] = {
        {"gfx.png", "gfx", 40, "Load Image : gfx \n"},
        {"gfx.PNG", "gfx.PNG", 48, "Load Image : gfx.PNG \n"},
        {"gfx2.Png", "gfx2.Png", 56, "Load Image : gfx2.Png \n"},
        {"gfx3.png", "gfx3.png", 64, "Load Image : gfx3.png \n"},
        {"gfx.pNg.png", "gfx.pNg", 72, "Load Image : gfx.pNg \n"},
        {"sub/pic.png", "sub\\pic", 80, "Load Image : sub/pic \n"},
    };
    for (const Case& c : cases) {
        WritePNG(c.file, SheetPixels(c.W, c.W, c.W), c.W, c.W);
        std::string out = Load(SLOT, c.name, c.W);
        EXPECT_NE(out.find(c.log), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(ASys.iSize[SLOT], c.W) << c.name << ": " << out;
    }
}

TEST_F(ImageLoader, LoadFontUsesCell32AndSetsTheFont) {
    WritePNG("font.png", SheetPixels(512, 192, 32), 512, 192);
    ThisGame.FontImage = 51;
    testing::internal::CaptureStdout();
    ThisGame.LoadFont(SLOT2, "font");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Load Font  : font \n"), std::string::npos) << out;
    EXPECT_EQ(ASys.ImageFrames[SLOT2], 96);
    EXPECT_EQ(ASys.SpriteSize[SLOT2], 32);
    EXPECT_EQ(ThisGame.FontImage, SLOT2);
    ThisGame.LoadImgFull(SLOT, "font", 64); // The same operation as LoadImg
    EXPECT_EQ(ASys.ImageFrames[SLOT], 24);
}

TEST_F(ImageLoader, SlotsOutsideTheLoadableRangeAreRefused) {
    WritePNG("gfx.png", SheetPixels(64, 64, 32), 64, 64);
    ThisGame.CreateBuffer(100, 8);
    unsigned char* before = ASys.ImageData(100);
    for (int slot : {100, -1, 104}) {
        std::string out = Load(slot, "gfx", 32);
        EXPECT_NE(out.find("Image number out of bounds"), std::string::npos);
        EXPECT_EQ(out.substr(out.size() - 26), "Image number out of bounds") << "no line end";
    }
    EXPECT_EQ(ASys.ImageFrames[100], 1);
    EXPECT_EQ(ASys.iSize[100], 8);
    EXPECT_EQ(ASys.ImageData(100), before);
}

// A valid PNG whose header claims another size (CRC fixed, so only the size is wrong).
std::vector<unsigned char> ClaimSize(std::vector<unsigned char> png, unsigned w, unsigned h) {
    for (int i = 0; i < 4; i++) {
        png[16 + i] = (unsigned char)(w >> (24 - 8 * i));
        png[20 + i] = (unsigned char)(h >> (24 - 8 * i));
    }
    lodepng_chunk_generate_crc(&png[8]);
    return png;
}

TEST_F(ImageLoader, BadFilesLogAndLeaveTheSlotEmpty) {
    std::vector<unsigned char> good = EncodePNG(SheetPixels(64, 32, 32), 64, 32);
    std::vector<unsigned char> badData = good;
    badData[badData.size() - 20] ^= 0x5A; // Inside the image data: CRC no longer matches
    std::vector<unsigned char> garbage(300);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (unsigned char)(i * 37 + 11);
    // "OMGERRORZ", then one line naming the file and the reason.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "truncated (empty file)"},
        {"garbage", garbage, "bad header (28: "},
        {"signature only", std::vector<unsigned char>(good.begin(), good.begin() + 8),
         "truncated (27: "},
        {"truncated", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2),
         "truncated ("},
        {"corrupt data", badData, "bad data (57: "},
        {"claims 100000 x 100000", ClaimSize(good, 100000, 100000),
         "unsupported layout (100000x100000 pixels)"},
        {"claims 5000 x 5000", ClaimSize(good, 5000, 5000),
         "unsupported layout (5000x5000 pixels)"},
        {"claims 65 x 32", ClaimSize(good, 65, 32), "bad data (91: "},
    };
    WritePNG("fine.png", SheetPixels(64, 32, 32), 64, 32);
    std::string bad = ">     " + std::string(HOME) + "/Data/571/bad.png : ";
    for (const Case& c : cases) {
        Load(SLOT, "fine", 32); // A good image first: a failed reload must empty the slot
        ASSERT_EQ(ASys.ImageFrames[SLOT], 2) << c.name;
        WriteBytes("bad.png", c.bytes);
        std::string out = Load(SLOT, "bad", 32);
        std::string next = LineAfter(out, "> OMGERRORZ\n");
        EXPECT_EQ(next.substr(0, bad.size() + strlen(c.reason)), bad + c.reason) << c.name << out;
        EXPECT_EQ(ASys.ImageFrames[SLOT], -1) << c.name;
        EXPECT_EQ(ASys.Texels(SLOT), nullptr) << c.name;
    }
    std::string out = Load(SLOT, "no_such_file", 32);
    EXPECT_EQ(LineAfter(out, "> OMGERRORZ\n"),
              ">     " + std::string(HOME) + "/Data/571/no_such_file.png : not found")
        << out;
    EXPECT_EQ(ASys.ImageFrames[SLOT], -1);
}

TEST_F(ImageLoader, CellSizesThatCannotBeStoredAreRefused) {
    WritePNG("small.png", SheetPixels(460, 1, 1), 460, 1);
    struct Case {
        int cell;
        const char* log;
    } cases[] = {
        {0, "    Cell size 0 refused"},
        {100000, "    Image cell 100000 is larger than 4096"},
        {-5, "    Image cell 2147483647 is larger than 4096"},
        {1, "    Spritesheet of 460 x 1x1 sprites is too large"},
    };
    for (const Case& c : cases) {
        std::string out = Load(SLOT, "small", c.cell);
        EXPECT_NE(out.find(c.log), std::string::npos) << c.cell << ": " << out;
        EXPECT_EQ(ASys.ImageFrames[SLOT], -1) << c.cell;
        EXPECT_EQ(ASys.ImageData(SLOT), nullptr) << c.cell;
    }
}

// A PNG that declares 1 x 1 RGBA but whose image data inflates to `inflated` zero bytes:
// a fixed-Huffman deflate block of one literal followed by length-258 distance-1 copies.
std::vector<unsigned char> InflationBomb(size_t inflated) {
    std::vector<unsigned char> z = {0x78, 0x01};
    unsigned bits = 0, count = 0;
    auto put = [&](unsigned v, unsigned n) { // LSB first, as deflate packs header fields
        for (unsigned i = 0; i < n; i++, count++) {
            bits |= ((v >> i) & 1u) << (count % 8);
            if (count % 8 == 7) z.push_back((unsigned char)bits), bits = 0;
        }
    };
    auto code = [&](unsigned v, unsigned n) { // Huffman codes go MSB first
        for (unsigned i = n; i-- > 0;) put((v >> i) & 1u, 1);
    };
    put(1, 1);     // Final block
    put(1, 2);     // Fixed Huffman codes
    code(0x30, 8); // Literal 0
    for (size_t done = 1; done + 258 <= inflated; done += 258) {
        code(0xC5, 8); // Length 258
        code(0, 5);    // Distance 1
    }
    code(0, 7); // End of block
    if (count % 8) z.push_back((unsigned char)bits);
    for (int i = 0; i < 4; i++) z.push_back(0); // Adler-32 (never reached when refused)
    std::vector<unsigned char> png = EncodePNG(Pixels(4, 255), 1, 1);
    std::vector<unsigned char> out(png.begin(), png.begin() + 33); // Signature and IHDR
    unsigned char* buf = (unsigned char*)malloc(out.size());
    size_t size = out.size();
    memcpy(buf, out.data(), size);
    lodepng_chunk_create(&buf, &size, (unsigned)z.size(), "IDAT", z.data());
    lodepng_chunk_create(&buf, &size, 0, "IEND", nullptr);
    out.assign(buf, buf + size);
    free(buf);
    return out;
}

long PeakKiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Image data that inflates far beyond what the declared size needs is refused while
// inflating, before the memory is taken (a few hundred KB of file could ask for 400 MB).
TEST_F(ImageLoader, InflationBombIsRefusedBeforeItInflates) {
    WriteBytes("bomb.png", InflationBomb((size_t)400 << 20));
    long before = PeakKiB();
    std::string out = Load(SLOT, "bomb", 32);
    EXPECT_NE(out.find("OMGERRORZ\n"), std::string::npos) << out;
    EXPECT_EQ(ASys.ImageFrames[SLOT], -1);
    EXPECT_LT(PeakKiB() - before, 64 * 1024) << "peak memory grew while decoding";
}

// The inflation limit above is tight: every colour type and bit depth, plain and
// interlaced, at sizes that leave partial bytes and short interlace passes, still loads.
TEST_F(ImageLoader, EveryPngEncodingLoads) {
    struct Type {
        LodePNGColorType type;
        unsigned depth;
    } types[] = {{LCT_GREY, 1},  {LCT_GREY, 16},      {LCT_RGB, 8},
                 {LCT_RGB, 16},  {LCT_GREY_ALPHA, 8}, {LCT_GREY_ALPHA, 16},
                 {LCT_RGBA, 16}, {LCT_PALETTE, 1},    {LCT_PALETTE, 8}};
    const int sizes[][2] = {{1, 1}, {3, 5}, {9, 1}, {1, 9}, {37, 19}};
    int bad = 0;
    for (const Type& t : types) {
        for (unsigned interlace = 0; interlace < 2; interlace++) {
            for (const auto& s : sizes) {
                int W = s[0], H = s[1];
                Pixels p((size_t)W * H * 4, 255); // Black and white only: every type holds it
                for (int i = 0; i < W * H; i++)
                    if (i % 3 == 0) p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = 0;
                LodePNGState st;
                lodepng_state_init(&st);
                st.encoder.auto_convert = 0;
                st.info_png.color.colortype = t.type;
                st.info_png.color.bitdepth = t.depth;
                st.info_png.interlace_method = interlace;
                if (t.type == LCT_PALETTE) {
                    lodepng_palette_add(&st.info_png.color, 0, 0, 0, 255);
                    lodepng_palette_add(&st.info_png.color, 255, 255, 255, 255);
                }
                unsigned char* png = nullptr;
                size_t size = 0;
                unsigned err = lodepng_encode(&png, &size, p.data(), W, H, &st);
                lodepng_state_cleanup(&st);
                ASSERT_EQ(err, 0u) << lodepng_error_text(err);
                WriteBytes("kind.png", std::vector<unsigned char>(png, png + size));
                free(png);
                Load(SLOT, "kind", W);
                bool ok = ASys.ImageFrames[SLOT] == 1;
                for (int y = 0; ok && y < std::min(H, W); y++)
                    ok = !memcmp(Texel(SLOT, 0, y), &p[(size_t)y * W * 4], (size_t)W * 4);
                bad += !ok;
                EXPECT_TRUE(ok) << "type " << t.type << " depth " << t.depth << " interlace "
                                << interlace << " " << W << "x" << H;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

// Damaged copies of a valid sheet (bytes flipped along the file, every length cut off):
// each load either fails cleanly or yields a complete, consistent slot.
TEST_F(ImageLoader, DamagedFilesNeverLeaveAHalfFilledSlot) {
    std::vector<unsigned char> good = EncodePNG(SheetPixels(96, 64, 32), 96, 64);
    std::vector<std::vector<unsigned char>> variants;
    for (size_t i = 0; i < good.size(); i += 3) {
        variants.push_back(good);
        variants.back()[i] ^= 0xFF;
    }
    for (size_t n = 0; n < good.size(); n += 7)
        variants.emplace_back(good.begin(), good.begin() + n);
    int loaded = 0, failed = 0;
    for (const std::vector<unsigned char>& v : variants) {
        WriteBytes("damaged.png", v);
        std::string out = Load(SLOT, "damaged", 32);
        if (ASys.ImageFrames[SLOT] == -1) {
            EXPECT_NE(out.find("OMGERRORZ"), std::string::npos);
            failed++;
            continue;
        }
        loaded++;
        EXPECT_NE(ASys.Texels(SLOT), nullptr);
        EXPECT_GE(ASys.ImageFrames[SLOT], 0);
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(loaded + failed, (int)variants.size());
}

} // namespace
