// Per-frame timing shared by the renderer comparison programs: every frame is timed from
// its first call to the end of a glFinish, on the wall clock, in process CPU time (which
// includes the software rasteriser's threads) and in CPU time of the calling thread (the
// submission work, which is where the renderers differ; the rasteriser threads shade the
// same pixels for all). Prints "wall_ms cpu_ms thread_ms", the medians of the timed
// frames, on one line.
#pragma once

#include <GL/gl.h> // Required for: glFinish()

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace compare {

enum {
    SHEET_EDGE = 256, // Texture edge of every sheet
    CELL = 40,        // Packed cell: a 32-pixel sprite and a 4-texel transparent gap around it
    CELLS_PER_ROW = SHEET_EDGE / CELL,
    WINDOW_W = 800,
    WINDOW_H = 600,
};

inline double Seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs warm frames untimed, then `frames` timed ones, and prints the medians.
template <class Draw> void TimeFrames(int warm, int frames, Draw draw) {
    for (int i = 0; i < warm; i++) draw(), glFinish();
    std::vector<double> wall, cpu, thread;
    for (int i = 0; i < frames; i++) {
        double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        double t0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        draw();
        glFinish();
        wall.push_back((Seconds(CLOCK_MONOTONIC) - w0) * 1000.0);
        cpu.push_back((Seconds(CLOCK_PROCESS_CPUTIME_ID) - c0) * 1000.0);
        thread.push_back((Seconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1000.0);
    }
    printf("%.3f %.3f %.3f\n", Median(wall), Median(cpu), Median(thread));
    fflush(stdout);
}

// A 256 x 256 RGBA sheet laid out as the engine packs a 32-pixel sheet: opaque 32-pixel
// sprites in 40-texel cells with transparent gaps. shade tells two sheets apart.
inline std::vector<unsigned char> Sheet(unsigned char shade) {
    std::vector<unsigned char> px((size_t)SHEET_EDGE * SHEET_EDGE * 4, 0);
    for (int y = 0; y < SHEET_EDGE; y++)
        for (int x = 0; x < SHEET_EDGE; x++) {
            int cx = x % CELL, cy = y % CELL;
            if (cx < 4 || cy < 4 || cx >= CELL - 4 || cy >= CELL - 4) continue;
            unsigned char* p = &px[((size_t)y * SHEET_EDGE + x) * 4];
            p[0] = shade, p[1] = (unsigned char)x, p[2] = 90, p[3] = 255;
        }
    return px;
}

// Where sprite i of a scene goes (its centre) and which frame of the sheet it shows; the
// same positions as the engine's rendering benchmarks.
inline void SpriteAt(int i, int* x, int* y, int* frame) {
    *x = i * 7 % WINDOW_W;
    *y = i * 13 % WINDOW_H;
    *frame = i % 8;
}

// Arguments "<one|two> <sprites> <frames>"; 0 when they do not parse.
inline int Args(int argc, char** argv, int* sheets, int* sprites, int* frames) {
    if (argc != 4) return 0;
    *sheets = argv[1][0] == 't' ? 2 : 1;
    *sprites = atoi(argv[2]);
    *frames = atoi(argv[3]);
    return *sprites > 0 && *frames > 0;
}

} // namespace compare
