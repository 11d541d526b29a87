// Pixel buffers painted on the processor, the screen grab (slot 102) and screenshots.
// Buffer coordinates are texels: x to the right, y down from the top-left texel.
#include "KIVOSys.h"

#include <cmath>   // Required for: floor(), isfinite()
#include <cerrno>  // Required for: errno
#include <cstdio>  // Required for: snprintf(), fopen(), fwrite(), remove()
#include <cstdlib> // Required for: free()
#include <cstring> // Required for: strncpy(), memcpy(), strerror()
#include <utility> // Required for: std::swap()

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>   // Required for: glReadPixels()
#include <lodepng.h> // Required for: lodepng_encode32()

enum {
    BUFFER_SLOTS = 101,    // Buffers can be created in slots 0..100
    SHOT_IMAGE = 100,      // Scratch: upright screenshot picture
    READ_IMAGE = 101,      // Scratch: raw framebuffer read-back (rows from the bottom)
    GRAB_IMAGE = 102,      // The grabbed screen drawn by DrawBuffer
    GRAB_MIN_EDGE = 64,    // Smallest grab texture
    GRAB_POW2_UPTO = 2048, // Framebuffers up to this edge get a power-of-two grab texture
    PNG_LOG_CHARS = KIVO_SCREENSHOT_NAME_CHARS, // Longest path shown in the save log line
    PNG_FILE_ERROR = 79, // Code reported when the file cannot be written (as the encoder's)
};

static char LastFailedShot[KIVO_SCREENSHOT_NAME_CHARS] = {}; // Path whose failure was told

static float Clamp255(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }
static unsigned char Clamp8(float v) {
    return v > 0.0f ? (v < 255.0f ? (unsigned char)v : 255) : 0;
}
static unsigned char Clamp8(int v) { return v > 0 ? (v < 255 ? (unsigned char)v : 255) : 0; }

// A cut path would name a different file, so a path that does not fit is dropped and the
// next screenshot fails with its log line instead of writing somewhere unexpected.
void KIVOSys::SetScreenshotName(const char* path) {
    if (!path || strlen(path) >= sizeof(ScreenshotName)) path = "";
    memcpy(ScreenshotName, path, strlen(path) + 1);
}

void KIVOSys::Buffer_Create(int n, int size) {
    if (n < 0 || n >= BUFFER_SLOTS || size <= 0 || size > KIVO_TEXTURE_MAX_EDGE) return;
    size_t bytes = (size_t)size * size * 4;
    if (!ImageAlloc(n, bytes) || !ImageBlurAlloc(n, bytes)) {
        ImageRelease(n);
        Debuglog("    Out of memory for the buffer");
        return;
    }
    memset(ImageBlurData(n), 0, bytes);
    ImageFrames[n] = 1;
    iFramesW[n] = size;
    iFramesWz[n] = 1.0f;
    iSize[n] = size;
    SpriteSize[n] = size;
    ImageFrameScale[n] = (float)size / (float)KIVO_IMAGE_UNITS;
    Buffer_Fill(n, 0, 0, 0, 0);
}

void KIVOSys::Buffer_Fill(int n, int r, int g, int b, int a) {
    unsigned char* t = Texels(n);
    if (!t) return;
    const unsigned char c[4] = {Clamp8(r), Clamp8(g), Clamp8(b), Clamp8(a)};
    size_t count = (size_t)iSize[n] * iSize[n];
    for (size_t i = 0; i < count; i++) memcpy(t + i * 4, c, 4);
    TexelsChanged(n);
}

// Texel (x, y) of buffer n, or null when outside it (also for NaN and huge values).
static unsigned char* TexelAt(KIVOSys& sys, int n, double x, double y) {
    unsigned char* t = sys.Texels(n);
    int s = sys.iSize[n];
    if (!t || !(x >= 0.0 && x < s && y >= 0.0 && y < s)) return nullptr;
    return t + ((size_t)(int)y * s + (int)x) * 4;
}

