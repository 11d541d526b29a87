// Enemy chains: movement, ring strikes, following, hits on the player and by shots, and
// the spawning that keeps the pressure rising.
#include "MyGame.h"

#include <cmath>   // Required for: floorf()
#include <cstring> // Required for: memset()

namespace {
const float FOLLOW_DIVISOR = 15.0f; // An entry closes 1/15 of the gap to the one before
const float PUSH = 0.125f;          // Velocity pushed towards the player's side per push
const float VELOCITY_LIMIT = 4.0f;  // Per axis, after a push
const float HIT_BEARING = 6.0f;     // Degrees either side of the player a segment hits
const float SHOT_BOX = 16.0f;       // Half size of the shot test box, pixels
const int SHOT_POINTS = 5;          // Score per shot that hits a segment
const float MAX_HEALTH_LIMIT = 6.0f;
const int SPAWN_SPARK_UPDATES = 45; // Sparks mark the spawn point this long before moving
const int SWARM_GAP = 45;           // Updates between the starts of swarm members
const int SPAWN_WAIT = 30;          // Updates a new enemy waits before it moves
const int TILT_UPDATES = 75;        // Updates a struck tile stays raised
const float SPAWN_SPEED = 4.0f;     // Speed every spawn is given

float Limit(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

void MyGame::StepEnemies() {
    Depth(0.15f);
    SetSize(SpriteS);
    LiveSegments = 0;
    for (int i = 0; i < ENEMY_RECORDS; i++) {
        EnemyRec& e = Enemies[i];
        if (!(e.Alive() > 0)) continue;
        int count = StepEnemy(e);
        LiveSegments += count;
        if (count == 0) e.Alive() = 0;
    }
}

// One chain for one update; returns its live segments (0: the chain is gone).
int MyGame::StepEnemy(EnemyRec& e) {
    if (e.SpawnDelay() < 1 && FreezeTimer < 1) {
        e.X(0) += e.Dx() * TickScale;
        e.Y(0) += e.Dy() * TickScale;
    }
    e.Rot(0) += e.Spin(0);
    if (e.SpawnDelay() > 0) {
        e.SpawnDelay() -= 1;
        if (e.SpawnDelay() < SPAWN_SPARK_UPDATES)
            ThrowParticle(CX + e.SpawnX(), CY + e.SpawnY(), e.Hue(), 11, PARTICLE_SLOWING,
                          e.SpawnDelay() * 16, 2);
    }
    float back = Atan2(-e.X(0), e.Y(0));
    back += Rnd(-30, 30);
    if (Rnd(0, 250) < 50) {
        e.Dx() = Limit(e.Dx() + Sin(PlayerAngle) * PUSH, -VELOCITY_LIMIT, VELOCITY_LIMIT);
        e.Dy() = Limit(e.Dy() - Cos(PlayerAngle) * PUSH, -VELOCITY_LIMIT, VELOCITY_LIMIT);
    }
    if (e.X(0) * e.X(0) + e.Y(0) * e.Y(0) > RingR * RingR) {
        StrikeRing(e);
        e.Dx() = Sin(back) * e.Speed();
        e.Dy() = -Cos(back) * e.Speed();
    }
    if (e.Health(0) < 1) ShiftHead(e);

    int count = 0;
    for (int k = ENEMY_ENTRIES - 1; k >= 0; k--) {
        if (k > 0 && FreezeTimer < 1) {
            e.X(k) -= (e.X(k) - e.X(k - 1)) / FOLLOW_DIVISOR;
            e.Y(k) -= (e.Y(k) - e.Y(k - 1)) / FOLLOW_DIVISOR;
            e.Rot(k) -= (e.Rot(k) - e.Rot(k - 1)) / FOLLOW_DIVISOR;
        }
        float x = e.X(k), y = e.Y(k);
        if (x * x + y * y > RingR * RingR - 8 &&
            Abs(WhichWayDoIGo(Atan2(x, -y), PlayerAngle)) < HIT_BEARING) {
            PlayerHit = 1;
            e.Health(k) = 0;
        }
        if (!(e.Health(k) > 0)) continue;
        count += 1;
        float sx = CX + x, sy = CY + y;
        InkRot(e.Hue() + 4 * k, 1, 1.5f);
        SetRot(e.Rot(k));
        DrawImg(0, sx, sy, (int)e.Health(k) + 23);
        // Every overlapping shot hits, even after the segment's health is gone.
        for (int s = 0; s < SHOT_RECORDS; s++) {
            ShotRec& shot = Shots[s];
            if (!(shot.Alive > 0) || Abs(shot.ScreenX - sx) >= SHOT_BOX ||
                Abs(shot.ScreenY - sy) >= SHOT_BOX)
                continue;
            e.Health(k) -= 1;
            shot.Alive = 0;
            Gimme(SHOT_POINTS, sx, sy);
            if (e.Health(k) < 1 && Rnd(0, 10) < 5 && x * x + y * y > RingR * RingR * 0.2f)
                Bomb(sx, sy, x, y);
            for (int j = 0; j < 6; j++) {
                int shape = FxRand(1, 2);
                float dir = FxRnd(0, 360);
                ThrowParticle(sx, sy, e.Hue(), shape, PARTICLE_SLOWING, dir, FxRnd(3, 5));
            }
        }
    }
    return count;
}

// The head has passed the ring: raise the tile it struck, maybe leave a bomb, throw
// sparks. The tile index truncates (bearing 15 is tile 1, -9.5 is tile 35).
void MyGame::StrikeRing(EnemyRec& e) {
    float hx = CX + e.X(0), hy = CY + e.Y(0);
    float b = Atan2(e.X(0), -e.Y(0));
    int tile = (int)(floorf(b) / 10);
    tile = (tile % RING_TILES + RING_TILES) % RING_TILES;
    RingTiles[tile].TiltTimer = TILT_UPDATES;
    PlaySFX(4);
    if (Rnd(0, 10) < 4) Bomb(hx, hy, 0, 0);
    for (int k = 0; k < 6; k++) {
        int shape = FxRand(1, 12);
        float dir = b + FxRnd(-30, 30);
        ThrowParticle(hx, hy, 60.0f * k, shape, PARTICLE_SLOWING, dir, FxRnd(3, 5));
        shape = FxRand(1, 12);
        dir = b + FxRnd(-10, 10);
        ThrowParticle(hx, hy, 60.0f * k, shape, PARTICLE_SPARK, dir, FxRnd(1, 2));
    }
}

// The next entry becomes the head (rotations stay where they are); one shift per update.
void MyGame::ShiftHead(EnemyRec& e) {
    for (int k = 0; k < ENEMY_ENTRIES - 1; k++) {
        e.X(k) = e.X(k + 1);
        e.Y(k) = e.Y(k + 1);
        e.Spin(k) = e.Spin(k + 1);
        e.Health(k) = e.Health(k + 1);
    }
    e.Health(ENEMY_ENTRIES - 2) = 0;
    e.Health(ENEMY_ENTRIES - 1) = 0;
}

// One spawn per update at most; the target grows with every spawn, by difficulty.
void MyGame::SpawnStep() {
    if (Difficulty == 1) SegmentTarget += 0.25f;
    if (Difficulty == 2) SegmentTarget += 0.5f;
    if (Difficulty == 3) SegmentTarget += 0.75f;
    int length = Rand(5, 8);
    int health = Rand(1, floorf(MaxHealth));
    float dist = (float)Rand(RingR * 0.2f, RingR * 0.7f);
    float angle = Rnd(0, 360);
    Spawn(angle, dist, health, length, SPAWN_SPEED);
}

// Every 11th spawn (9th on Normal, 5th on Hard) is a swarm of eight one-segment enemies.
// The pressure variables advance even when no record is free.
void MyGame::Spawn(float angle, float dist, int health, int length, float speed) {
    SwarmCounter += 1;
    MaxHealth += 0.1f;
    if (MaxHealth > MAX_HEALTH_LIMIT) MaxHealth = MAX_HEALTH_LIMIT;
    if (SwarmCounter > 10) SwarmCounter = 0;
    if (Difficulty == 2 && SwarmCounter > 8) SwarmCounter = 0;
    if (Difficulty == 3 && SwarmCounter > 4) SwarmCounter = 0;
    float px = Sin(angle) * dist, py = Cos(angle) * dist;
    int n = 1;
    if (SwarmCounter == 0) {
        n = SWARM_SIZE;
        health = 1;
        length = 1;
    }
    for (int m = 0; m < n; m++) {
        float dir = Rnd(0, 360);
        if (GameFrames < 20) dir = Rnd(-45, 45); // The first enemies head upwards
        int slot = -1;
        for (int i = 0; i < ENEMY_RECORDS; i++)
            if (Enemies[i].Alive() == 0) slot = i;
        if (slot < 0) continue;
        EnemyRec& e = Enemies[slot];
        memset(&e, 0, sizeof e);
        e.Alive() = 1;
        e.Speed() = speed;
        e.Hue() = Rnd(40, 180);
        e.Dx() = Sin(dir) * speed;
        e.Dy() = -Cos(dir) * speed;
        for (int k = 0; k < ENEMY_ENTRIES; k++) {
            e.X(k) = px;
            e.Y(k) = py;
            e.Rot(k) = Rnd(0, 360);
            e.Spin(k) = Rnd(2, 5);
            if (Rnd(0, 10) < 5) e.Spin(k) = -Rnd(2, 5);
            if (k < length) e.Health(k) = (float)health;
        }
        e.SpawnX() = px;
        e.SpawnY() = py;
        e.SpawnDelay() = (float)(SWARM_GAP * m + SPAWN_WAIT);
    }
}
