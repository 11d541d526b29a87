// Deflate for the replay files (replay/ReplayFile.cpp) in the browser: the toolchain's
// package brings no zlib for WebAssembly, so the zlib calls the recorder makes are
// answered by the header-only stb coders (compiled in web_png.cpp) and a CRC-32 of our own.
// The streams are standard zlib streams: the desktop's zlib reads what the browser wrote
// (cobalt-replay verifies browser recordings), and the browser reads the desktop's.
#include <zlib.h>

#include <cstdlib> // Required for: free()
#include <cstring> // Required for: memcpy()

#include <stb_image.h> // Required for: stbi_zlib_decode_buffer()
// Defined by stb_image_write.h's implementation (web_png.cpp); not in its public part.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

enum {
    COMPRESS_QUALITY = 8, // stb's match-search effort (its default for PNG)
    WORST_GROWTH_DIV = 4, // Fixed-Huffman literals take up to 9 bits: at most 1/8 more
    STREAM_OVERHEAD = 64, // Header, adler32 and block ends
};

uLong compressBound(uLong sourceLen) {
    return sourceLen + sourceLen / WORST_GROWTH_DIV + STREAM_OVERHEAD;
}

int compress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int) {
    if (sourceLen > 0x7fffffff) return Z_BUF_ERROR;
    int len = 0;
    unsigned char* z =
        stbi_zlib_compress((unsigned char*)source, (int)sourceLen, &len, COMPRESS_QUALITY);
    if (!z) return Z_MEM_ERROR;
    int fits = (uLong)len <= *destLen;
    if (fits) memcpy(dest, z, (size_t)len), *destLen = (uLongf)len;
    free(z);
    return fits ? Z_OK : Z_BUF_ERROR;
}

// A stream that is bad, or inflates beyond destLen, is refused as bad data.
int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    if (sourceLen > 0x7fffffff || *destLen > 0x7fffffff) return Z_DATA_ERROR;
    int got =
        stbi_zlib_decode_buffer((char*)dest, (int)*destLen, (const char*)source, (int)sourceLen);
    if (got < 0) return Z_DATA_ERROR;
    *destLen = (uLongf)got;
    return Z_OK;
}

// As uncompress; stb's decoder does not say where the stream ended, so the whole source
// counts as used: a recording's bytes after its stream are refused by the desktop's zlib
// (the score server's reader), not here.
int uncompress2(Bytef* dest, uLongf* destLen, const Bytef* source, uLong* sourceLen) {
    return uncompress(dest, destLen, source, *sourceLen);
}

// CRC-32 (ISO 3309, reflected polynomial 0xEDB88320), continuing from crc as zlib's does.
uLong crc32(uLong crc, const Bytef* buf, uInt len) {
    static unsigned table[256];
    if (!table[1]) {
        for (unsigned n = 0; n < 256; n++) {
            unsigned c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    if (!buf) return 0;
    unsigned c = (unsigned)crc ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; i++) c = table[(c ^ buf[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