void KIVOSys::Buffer_Plot(int n, float x, float y, float r, float g, float b, float a) {
    unsigned char* p = TexelAt(*this, n, floor(x), floor(y));
    if (!p) return;
    const float c[3] = {Clamp255(r), Clamp255(g), Clamp255(b)};
    float alpha = Clamp255(a);
    for (int i = 0; i < 3; i++) {
        float o = p[i];
        p[i] = Clamp8(o - (o - c[i]) / 255.0f * alpha); // Opacity alpha / 255 over the old
    }
    p[3] = 255;
    TexelsChanged(n);
}

void KIVOSys::Buffer_Line(int n, float x1, float y1, float x2, float y2, float r, float g, float b,
                          float a) {
    if (!Texels(n) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
        !std::isfinite(y2))
        return;
    const unsigned char c[4] = {Clamp8(r), Clamp8(g), Clamp8(b), Clamp8(a)};
    double s = iSize[n];
    // Horizontal pass: one texel per column; the second end point is not set.
    double ax = x1, ay = y1, bx = x2, by = y2;
    if (ax > bx) std::swap(ax, bx), std::swap(ay, by);
    if (ax != bx) {
        double from = ax > 0.0 ? trunc(ax) : 0.0; // Columns left of the buffer are skipped
        for (double x = from; x < bx && x < s; x += 1.0) {
            unsigned char* p = TexelAt(*this, n, x, floor((by - ay) / (bx - ax) * (x - ax) + ay));
            if (p) memcpy(p, c, 4);
        }
    }
    // Vertical pass: one texel per row, so steep lines have no gaps either.
    ax = x1, ay = y1, bx = x2, by = y2;
    if (ay > by) std::swap(ax, bx), std::swap(ay, by);
    if (ay != by) {
        double from = ay > 0.0 ? trunc(ay) : 0.0;
        for (double y = from; y < by && y < s; y += 1.0) {
            unsigned char* p = TexelAt(*this, n, floor((bx - ax) / (by - ay) * (y - ay) + ax), y);
            if (p) memcpy(p, c, 4);
        }
    }
    TexelsChanged(n);
}

void KIVOSys::Buffer_Tile(int n, int img, float x, float y, int f) {
    if (img < 0 || img >= KIVO_IMAGE_SLOTS || !Texels(n)) return;
    const unsigned char* src = Texels(img);
    if (!src || f < 0 || f >= ImageFrames[img] || iFramesW[img] <= 0) return;
    int s = SpriteSize[img], edge = iSize[img];
    int col = f % iFramesW[img], row = f / iFramesW[img];
    long ox = (long)(s + 8) * col + 4, oy = (long)(s + 8) * row + 4;
    for (int j = 0; j < s; j++) {
        for (int i = 0; i < s; i++) {
            long sx = ox + i, sy = oy + j;
            if (sx < 0 || sy < 0 || sx >= edge || sy >= edge) continue;
            const unsigned char* q = src + ((size_t)sy * edge + sx) * 4;
            if (!q[3]) continue;
            unsigned char* p = TexelAt(*this, n, trunc((double)x + i), trunc((double)y + j));
            if (p) memcpy(p, q, 4);
        }
    }
    TexelsChanged(n);
}

// Reads the w x h back buffer into slot 101 (rows from the bottom, as OpenGL gives them).
// Returns 0 when there is no window or nothing to read.
static int ReadFramebuffer(KIVOSys& sys, int* w, int* h) {
    *w = sys.FramebufferW, *h = sys.FramebufferH;
    if (!sys.window || *w <= 0 || *h <= 0) return 0;
    unsigned char* raw = sys.ImageAlloc(READ_IMAGE, (size_t)*w * *h * 4);
    if (!raw) return 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, raw);
    sys.TexelsChanged(READ_IMAGE);
    return 1;
}

int KIVOSys::CaptureFrame() {
    int w, h;
    if (!ReadFramebuffer(*this, &w, &h)) return 0;
    unsigned char* shot = ImageAlloc(SHOT_IMAGE, (size_t)w * h * 4);
    if (!shot) return 0;
    const unsigned char* raw = ImageData(READ_IMAGE);
    for (int i = 0; i < h; i++) {
        unsigned char* d = shot + (size_t)i * w * 4;
        memcpy(d, raw + (size_t)(h - 1 - i) * w * 4, (size_t)w * 4);
        for (int j = 0; j < w; j++) d[j * 4 + 3] = 255;
    }
    TexelsChanged(SHOT_IMAGE);
    return 1;
}

