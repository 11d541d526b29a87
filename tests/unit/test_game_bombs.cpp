// Bombs and pickups (drops, fuse, drift, bearing test, effects), the score and the play
// display (lives boxes, score column, places to beat).
#include "test_game_support.h"

#include <cmath>

using playtest::CountImages;
using playtest::CountRecords;
using playtest::PlayTest;
using playtest::TextNear;

// Fixture for bombs and pickups. Tests fill records of the game's fixed pools, either through Bomb
// and Powerup or by writing a slot, then call Step and read the same records back through the
// pointer or reference they kept.
class GameBombs : public PlayTest {
  protected:
    // Calls Bomb until it drops a bomb rather than a pickup; returns the record.
    MyGame::BombRec* DropBomb(float x, float y, float dx, float dy) {
        // Whether a call gives a bomb or a pickup is drawn at random, so it is retried up to 100
        // times. Start with no live bomb, since the first live record found is the one returned.
        // Unwanted pickups are cleared after each try, including any the test had placed itself.
        for (int tries = 0; tries < 100; tries++) {
            g->Bomb(x, y, dx, dy);
            for (auto& b : g->Bombs)
                if (b.Alive > 0) return &b;
            for (auto& p : g->Pickups) p = {};
        }
        return nullptr;
    }
    MyGame::PickupRec& PlacePickup(int slot, float type, float x, float y) {
        // Overwrites the slot whatever it held. A Type above 0 makes the record live, and it goes
        // back to 0 when the pickup is taken.
        g->Pickups[slot] = {type, x, y, 0, 0};
        return g->Pickups[slot];
    }
    int LiveBombs() const {
        int n = 0;
        for (const auto& b : g->Bombs) n += b.Alive > 0;
        return n;
    }
    int LivePickups() const {
        int n = 0;
        for (const auto& p : g->Pickups) n += p.Type > 0;
        return n;
    }
};

// The player's bearing against the bomb's: 20 degrees anticlockwise, 21 clockwise (the
// engine's turn wraps at 359), wherever on the line the bomb lies.
TEST_F(GameBombs, ExplodesAfter180UpdatesAndHitsAlongItsBearing) {
    // The hits at 0.5 and 0.1 R show that distance from the centre does not matter, only bearing.
    // The limits are bracketed on each side: -19.5 hits and -20.5 misses, 19.5 hits and 21.5
    // misses.
    struct Case {
        float offset; // Bomb bearing minus player angle
        float dist;   // From the centre, in R
        int hit;
    } cases[] = {
        {0, 1.02f, 1},     {19.5f, 1.02f, 1}, {-19.5f, 1.02f, 1}, {-20.5f, 1.02f, 0},
        {21.5f, 1.02f, 0}, {5, 0.5f, 1},      {5, 0.1f, 1},       {90, 0.5f, 0},
    };
    for (const Case& c : cases) {
        Start(1, 800, 600);
        Quiet();
        // From 200 the bearings tested run from 179.5 to 290, so none of them crosses the 0/360
        // seam.
        g->PlayerAngle = 200;
        float b = 200 + c.offset, d = g->RingR * c.dist;
        MyGame::BombRec* bomb = DropBomb(RingX(b, d), RingY(b, d), 0, 0);
        ASSERT_NE(bomb, nullptr);
        EXPECT_FLOAT_EQ(bomb->Fuse, 180);
        Step(179);
        EXPECT_FLOAT_EQ(bomb->Alive, 1) << "offset " << c.offset;
        EXPECT_FLOAT_EQ(g->Lives, 4);
        Step();
        EXPECT_FLOAT_EQ(bomb->Alive, 0);
        EXPECT_FLOAT_EQ(g->Lives, c.hit ? 3 : 4) << "offset " << c.offset << " dist " << c.dist;
        // The explosion throws 16 slowing particles whether or not it hits. A hit adds the burst's
        // slowing rings, hence at least 16 rather than exactly 16.
        EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING) >= 16, true);
    }
}

