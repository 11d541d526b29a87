// A game steered by touch, through the live game's own update: a first finger that wanders
// round the arena steers, a second finger fires now and then. The recording it leaves holds
// ordinary control levels and reproduces on the headless simulation with the same score.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const int UPDATES_MAX = 9000; // 2.5 minutes of play; the game usually ends before

void Finger(int p, float x, float y, int down) {
    float* t = ASys.Touch + p * 10;
    t[1] = x;
    t[2] = y;
    t[5] = (float)down;
}

TEST(PointerReplay, ATouchSteeredGameReproducesWithItsScore) {
    std::string dir = "/tmp/kivo_pointer_replay";
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    std::unique_ptr<MyGame> g(new MyGame());
    g->SimInit(); // Loads the hit boxes once; then this game plays as the live one does
    g->ReplayRole = ROLE_LIVE;
    g->LoadTo = 0;
    snprintf(g->userdir, sizeof g->userdir, "%s", dir.c_str());
    g->Difficulty = 2;
    g->GameMode = MODE_NEW_GAME;
    ASys.PointerIsTouch = 1;
    int aligned = 0, steered = 0, u = 0;
    float lastAngle = 180;
    for (; u < UPDATES_MAX && !(u > 1 && g->RunOver()); u++) {
        for (int c = 0; c < 16; c++) ASys.Keyv[c] = 0; // The poll's levels: nothing held
        // The first finger circles the arena at 200 units, a turn every 40 s, and lifts
        // now and then; the second is down two seconds in three.
        float bearing = std::fmod(u * 0.15f + 90.0f, 360.0f);
        int down = u > 30 && u % 600 < 560;
        Finger(0, 400 + std::sin(bearing / 57.2957795f) * 200,
               300 - std::cos(bearing / 57.2957795f) * 200, down);
        Finger(1, 700, 550, u % 180 < 120);
        g->Update();
        if (g->PlayerAngle != lastAngle) steered++;
        lastAngle = g->PlayerAngle;
        float off = std::fabs(std::remainder(g->PlayerAngle - bearing, 360.0f));
        if (down && u % 600 > 200 && u % 600 < 560 && g->Lives >= 0) aligned += off < 1.0f;
    }
    ASys.PointerIsTouch = 0;
    Finger(0, 0, 0, 0);
    Finger(1, 0, 0, 0);
    if (g->Recording) g->FinishRecording(); // Cut off, as quitting the program does
    EXPECT_GT(steered, 200) << "the finger turned the ship";
    EXPECT_GT(aligned, 300) << "and it followed the finger's bearing";

    std::ifstream in(dir + "/Replays/last.replay", std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(file.empty());
    ReplayVerdict v;
    VerifyReplay(file.data(), file.size(), v);
    EXPECT_EQ(v.Status, VERDICT_REPRODUCED) << v.Reason << " at update " << v.MismatchUpdate;
    EXPECT_EQ(v.Score, (int32_t)g->Score);
    EXPECT_EQ(v.Header.Score, (int32_t)g->Score);
    EXPECT_GT(v.Score, 0) << "the second finger's shots scored";
    EXPECT_EQ(v.Header.Updates, g->RunUpdates);
}

} // namespace
