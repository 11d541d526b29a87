// The crowded late-game state shared by the play benchmarks and the renderer comparison:
// 25 chains of eight segments, 50 shots, 10 bombs, 256 particles and 260 stars, with the
// fire key held. Needs the game's art (built by the assets target) for rendering.
#pragma once

#include "MyGame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h> // Required for: GLFW_KEY_Z, GLFW_KEY_LEFT

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace crowd {

// The records an update changes, copied back before every timed update.
struct Crowd {
    MyGame::ShotRec Shots[MyGame::SHOT_RECORDS];
    MyGame::EnemyRec Enemies[MyGame::ENEMY_RECORDS];
    MyGame::TileRec Tiles[MyGame::RING_TILES];
    MyGame::BombRec Bombs[MyGame::BOMB_RECORDS];
    MyGame::PickupRec Pickups[MyGame::PICKUP_RECORDS];
    MyGame::ParticleRec Particles[MyGame::PARTICLE_RECORDS];
    MyGame::StarRec Stars[MyGame::STAR_RECORDS];
    float Angle, Lives, Hurt, Freeze, Target, Swarm, MaxHealth;
    int InputDelay;

    void Save(const MyGame& g) {
        memcpy(Shots, g.Shots, sizeof Shots);
        memcpy(Enemies, g.Enemies, sizeof Enemies);
        memcpy(Tiles, g.RingTiles, sizeof Tiles);
        memcpy(Bombs, g.Bombs, sizeof Bombs);
        memcpy(Pickups, g.Pickups, sizeof Pickups);
        memcpy(Particles, g.Particles, sizeof Particles);
        memcpy(Stars, g.Stars, sizeof Stars);
        Angle = g.PlayerAngle, Lives = g.Lives, Hurt = g.HurtTimer, Freeze = g.FreezeTimer;
        Target = g.SegmentTarget, Swarm = g.SwarmCounter, MaxHealth = g.MaxHealth;
        InputDelay = g.InputDelay;
    }
    void Restore(MyGame& g) const {
        memcpy(g.Shots, Shots, sizeof Shots);
        memcpy(g.Enemies, Enemies, sizeof Enemies);
        memcpy(g.RingTiles, Tiles, sizeof Tiles);
        memcpy(g.Bombs, Bombs, sizeof Bombs);
        memcpy(g.Pickups, Pickups, sizeof Pickups);
        memcpy(g.Particles, Particles, sizeof Particles);
        memcpy(g.Stars, Stars, sizeof Stars);
        g.PlayerAngle = Angle, g.Lives = Lives, g.HurtTimer = Hurt, g.FreezeTimer = Freeze;
        g.SegmentTarget = Target, g.SwarmCounter = Swarm, g.MaxHealth = MaxHealth;
        g.InputDelay = InputDelay;
        g.EndReason = 0;
        g.Paused = 0;
        g.GameMode = MODE_INGAME;
    }
};

// A Hard game well under way, with every pool full and the fire key held.
inline void BuildCrowd(MyGame& g) {
    g.ScreenW = 800;
    g.ScreenH = 600;
    g.Difficulty = 3;
    g.FlushGame();
    g.SeedRnd(571);
    g.Lives = 4;
    g.PlayerAngle = 180;
    g.GameMode = MODE_INGAME;
    g.LoadTo = 0;
    g.Weapon = MyGame::WEAPON_SPREAD;
    g.SegmentTarget = 1000; // The spawning step runs and finds the pool full
    g.MaxHealth = 6;
    g.SwarmCounter = 1;
    g.GameFrames = 5000;
    g.ArenaGeometry();
    float r = g.RingR;
    for (int i = 0; i < MyGame::ENEMY_RECORDS; i++) {
        MyGame::EnemyRec& e = g.Enemies[i];
        e.Alive() = 1;
        e.Speed() = 4;
        e.Hue() = g.Rnd(40, 180);
        float a = 14.4f * i, d = r * (0.2f + 0.6f * (i % 5) / 4);
        e.Dx() = g.Sin(a + 90) * 4;
        e.Dy() = -g.Cos(a + 90) * 4;
        for (int k = 0; k < MyGame::ENEMY_ENTRIES; k++) {
            e.X(k) = g.Sin(a) * d - e.Dx() * 3 * k;
            e.Y(k) = -g.Cos(a) * d - e.Dy() * 3 * k;
            e.Rot(k) = g.Rnd(0, 360);
            e.Spin(k) = g.Rnd(2, 5);
            e.Health(k) = k < 8 ? (float)(1 + (i + k) % 6) : 0;
        }
    }
    for (int i = 0; i < MyGame::SHOT_RECORDS; i++) {
        float a = 7.2f * i, d = r * (i % 10) / 10;
        g.Shots[i] = {1, g.Sin(a) * d, -g.Cos(a) * d, -g.Sin(a) * 6, g.Cos(a) * 6, a + 180, 0, 0};
    }
    for (int i = 0; i < MyGame::BOMB_RECORDS; i++)
        g.Bombs[i] = {
            1, g.CX + g.Sin(36.0f * i) * (r + 2), g.CY - g.Cos(36.0f * i) * (r + 2), 0, 0, 150};
    for (int i = 0; i < MyGame::PARTICLE_RECORDS; i++)
        g.ThrowParticle(g.Rnd(0, 800), g.Rnd(0, 600), g.Rnd(0, 360), i % 12,
                        i % 2 ? MyGame::PARTICLE_SPARK : MyGame::PARTICLE_SLOWING, g.Rnd(0, 360),
                        g.Rnd(1, 3));
    g.ResetStars(MyGame::STAR_RECORDS);
    g.KeyDefaults();
    memset(ASys.KeyState, 0, sizeof ASys.KeyState);
    ASys.KeyState[GLFW_KEY_Z] = 1;
    ASys.KeyState[GLFW_KEY_LEFT] = 1;
    ASys.HeadlessFocus = 1;
}

inline MyGame& Game() {
    static std::unique_ptr<MyGame> g(new MyGame());
    return *g;
}

// The game's own sheets into their slots (decoding needs no window); 1 when all loaded.
inline bool LoadArt(MyGame& g) {
    std::string home = std::string(KIVO_DATA_DIR) + "/../..";
    snprintf(g.home, sizeof g.home, "%s", home.c_str());
    g.SetNum(GAME_NUMBER);
    g.LoadImgFull(0, "gfx", 32);
    g.LoadImgFull(50, "icons", 64);
    g.LoadFont(51, "entplain");
    g.LoadImg(53, "menu_back", 512);
    g.LoadImg(55, "particles", 32);
    return ASys.ImageFrames[0] > 0 && ASys.ImageFrames[51] > 0 && ASys.ImageFrames[55] > 0;
}

// What LeaveOut can take out of the frame: the records of one image slot (types 11 to 13:
// 0 the sprites, 50 the icons, 51 the text, 53 the arena picture, 55 the stars and the
// particles), or PART_SHAPES, every untextured shape (types 1 to 6: the ring's disc, bars).
enum { PART_NONE = -2, PART_SHAPES = -1 };

// Takes one part's records out of the render-side queue (they become records of no type,
// which the renderers skip), so that the frame timed without it, against the whole frame,
// shows what the part costs. Call after the update; returns the records taken out.
inline int LeaveOut(int part) {
    if (part == PART_NONE) return 0;
    int n = ASys.DrawToRT, out = 0;
    for (int i = 0; i < n; i++) {
        double* r = ASys.Draw + (size_t)i * KIVO_RECORD_SLOTS;
        int type = (int)r[0];
        int shape = type >= 1 && type <= 6, image = type >= 11 && type <= 13;
        if ((part == PART_SHAPES && shape) || (image && (int)r[28] == part)) r[0] = 0, out++;
    }
    ASys.DrawTo = n; // The update side still holds the same records: hand them over again
    ASys.RenderBuffer();
    ASys.DrawTo = 0;
    return out;
}

} // namespace crowd