TEST_F(GameBombs, DriftOutwardsStopsAtTheRing) {
    Quiet();
    g->PlayerAngle = 180;
    MyGame::BombRec* b = DropBomb(g->CX, g->CY - 100, 0, -50); // Drift limited to 8
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->DY, -8);
    Step();
    // A bomb moves 0.3 of its drift per update, so the limit of 8 gives 2.4.
    EXPECT_FLOAT_EQ(b->Y, g->CY - 100 - 2.4f);
    // From 100 out, the ring at 284 is passed on update 77, at 100 + 77 * 2.4 = 284.8. The bomb
    // may overshoot the ring by up to one 2.4 step, which the upper bound below allows for.
    Step(99);
    EXPECT_FLOAT_EQ(b->DY, 0);
    float d = g->CY - b->Y;
    EXPECT_GT(d, g->RingR);
    EXPECT_LT(d, g->RingR + 2.41f);
    Step(10);
    EXPECT_FLOAT_EQ(g->CY - b->Y, d);
    // 110 updates have run since the drop, 180 - 110 = 70: the fuse goes on burning after the
    // drift has stopped.
    EXPECT_FLOAT_EQ(b->Fuse, 70);
}

TEST_F(GameBombs, FreezeStopsTheFuseButNotTheDrift) {
    Quiet();
    MyGame::BombRec& b = PlaceBomb(0, g->CX, g->CY - 50, 100);
    b.DY = -1;
    g->FreezeTimer = 10; // Ticks; the first is spent before the bombs' step
    Step(20);
    // The timer reaches 0 within the tenth update, before the bombs' step, so only nine updates
    // are frozen and 11 of the 20 burn the fuse. The drift below covers all 20.
    EXPECT_FLOAT_EQ(b.Fuse, 100 - 11);
    EXPECT_NEAR(b.Y, g->CY - 50 - 20 * 0.3f, 1e-3);
}

// Frame drawn against the fuse after this update's count-down: blinking every 15,
// growing for the last 30 and 8.
TEST_F(GameBombs, CountdownFramesBlinkAndGrow) {
    // Fuses are picked at the edges: 165 and 164 lie on either side of a multiple of 15, 29 is the
    // first of the last 30, and 8 and 7 straddle the last change of size.
    struct Case {
        float fuse;
        int frame;
        float size; // In sprite scales
    } cases[] = {{179, 11, 1}, {165, 11, 1}, {164, 17, 1}, {59, 7, 1},
                 {44, 13, 1},  {29, 17, 2},  {8, 17, 2},   {7, 17, 4}};
    // Width of the first bomb drawn, which later ones are divided by. The first row must therefore
    // have size 1.
    float unit = 0;
    for (const Case& c : cases) {
        Quiet();
        for (auto& b : g->Bombs) b = {};
        // One more than the fuse in the table, because the count-down comes before the drawing in
        // the same update.
        PlaceBomb(0, g->CX, g->CY - 50, c.fuse + 1);
        Step();
        ASSERT_EQ(CountImages(0, c.frame), 1) << "fuse " << c.fuse;
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] != playtest::REC_IMAGE_TYPE || r[28] != 0 || r[29] != c.frame) continue;
            if (unit == 0) unit = (float)r[3];
            EXPECT_NEAR(r[3] / unit, c.size, 1e-4) << "fuse " << c.fuse;
        }
    }
}

