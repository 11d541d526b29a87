// Particles (sparks, debris, floating numbers), the star field behind the arena, and the
// tiled backdrop the front-end screens scroll.
#include "MyGame.h"

namespace {
const float SPARK_FADE = 0.02f;   // Life lost per update by a sprite particle
const float NUMBER_FADE = 0.05f;  // Life lost per update by a floating number
const float NUMBER_RISE = 0.05f;  // Upward speed a floating number gains per update
const float SLOWING = 0.98f;      // Velocity kept per update by a slowing spark
const float BIRTH_LIFE = 1.5f;    // Particles stay opaque until Life drops below 1
const float STAR_MARGIN = 128.0f; // Stars live this far beyond the canvas edges
const int BACKDROP_IMAGE = 56;    // Buffer slot of the backdrop picture
const int BACKDROP_TILES = 16;    // Tiles per row and column of the backdrop
const int BACKDROP_TILE = 64;     // Tile edge in pixels (the "icons" cell)
const int BACKDROP_FRAME = 8;     // Frame of image 50 the backdrop repeats
const int PARTICLE_IMAGE = 55;
} // namespace

// [SECTION] Cosmetic randomness: xorshift32, apart from play's generator, so what only
// shows (particles, stars, pitches) never moves play's sequence and the headless
// simulation can skip it.
float MyGame::FxRnd(float lo, float hi) {
    FxState ^= FxState << 13;
    FxState ^= FxState >> 17;
    FxState ^= FxState << 5;
    return lo + (hi - lo) * (float)(FxState >> 8) * (1.0f / 16777216.0f);
}
int MyGame::FxRand(int lo, int hi) {
    int v = lo + (int)FxRnd(0.0f, (float)(hi - lo + 1));
    return v > hi ? hi : v;
}

// Shape picks the row of the particle sheet (12 wraps to 0, -1 to 11), the column is random.
void MyGame::ThrowParticle(float x, float y, float hue, int shape, int kind, float dir,
                           float speed) {
    if (ReplayRole == ROLE_SIM) return; // Nothing of play reads particles
    shape = ((shape % PARTICLE_SHAPES) + PARTICLE_SHAPES) % PARTICLE_SHAPES;
    for (int i = 0; i < PARTICLE_RECORDS; i++) {
        ParticleRec& p = Particles[i];
        if (p.Kind != 0) continue;
        p.Kind = (float)kind;
        p.X = x;
        p.Y = y;
        p.DX = Sin(dir) * speed;
        p.DY = -Cos(dir) * speed;
        p.Rot = FxRnd(0, 360);
        p.Spin = FxRnd(-2, 2);
        p.Life = BIRTH_LIFE;
        p.Hue = hue;
        p.Frame = (float)(shape * PARTICLE_COLUMNS + FxRand(0, PARTICLE_COLUMNS - 1));
        return;
    }
}

// Runs in every state, so particles move on in menus, while paused and under the banner.
// Motion is per update, not scaled by TickScale.
void MyGame::DoParticles() {
    if (ReplayRole == ROLE_SIM) return;
    ResetDraw();
    SetSize(0.5f);
    for (int i = 0; i < PARTICLE_RECORDS; i++) {
        ParticleRec& p = Particles[i];
        if (!(p.Kind > 0)) continue;
        p.X += p.DX;
        p.Y += p.DY;
        p.Rot = Mod(p.Rot + p.Spin, 360);
        float fade = SPARK_FADE;
        if (p.Kind == PARTICLE_SLOWING) {
            p.DX *= SLOWING;
            p.DY *= SLOWING;
        }
        InkRot(p.Hue);
        Alpha(p.Life);
        SetRot(p.Rot);
        if (p.Kind < PARTICLE_SPRITE_LIMIT) DrawImg(PARTICLE_IMAGE, p.X, p.Y, (int)p.Frame);
        if (p.Kind == PARTICLE_NUMBER) {
            p.DY -= NUMBER_RISE;
            Text(p.X, p.Y, fstr("%i", (int)p.Frame), 1);
            fade = NUMBER_FADE;
        }
        p.Life -= fade;
        if (p.Life < 0) p.Kind = PARTICLE_FREE;
    }
}

void MyGame::ResetStars(int n) {
    if (ReplayRole == ROLE_SIM) n = 0; // Stars only show
    if (n > STAR_RECORDS) n = STAR_RECORDS;
    if (n < 0) n = 0;
    StarCount = n;
    for (int i = 0; i < n; i++) {
        StarRec& s = Stars[i];
        s.Frame = (float)FxRand(0, 11);
        s.X = FxRnd(-STAR_MARGIN, ScreenW + STAR_MARGIN);
        s.Y = FxRnd(-STAR_MARGIN, ScreenH + STAR_MARGIN);
        s.Parallax = FxRnd(0.25f, 1);
    }
}

// Nearer stars (higher Parallax) move faster and shine brighter. A star leaving one edge
// comes back at the opposite edge at a random place along it.
void MyGame::StarfieldScroll(float sx, float sy) {
    ResetDraw();
    SetSize(0.25f);
    float w = ScreenW, h = ScreenH, m = STAR_MARGIN;
    for (int i = 0; i < StarCount && i < STAR_RECORDS; i++) {
        StarRec& s = Stars[i];
        s.X += s.Parallax * sx;
        s.Y += s.Parallax * sy;
        if (s.X < -m) {
            s.X = w + m;
            s.Y = FxRnd(-m, h + m);
        }
        if (s.X > w + m) {
            s.X = -m;
            s.Y = FxRnd(-m, h + m);
        }
        if (s.Y < -m) {
            s.Y = h + m;
            s.X = FxRnd(-m, w + m);
        }
        if (s.Y > h + m) {
            s.Y = -m;
            s.X = FxRnd(-m, w + m);
        }
        Alpha(s.Parallax);
        DrawImg(PARTICLE_IMAGE, s.X, s.Y, (int)s.Frame);
    }
    ResetDraw();
}

// Built once by the loader after CreateBuffer(56, 1024): a 1024-pixel square of tiles.
void MyGame::MakePlatBG() {
    for (int i = 0; i < BACKDROP_TILES; i++)
        for (int j = 0; j < BACKDROP_TILES; j++)
            BufferTile(BACKDROP_IMAGE, 50, (float)(BACKDROP_TILE * i), (float)(BACKDROP_TILE * j),
                       BACKDROP_FRAME);
}

// Two copies of the backdrop, one above the other, creeping up one tile every 2048 ms and
// jumping back by a tile, which the 64-pixel repeat hides.
void MyGame::AddPlatBG() {
    SetCLSRot(Mills() / 64.0f, 0, 50);
    ResetDraw();
    SetAlpha(0.3f);
    int off = (Mills() / 32) % BACKDROP_TILE;
    if (off < 0) off += BACKDROP_TILE;
    float w = ScreenW, h = ScreenH;
    DrawImg(BACKDROP_IMAGE, w / 2, h / 2 - off - 512, 0);
    DrawImg(BACKDROP_IMAGE, w / 2, h / 2 - off + 512, 0);
}
