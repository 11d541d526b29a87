// Arena geometry, turning and tile blocking, shots and weapons, hits on the player and
// the ring tiles' rise and fall. Play is stepped with DoGame and chosen control values.
#include "test_game_support.h"

#include <cmath>

using playtest::PlayTest;
using playtest::SetControl;

class GameArena : public PlayTest {};

// Play computes in one logical arena whatever the window; only the drawing view follows the
// canvas, fitting the ring to its shorter side and centring it on the window: a window more
// than twice as tall (wide) as wide keeps a 32-unit band at its top (left) out of the canvas,
// so the window's middle is 16 units above (left of) the canvas's.
TEST_F(GameArena, GeometryIsFixedAndTheViewFollowsTheShorterCanvasSide) {
    struct Case {
        float w, h;
        int band;        // The engine's iBump for that window
        float r, cx, cy; // The ring as drawn on the canvas
    } cases[] = {
        {800, 600, 0, 284, 400, 300},  // The desktop's window
        {600, 800, 0, 284, 300, 400},  // Upright
        {512, 900, 0, 240, 256, 450},  // Upright, no band yet
        {1000, 400, 0, 184, 500, 200}, // Wide, no band yet
        {512, 1070, 1, 240, 256, 519}, // An upright phone: 512 x 1102 less the band
        {768, 336, 2, 152, 368, 168},  // The same phone turned: 800 x 336 less the band
    };
    for (const Case& c : cases) {
        g->ScreenW = c.w;
        g->ScreenH = c.h;
        ASys.iBump = c.band;
        g->ArenaGeometry();
        g->PlayView();
        g->ResetView();
        EXPECT_FLOAT_EQ(g->RingR, 284) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g->CX, 400);
        EXPECT_FLOAT_EQ(g->CY, 300);
        EXPECT_FLOAT_EQ(g->SpriteS, 284 / 192.0f);
        EXPECT_FLOAT_EQ(g->RingR * g->ViewK, c.r) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g->ViewX + g->CX * g->ViewK, c.cx);
        EXPECT_FLOAT_EQ(g->ViewY + g->CY * g->ViewK, c.cy);
    }
    ASys.iBump = 0;
}

TEST_F(GameArena, NewGameStartsAtTheBottomWithFourSpareLives) {
    EXPECT_FLOAT_EQ(g->PlayerAngle, 180);
    EXPECT_FLOAT_EQ(g->Lives, 4);
    EXPECT_FLOAT_EQ(g->Weapon, MyGame::WEAPON_SINGLE);
    EXPECT_EQ(g->InputDelay, 120);
    EXPECT_EQ(LiveShots(), 0);
    for (const auto& t : g->RingTiles) EXPECT_FLOAT_EQ(t.Tilt, 0);
}

TEST_F(GameArena, TurningScalesWithTickScaleAndWrapsBelowZeroOnly) {
    Quiet();
    struct Case {
        float start, left, right, tick, expect;
    } cases[] = {
        {0, 0, 1, 1.0f, 356},    // Right turns anticlockwise, below 0 wraps
        {356, 1, 0, 1.0f, 360},  // Exactly 360 is kept
        {360, 1, 0, 1.0f, 4},    // Beyond 360 wraps
        {90, 1, 0, 2.5f, 100},   // Scaled by TickScale
        {90, 0.5f, 0, 1.0f, 92}, // Partial deflection
        {90, 1, 1, 1.0f, 90},    // Both held cancel
    };
    for (const Case& c : cases) {
        g->PlayerAngle = c.start;
        g->TickScale = c.tick;
        SetControl(3, c.left);
        SetControl(1, c.right);
        Step();
        EXPECT_NEAR(g->PlayerAngle, c.expect, 1e-3) << "from " << c.start;
    }
}