TEST_F(GameBombs, FullPoolsDropNothingButThePickupDrawStillWorks) {
    int pickups = 0;
    // Each seed gives one draw with all bomb records taken, so about 30 / 5 = 6 pickups are
    // expected. The bounds below are loose enough for the spread between seeds.
    for (int seed = 1; seed <= 30; seed++) {
        Start(1, 800, 600, seed);
        for (int i = 0; i < MyGame::BOMB_RECORDS; i++) PlaceBomb(i, 100, 100, 50);
        g->Bomb(300, 300, 0, 0);
        EXPECT_EQ(LiveBombs(), MyGame::BOMB_RECORDS);
        // Still 100, not 300: no live bomb was overwritten to make room.
        for (const auto& b : g->Bombs) EXPECT_FLOAT_EQ(b.X, 100);
        pickups += LivePickups();
    }
    EXPECT_GT(pickups, 0); // One draw in five
    EXPECT_LT(pickups, 15);

    PlacePickup(0, 1, 10, 10);
    PlacePickup(1, 2, 20, 20);
    g->Powerup(300, 300, 1, 1);
    EXPECT_FLOAT_EQ(g->Pickups[0].X, 10);
    EXPECT_FLOAT_EQ(g->Pickups[1].X, 20);
    // A free record: the last one is taken, with a type 1..4 and clamped drift.
    g->Pickups[0].Type = 0;
    g->Powerup(300, 300, -20, 3);
    EXPECT_GE(g->Pickups[0].Type, 1);
    EXPECT_LE(g->Pickups[0].Type, 4);
    EXPECT_FLOAT_EQ(g->Pickups[0].DX, -8);
    EXPECT_FLOAT_EQ(g->Pickups[0].DY, 3);
}

TEST_F(GameBombs, PickupsTakeEffectWhereThePlayerMeetsThemOnTheRing) {
    // The bearing limit lies between 13 and 14.5 degrees, and the pickup must also have reached
    // the ring: 1.01 R is 286.84, just outside 284, while 0.98 R is 278.32.
    struct Case {
        float type;
        float offset, dist; // Bearing from the player; distance in R
        int taken;
        float weapon, freeze;
    } cases[] = {
        {MyGame::PICKUP_TWIN, 0, 1.01f, 1, MyGame::WEAPON_TWIN, 0},
        {MyGame::PICKUP_RAPID, -13, 1.01f, 1, MyGame::WEAPON_RAPID, 0},
        {MyGame::PICKUP_SPREAD, 13, 1.01f, 1, MyGame::WEAPON_SPREAD, 0},
        {MyGame::PICKUP_FREEZE, 0, 1.01f, 1, MyGame::WEAPON_SPREAD, 360},
        {MyGame::PICKUP_TWIN, -14.5f, 1.01f, 0, MyGame::WEAPON_SPREAD, 0},
        {MyGame::PICKUP_TWIN, 0, 0.98f, 0, MyGame::WEAPON_SPREAD, 0}, // Not yet at the ring
    };
    for (const Case& c : cases) {
        Start(1, 800, 600);
        Quiet();
        g->Weapon = MyGame::WEAPON_SPREAD; // Replaced whatever it was
        g->PlayerAngle = 100;
        float b = 100 + c.offset, d = g->RingR * c.dist;
        MyGame::PickupRec& p = PlacePickup(1, c.type, RingX(b, d), RingY(b, d));
        Step();
        EXPECT_EQ(p.Type == 0, c.taken != 0) << "type " << c.type << " offset " << c.offset;
        EXPECT_FLOAT_EQ(g->Score, c.taken ? 100 : 0);
        EXPECT_FLOAT_EQ(g->Weapon, c.weapon);
        // A new freeze still reads its full 360 here because the timer counts down before pickups
        // are taken in the same update.
        EXPECT_FLOAT_EQ(g->FreezeTimer, c.freeze);
        EXPECT_EQ(LiveParticles(MyGame::PARTICLE_NUMBER), 0); // Pickups score silently
    }
}

