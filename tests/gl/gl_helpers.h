// Shared by the OpenGL pixel tests: one real window for the whole run (the engine's own
// start-up path), frame helpers, read-back of the frame on screen, PNG fixtures.
#pragma once

#include "MyGame.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace gltest {

const char* const HOME = KIVO_TEST_TMP "/gl_home";

// The folder where pictures worth looking at are written (KIVO_OUT, default /tmp).
inline std::string OutDir() {
    const char* out = getenv("KIVO_OUT");
    std::string dir = out && *out ? out : "/tmp";
    std::filesystem::create_directories(dir);
    return dir;
}

// One update's hand-over and one render, as the main loop does them.
inline void Frame() {
    ThisGame.DebugMode = 0;
    ThisGame.BufferGame();
    ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);
}

struct Rgb {
    int r, g, b;
};

// The window's picture, rows from the top.
struct Screen {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1}; // Not on the picture
        const unsigned char* p = &px[((size_t)y * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

// What the X server shows in the window right now (taken with ImageMagick's import), so
// the checks do not depend on the renderer's own read-back.
Screen ReadScreen();

inline ::testing::AssertionResult Near(Rgb got, Rgb want, int tol = 2) {
    if (abs(got.r - want.r) <= tol && abs(got.g - want.g) <= tol && abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", "
           << want.g << ", " << want.b << ")";
}

// Writes an RGBA picture to HOME/Data/571/name.png, where LoadImg finds it.
inline void WriteImage(const std::string& name, const std::vector<unsigned char>& px, int w,
                       int h) {
    std::string dir = std::string(HOME) + "/Data/571/";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(lodepng_encode32_file((dir + name + ".png").c_str(), px.data(), w, h), 0u);
}

// Fills a w x h RGBA picture with one colour.
inline std::vector<unsigned char> Solid(int w, int h, Rgb c, int a = 255) {
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = (unsigned char)c.r, px[i + 1] = (unsigned char)c.g, px[i + 2] = (unsigned char)c.b,
        px[i + 3] = (unsigned char)a;
    return px;
}

inline void Paint(std::vector<unsigned char>& px, int w, int x, int y, Rgb c) {
    unsigned char* p = &px[((size_t)y * w + x) * 4];
    p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b, p[3] = 255;
}

// A 512 x 192 font sheet (16 x 6 cells of 32): 5 x 7 glyphs drawn twice their size and
// centred in their cells, on magenta. Lower case uses the capitals.
void WriteTestFont(const std::string& name);

// Every test starts from an empty queue, default state, black screen, blend 1.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(ASys.window, nullptr) << "no OpenGL window";
        strcpy(ThisGame.home, HOME);
        ThisGame.GameNum = 571;
        ThisGame.Overscan = 0.0f;
        ASys.Wireframe = 0;
        ASys.Button[66] = 0;
        ASys.DrawTo = 0;
        ASys.CurBlend = 1;
        ThisGame.Smooth(0);
        ThisGame.CLS(0, 0, 0);
        ThisGame.ResetDraw();
    }
    void TearDown() override {
        ASys.Wireframe = 0;
        ASys.Button[66] = 0;
        ASys.DrawTo = 0;
        ASys.CurBlend = 1;
    }
};

} // namespace gltest
