// Shared set-up for the play tests: a private game object on the heap (it is large),
// control values set directly, and a scan of this update's drawing records.
#pragma once

#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace playtest {

const int REC_IMAGE_TYPE = 11; // Drawing-record type of DrawImg
const int REC_RECT_TYPE = 1;   // Drawing-record type of Rect
const int FONT_IMAGE = 51;     // Glyph image of a new game object

inline void ClearControls() {
    memset(ASys.Keyv, 0, sizeof ASys.Keyv);
    memset(ASys.Touch, 0, sizeof ASys.Touch);
    memset(ASys.Button, 0, sizeof ASys.Button);
}

// Control c (0..15) at level v until changed; DoGame reads these directly.
inline void SetControl(int c, float v) { ASys.Keyv[c] = v; }

// Records of image img (frame frame, or any frame for -1) in the update-side queue.
inline int CountImages(int img, int frame = -1) {
    int n = 0;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != REC_IMAGE_TYPE || (int)r[28] != img) continue;
        if (frame < 0 || (int)r[29] == frame) n++;
    }
    return n;
}

// Characters written by Text whose glyphs lie within tol of canvas point row y (and, when
// given, within xtol of column x), in drawing order.
inline std::string TextNear(float y, float tol, float x = 0, float xtol = 1e9f) {
    std::string out;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != REC_IMAGE_TYPE || (int)r[28] != FONT_IMAGE) continue;
        double gx = r[1] + ASys.rw2, gy = r[2] + ASys.rh2;
        if (gy < y - tol || gy > y + tol || gx < x - xtol || gx > x + xtol) continue;
        out += (char)((int)r[29] + 32);
    }
    return out;
}

inline int CountRecords(int type) {
    int n = 0;
    for (int i = 0; i < ASys.DrawTo; i++)
        if ((int)ASys.Draw[i * KIVO_RECORD_SLOTS] == type) n++;
    return n;
}

// A started game on a canvas of w x h, seeded, with no enemy pressure unless asked for.
class PlayTest : public testing::Test {
  protected:
    std::unique_ptr<MyGame> g;

    // Image slots the play draws from; marked present (without pixels) so their drawing
    // records are made whatever other tests left in the bank.
    static constexpr int DRAWN_SLOTS[5] = {0, 50, 51, 53, 55};
    int savedFrames[5] = {};

    void SetUp() override {
        ClearControls();
        ASys.DrawTo = 0;
        for (int i = 0; i < 5; i++) {
            savedFrames[i] = ASys.ImageFrames[DRAWN_SLOTS[i]];
            ASys.ImageFrames[DRAWN_SLOTS[i]] = 1;
        }
        g.reset(new MyGame());
        Start(1, 800, 600);
    }
    void TearDown() override {
        ClearControls();
        ASys.DrawTo = 0;
        for (int i = 0; i < 5; i++) ASys.ImageFrames[DRAWN_SLOTS[i]] = savedFrames[i];
    }

    // LoadGame on the given difficulty and canvas; TickScale 1 (60 updates a second).
    void Start(int difficulty, float w, float h, int seed = 1234) {
        g->ScreenW = w;
        g->ScreenH = h;
        g->Difficulty = difficulty;
        g->SeedRnd(seed);
        testing::internal::CaptureStdout(); // The music file is absent here
        g->LoadGame();
        testing::internal::GetCapturedStdout();
        g->TickScale = 1.0f;
        g->ArenaGeometry();
    }

    // Play without spawning: nothing comes in unless a test puts it there.
    void Quiet() {
        g->SegmentTarget = 0;
        g->InputDelay = 0;
    }

    // n updates of play; the queue is emptied before each so records can be counted.
    void Step(int n = 1) {
        for (int i = 0; i < n; i++) {
            ASys.DrawTo = 0;
            g->DoGame();
        }
    }

    int LiveShots() const {
        int n = 0;
        for (const auto& s : g->Shots) n += s.Alive > 0;
        return n;
    }
    int LiveEnemies() const {
        int n = 0;
        for (const auto& e : g->Enemies) n += e.F[0] > 0;
        return n;
    }
    int LiveParticles(int kind = -1) const {
        int n = 0;
        for (const auto& p : g->Particles) n += kind < 0 ? p.Kind > 0 : p.Kind == kind;
        return n;
    }

    // Canvas point at compass angle a and distance d from the arena centre.
    float RingX(float a, float d) { return g->CX + g->Sin(a) * d; }
    float RingY(float a, float d) { return g->CY - g->Cos(a) * d; }

    // A bomb record placed directly: no random draws, fuse as given.
    MyGame::BombRec& PlaceBomb(int slot, float x, float y, float fuse) {
        MyGame::BombRec& b = g->Bombs[slot];
        b.Alive = 1;
        b.X = x;
        b.Y = y;
        b.DX = b.DY = 0;
        b.Fuse = fuse;
        return b;
    }

    // A chain placed directly: `length` segments of `health` strung out from (x, y)
    // relative to the centre in steps of (sx, sy), already moving with (dx, dy).
    MyGame::EnemyRec& PlaceEnemy(int slot, float x, float y, int length, float health, float dx = 0,
                                 float dy = 0, float sx = 0, float sy = 0) {
        MyGame::EnemyRec& e = g->Enemies[slot];
        memset(&e, 0, sizeof e);
        e.Alive() = 1;
        e.Speed() = 4;
        e.Hue() = 100;
        e.Dx() = dx;
        e.Dy() = dy;
        for (int k = 0; k < MyGame::ENEMY_ENTRIES; k++) {
            e.X(k) = x + sx * k;
            e.Y(k) = y + sy * k;
            e.Rot(k) = 10.0f * k;
            e.Spin(k) = 3;
            if (k < length) e.Health(k) = health;
        }
        return e;
    }
};

} // namespace playtest
