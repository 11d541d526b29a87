// Two pictures of one frame compared pixel by pixel, as the checks of images trimmed to
// what shows of their cells need it (the render tests, the browser's crowded-frame page).
// Trimmed corners differ from whole ones by a rounding, so where a sample falls on a
// texel's very edge it may take the texel beside; a pixel that differs and is also unlike
// the other picture's pixel at it and beside it is something else.
#pragma once

#include <cstdlib> // Required for: abs()
#include <cstring> // Required for: memcmp()

struct PictureDiff {
    int differ = 0; // Pixels whose colour differs
    int odd = 0;    // Of those, unlike a's pixel and its four neighbours by over 2 in a channel
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // Where the odd ones lie (rows as given); none: x1 < x0
};

// a and b: w x h RGBA pixels, row by row; the alpha channel is not compared.
inline PictureDiff ComparePictures(const unsigned char* a, const unsigned char* b, int w, int h) {
    PictureDiff d;
    d.x0 = w, d.y0 = h;
    auto near = [&](const unsigned char* p, int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const unsigned char* q = a + ((size_t)y * w + x) * 4;
        for (int k = 0; k < 3; k++)
            if (abs(p[k] - q[k]) > 2) return false;
        return true;
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char* p = b + ((size_t)y * w + x) * 4;
            if (memcmp(p, a + (p - b), 3) == 0) continue;
            d.differ += 1;
            if (near(p, x, y) || near(p, x - 1, y) || near(p, x + 1, y) || near(p, x, y - 1) ||
                near(p, x, y + 1))
                continue;
            d.odd += 1;
            d.x0 = x < d.x0 ? x : d.x0, d.x1 = x > d.x1 ? x : d.x1;
            d.y0 = y < d.y0 ? y : d.y0, d.y1 = y > d.y1 ? y : d.y1;
        }
    return d;
}
