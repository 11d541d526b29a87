// Image bank: square RGBA textures held in main memory, one pair (plain and blurred) per
// slot, filled from PNG files as whole images or re-packed sprite sheets. Nothing is
// uploaded here: every change of a slot's texels bumps its TexelVersion, and the renderer
// uploads the slot again the next time a batch draws it.
#include "KIVOSys.h"

#include <cerrno>  // Required for: errno, ENOENT
#include <cstdio>  // Required for: fopen(), printf(), snprintf()
#include <cstdlib> // Required for: calloc(), free()
#include <cstring> // Required for: memset(), strerror()

#include <lodepng.h> // Required for: lodepng_inspect(), lodepng_decode()

enum {
    PNG_MAX_FILE_BYTES = 64 << 20, // Largest PNG file read into memory
    PNG_MAX_EDGE = 8192,           // Largest width or height a file may declare
    PNG_MAX_PIXELS = 4096 * 4096,  // Largest width x height one decode may produce
    SHEET_GAP = 4,                 // Transparent texels around every packed cell
    TEXTURE_MIN_EDGE = 64,         // Smallest texture edge of a sprite sheet
    TEXTURE_POW2_BELOW = 2048,     // Sheet textures below this are rounded up to 2^n
    LOADABLE_SLOTS = 100,          // Files load into slots 0..99
};

// Pixel storage of one texture; freed when the process ends.
struct PixelStore {
    unsigned char* data = nullptr;
    size_t bytes = 0;
};
struct PixelBank {
    PixelStore image[KIVO_IMAGE_SLOTS];
    PixelStore blur[KIVO_IMAGE_SLOTS];
    ~PixelBank() {
        for (int i = 0; i < KIVO_IMAGE_SLOTS; i++) free(image[i].data), free(blur[i].data);
    }
};
static PixelBank Bank;

static int InBank(int n) { return n >= 0 && n < KIVO_IMAGE_SLOTS; }

// Storage of exactly `bytes` is kept as it is; any other size is replaced by zeroed bytes.
static unsigned char* Alloc(PixelStore& p, size_t bytes) {
    if (p.data && p.bytes == bytes) return p.data;
    free(p.data);
    p.data = bytes ? (unsigned char*)calloc(bytes, 1) : nullptr;
    p.bytes = p.data ? bytes : 0;
    return p.data;
}

// Whoever asks for storage is about to write texels: the slot counts as changed.
unsigned char* KIVOSys::ImageAlloc(int n, size_t bytes) {
    TexelsChanged(n);
    return InBank(n) ? Alloc(Bank.image[n], bytes) : nullptr;
}
unsigned char* KIVOSys::ImageBlurAlloc(int n, size_t bytes) {
    TexelsChanged(n);
    return InBank(n) ? Alloc(Bank.blur[n], bytes) : nullptr;
}
unsigned char* KIVOSys::ImageData(int n) { return InBank(n) ? Bank.image[n].data : nullptr; }
unsigned char* KIVOSys::ImageBlurData(int n) { return InBank(n) ? Bank.blur[n].data : nullptr; }
size_t KIVOSys::ImageBytes(int n) { return InBank(n) ? Bank.image[n].bytes : 0; }

static unsigned char* Square(const PixelStore& p, int edge) {
    if (edge <= 0 || edge > KIVO_TEXTURE_MAX_EDGE) return nullptr;
    return p.bytes >= (size_t)edge * edge * 4 ? p.data : nullptr;
}
unsigned char* KIVOSys::Texels(int n) {
    return InBank(n) ? Square(Bank.image[n], iSize[n]) : nullptr;
}
unsigned char* KIVOSys::BlurTexels(int n) {
    return InBank(n) ? Square(Bank.blur[n], iSize[n]) : nullptr;
}

void KIVOSys::ImageRelease(int n) {
    if (!InBank(n)) return;
    ReleaseTexture(n);
    TexelsChanged(n);
    Alloc(Bank.image[n], 0);
    Alloc(Bank.blur[n], 0);
    ImageFrames[n] = -1;
    iSize[n] = iFramesW[n] = SpriteSize[n] = 0;
    iFramesWz[n] = ImageFrameScale[n] = 0.0f;
}

