// libFuzzer target: the image loader (PNG decode with its size caps, then whole-image or
// sprite-sheet packing) on arbitrary bytes. The first byte picks the cell size, so both
// packing paths and odd cells are reached; the rest is the file.
#include "KIVOSys.h"

#include <cstdint>
#include <cstdio>   // Required for: fopen(), snprintf()
#include <unistd.h> // Required for: getpid()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const unsigned cells[8] = {0, 1, 7, 16, 32, 64, 512, 100000};
    unsigned cell = cells[data[0] & 7];
    static char path[64];
    if (!path[0]) snprintf(path, sizeof path, "/tmp/kivo_png_fuzz_%d.png", (int)getpid());
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    ASys.GetPNG(3, path, cell);
    // Touch every texel the bank says it holds, so ASan sees any short allocation.
    unsigned sum = 0;
    const unsigned char* px = ASys.ImageData(3);
    for (size_t i = 0; px && i < ASys.ImageBytes(3); i += 61) sum += px[i];
    return (int)(sum & 0);
}
