// Arena, player and shots: the frame order of play, the ring tiles, the player's ship,
// its weapons and what a hit costs.
#include "MyGame.h"

#include <cmath>   // Required for: floorf()
#include <cstring> // Required for: memset()

namespace {
const float SHOT_SPEED = 6.0f;      // Pixels per tick, inwards
const float TILE_STEP = 8.0f;       // Degrees a tile turns per update
const float TILE_UP = 90.0f;        // Fully raised tile
const int HURT_UPDATES = 60;        // Invulnerability after a hit
const int HIT_BURST_ROUNDS = 8;     // Rounds of five particles in the hit burst
const float FIRE_PRESS = 0.3f;      // Fire control level that counts as held
const float SHOT_RETIRE_SLACK = 32; // Added to R * R before a shot is retired
const float WINDOW_BAND = 32.0f;    // Canvas units a very tall (wide) window keeps out of
                                    // its canvas (the engine's iBump)
} // namespace

void MyGame::ClearPlay() {
    memset(Shots, 0, sizeof Shots);
    memset(Enemies, 0, sizeof Enemies);
    memset(RingTiles, 0, sizeof RingTiles);
    memset(Bombs, 0, sizeof Bombs);
    memset(Pickups, 0, sizeof Pickups);
    memset(Particles, 0, sizeof Particles);
    memset(Stars, 0, sizeof Stars);
    StarCount = 0;
    PlayerAngle = Score = Lives = 0.0f;
    SegmentTarget = SwarmCounter = MaxHealth = 0.0f;
    HurtTimer = GameFrames = FreezeTimer = Weapon = 0.0f;
    PlayerHit = 0;
    FreeShot = -1;
    LiveSegments = 0;
}

// One update of play, in its fixed order: later steps read what earlier ones left
// (FreeShot, PlayerHit, LiveSegments, tile timers).
void MyGame::DoGame() {
    GameFrames += 1;
    if (PlaySincePause < PAUSE_GAP_TICKS) PlaySincePause += 1;
    ArenaGeometry();
    PlayView();
    TurnPlayer();
    Depth(0);
    DrawArenaBackground();
    StepShots();
    PlayerHit = 0;
    FreezeTimer -= TickScale;
    if (FreezeTimer < 0) FreezeTimer = 0;
    StepBombsPickups();
    StepEnemies();
    if (LiveSegments < SegmentTarget) SpawnStep();
    StepRingTiles();
    StepPlayer();
    FireWeapon();
    ResetView();
    DrawPlayDisplay();
}

// The ring fitted into the logical canvas with a 16-unit margin.
static float RingFor(float w, float h) {
    float r = (w - 32) / 2;
    if ((h - 32) / 2 < r) r = (h - 32) / 2;
    return r;
}

void MyGame::ArenaGeometry() {
    RingR = RingFor(PLAY_CANVAS_W, PLAY_CANVAS_H);
    CX = PLAY_CANVAS_W / 2;
    CY = PLAY_CANVAS_H / 2;
    SpriteS = RingR / 6 / 32;
}

// The logical ring drawn as large as the window's canvas allows, centred on the window: the
// same fit the ring had when it followed the canvas, so only the drawing knows the window's
// shape.
void MyGame::PlayView() {
    ViewK = RingFor(ScreenW, ScreenH) / RingFor(PLAY_CANVAS_W, PLAY_CANVAS_H);
    if (!(ViewK > 0.0f)) ViewK = 1.0f; // A canvas too small for any ring
    float cx = 0.0f, cy = 0.0f;
    ArenaCentre(cx, cy);
    ViewX = cx - ViewK * (PLAY_CANVAS_W / 2);
    ViewY = cy - ViewK * (PLAY_CANVAS_H / 2);
    SetView(ViewX, ViewY, ViewK);
}

// A window more than twice as tall as wide (or wide as tall) keeps a band of WINDOW_BAND
// units at its top (left) out of the canvas; the canvas's middle is then half a band off
// the window's, and the ring goes to the window's middle, band included.
void MyGame::ArenaCentre(float& x, float& y) const {
    x = ScreenW / 2 - (ASys.iBump == 2 ? WINDOW_BAND / 2 : 0.0f);
    y = ScreenH / 2 - (ASys.iBump == 1 ? WINDOW_BAND / 2 : 0.0f);
}

