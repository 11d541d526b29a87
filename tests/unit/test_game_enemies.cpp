// Enemy chains: spawning and swarms, the pressure variables, ring strikes and the tile
// index, following, freezing, hits on the player and hits by shots.
#include "test_game_support.h"

#include <cmath>

using playtest::CountImages;
using playtest::PlayTest;

class GameEnemies : public PlayTest {
  protected:
    int TiltedTile() {
        int found = -1, count = 0;
        for (int s = 0; s < MyGame::RING_TILES; s++)
            if (g->RingTiles[s].TiltTimer > 0) {
                found = s;
                count++;
            }
        return count == 1 ? found : -100 - count;
    }
    // A shot parked (no velocity) at offset (x, y) from the centre.
    void ParkShot(int slot, float x, float y) {
        g->Shots[slot] = {1, x, y, 0, 0, 0, g->CX + x, g->CY + y};
    }
};

TEST_F(GameEnemies, FirstUpdateSpawnsOneChainHeadingUpwards) {
    Step();
    ASSERT_EQ(LiveEnemies(), 1);
    EXPECT_FLOAT_EQ(g->SegmentTarget, 2.25f);
    EXPECT_NEAR(g->MaxHealth, 1.1f, 1e-5);
    EXPECT_FLOAT_EQ(g->SwarmCounter, 1);
    MyGame::EnemyRec& e = g->Enemies[MyGame::ENEMY_RECORDS - 1]; // The last free record
    ASSERT_FLOAT_EQ(e.Alive(), 1);
    int length = 0;
    for (int k = 0; k < MyGame::ENEMY_ENTRIES; k++) {
        if (e.Health(k) > 0) length++;
        EXPECT_TRUE(e.Health(k) == 0 || e.Health(k) == 1) << k; // Easy: MaxHealth 1
    }
    EXPECT_GE(length, 5);
    EXPECT_LE(length, 8);
    EXPECT_EQ(e.Health(8), 0); // The ninth entry never holds a segment
    // Spawned after the enemy step: waits 30 updates, heading up within 45 degrees.
    EXPECT_FLOAT_EQ(e.SpawnDelay(), 30);
    EXPECT_LT(e.Dy(), -4 * std::cos(45 * 3.14159265f / 180) + 1e-3f);
    float dist = std::sqrt(e.SpawnX() * e.SpawnX() + e.SpawnY() * e.SpawnY());
    EXPECT_GE(dist, (int)(g->RingR * 0.2f) - 0.01f);
    EXPECT_LE(dist, g->RingR * 0.7f + 1);
    EXPECT_FLOAT_EQ(e.Speed(), 4);
    // The chain's segments exceed 2.25, so no second spawn while it waits.
    Step(20);
    EXPECT_EQ(LiveEnemies(), 1);
    EXPECT_FLOAT_EQ(g->SegmentTarget, 2.25f);
}

TEST_F(GameEnemies, SpawnPointSparksDuringTheLast45UpdatesOfTheWait) {
    Quiet();
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, -50, 3, 1, 2, 0);
    e.SpawnDelay() = 50;
    e.SpawnX() = 0;
    e.SpawnY() = -50;
    Step(5); // Delay 45: not yet below
    EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING), 0);
    EXPECT_FLOAT_EQ(e.X(0), 0); // Not moving while waiting
    Step();
    // Delay now 44: a row-11 spark at the spawn point, heading 44 * 16 degrees, speed 2.
    ASSERT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING), 1);
    const MyGame::ParticleRec& p = g->Particles[0];
    EXPECT_FLOAT_EQ(p.X, g->CX);
    EXPECT_FLOAT_EQ(p.Y, g->CY - 50);
    EXPECT_FLOAT_EQ(p.Hue, 100);
    EXPECT_EQ((int)p.Frame / MyGame::PARTICLE_COLUMNS, 11);
    EXPECT_NEAR(p.DX, g->Sin(44 * 16) * 2, 1e-4);
    EXPECT_NEAR(p.DY, -g->Cos(44 * 16) * 2, 1e-4);
    Step(2);
    EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING), 3);
}