TEST_F(GameArena, OnlyTheNextTiltedTileInTheDirectionOfTravelBlocks) {
    Quiet();
    // Player on tile 18 (180 degrees). Left turns clockwise towards tile 19.
    struct Case {
        int tilted;
        int left; // 1 left, 0 right
        int moves;
    } cases[] = {
        {19, 1, 0}, {19, 0, 1}, // Clockwise neighbour blocks left only
        {17, 0, 0}, {17, 1, 1}, // Anticlockwise neighbour blocks right only
        {18, 1, 1}, {18, 0, 1}, // The tile underfoot never blocks
        {20, 1, 1},             // Two tiles away does not block
    };
    for (const Case& c : cases) {
        for (auto& t : g->RingTiles) t = {};
        g->RingTiles[c.tilted].Tilt = 45;
        g->RingTiles[c.tilted].TiltTimer = 50; // Keeps it up through the update
        g->PlayerAngle = 180;
        SetControl(3, c.left ? 1.0f : 0.0f);
        SetControl(1, c.left ? 0.0f : 1.0f);
        Step();
        EXPECT_EQ(g->PlayerAngle != 180, c.moves != 0)
            << "tile " << c.tilted << (c.left ? " left" : " right");
    }
}

TEST_F(GameArena, NeighbourIndexWrapsAroundTileZero) {
    Quiet();
    g->RingTiles[35].Tilt = 90;
    g->RingTiles[35].TiltTimer = 50;
    g->PlayerAngle = 2; // Tile 0; right (anticlockwise) heads for tile 35
    SetControl(1, 1);
    Step();
    EXPECT_FLOAT_EQ(g->PlayerAngle, 2);
    g->PlayerAngle = 354; // Tile 35 underfoot: left heads for tile 36 mod 36 = 0
    g->RingTiles[0].Tilt = 90;
    g->RingTiles[0].TiltTimer = 50;
    SetControl(1, 0);
    SetControl(3, 1);
    Step();
    EXPECT_FLOAT_EQ(g->PlayerAngle, 354);
}

TEST_F(GameArena, ShotStartsOnTheRingFliesInwardAndRetiresBeyondTheFarSide) {
    Quiet();
    SetControl(10, 1);
    Step();
    ASSERT_EQ(LiveShots(), 1);
    const MyGame::ShotRec& s = g->Shots[MyGame::SHOT_RECORDS - 1]; // The last free record
    ASSERT_FLOAT_EQ(s.Alive, 1);
    EXPECT_NEAR(s.X, 0, 1e-3);
    EXPECT_NEAR(s.Y, g->RingR, 1e-3); // Bottom of the ring
    EXPECT_NEAR(s.DX, 0, 1e-4);
    EXPECT_NEAR(s.DY, -6, 1e-4);
    EXPECT_FLOAT_EQ(s.Heading, 360);
    SetControl(10, 0);
    Step();
    EXPECT_NEAR(s.ScreenY, g->CY + g->RingR - 6, 1e-3);
    // 2R + slack at 6 per tick: alive just before it passes the far side.
    int flights = 1;
    while (s.Alive > 0 && flights < 200) {
        Step();
        flights++;
    }
    EXPECT_GT(s.Y * s.Y, g->RingR * g->RingR + 32);
    EXPECT_EQ(flights, (int)((2 * g->RingR) / 6) + 1);
}

TEST_F(GameArena, WithAllShotsInFlightFireDoesNothing) {
    Quiet();
    for (auto& s : g->Shots) s = {1, 0, 0, 0, 0, 0, 0, 0}; // Parked at the centre
    SetControl(10, 1);
    Step();
    EXPECT_EQ(g->InputDelay, 0);
    for (const auto& s : g->Shots) EXPECT_FLOAT_EQ(s.X, 0);
    EXPECT_EQ(LiveShots(), MyGame::SHOT_RECORDS);
}