// Left turns clockwise, right anticlockwise; only the next tile in the direction of
// travel can block. The angle stays within [0, 360] (exactly 360 is kept).
void MyGame::TurnPlayer() {
    float turn = (Joy(3) - Joy(1)) * PLAYER_TURN_SPEED * TickScale;
    int tile = (int)floorf((PlayerAngle + 5) / 10);
    int before = ((tile - 1) % RING_TILES + RING_TILES) % RING_TILES;
    int after = ((tile + 1) % RING_TILES + RING_TILES) % RING_TILES;
    if (turn < 0 && RingTiles[before].Tilt > 0) turn = 0;
    if (turn > 0 && RingTiles[after].Tilt > 0) turn = 0;
    if (Lives < 0) turn = 0;
    PlayerAngle += turn;
    if (PlayerAngle < 0) PlayerAngle += 360;
    if (PlayerAngle > 360) PlayerAngle -= 360;
}

// A slowly cycling colour tints the clear colour, the arena picture and the stars.
void MyGame::DrawArenaBackground() {
    float t = (float)(Mills() / 45);
    float r = Sin(t) * 120, g = Sin(t + 120) * 120, b = Sin(t + 240) * 120;
    if (r < 0) r = 0;
    if (g < 0) g = 0;
    if (b < 0) b = 0;
    ResetView(); // Stars fill the whole canvas
    StarfieldScroll(0, 0.5f);
    SetView(ViewX, ViewY, ViewK);
    FadeCLS(r * 0.3f, g * 0.3f, b * 0.3f, 4);
    SetCol(r, g, b, 0.2f);
    SetSize(2.25f);
    DrawImg(53, CX, CY, 0);
    ResetDraw();
    SetGradient(50, 50, 50, 0.4f, 0, 0, 0, 0.4f);
    Circle(CX, CY, RingR);
    ResetDraw();
}

void MyGame::StepShots() {
    Depth(0.25f);
    SetSize(SpriteS);
    FreeShot = -1;
    for (int i = 0; i < SHOT_RECORDS; i++) {
        ShotRec& s = Shots[i];
        if (s.Alive < 1) FreeShot = i;
        if (s.Alive <= 0) continue;
        s.X += s.DX * TickScale;
        s.Y += s.DY * TickScale;
        s.ScreenX = CX + s.X;
        s.ScreenY = CY + s.Y;
        SetRot(s.Heading);
        InkRot(s.Heading - 120, 0.75f, 1.5f);
        DrawImg(0, s.ScreenX, s.ScreenY, 2);
        if (s.X * s.X + s.Y * s.Y > RingR * RingR + SHOT_RETIRE_SLACK) s.Alive = 0;
    }
}

void MyGame::Shoot(float spread, float dist, float side) {
    int slot = -1;
    for (int i = 0; i < SHOT_RECORDS; i++)
        if (Shots[i].Alive < 1) slot = i;
    if (slot < 0) return;
    ShotRec& s = Shots[slot];
    float a = PlayerAngle;
    s.Alive = 1;
    s.X = Sin(a) * dist;
    s.Y = -Cos(a) * dist;
    s.DX = Sin(a + 180 + spread) * SHOT_SPEED;
    s.DY = -Cos(a + 180 + spread) * SHOT_SPEED;
    if (spread == 1 || spread == -1) {
        float sideways = a + 90 * spread; // +90 for 1, -90 for -1
        s.X = Sin(a) * dist + Sin(sideways) * side;
        s.Y = -Cos(a) * dist - Cos(sideways) * side;
        s.DX = Sin(a + 180) * SHOT_SPEED;
        s.DY = -Cos(a + 180) * SHOT_SPEED;
    }
    s.Heading = a + 180 + spread;
}

