// Record pools of play: shots, enemy chains, ring tiles, bombs, pickups, particles and
// stars. Every record is a run of 32-bit floats in a fixed order; the first float is the
// live flag or kind, and a record whose flag is 0 is free (each pool's exact test sits
// where the pool is scanned). A full pool creates nothing new.
#pragma once

enum {
    SHOT_RECORDS = 50,      // Shots in flight at once
    ENEMY_RECORDS = 25,     // Enemy chains alive at once
    ENEMY_FLOATS = 100,     // Floats per enemy record: ten groups of ten
    ENEMY_ENTRIES = 9,      // Chain entries per enemy (entry 0 is the head)
    RING_TILES = 36,        // Ring tiles, tile s at compass angle 10 * s
    BOMB_RECORDS = 10,      // Bombs lying in the arena at once
    PICKUP_RECORDS = 2,     // Pickups lying in the arena at once
    PARTICLE_RECORDS = 256, // Sparks, debris and floating numbers alive at once
    STAR_RECORDS = 260,     // Stars of the star field
    SWARM_SIZE = 8,         // One-segment enemies a swarm spawn creates
    PARTICLE_SHAPES = 12,   // Rows of the particle sheet (image 55), one look per row
    PARTICLE_COLUMNS = 12,  // Frames per row of the particle sheet
};

// Degrees the ship turns per tick at full deflection (play and pointer steering).
static constexpr float PLAYER_TURN_SPEED = 4.0f;

// Particle kinds.
enum {
    PARTICLE_FREE = 0,
    PARTICLE_SPARK = 1,
    PARTICLE_SLOWING = 4,
    PARTICLE_SPRITE_LIMIT = 90, // Kinds below this are drawn as sprites of image 55
    PARTICLE_NUMBER = 99,       // Floating score number, drawn as text
};

// Weapons (the Weapon variable).
enum {
    WEAPON_SINGLE = 0,
    WEAPON_RAPID = 1,
    WEAPON_TWIN = 2,
    WEAPON_SPREAD = 3,
};

// Pickup types.
enum {
    PICKUP_TWIN = 1,
    PICKUP_FREEZE = 2,
    PICKUP_RAPID = 3,
    PICKUP_SPREAD = 4,
};

// Shot: position and velocity relative to the arena centre; ScreenX/Y the canvas position
// of the last update (enemies test their collisions against these).
struct ShotRec {
    float Alive; // 1 while flying; below 1 the record is free
    float X, Y, DX, DY;
    float Heading; // Drawn rotation and colour key, degrees
    float ScreenX, ScreenY;
};

// Ring tile: a tile with Tilt above 0 blocks the player.
struct TileRec {
    float Tilt;      // 0..90 degrees turned up
    float TiltTimer; // Updates left before the tile falls back
};

// Bomb: canvas position; 0.3 of the drift is added every update.
struct BombRec {
    float Alive; // 1 while the bomb exists; exactly 0 when free
    float X, Y, DX, DY;
    float Fuse; // Updates until the explosion
};

// Pickup: canvas position and drift as for bombs.
struct PickupRec {
    float Type; // PICKUP_*; exactly 0 when free
    float X, Y, DX, DY;
};

// Particle: canvas position, velocity per update.
struct ParticleRec {
    float Kind; // PARTICLE_*; exactly 0 when free
    float X, Y, DX, DY;
    float Rot, Spin; // Degrees and degrees per update
    float Life;      // Opacity and life: 1.5 at birth, ends below 0
    float Hue;
    float Frame; // Frame of image 55; for PARTICLE_NUMBER the number shown
};

// Star: only the first StarCount records are in use.
struct StarRec {
    float Frame; // Frame of image 55, 0..11
    float X, Y;
    float Parallax; // 0.25..1: speed factor and opacity
};

// Enemy chain: 100 floats in ten groups of ten. Header fields share group 0 with the
// head; entry k (0..8) uses floats 10k + 1, 2, 5, 6, 9; the spawn fields are group 9.
// Positions are relative to the arena centre.
struct EnemyRec {
    enum {
        ALIVE = 0,
        DX = 3,
        DY = 4,
        SPEED = 7,
        HUE = 8,
        ENTRY_X = 1,
        ENTRY_Y = 2,
        ENTRY_ROT = 5,
        ENTRY_SPIN = 6,
        ENTRY_HEALTH = 9,
        GROUP = 10,
        SPAWN_DELAY = 90,
        SPAWN_X = 91,
        SPAWN_Y = 92,
    };
    float F[ENEMY_FLOATS];

    float& Alive() { return F[ALIVE]; } // Above 0 while the enemy exists; exactly 0 free
    float& Dx() { return F[DX]; }
    float& Dy() { return F[DY]; }
    float& Speed() { return F[SPEED]; }
    float& Hue() { return F[HUE]; }
    float& X(int k) { return F[GROUP * k + ENTRY_X]; }
    float& Y(int k) { return F[GROUP * k + ENTRY_Y]; }
    float& Rot(int k) { return F[GROUP * k + ENTRY_ROT]; }
    float& Spin(int k) { return F[GROUP * k + ENTRY_SPIN]; }
    float& Health(int k) { return F[GROUP * k + ENTRY_HEALTH]; } // 0: no segment
    float& SpawnDelay() { return F[SPAWN_DELAY]; }
    float& SpawnX() { return F[SPAWN_X]; }
    float& SpawnY() { return F[SPAWN_Y]; }
};

static_assert(sizeof(ShotRec) == 8 * sizeof(float), "shot record is 8 floats");
static_assert(sizeof(TileRec) == 2 * sizeof(float), "tile record is 2 floats");
static_assert(sizeof(BombRec) == 6 * sizeof(float), "bomb record is 6 floats");
static_assert(sizeof(PickupRec) == 5 * sizeof(float), "pickup record is 5 floats");
static_assert(sizeof(ParticleRec) == 10 * sizeof(float), "particle record is 10 floats");
static_assert(sizeof(StarRec) == 4 * sizeof(float), "star record is 4 floats");
static_assert(sizeof(EnemyRec) == ENEMY_FLOATS * sizeof(float), "enemy record is 100 floats");
static_assert(EnemyRec::GROUP * (ENEMY_ENTRIES - 1) + EnemyRec::ENTRY_HEALTH <
                  EnemyRec::SPAWN_DELAY,
              "chain entries end before the spawn group");