TEST_F(GameEnemies, SwarmReplacesTheEleventhNinthOrFifthSpawn) {
    struct Case {
        int difficulty, swarmAt;
    } cases[] = {{1, 11}, {2, 9}, {3, 5}};
    for (const Case& c : cases) {
        Start(c.difficulty, 800, 600);
        float startHealth = g->MaxHealth;
        for (int n = 1; n < c.swarmAt; n++) {
            g->Spawn(45, 100, 2, 6, 4);
            ASSERT_EQ(LiveEnemies(), n) << "difficulty " << c.difficulty;
        }
        g->Spawn(45, 100, 2, 6, 4);
        EXPECT_EQ(LiveEnemies(), c.swarmAt - 1 + MyGame::SWARM_SIZE)
            << "difficulty " << c.difficulty;
        EXPECT_FLOAT_EQ(g->SwarmCounter, 0);
        EXPECT_NEAR(g->MaxHealth, std::fmin(6, startHealth + 0.1f * c.swarmAt), 1e-4);
        // The swarm took the last free records, highest first, each one segment of one
        // health, starting 45 updates apart.
        int firstFree = MyGame::ENEMY_RECORDS - c.swarmAt;
        for (int m = 0; m < MyGame::SWARM_SIZE; m++) {
            MyGame::EnemyRec& e = g->Enemies[firstFree - m];
            EXPECT_FLOAT_EQ(e.Health(0), 1);
            EXPECT_FLOAT_EQ(e.Health(1), 0);
            EXPECT_FLOAT_EQ(e.SpawnDelay(), 30 + 45 * m);
        }
        // Ordinary spawns: six segments of two health, the spawn point at (sin, cos).
        MyGame::EnemyRec& first = g->Enemies[MyGame::ENEMY_RECORDS - 1];
        EXPECT_FLOAT_EQ(first.Health(5), 2);
        EXPECT_FLOAT_EQ(first.Health(6), 0);
        EXPECT_NEAR(first.SpawnX(), 70.7107f, 1e-3);
        EXPECT_NEAR(first.SpawnY(), 70.7107f, 1e-3); // y is not negated
    }
}

TEST_F(GameEnemies, FullPoolStillAdvancesThePressure) {
    Start(2, 800, 600);
    for (int i = 0; i < MyGame::ENEMY_RECORDS; i++) PlaceEnemy(i, 0, -50, 2, 1);
    MyGame::EnemyRec before[MyGame::ENEMY_RECORDS];
    memcpy(before, g->Enemies, sizeof before);
    float target = g->SegmentTarget, health = g->MaxHealth;
    for (int n = 1; n <= 9; n++) g->SpawnStep(); // The ninth is a swarm on Normal
    EXPECT_EQ(memcmp(before, g->Enemies, sizeof before), 0);
    EXPECT_FLOAT_EQ(g->SegmentTarget, target + 9 * 0.5f);
    EXPECT_NEAR(g->MaxHealth, health + 0.9f, 1e-4);
    EXPECT_FLOAT_EQ(g->SwarmCounter, 0);

    // A swarm with three free records creates three members.
    for (int i = 0; i < 3; i++) g->Enemies[i].Alive() = 0;
    g->SwarmCounter = 8;
    g->SpawnStep();
    EXPECT_EQ(LiveEnemies(), MyGame::ENEMY_RECORDS);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(g->Enemies[i].SpawnDelay(), 30 + 45 * (2 - i));
}

TEST_F(GameEnemies, PressureGrowsPerSpawnByDifficulty) {
    struct Case {
        int difficulty;
        float target, step, health;
    } cases[] = {{1, 2, 0.25f, 1}, {2, 6, 0.5f, 2}, {3, 15, 0.75f, 4}, {7, 2, 0, 1}};
    for (const Case& c : cases) {
        Start(c.difficulty, 800, 600);
        EXPECT_FLOAT_EQ(g->SegmentTarget, c.target);
        EXPECT_FLOAT_EQ(g->MaxHealth, c.health);
        g->SpawnStep();
        EXPECT_FLOAT_EQ(g->SegmentTarget, c.target + c.step) << c.difficulty;
    }
    // MaxHealth stops at 6.
    g->MaxHealth = 5.95f;
    g->SpawnStep();
    EXPECT_FLOAT_EQ(g->MaxHealth, 6);
}

