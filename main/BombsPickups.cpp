// Bombs and pickups left by the enemies, the score, and the play display (lives, score
// column, best scores to beat).
#include "MyGame.h"

#include <cmath> // Required for: floorf()

namespace {
const int FUSE_UPDATES = 180;     // Updates from drop to explosion (less frozen ones)
const float DRIFT_FACTOR = 0.3f;  // Share of the drift added per update
const float DROP_LIMIT = 8.0f;    // Drift limit per axis when dropped
const float BOMB_REACH = 20.0f;   // Degrees either side of a bomb's bearing it hits
const float PICKUP_REACH = 14.0f; // Degrees either side of a pickup the player collects it
const int PICKUP_POINTS = 100;
const float FREEZE_TICKS = 360.0f;
const int EXPLOSION_SPARKS = 16;
const int LIFE_BOXES = 5;   // Four spare lives and the one in play
const int SCORE_DIGITS = 8; // "%08i"
const int BEST_PLACES = 5;  // Places 0..4 of a board
const float UNIT = 2.0f;    // Size unit of the lives boxes

float Limit(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

void MyGame::Bomb(float x, float y, float dx, float dy) {
    if (Rnd(0, 10) < 2) {
        Powerup(x, y, dx, dy);
        return;
    }
    int slot = -1;
    for (int i = 0; i < BOMB_RECORDS; i++)
        if (Bombs[i].Alive == 0) slot = i;
    if (slot < 0) return;
    BombRec& b = Bombs[slot];
    b.Alive = 1;
    b.X = x;
    b.Y = y;
    b.DX = Limit(dx, -DROP_LIMIT, DROP_LIMIT);
    b.DY = Limit(dy, -DROP_LIMIT, DROP_LIMIT);
    b.Fuse = FUSE_UPDATES;
}

void MyGame::Powerup(float x, float y, float dx, float dy) {
    int slot = -1;
    for (int i = 0; i < PICKUP_RECORDS; i++)
        if (Pickups[i].Type == 0) slot = i;
    if (slot < 0) return;
    PickupRec& p = Pickups[slot];
    p.Type = (float)Rand(1, 4);
    p.X = x;
    p.Y = y;
    p.DX = Limit(dx, -DROP_LIMIT, DROP_LIMIT);
    p.DY = Limit(dy, -DROP_LIMIT, DROP_LIMIT);
}

// Bombs first, then pickups. Both drift outwards and stop at the ring; a bomb explodes
// along its whole bearing, a pickup is collected where the player meets it on the ring.
void MyGame::StepBombsPickups() {
    Depth(0.5f);
    ResetDraw();
    SetSize(SpriteS);
    SetCol(255, 40, 40);
    for (int i = 0; i < BOMB_RECORDS + PICKUP_RECORDS; i++) {
        int isBomb = i < BOMB_RECORDS;
        BombRec* b = isBomb ? &Bombs[i] : nullptr;
        PickupRec* p = isBomb ? nullptr : &Pickups[i - BOMB_RECORDS];
        if (!((isBomb ? b->Alive : p->Type) > 0)) continue;
        float& x = isBomb ? b->X : p->X;
        float& y = isBomb ? b->Y : p->Y;
        float& dx = isBomb ? b->DX : p->DX;
        float& dy = isBomb ? b->DY : p->DY;
        if (isBomb && FreezeTimer < 1) b->Fuse -= 1;
        x += dx * DRIFT_FACTOR;
        y += dy * DRIFT_FACTOR;
        float d = Abs(WhichWayDoIGo(Atan2(x - CX, CY - y), PlayerAngle));
        float dist2 = (x - CX) * (x - CX) + (y - CY) * (y - CY);
        if (dist2 > RingR * RingR) dx = dy = 0;
        float fuse = isBomb ? b->Fuse : 0;
        int frame = (int)Limit(floorf(fuse / 30), 0, 5);
        if (Mod(fuse, 30) < 15) frame += 6; // The countdown blinks every 15 updates
        SetSize(SpriteS);
        if (!isBomb) {
            SetCol(255, 255, 255, 1);
            Depth(0.75f);
            DrawImg(0, x, y, (int)(p->Type + 29));
            Depth(0.5f);
            if (d < PICKUP_REACH && !(dist2 < RingR * RingR)) {
                int type = (int)p->Type;
                if (type == PICKUP_TWIN) Weapon = WEAPON_TWIN;
                if (type == PICKUP_FREEZE) FreezeTimer = FREEZE_TICKS;
                if (type == PICKUP_RAPID) Weapon = WEAPON_RAPID;
                if (type == PICKUP_SPREAD) Weapon = WEAPON_SPREAD;
                p->Type = 0;
                Gimme(PICKUP_POINTS);
                PlaySFX(1);
            }
            continue;
        }
        if (b->Fuse < 30) {
            SetSize(SpriteS * 2);
            frame = 11;
        }
        if (b->Fuse < 8) {
            SetSize(SpriteS * 4);
            frame = 11;
        }
        DrawImg(0, x, y, frame + 6);
        if (b->Fuse < 1) {
            PlaySFX(2);
            b->Fuse = 0;
            b->Alive = 0;
            if (d < BOMB_REACH) PlayerHit = 1;
            for (int j = 0; j < EXPLOSION_SPARKS; j++)
                ThrowParticle(x, y, 0, 4, PARTICLE_SLOWING, 22.5f * j, 4);
        }
    }
}

void MyGame::Gimme(int points) { Score += points; }

void MyGame::Gimme(int points, float x, float y) { Gimme(points, x, y, 60); }

// The points always count; the floating number needs a free particle.
void MyGame::Gimme(int points, float x, float y, float hue) {
    Score += points;
    for (int i = 0; i < PARTICLE_RECORDS; i++) {
        ParticleRec& p = Particles[i];
        if (p.Kind != 0) continue;
        p.Kind = PARTICLE_NUMBER;
        p.X = x;
        p.Y = y;
        p.DX = p.DY = p.Rot = p.Spin = 0;
        p.Life = 1.5f;
        p.Hue = hue;
        p.Frame = (float)points;
        return;
    }
}

void MyGame::DrawPlayDisplay() {
    DrawLivesBoxes();
    if (ScreenH > ScreenW) {
        DefaultScoreDisplay(0);
        return;
    }
    if (ScreenshotMode != 1) DrawScoreColumn();
}

// Five boxes, lit up to Lives, turning from orange to red as lives are lost: in a row
// below the ring in portrait, in a column right of the ring otherwise.
void MyGame::DrawLivesBoxes() {
    ResetDraw();
    Depth(0.25f);
    if (ScreenshotMode == 1) return;
    int portrait = ScreenH > ScreenW;
    float ring = RingR * ViewK, cx = ViewX + CX * ViewK; // The ring as drawn on the canvas
    float cy = ViewY + CY * ViewK;
    for (int j = 0; j < LIFE_BOXES; j++) {
        if (j > Lives)
            InkRot(Lives * 10, 0.6f, 0.25f);
        else
            InkRot(Lives * 10, 0.8f, 1.2f);
        if (portrait)
            Rect(cx - 72 * UNIT + 32 * UNIT * j, cy + ring + 32, 12 * UNIT, 16 * UNIT);
        else
            Rect(cx + ring + 32, cy + 72 * UNIT - 32 * UNIT * j, 16 * UNIT, 12 * UNIT);
    }
}

// Eight digits in a column left of the ring, then the local and online places to beat.
void MyGame::DrawScoreColumn() {
    ResetDraw();
    Depth(0.25f);
    SetSize(1.5f);
    std::string digits = fstr("%08i", (int)Score);
    float ring = RingR * ViewK, cx = ViewX + CX * ViewK; // The ring as drawn on the canvas
    float cy = ViewY + CY * ViewK;
    for (int j = 0; j < SCORE_DIGITS; j++)
        Text(cx - ring - 32, cy - 126 + 36 * j, Mid(digits, j, 1), 1);

    // A board number outside the tables (a damaged score file) shows no lines to beat.
    int board = DifficultyChoice;
    if (board < 0 || board >= SCORE_TABLE_ENTRIES / BOARD_ENTRIES) return;
    int base = BOARD_ENTRIES * board;
    SetSize(0.5f);
    int r = BEST_PLACES - 1;
    for (int q = BEST_PLACES - 1; q >= 0; q--)
        if (Score > LocalScores[base + q]) r = q - 1;
    if (r < 0) r = 0;
    // A shown pause button (Ingame: 64 units square in the corner) would cover them.
    float x = ShowPauseButton ? 76.0f : 8.0f;
    SetCol(150, 220, 255, 0.8f);
    Text(x, 16, fstr("%s %08d", nth(r + 1), LocalScores[base + r]), 0);

    if (OnlineReady != 1) return;
    r = BEST_PLACES - 1;
    for (int q = BEST_PLACES - 1; q >= 0; q--)
        if (Score > OnlineScores[base + q] || OnlineScores[base + q] == 0) r = q - 1;
    r = r < 0 ? 0 : (r > BEST_PLACES - 1 ? BEST_PLACES - 1 : r);
    SetCol(255, 220, 150, 0.8f);
    // The name is bounded by its cell, terminated or not.
    Text(x, 32, fstr("%.*s %08d", ONLINE_NAME_CHARS, OnlineNames[base + r], OnlineScores[base + r]),
         0);
}