TEST_F(GameBombs, SecondFreezeRestartsTheTimer) {
    Quiet();
    g->PlayerAngle = 0;
    PlacePickup(0, MyGame::PICKUP_FREEZE, RingX(0, g->RingR + 3), RingY(0, g->RingR + 3));
    Step();
    Step(100);
    EXPECT_FLOAT_EQ(g->FreezeTimer, 260);
    PlacePickup(0, MyGame::PICKUP_FREEZE, RingX(0, g->RingR + 3), RingY(0, g->RingR + 3));
    Step();
    // Set afresh to 360, not added to the 259 that were left.
    EXPECT_FLOAT_EQ(g->FreezeTimer, 360);
    g->TickScale = 2; // The freeze counts ticks
    Step(10);
    EXPECT_FLOAT_EQ(g->FreezeTimer, 340);
}

TEST_F(GameBombs, FreezeWearsOffAndChainsMoveAgain) {
    Quiet();
    g->FreezeTimer = 3;
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, 0, 1, 1, 1, 0);
    Step(2);
    // The timer stands at 1 after two updates, so the chain is still held. The third brings it to
    // 0 before the chains move, so movement resumes in that same update.
    EXPECT_FLOAT_EQ(e.X(0), 0);
    Step();
    EXPECT_FLOAT_EQ(g->FreezeTimer, 0);
    EXPECT_GT(e.X(0), 0);
}

// Adds nothing to GameBombs. The tests share its helpers but run under a suite name of their own.
class GameScore : public GameBombs {};

TEST_F(GameScore, GimmeAlwaysScoresAndShowsTheNumberWhenAParticleIsFree) {
    // Without a position only the score changes and no number is shown.
    g->Gimme(7);
    EXPECT_FLOAT_EQ(g->Score, 7);
    EXPECT_EQ(LiveParticles(), 0);
    g->Gimme(5, 120, 130);
    EXPECT_FLOAT_EQ(g->Score, 12);
    const MyGame::ParticleRec& p = g->Particles[0];
    EXPECT_FLOAT_EQ(p.Kind, MyGame::PARTICLE_NUMBER);
    EXPECT_FLOAT_EQ(p.X, 120);
    EXPECT_FLOAT_EQ(p.Hue, 60);
    EXPECT_FLOAT_EQ(p.Frame, 5); // The value shown
    EXPECT_FLOAT_EQ(p.Life, 1.5f);
    g->Gimme(9, 1, 2, 200);
    EXPECT_FLOAT_EQ(g->Particles[1].Hue, 200);

    // Marks every particle record as in use, including the two numbers shown above, so the next
    // number finds no room. The score still adds up: 7 + 5 + 9 + 5 = 26.
    for (auto& q : g->Particles) q.Kind = MyGame::PARTICLE_SPARK;
    g->Gimme(5, 1, 1);
    EXPECT_FLOAT_EQ(g->Score, 26);
    EXPECT_EQ(LiveParticles(MyGame::PARTICLE_NUMBER), 0);
}

TEST_F(GameScore, EightDigitColumnLeftOfTheRing) {
    Quiet();
    // The fraction is cut off, not rounded, or the column would end in 1235.
    g->Score = 1234.9f;
    Step();
    float x = g->CX - g->RingR - 32;
    EXPECT_EQ(TextNear(g->CY, 130, x, 20), "00001234");
    // Screenshot mode hides the score column and the lives boxes alike.
    g->ScreenshotMode = 1;
    Step();
    EXPECT_EQ(TextNear(g->CY, 130, x, 20), "");
    EXPECT_EQ(CountRecords(playtest::REC_RECT_TYPE), 0);
}