// Bearings of a head just beyond the ring and the tile it raises: the index truncates.
TEST_F(GameEnemies, StrikeRaisesTheTileByTruncatedBearing) {
    struct Case {
        float bearing;
        int tile;
    } cases[] = {{8, 0}, {15, 1}, {-5, 0}, {-9.5f, 35}, {95, 9}, {-170.5f, 19}, {359.5f, 0}};
    for (const Case& c : cases) {
        Start(1, 800, 600);
        Quiet();
        float d = g->RingR + 6;
        MyGame::EnemyRec& e = PlaceEnemy(0, g->Sin(c.bearing) * d, -g->Cos(c.bearing) * d, 1, 1);
        g->PlayerAngle = std::fmod(c.bearing + 540, 360); // Opposite side
        Step();
        EXPECT_EQ(TiltedTile(), c.tile) << "bearing " << c.bearing;
        // Bounced back inwards at its speed.
        EXPECT_NEAR(std::hypot(e.Dx(), e.Dy()), 4, 1e-3);
        EXPECT_LT(e.Dx() * e.X(0) + e.Dy() * e.Y(0), 0);
        EXPECT_GE(LiveParticles(MyGame::PARTICLE_SLOWING), 6);
        EXPECT_GE(LiveParticles(MyGame::PARTICLE_SPARK), 6);
        EXPECT_FLOAT_EQ(g->Lives, 4);
    }
}

TEST_F(GameEnemies, StrikesLeaveBombsOrPickupsAtTheStrikePointSometimes) {
    int drops = 0, strikes = 40;
    for (int seed = 1; seed <= strikes; seed++) {
        Start(1, 800, 600, seed);
        Quiet();
        float d = g->RingR + 6;
        PlaceEnemy(0, g->Sin(60) * d, -g->Cos(60) * d, 1, 1);
        g->PlayerAngle = 240;
        Step();
        for (const auto& b : g->Bombs)
            if (b.Alive > 0) {
                drops++;
                EXPECT_NEAR(b.X, RingX(60, d), 1e-3);
                EXPECT_FLOAT_EQ(b.DX, 0);
                EXPECT_FLOAT_EQ(b.Fuse, 180); // Dropped after the bombs' step
            }
        for (const auto& p : g->Pickups)
            if (p.Type > 0) {
                drops++;
                EXPECT_NEAR(p.Y, RingY(60, d), 1e-3);
            }
    }
    // Four strikes in ten leave something.
    EXPECT_GT(drops, strikes / 5);
    EXPECT_LT(drops, strikes * 3 / 5);
}

TEST_F(GameEnemies, FrozenChainsSpinWaitAndDriftButNeitherMoveNorFollow) {
    Quiet();
    g->FreezeTimer = 1000;
    g->PlayerAngle = 90;
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, -40, 3, 1, 2, 0, 20, 0);
    MyGame::EnemyRec& waiting = PlaceEnemy(1, 0, 40, 3, 1);
    waiting.SpawnDelay() = 100;
    Step(50);
    EXPECT_FLOAT_EQ(e.X(0), 0);
    EXPECT_FLOAT_EQ(e.X(1), 20);
    EXPECT_FLOAT_EQ(e.Rot(0), 50 * 3.0f);
    EXPECT_FLOAT_EQ(e.Rot(1), 10);
    EXPECT_FLOAT_EQ(waiting.SpawnDelay(), 50);
    EXPECT_GT(e.Dx(), 2); // Pushed towards the player at 90 degrees
    EXPECT_FLOAT_EQ(g->FreezeTimer, 950);
}