void KIVOSys::Screenshot() {
    if (RedrawShownFrame() && CaptureFrame())
        SavePNG(ScreenshotName, SHOT_IMAGE, FramebufferW, FramebufferH);
}

void KIVOSys::GrabBuffer() {
    int w, h;
    if (!RedrawShownFrame() || !ReadFramebuffer(*this, &w, &h)) return;
    int m = w > h ? w : h, c = GRAB_MIN_EDGE;
    while (c < m && c < GRAB_POW2_UPTO) c *= 2;
    if (m > GRAB_POW2_UPTO) c = KIVO_TEXTURE_MAX_EDGE;
    unsigned char* tex = ImageAlloc(GRAB_IMAGE, (size_t)c * c * 4);
    if (!tex || !ImageBlurAlloc(GRAB_IMAGE, (size_t)c * c * 4)) {
        ImageRelease(GRAB_IMAGE);
        return;
    }
    ImageFrames[GRAB_IMAGE] = 1;
    iFramesW[GRAB_IMAGE] = c;
    iFramesWz[GRAB_IMAGE] = 1.0f;
    iSize[GRAB_IMAGE] = c;
    ImageFrameScale[GRAB_IMAGE] = (float)c / w;
    // Upside down into the middle; a framebuffer wider or taller than c keeps its centre.
    const unsigned char* raw = ImageData(READ_IMAGE);
    for (int i = 0; i < h; i++) {
        int ty = c / 2 + i - h / 2;
        if (ty < 0 || ty >= c) continue;
        const unsigned char* s = raw + (size_t)(h - 1 - i) * w * 4;
        for (int j = 0; j < w; j++) {
            int tx = c / 2 + j - w / 2;
            if (tx < 0 || tx >= c) continue;
            unsigned char* d = tex + ((size_t)ty * c + tx) * 4;
            memcpy(d, s + (size_t)j * 4, 3);
            d[3] = 255;
        }
    }
    TexelsChanged(GRAB_IMAGE);
}

// Writes bytes to path, checking every write and the close; a file left incomplete is
// removed. Returns 0 on success, else the errno of the failure.
static int WriteWholeFile(const char* path, const unsigned char* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return errno ? errno : EIO;
    int err = 0;
    if (fwrite(bytes, 1, size, f) != size || fflush(f) != 0) err = errno ? errno : EIO;
    if (fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) remove(path);
    return err;
}

int KIVOSys::SavePNG(const char* path, int slot, unsigned w, unsigned h) {
    char line[PNG_LOG_CHARS + 64];
    if (!path) path = "";
    snprintf(line, sizeof(line), "Saving Image - %ix%i  to %.*s", (int)w, (int)h, PNG_LOG_CHARS,
             path);
    Debuglog(line);
    // Our own refusal (slot too small for w x h) is reported with code 0.
    const unsigned char* px = ImageData(slot);
    int fits = px && w > 0 && h > 0 && ImageBytes(slot) / 4 / w >= h;
    unsigned char* png = nullptr;
    size_t size = 0;
    unsigned err = fits ? lodepng_encode32(&png, &size, px, w, h) : 0;
    int fileErr = fits && !err ? WriteWholeFile(path, png, size) : 0;
    free(png);
    if (fits && !err && !fileErr) {
        LastFailedShot[0] = 0;
        return 1;
    }
    if (fileErr) err = PNG_FILE_ERROR;
    snprintf(line, sizeof(line), "The image save didn't work.  All the images are unsaved!! %i",
             (int)err);
    Debuglog(line);
    // Held F10 retries the same name every frame: its reason is told once.
    if (!fileErr || strcmp(LastFailedShot, path) == 0) return 0;
    snprintf(LastFailedShot, sizeof(LastFailedShot), "%s", path);
    snprintf(line, sizeof(line), "    %.*s : not written (%s), no file left", PNG_LOG_CHARS, path,
             strerror(fileErr));
    Debuglog(line);
    return 0;
}