TEST_F(GameScore, PlacesToBeatFromTheBoardBeingPlayed) {
    g->DifficultyChoice = 2;
    const int best[5] = {5000, 4000, 3000, 2000, 1000};
    // Each board has 20 entries, so board 2 starts at 2 * 20 = 40 and entry 20 belongs to board 1.
    for (int q = 0; q < 5; q++) g->LocalScores[40 + q] = best[q];
    g->LocalScores[20] = 99999999; // Another board: not read
    snprintf(g->OnlineNames[40], ONLINE_NAME_CHARS, "ann");
    snprintf(g->OnlineNames[41], ONLINE_NAME_CHARS, "bob");
    g->OnlineScores[40] = 9000;
    g->OnlineScores[41] = 8000;
    // The place shown is the lowest one whose score is not below the player's: 1234 has passed 5th
    // at 1000 and faces 4th at 2000. Once all are beaten the top entry stays up, as 6000 does
    // locally and 9500 online.
    struct Case {
        float score;
        int online;
        const char* local;
        const char* net;
    } cases[] = {
        {0, 0, "5th 00001000", ""},
        {1234, 0, "4th 00002000", ""},
        {5000, 0, "1st 00005000", ""}, // Equal to 1st: 1st is still to beat
        {4000, 0, "2nd 00004000", ""},
        {6000, 1, "1st 00005000", "bob 00008000"},
        {8500, 1, "1st 00005000", "ann 00009000"},
        {9500, 1, "1st 00005000", "ann 00009000"},
    };
    for (const Case& c : cases) {
        Quiet();
        g->Score = c.score;
        // With this at 0 the online line stays empty even though names and scores are filled in.
        g->OnlineReady = c.online;
        Step();
        EXPECT_EQ(TextNear(16, 3), c.local) << "score " << c.score;
        EXPECT_EQ(TextNear(32, 3), c.net) << "score " << c.score;
    }
    // A board number outside the tables shows no places and reads nothing.
    g->DifficultyChoice = 5000;
    Step();
    EXPECT_EQ(TextNear(16, 3), "");
}

TEST_F(GameScore, LivesBoxesRightOfTheRingOrBelowItInPortrait) {
    // The row of boxes lies 32 beyond the ring: 400 + 284 + 32 = 716, as x in landscape and as y
    // in portrait. Landscape boxes go upwards from 444 to 188, portrait ones rightwards from 156
    // to 412.
    struct Case {
        float w, h;
        float x0, y0, dx, dy, bw, bh;
    } cases[] = {
        {800, 600, 716, 444, 0, -64, 32, 24},
        {600, 800, 156, 716, 64, 0, 24, 32},
    };
    for (const Case& c : cases) {
        Start(1, c.w, c.h);
        Quiet();
        g->Lives = 2;
        Step();
        // Five boxes are drawn whatever the number of lives; only their colour tells how many are
        // left.
        ASSERT_EQ(CountRecords(playtest::REC_RECT_TYPE), 5) << c.w << "x" << c.h;
        int j = 0;
        const double* lit = nullptr;
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] != playtest::REC_RECT_TYPE) continue;
            // Adding rw2 and rh2 turns a record's position into canvas coordinates.
            EXPECT_NEAR(r[1] + ASys.rw2, c.x0 + c.dx * j, 1e-3) << "box " << j;
            EXPECT_NEAR(r[2] + ASys.rh2, c.y0 + c.dy * j, 1e-3) << "box " << j;
            EXPECT_NEAR(std::fabs(r[3]), c.bw, 1e-3);
            EXPECT_NEAR(std::fabs(r[4]), c.bh, 1e-3);
            // Box 0 is lit with 2 lives left, so it serves as the pattern for the others. Lives of
            // 2 lights three boxes, those with index up to Lives.
            if (j == 0) lit = r;
            // Boxes 0..2 lit alike; 3 and 4 dim.
            int same = memcmp(r + 10, lit + 10, 8 * sizeof(double)) == 0;
            EXPECT_EQ(same, j <= 2) << "box " << j;
            j++;
        }
        // Portrait shows no score column (the score line belongs to the top of the screen).
        if (c.h > c.w) {
            // Looks where the column would be if it kept its landscape place, left of the ring at
            // half height.
            EXPECT_EQ(TextNear(c.h / 2, 130, c.w / 2 - 284 - 32, 20), "");
        }
    }
}