// Weapons with too few free records fire their first shots in call order, and the
// cooldown is set all the same.
TEST_F(GameArena, VolleysWithTooFewFreeRecords) {
    struct Case {
        float weapon;
        int free;
        int delay;
        float headings[3]; // Of the records filled, highest index first
        float offsets[3];  // Sideways offset of the start point (towards angle + 90 > 0)
    } cases[] = {
        {MyGame::WEAPON_TWIN, 1, 10, {359}, {-1}},          // Only the -1 shot
        {MyGame::WEAPON_TWIN, 2, 10, {359, 361}, {-1, 1}},  // Both
        {MyGame::WEAPON_SPREAD, 2, 15, {355, 360}, {0, 0}}, // -5 then 0
        {MyGame::WEAPON_SPREAD, 3, 15, {355, 360, 365}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Quiet();
        for (auto& s : g->Shots) s = {1, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < c.free; i++) g->Shots[i].Alive = 0;
        g->Weapon = c.weapon;
        g->PlayerAngle = 180;
        SetControl(10, 1);
        Step();
        EXPECT_EQ(g->InputDelay, c.delay) << "weapon " << c.weapon;
        for (int i = 0; i < c.free; i++) {
            const MyGame::ShotRec& s = g->Shots[c.free - 1 - i];
            ASSERT_FLOAT_EQ(s.Alive, 1) << "weapon " << c.weapon << " shot " << i;
            EXPECT_NEAR(s.Heading, c.headings[i], 1e-3);
            // At 180 degrees, angle + 90 points left (negative x) on the canvas.
            float side = g->SpriteS * 8 * c.offsets[i];
            EXPECT_NEAR(s.X, -side, 1e-3);
        }
    }
}

// Shots fired by holding fire for 60 updates, and by tapping (press one update, release
// the next).
TEST_F(GameArena, CooldownsPerWeaponAndTappingBeatsHolding) {
    struct Case {
        float weapon;
        int held, tapped; // Shots after 60 updates
    } cases[] = {
        {MyGame::WEAPON_SINGLE, 5, 30},  // Every 12 updates
        {MyGame::WEAPON_RAPID, 8, 30},   // Every 8
        {MyGame::WEAPON_TWIN, 12, 50},   // Two every 10; taps run out of free records
        {MyGame::WEAPON_SPREAD, 12, 50}, // Three every 15
    };
    for (const Case& c : cases) {
        for (int tap = 0; tap < 2; tap++) {
            Start(1, 800, 600);
            Quiet();
            g->Weapon = c.weapon;
            for (int u = 0; u < 60; u++) {
                SetControl(10, tap && (u % 2) ? 0.0f : 1.0f);
                Step();
            }
            EXPECT_EQ(LiveShots(), tap ? c.tapped : c.held)
                << "weapon " << c.weapon << (tap ? " tapped" : " held");
        }
    }
}

TEST_F(GameArena, FireHeldFromTheMenuWaitsUntilReleased) {
    g->SegmentTarget = 0;
    ASSERT_EQ(g->InputDelay, 120);
    SetControl(10, 1);
    Step(119);
    EXPECT_EQ(LiveShots(), 0);
    SetControl(10, 0);
    Step();
    SetControl(10, 1);
    Step();
    EXPECT_EQ(LiveShots(), 1);
}

// A bomb about to go off at the player's bearing: the usual way a hit is set.
class GamePlayerHit : public PlayTest {
  protected:
    void HitIn(int slot, int updates) {
        PlaceBomb(slot, RingX(g->PlayerAngle, g->RingR + 4), RingY(g->PlayerAngle, g->RingR + 4),
                  (float)updates);
    }
};

TEST_F(GamePlayerHit, HitCostsALifeResetsTheWeaponAndThrowsTheBurst) {
    Quiet();
    g->Weapon = MyGame::WEAPON_SPREAD;
    HitIn(0, 1);
    Step();
    EXPECT_FLOAT_EQ(g->Lives, 3);
    EXPECT_FLOAT_EQ(g->Weapon, MyGame::WEAPON_SINGLE);
    EXPECT_FLOAT_EQ(g->HurtTimer, 60);
    // 16 slowing explosion sparks; the burst adds 16 sparks and 24 slowing rings.
    EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SPARK), 16);
    EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING), 16 + 24);
    EXPECT_EQ(g->EndReason, 0);
}

TEST_F(GamePlayerHit, HitsWhileInvulnerableAreIgnored) {
    Quiet();
    HitIn(0, 1);
    HitIn(1, 60); // HurtTimer is 1 in this update
    HitIn(2, 61); // and 0 in this one
    Step(59);
    EXPECT_FLOAT_EQ(g->Lives, 3);
    Step();
    EXPECT_FLOAT_EQ(g->Lives, 3);
    EXPECT_FLOAT_EQ(g->Bombs[1].Alive, 0); // It did explode
    Step();
    EXPECT_FLOAT_EQ(g->Lives, 2);
}