TEST_F(GameEnemies, FrozenHeadBeyondTheRingStrikesEveryUpdate) {
    Quiet();
    g->FreezeTimer = 1000;
    g->PlayerAngle = 270;
    float d = g->RingR + 6;
    MyGame::EnemyRec& e = PlaceEnemy(0, d, 0, 1, 1); // Bearing 90: tile 9
    for (int u = 0; u < 100; u++) {
        Step();
        ASSERT_FLOAT_EQ(g->RingTiles[9].TiltTimer, 74) << "update " << u;
    }
    EXPECT_FLOAT_EQ(g->RingTiles[9].Tilt, 90);
    EXPECT_FLOAT_EQ(e.X(0), d);
    // Once the freeze ends it bounces inwards.
    g->FreezeTimer = 0;
    Step(3);
    EXPECT_LT(e.X(0) * e.X(0) + e.Y(0) * e.Y(0), d * d);
}

TEST_F(GameEnemies, FollowersCloseAFifteenthOfTheGapPerUpdate) {
    Quiet();
    g->TickScale = 3; // Following is per update
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, -60, 2, 1, 0, 0, 30, 0);
    Step();
    EXPECT_NEAR(e.X(1), 30 - 30 / 15.0f, 1e-4);
    EXPECT_NEAR(e.Rot(1), 10 - (10 - 3) / 15.0f, 1e-4); // Towards the head's new rotation
    EXPECT_NEAR(e.X(2), 60 - (60 - 30) / 15.0f, 1e-4);  // Towards entry 1's old position
}

// Segment at the ring near the player: the engine's turn wraps at 359, so the window is
// 6 degrees anticlockwise of the player and 7 clockwise.
TEST_F(GameEnemies, SegmentAtTheRingNearThePlayerHitsAndIsLost) {
    struct Case {
        float offset;
        int hit;
    } cases[] = {{0, 1}, {-5.9f, 1}, {-6.1f, 0}, {6.9f, 1}, {7.1f, 0}, {180, 0}};
    for (const Case& c : cases) {
        Start(1, 800, 600);
        Quiet();
        g->PlayerAngle = 90;
        g->FreezeTimer = 100; // Keep it in place
        float b = 90 + c.offset, d = g->RingR - 0.01f;
        MyGame::EnemyRec& e = PlaceEnemy(0, g->Sin(b) * d, -g->Cos(b) * d, 1, 1);
        Step();
        EXPECT_FLOAT_EQ(g->Lives, c.hit ? 3 : 4) << "offset " << c.offset;
        EXPECT_FLOAT_EQ(e.Alive(), c.hit ? 0 : 1);
        EXPECT_EQ(g->LiveSegments, c.hit ? 0 : 1);
        EXPECT_FLOAT_EQ(g->Score, 0); // No bonus for a chain that is gone
    }
}

TEST_F(GameEnemies, TrailingEntriesWithoutHealthStillHitThePlayer) {
    Quiet();
    g->PlayerAngle = 0;
    g->FreezeTimer = 100;
    // Head inside; the healthless entry 8 sits on the ring at the player.
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, -100, 1, 1);
    e.X(8) = 0;
    e.Y(8) = -(g->RingR - 0.005f); // Beyond R * R - 8
    Step();
    EXPECT_FLOAT_EQ(g->Lives, 3);
    EXPECT_FLOAT_EQ(e.Alive(), 1);
}