// Why a file gave no image, for the log line that names it.
struct LoadFault {
    const char* reason = "";
    char detail[96] = {};
};

// The reason for a file that cannot be opened or read.
static void FileFault(LoadFault& fault, int err) {
    fault.reason = err == ENOENT ? "not found" : "cannot be read";
    if (err != ENOENT) snprintf(fault.detail, sizeof(fault.detail), "%s", strerror(err));
}

// Reads a whole file of at most PNG_MAX_FILE_BYTES; null (fault set) when unreadable,
// empty or too large.
static unsigned char* ReadSmallFile(const char* path, size_t* size, LoadFault& fault) {
    *size = 0;
    FILE* f = fopen(path, "rb");
    if (!f) {
        FileFault(fault, errno);
        return nullptr;
    }
    unsigned char* data = nullptr;
    long n = (fseek(f, 0, SEEK_END) == 0) ? ftell(f) : -1;
    if (n == 0) fault.reason = "truncated";
    if (n == 0) snprintf(fault.detail, sizeof(fault.detail), "empty file");
    if (n > PNG_MAX_FILE_BYTES) fault.reason = "too large";
    if (n < 0) FileFault(fault, errno);
    if (n > 0 && n <= PNG_MAX_FILE_BYTES && fseek(f, 0, SEEK_SET) == 0) {
        data = (unsigned char*)malloc((size_t)n);
        if (!data) fault.reason = "too large";
        if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
            free(data), data = nullptr;
            FileFault(fault, ferror(f) ? errno : EIO);
        }
    }
    fclose(f);
    *size = data ? (size_t)n : 0;
    return data;
}

// Sorts a decoder error into the reasons a player can act on; the decoder's own text
// goes alongside. A bad checksum is a bad header while the header is read, bad data after.
static void DecodeFault(LoadFault& fault, unsigned err, int inHeader) {
    switch (err) {
    case 27: // Smaller than a header
    case 30: // Chunk broken off at the end of the file
    case 10: // Inflating ran out of input in its various places
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 52:
    case 106:
        fault.reason = "truncated";
        break;
    case 28: // Signature
    case 29: // First chunk is not IHDR
    case 94: // IHDR size
        fault.reason = "bad header";
        break;
    case 57: // CRC
        fault.reason = inHeader ? "bad header" : "bad data";
        break;
    case 31: // Colour type and bit depth
    case 37:
    case 34: // Interlace method
    case 32: // Compression method
    case 33: // Filter method
        fault.reason = "unsupported layout";
        break;
    default:
        fault.reason = "bad data";
    }
    snprintf(fault.detail, sizeof(fault.detail), "%u: %s", err, lodepng_error_text(err));
}

// 1 when the file ends with the IEND chunk, as every whole PNG does.
static int EndsWithIEND(const unsigned char* file, size_t size) {
    static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return size >= sizeof(iend) && memcmp(file + size - sizeof(iend), iend, sizeof(iend)) == 0;
}