// Tiles step once per update whatever TickScale is: up to 90 in 12 updates, down again
// once the strike timer has run out.
void MyGame::StepRingTiles() {
    Depth(0.1f);
    SetSize(SpriteS);
    for (int s = 0; s < RING_TILES; s++) {
        TileRec& t = RingTiles[s];
        if (t.TiltTimer > 0) t.Tilt = t.Tilt + TILE_STEP > TILE_UP ? TILE_UP : t.Tilt + TILE_STEP;
        if (t.TiltTimer < 1) t.Tilt = t.Tilt - TILE_STEP < 0 ? 0 : t.Tilt - TILE_STEP;
        float a = 10.0f * s;
        InkRot(a, 1, 1.5f);
        SetRot(a + t.Tilt);
        DrawImg(0, CX + Sin(a) * RingR, CY - Cos(a) * RingR, 0);
        if (t.TiltTimer > 0) t.TiltTimer -= 1;
    }
}

// The ship points at the centre and spins while invulnerable; a hit outside the
// invulnerable time costs a life and throws a 40-particle burst.
void MyGame::StepPlayer() {
    Depth(0.25f);
    SetSize(SpriteS);
    InkRot(PlayerAngle + 180, 0.7f, 1.4f);
    float px = CX + Sin(PlayerAngle) * RingR, py = CY - Cos(PlayerAngle) * RingR;
    SetRot(PlayerAngle + 180 + HurtTimer * 12);
    if (Lives > -1) DrawImg(0, px, py, 1);
    HurtTimer -= 1;
    if (HurtTimer < 1) HurtTimer = 0;
    if (!PlayerHit || HurtTimer >= 1) return;
    Weapon = WEAPON_SINGLE;
    PlaySFX(3);
    HurtTimer = HURT_UPDATES;
    Lives -= 1;
    // Arguments are drawn left to right so a seed always gives the same burst.
    for (int j = 0; j < HIT_BURST_ROUNDS; j++) {
        int shape = FxRand(3, 6);
        float dir = FxRnd(0, 360);
        ThrowParticle(px, py, 0, shape, PARTICLE_SPARK, dir, FxRnd(3, 5));
        float hue = (float)FxRand(0, 20);
        shape = FxRand(3, 6);
        dir = PlayerAngle + 180 + FxRand(-45, 45);
        ThrowParticle(px, py, hue, shape, PARTICLE_SPARK, dir, FxRnd(3, 5));
        ThrowParticle(px, py, 0, FxRand(3, 6), PARTICLE_SLOWING, 45.0f * j, 3);
        ThrowParticle(px, py, 60, FxRand(3, 6), PARTICLE_SLOWING, 45.0f * j + 15, 4);
        ThrowParticle(px, py, 120, FxRand(3, 6), PARTICLE_SLOWING, 45.0f * j + 30, 5);
    }
    if (Lives < 0) EndGame(1);
}

// Releasing fire clears the cooldown, so tapping fires faster than holding.
void MyGame::FireWeapon() {
    if (InputDelay > 0) {
        InputDelay -= 1;
        if (InputDelay <= 0) InputDelay = 0;
    }
    float fire = Joy(10);
    if (fire < FIRE_PRESS) InputDelay = 0;
    if (!(fire > FIRE_PRESS) || FreeShot < 0 || InputDelay > 0) return;
    if (!(Lives > -1) || EndReason != 0) return;
    float side = SpriteS * 8;
    switch ((int)Weapon) {
    case WEAPON_RAPID:
        Shoot(0, RingR, side);
        InputDelay = 8;
        break;
    case WEAPON_TWIN:
        Shoot(-1, RingR, side);
        Shoot(1, RingR, side);
        InputDelay = 10;
        break;
    case WEAPON_SPREAD:
        Shoot(-5, RingR, side);
        Shoot(0, RingR, side);
        Shoot(5, RingR, side);
        InputDelay = 15;
        break;
    default: // WEAPON_SINGLE
        Shoot(0, RingR, side);
        InputDelay = 12;
        break;
    }
    PlaySFX(5, FxRnd(0.7f, 1.4f), 0.5f);
}
