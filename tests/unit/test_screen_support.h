// Shared set-up for the tests of the overlay screens (options, redefinition, name entry):
// a private game object, controls, engine keys and the pointer set directly, and scans of
// this update's drawing records.
#pragma once

#include "test_game_support.h"

#include <vector>

namespace screentest {

const int REC_OVAL_TYPE = 3;
const int REC_TRI_TYPE = 6;
const int OPTIONS_IMAGE = 52;

// One glyph of Text: its character and canvas position.
struct Glyph {
    char c;
    double x, y;
};

// Glyphs drawn in this update's queue, in drawing order.
inline std::vector<Glyph> Glyphs() {
    std::vector<Glyph> out;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != playtest::REC_IMAGE_TYPE || (int)r[28] != playtest::FONT_IMAGE) continue;
        out.push_back({(char)((int)r[29] + 32), r[1] + ASys.rw2, r[2] + ASys.rh2});
    }
    return out;
}

// A shape record of the given type centred within 0.5 of (x, y), or null.
inline const double* ShapeAt(int type, double x, double y) {
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != type) continue;
        double rx = r[1] + ASys.rw2, ry = r[2] + ASys.rh2;
        if (rx > x - 0.5 && rx < x + 0.5 && ry > y - 0.5 && ry < y + 0.5) return r;
    }
    return nullptr;
}

// Every record of the given type centred within 0.5 of (x, y).
inline int CountShapesAt(int type, double x, double y) {
    int n = 0;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        double rx = r[1] + ASys.rw2, ry = r[2] + ASys.rh2;
        n += (int)r[0] == type && rx > x - 0.5 && rx < x + 0.5 && ry > y - 0.5 && ry < y + 0.5;
    }
    return n;
}

// Colour (r, g, b) a record was made with.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline Rgb ColourOf(const double* rec) { return {(int)rec[11], (int)rec[12], (int)rec[13]}; }
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A game object on a canvas of w x h with the glyph and icon images marked present, so
// their records are made; input cleared before and after.
class ScreenTest : public testing::Test {
  protected:
    std::unique_ptr<MyGame> owner;
    MyGame* g = nullptr;
    static constexpr int DRAWN_SLOTS[2] = {playtest::FONT_IMAGE, OPTIONS_IMAGE};
    int savedFrames[2] = {};

    void SetUp() override {
        Clear();
        for (int i = 0; i < 2; i++) {
            savedFrames[i] = ASys.ImageFrames[DRAWN_SLOTS[i]];
            ASys.ImageFrames[DRAWN_SLOTS[i]] = 1;
        }
        owner.reset(new MyGame());
        g = owner.get();
        g->ScreenW = 800;
        g->ScreenH = 600;
        // The launch defaults of the option slots.
        g->Options[0] = 7;
        g->Options[1] = 7;
        g->Options[10] = 1;
    }
    void TearDown() override {
        Clear();
        for (int i = 0; i < 2; i++) ASys.ImageFrames[DRAWN_SLOTS[i]] = savedFrames[i];
    }
    static void Clear() {
        playtest::ClearControls();
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        memset(ASys.ignorePress, 0, sizeof ASys.ignorePress);
        memset(ASys.Joy, 0, sizeof ASys.Joy);
        ASys.DrawTo = 0;
    }
    // Controller c connected (seen at rest first) with its left stick at (lx, ly) and the
    // given buttons down; the control values are recomputed from the bindings.
    static void Pad(int c, float lx, float ly, std::vector<int> down = {}) {
        float axes[6] = {0, 0, 0, 0, -1, -1};
        unsigned char buttons[15] = {};
        if (ASys.Joy[c * KIVO_JOY_RECORD + 98] == 0) { // First time: its name line
            testing::internal::CaptureStdout();
            ASys.StoreController(c, axes, 6, buttons, 15, "Test Pad", 0);
            testing::internal::GetCapturedStdout();
        }
        axes[0] = lx;
        axes[1] = ly;
        for (int b : down) buttons[b] = 1;
        ASys.StoreController(c, axes, 6, buttons, 15, "Test Pad", 0);
        ASys.PollRedef();
    }
    static void Control(int c, float v) { ASys.Keyv[c] = v; }
    static void EngineKey(int k, int down) { ASys.Button[k] = down; }
    static void ReleaseAll() {
        memset(ASys.Keyv, 0, sizeof ASys.Keyv);
        memset(ASys.Button, 0, sizeof ASys.Button);
        ASys.Touch[5] = 0;
    }
    void Pointer(float x, float y, int down) {
        ASys.Touch[1] = x;
        ASys.Touch[2] = y;
        ASys.Touch[5] = (float)down;
    }
};

} // namespace screentest