// Decodes to 8-bit RGBA, refusing before any pixel memory is taken when the header
// declares more than the caps allow. Text and unknown chunks are skipped unread.
// Returns the pixels (free() them) or null with the fault set.
static unsigned char* DecodePNG(const char* path, unsigned* w, unsigned* h, LoadFault& fault) {
    size_t size = 0;
    unsigned char* file = ReadSmallFile(path, &size, fault);
    if (!file) return nullptr;
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;
    unsigned char* out = nullptr;
    unsigned err = lodepng_inspect(w, h, &state, file, size);
    if (err) DecodeFault(fault, err, 1);
    if (!err && (*w == 0 || *h == 0 || *w > PNG_MAX_EDGE || *h > PNG_MAX_EDGE ||
                 (size_t)*w * *h > PNG_MAX_PIXELS)) {
        err = 1;
        fault.reason = "unsupported layout";
        snprintf(fault.detail, sizeof(fault.detail), "%ux%u pixels", *w, *h);
    }
    // Inflating stops once the image data exceeds what the declared size can need: the
    // raw pixels plus, per row of every interlace pass (at most 15h/8 + 7 rows in all), one
    // filter byte and up to one byte of padding. Without it a small file asks for gigabytes.
    state.decoder.zlibsettings.max_output_size =
        err ? 0 : lodepng_get_raw_size(*w, *h, &state.info_png.color) + 4 * (size_t)*h + 16;
    if (!err) {
        err = lodepng_decode(&out, w, h, &state, file, size);
        if (err) DecodeFault(fault, err, 0);
    }
    // Past a good header, a file cut short fails in many ways; its missing end says why.
    if (err && strcmp(fault.reason, "bad header") != 0 && !EndsWithIEND(file, size))
        fault.reason = "truncated";
    if (err) free(out), out = nullptr;
    lodepng_state_cleanup(&state);
    free(file);
    return out;
}

// Pure magenta and pure cyan mark transparency.
static int IsKey(const unsigned char* p) {
    return (p[0] >= 251 && p[1] <= 4 && p[2] >= 251) || (p[0] <= 4 && p[1] >= 251 && p[2] >= 251);
}

// Texture edge of a sheet whose cells are g texels with `cols` cells per file row.
// Grown until all frames fit in rows as well (a sheet taller than wide needs it);
// 0 when that exceeds KIVO_TEXTURE_MAX_EDGE.
static int SheetEdge(int cols, int g, int frames) {
    long T = (long)cols * g;
    if (T < TEXTURE_POW2_BELOW) {
        long p = TEXTURE_MIN_EDGE;
        while (p < T) p *= 2;
        T = p;
    }
    while (T <= KIVO_TEXTURE_MAX_EDGE) {
        long perRow = T / g;
        if (perRow > 0 && (frames + perRow - 1) / perRow * g <= T) return (int)T;
        T *= 2;
    }
    return 0;
}

// Gives every transparent texel off the border the average colour of its opaque
// neighbours, so linear filtering does not darken sprite edges.
static void Bleed(unsigned char* tex, int T) {
    for (int y = 1; y < T - 1; y++) {
        for (int x = 1; x < T - 1; x++) {
            unsigned char* p = tex + ((size_t)y * T + x) * 4;
            if (p[3]) continue;
            int sum[3] = {0, 0, 0}, count = 0;
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const unsigned char* q = tex + ((size_t)(y + dy) * T + x + dx) * 4;
                    if (!q[3]) continue;
                    sum[0] += q[0], sum[1] += q[1], sum[2] += q[2];
                    count++;
                }
            }
            for (int c = 0; c < 3; c++) p[c] = count ? (unsigned char)(sum[c] / count) : 0;
        }
    }
}

// Allocates both textures of slot n at edge T, all zero. 0 on failure (slot released).
static int NewTextures(KIVOSys& sys, int n, int T) {
    size_t bytes = (size_t)T * T * 4;
    unsigned char* a = sys.ImageAlloc(n, bytes);
    unsigned char* b = sys.ImageBlurAlloc(n, bytes);
    if (!a || !b) {
        sys.ImageRelease(n);
        sys.Debuglog("    Out of memory for the image");
        return 0;
    }
    memset(a, 0, bytes);
    memset(b, 0, bytes);
    return 1;
}

static void SetSlot(KIVOSys& sys, int n, int frames, int T, int perRow, int cell, int cellTexels) {
    sys.ImageFrames[n] = frames;
    sys.iFramesW[n] = perRow;
    sys.iFramesWz[n] = (float)cellTexels / (float)T;
    sys.iSize[n] = T;
    sys.SpriteSize[n] = cell;
    sys.ImageFrameScale[n] = (float)cellTexels / (float)KIVO_IMAGE_UNITS;
}