TEST_F(GamePlayerHit, LastLifeEndsTheGameAndTheDeadStillLoseLives) {
    Quiet();
    g->Lives = 0;
    HitIn(0, 1);
    Step();
    EXPECT_FLOAT_EQ(g->Lives, -1);
    EXPECT_EQ(g->EndReason, 1);
    EXPECT_EQ(g->EndBanner, 1);
    EXPECT_EQ(playtest::CountImages(0, 1), 1); // Drawn before the hit in this update

    // Dead: no ship, no turning, no firing; hits still count, the first reason stays.
    g->EndReason = 0;
    g->EndGame(-1); // As if quit from the pause menu first
    HitIn(1, 61);
    SetControl(3, 1);
    SetControl(10, 1);
    Step(61);
    EXPECT_FLOAT_EQ(g->Lives, -2);
    EXPECT_EQ(g->EndBanner, -1);
    EXPECT_FLOAT_EQ(g->PlayerAngle, 180);
    EXPECT_EQ(LiveShots(), 0);
    EXPECT_EQ(playtest::CountImages(0, 1), 0);
}

TEST_F(GamePlayerHit, NoFiringWhileAnEndIsPending) {
    Quiet();
    g->EndGame(-1);
    SetControl(10, 1);
    Step(5);
    EXPECT_EQ(LiveShots(), 0);
    EXPECT_FLOAT_EQ(g->Lives, 4);
}

TEST_F(GameArena, StruckTileRisesInTwelveUpdatesAndFallsSeventyFiveAfterTheStrike) {
    Quiet();
    g->PlayerAngle = 0;
    g->RingTiles[18].TiltTimer = 75; // As set by a strike earlier in the update
    struct Point {
        int update;
        float tilt;
    } points[] = {{1, 8}, {11, 88}, {12, 90}, {75, 90}, {76, 82}, {86, 2}, {87, 0}, {90, 0}};
    int done = 0;
    for (const Point& p : points) {
        Step(p.update - done);
        done = p.update;
        EXPECT_FLOAT_EQ(g->RingTiles[18].Tilt, p.tilt) << "after update " << p.update;
    }
    // Per update, whatever the TickScale.
    g->RingTiles[18].TiltTimer = 75;
    g->TickScale = 7.68f;
    Step();
    EXPECT_FLOAT_EQ(g->RingTiles[18].Tilt, 8);
}

// Tiles, the invulnerability timer and the fire cooldown count updates; shots, the freeze
// and turning count ticks.
TEST_F(GameArena, PerUpdateTimersIgnoreTickScaleWhileMotionScales) {
    for (float tick : {1.0f, 7.68f}) {
        Start(1, 800, 600);
        Quiet();
        g->TickScale = tick;
        g->HurtTimer = 30;
        g->FreezeTimer = 100;
        g->InputDelay = 50;
        g->Shots[0] = {1, 0, 100, 0, -6, 0, 0, 0};
        SetControl(10, 1); // Held: the cooldown only counts down
        Step();
        EXPECT_FLOAT_EQ(g->HurtTimer, 29) << "tick " << tick;
        EXPECT_EQ(g->InputDelay, 49);
        EXPECT_FLOAT_EQ(g->FreezeTimer, 100 - tick);
        EXPECT_NEAR(g->Shots[0].Y, 100 - 6 * tick, 1e-3);
        EXPECT_NEAR(g->Shots[0].ScreenY, g->CY + 100 - 6 * tick, 1e-3);
    }
}

TEST_F(GameArena, EachUpdateDrawsTheArenaTheRingTheShipAndItsShots) {
    Quiet();
    g->PlayerAngle = 90;
    for (int i = 0; i < 3; i++) g->Shots[i] = {1, 10.0f * i, 0, 0, 0, 0, 0, 0};
    Step();
    EXPECT_EQ(playtest::CountImages(53, 0), 1); // Arena picture
    EXPECT_EQ(playtest::CountImages(0, 0), MyGame::RING_TILES);
    EXPECT_EQ(playtest::CountImages(0, 2), 3);
    ASSERT_EQ(playtest::CountImages(0, 1), 1);
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != playtest::REC_IMAGE_TYPE || (int)r[28] != 0 || (int)r[29] != 1) continue;
        EXPECT_NEAR(r[1] + ASys.rw2, g->CX + g->RingR, 1e-2); // On the ring at 90 degrees
        EXPECT_NEAR(r[2] + ASys.rh2, g->CY, 1e-2);
    }
}
