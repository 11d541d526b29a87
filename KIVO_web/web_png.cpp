// PNG in the browser: the image bank (sys_image.cpp) and the screenshots (sys_buffer.cpp)
// are shared with the desktop (KIVO_platform) and call the PNG library's C interface; its
// package ships the native library only, so here the same calls are answered by stb_image
// (decoding) and stb_image_write (encoding), both header-only. Errors keep the library's
// codes where the bank tells them apart (signature, header) and are "bad data" otherwise.
#include <lodepng.h>

#include <cstdlib> // Required for: malloc(), free()
#include <cstring> // Required for: memset(), memcmp()

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

enum {
    ERR_SIGNATURE = 28,   // Not a PNG signature
    ERR_HEADER = 94,      // The IHDR chunk is missing or malformed
    ERR_DATA = 9000,      // Anything the decoder refused past the header
    ERR_MEMORY = 83,      // Out of memory
    ERR_TOO_LARGE = 9001, // Larger than an int can hold (stb's limit)
};
static const unsigned char SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
static const char* LastReason = ""; // What the decoder said about its last refusal

const char* lodepng_error_text(unsigned code) {
    switch (code) {
    case ERR_SIGNATURE:
        return "incorrect PNG signature";
    case ERR_HEADER:
        return "bad image header";
    case ERR_MEMORY:
        return "out of memory";
    case ERR_TOO_LARGE:
        return "file too large";
    default:
        return LastReason && LastReason[0] ? LastReason : "corrupt image data";
    }
}

// 8-bit RGBA is all this layer decodes to, and the only colour mode it reports.
size_t lodepng_get_raw_size(unsigned w, unsigned h, const LodePNGColorMode*) {
    return (size_t)w * h * 4;
}

void lodepng_state_init(LodePNGState* state) {
    memset(state, 0, sizeof *state);
    state->info_raw.colortype = LCT_RGBA;
    state->info_raw.bitdepth = 8;
    state->info_png.color.colortype = LCT_RGBA;
    state->info_png.color.bitdepth = 8;
}

void lodepng_state_cleanup(LodePNGState*) {}

static unsigned Refused(const unsigned char* in, size_t size) {
    LastReason = stbi_failure_reason();
    if (size < sizeof SIGNATURE || memcmp(in, SIGNATURE, sizeof SIGNATURE) != 0)
        return ERR_SIGNATURE;
    return ERR_HEADER;
}

unsigned lodepng_inspect(unsigned* w, unsigned* h, LodePNGState*, const unsigned char* in,
                         size_t size) {
    *w = *h = 0;
    if (size > 0x7fffffff) return ERR_TOO_LARGE;
    int x = 0, y = 0, comp = 0;
    if (!stbi_info_from_memory(in, (int)size, &x, &y, &comp)) return Refused(in, size);
    *w = (unsigned)x;
    *h = (unsigned)y;
    return 0;
}

unsigned lodepng_decode(unsigned char** out, unsigned* w, unsigned* h, LodePNGState*,
                        const unsigned char* in, size_t size) {
    *out = nullptr;
    if (size > 0x7fffffff) return ERR_TOO_LARGE;
    int x = 0, y = 0, comp = 0;
    unsigned char* px = stbi_load_from_memory(in, (int)size, &x, &y, &comp, 4);
    if (!px) {
        LastReason = stbi_failure_reason();
        return ERR_DATA;
    }
    *out = px; // malloc'd by stb_image: the caller's free() releases it
    *w = (unsigned)x;
    *h = (unsigned)y;
    return 0;
}

unsigned lodepng_encode32(unsigned char** out, size_t* outsize, const unsigned char* image,
                          unsigned w, unsigned h) {
    int len = 0;
    *out = stbi_write_png_to_mem(image, (int)w * 4, (int)w, (int)h, 4, &len);
    *outsize = *out ? (size_t)len : 0;
    return *out ? 0 : ERR_MEMORY;
}
