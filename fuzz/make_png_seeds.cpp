// Writes a few small valid PNG files as seeds for png_fuzzer. Each seed starts with the
// byte that picks the loader's cell size (see png_fuzzer.cpp), then the PNG file.
#include <lodepng.h>

#include <cstdio>
#include <string>
#include <vector>

static void Seed(const std::string& dir, const char* name, unsigned char cellByte, unsigned w,
                 unsigned h, LodePNGColorType type) {
    std::vector<unsigned char> rgba(w * h * 4);
    for (unsigned i = 0; i < w * h; i++) {
        rgba[i * 4 + 0] = (unsigned char)(i * 7);
        rgba[i * 4 + 1] = (unsigned char)(i % 3 == 0 ? 255 : 0); // Some key-coloured texels
        rgba[i * 4 + 2] = (unsigned char)(i % 3 == 0 ? 255 : i);
        rgba[i * 4 + 3] = 255;
    }
    unsigned char* png = nullptr;
    size_t bytes = 0;
    if (lodepng_encode_memory(&png, &bytes, rgba.data(), w, h, type, 8)) return;
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (f) {
        fputc(cellByte, f);
        fwrite(png, 1, bytes, f);
        fclose(f);
    }
    free(png);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string dir = argv[1];
    Seed(dir, "sheet_128x64_cell32", 4, 128, 64, LCT_RGBA);
    Seed(dir, "tall_32x96_cell32", 4, 32, 96, LCT_RGB);
    Seed(dir, "whole_100x70", 0, 100, 70, LCT_RGBA);
    Seed(dir, "tiny_8x8_cell7", 2, 8, 8, LCT_GREY_ALPHA);
    return 0;
}