// The whole file as one cell x cell frame. A file of another shape is read only where
// it overlaps the cell; the rest stays transparent.
static void LoadWhole(KIVOSys& sys, int n, unsigned char* px, int W, int H, int cell) {
    char line[96];
    if (cell > KIVO_TEXTURE_MAX_EDGE) {
        snprintf(line, sizeof(line), "    Image cell %i is larger than %i", cell,
                 KIVO_TEXTURE_MAX_EDGE);
        sys.Debuglog(line);
        return;
    }
    if (!NewTextures(sys, n, cell)) return;
    if (W != cell || H < cell) {
        snprintf(line, sizeof(line), "    Image is %ix%i, expected %i wide and tall", W, H, cell);
        sys.Debuglog(line);
    }
    unsigned char* tex = sys.ImageData(n);
    int w = W < cell ? W : cell, h = H < cell ? H : cell;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned char* s = px + ((size_t)y * W + x) * 4;
            unsigned char* d = tex + ((size_t)y * cell + x) * 4;
            if (IsKey(s))
                d[0] = d[1] = d[2] = d[3] = 0;
            else
                memcpy(d, s, 4);
        }
    }
    snprintf(line, sizeof(line), "    Loaded %ix%i Image", cell, cell);
    sys.Debuglog(line);
    SetSlot(sys, n, 1, cell, cell, cell, cell);
    sys.TexelsChanged(n);
}

// Cuts the file into cell x cell frames (row by row; partial cells dropped) and packs
// them with a SHEET_GAP border each into a square texture.
static void LoadSheet(KIVOSys& sys, int n, unsigned char* px, int W, int H, int cell) {
    char line[96];
    for (size_t i = 0; i < (size_t)W * H; i++)
        if (IsKey(px + i * 4)) px[i * 4 + 3] = 0;
    int g = cell + 2 * SHEET_GAP, cols = W / cell, rows = H / cell, frames = cols * rows;
    int T = SheetEdge(cols, g, frames);
    if (!T) {
        snprintf(line, sizeof(line), "    Spritesheet of %i x %ix%i sprites is too large", frames,
                 cell, cell);
        sys.Debuglog(line);
        return;
    }
    snprintf(line, sizeof(line), "    Loaded Spritesheet of %i x %ix%i sprites", frames, cell,
             cell);
    sys.Debuglog(line);
    if (!NewTextures(sys, n, T)) return;
    unsigned char* tex = sys.ImageData(n);
    int px0 = 0, py0 = 0;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            if (py0 + g > T) break; // Cannot happen with SheetEdge's size; never overrun
            for (int j = 0; j < cell; j++) {
                const unsigned char* s = px + ((size_t)(r * cell + j) * W + c * cell) * 4;
                unsigned char* d = tex + ((size_t)(py0 + SHEET_GAP + j) * T + px0 + SHEET_GAP) * 4;
                memcpy(d, s, (size_t)cell * 4);
            }
            px0 += g;
            if (px0 + g > T) px0 = 0, py0 += g;
        }
    }
    Bleed(tex, T);
    SetSlot(sys, n, frames, T, T / g, cell, g);
    sys.TexelsChanged(n);
}

void KIVOSys::GetPNG(int n, const char* path, unsigned cell) {
    if (n < 0 || n >= LOADABLE_SLOTS) {
        printf("Image number out of bounds");
        fflush(stdout);
        return;
    }
    ImageRelease(n); // Empty while loading, and stays so on failure
    unsigned W = 0, H = 0;
    LoadFault fault;
    unsigned char* px = DecodePNG(path ? path : "", &W, &H, fault);
    if (!px) {
        Debuglog("OMGERRORZ");
        LogLoadFault(path, fault.reason, fault.detail);
        return;
    }
    if (cell == 0)
        Debuglog("    Cell size 0 refused");
    else if (cell >= W)
        LoadWhole(*this, n, px, (int)W, (int)H, cell > 0x7fffffffu ? 0x7fffffff : (int)cell);
    else
        LoadSheet(*this, n, px, (int)W, (int)H, (int)cell);
    free(px);
}