TEST_F(GameEnemies, ShotsInsideTheSixteenPixelBoxHitAndAllOverlappingShotsCount) {
    struct Case {
        float health;
        float shotDx[3]; // Offsets of parked shots; 99 = none
        float healthAfter;
        int score;
    } cases[] = {
        {3, {0, 5, 99}, 1, 10},       // Two shots, two hits
        {1, {0, -15.9f, 99}, -1, 10}, // The second still hits after health is gone
        {2, {16, -16, 99}, 2, 0},     // The box edge misses
        {5, {15.5f, 99, 99}, 4, 5},
    };
    for (const Case& c : cases) {
        Start(1, 800, 600);
        Quiet();
        g->FreezeTimer = 100;
        MyGame::EnemyRec& e = PlaceEnemy(0, 0, -50, 1, c.health);
        int shots = 0;
        for (int i = 0; i < 3; i++)
            if (c.shotDx[i] != 99) ParkShot(shots++, c.shotDx[i], -50);
        Step();
        EXPECT_FLOAT_EQ(e.Health(0), c.healthAfter) << "health " << c.health;
        EXPECT_FLOAT_EQ(g->Score, (float)c.score);
        EXPECT_EQ(LiveShots(), shots - c.score / 5);
        EXPECT_EQ(LiveParticles(MyGame::PARTICLE_NUMBER), c.score / 5);
        EXPECT_EQ(LiveParticles(MyGame::PARTICLE_SLOWING), 6 * (c.score / 5));
    }
}

TEST_F(GameEnemies, SegmentsAreDrawnWithTheFrameOfTheirHealth) {
    Quiet();
    g->FreezeTimer = 100;
    for (int h = 1; h <= 6; h++) PlaceEnemy(h - 1, -150 + 50 * h, 0, 2, (float)h);
    Step();
    for (int h = 1; h <= 6; h++) EXPECT_EQ(CountImages(0, 23 + h), 2) << "health " << h;
}

TEST_F(GameEnemies, NextSegmentTakesOverAfterTheHeadIsShot) {
    Quiet();
    g->FreezeTimer = 100;
    MyGame::EnemyRec& e = PlaceEnemy(0, 0, -100, 3, 1, 1.5f, -0.5f, 20, 0);
    e.Health(1) = 2;
    float headRot = e.Rot(0);
    ParkShot(0, 0, -100);
    Step();
    EXPECT_FLOAT_EQ(e.Health(0), 0);
    EXPECT_EQ(g->LiveSegments, 3); // Counted before the shot test
    float dx = e.Dx(), dy = e.Dy();
    Step();
    EXPECT_FLOAT_EQ(e.X(0), 20);
    EXPECT_FLOAT_EQ(e.Health(0), 2);
    EXPECT_FLOAT_EQ(e.X(1), 40);
    EXPECT_FLOAT_EQ(e.Health(1), 1);
    EXPECT_FLOAT_EQ(e.Health(2), 0);
    EXPECT_FLOAT_EQ(e.Rot(0), headRot + 2 * 3); // The rotation stays with the record
    EXPECT_NEAR(e.Dx(), dx, 0.13f);             // Same velocity, at most one push
    EXPECT_NEAR(e.Dy(), dy, 0.13f);
    EXPECT_EQ(g->LiveSegments, 2);
}

// Destroyed segments beyond ~0.447 R leave a bomb or pickup about half the time, drifting
// outwards at the clamped speed; nearer the centre they never do.
TEST_F(GameEnemies, DestroyedSegmentsDropOnlyAwayFromTheCentre) {
    struct Case {
        float y;
        int canDrop;
    } cases[] = {{-200, 1}, {-120, 0}};
    for (const Case& c : cases) {
        int drops = 0, tries = 40;
        for (int seed = 1; seed <= tries; seed++) {
            Start(1, 800, 600, seed);
            Quiet();
            g->FreezeTimer = 100;
            PlaceEnemy(0, 0, c.y, 1, 1);
            ParkShot(0, 0, c.y);
            Step();
            for (const auto& b : g->Bombs)
                if (b.Alive > 0) {
                    drops++;
                    EXPECT_FLOAT_EQ(b.DY, -8);
                    EXPECT_NEAR(b.Y, g->CY + c.y, 1e-3); // Dropped after the bombs' step
                }
            for (const auto& p : g->Pickups) drops += p.Type > 0;
        }
        if (c.canDrop) {
            EXPECT_GT(drops, tries / 4);
            EXPECT_LT(drops, tries * 3 / 4);
        } else {
            EXPECT_EQ(drops, 0);
        }
    }
}
