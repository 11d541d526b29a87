// Pointer steering: a finger (or, with the "Pointer Steering" option, the mouse) held during
// play turns the ship toward the pointer's bearing from the arena's centre. It works by
// setting the turn and fire control levels of the update's input before the frame is
// captured, so the recording carries ordinary control levels and replays need nothing new.
#include "MyGame.h"

#include <cmath> // Required for: atan2f(), floorf(), fabsf()

namespace {
const float ALIGNED = 0.25f;       // Within this many degrees the ship counts as pointing there
const float LEVEL_STEPS = 255.0f;  // A frame keeps control levels in 1/255 steps
const float CENTRE_DEAD = 24.0f;   // Canvas units around the centre with no bearing
const float PAUSE_BOX = 64.0f;     // The pause button's pointer box (centred at 32, 32)
const float PAUSE_AT = 32.0f;      //
const float PI_DEG = 57.29577951f; // Degrees per radian
enum {
    CONTROL_RIGHT = 1, // Turns anticlockwise
    CONTROL_LEFT = 3,  // Turns clockwise
    CONTROL_FIRE = 10,
    POINTER_FIELDS = 10, // Floats per pointer record
    POINTERS = 10,
};
} // namespace

float SteerBearing(float dx, float dy) {
    float a = atan2f(dx, -dy) * PI_DEG;
    return a < 0.0f ? a + 360.0f : a;
}

// The short way round from angle to bearing, in (-180, 180]; positive turns clockwise.
static float ShortTurn(float angle, float bearing) {
    float d = bearing - angle;
    d -= 360.0f * floorf(d / 360.0f); // 0..360
    return d > 180.0f ? d - 360.0f : d;
}

// Levels are rounded down to what a frame keeps, so a turn never passes the bearing: the
// ship closes in from one side and then holds still, never swinging round it.
void SteerLevels(float angle, float bearing, float& left, float& right) {
    float d = ShortTurn(angle, bearing);
    float level = floorf(fabsf(d) / MyGame::PLAYER_TURN_SPEED * LEVEL_STEPS) / LEVEL_STEPS;
    if (level > 1.0f) level = 1.0f;
    if (fabsf(d) < ALIGNED) level = 0.0f;
    left = d > 0.0f ? level : 0.0f;
    right = d < 0.0f ? level : 0.0f;
}

// Pointer p down, and not on the pause button (which takes its own taps).
static int Steers(int p) {
    const float* t = ASys.Touch + p * POINTER_FIELDS;
    if (t[5] == 0.0f) return 0;
    return !(fabsf(t[1] - PAUSE_AT) <= PAUSE_BOX / 2 && fabsf(t[2] - PAUSE_AT) <= PAUSE_BOX / 2);
}

int MyGame::SteeringLive() {
    return GameMode == MODE_INGAME && Paused == 0 && Screen == SCREEN_NONE && EndReason == 0 &&
           Lives >= 0 && !Watching && ReplayRole == ROLE_LIVE;
}

// Record 0 is the first finger or the mouse; a finger always steers, the mouse only with
// the option on. Any further finger, or the mouse's right button, fires. A press that began
// before play (the chooser's tap, the pause menu's resume) steers only once let go.
void MyGame::SteerByPointer() {
    int touch = ASys.PointerIsTouch;
    int allowed = touch || Options[OPT_POINTER_STEER] == 1;
    int down = 0;
    for (int p = 0; p < POINTERS; p++) down |= ASys.Touch[p * POINTER_FIELDS + 5] != 0.0f;
    if (!SteeringLive() || !allowed) {
        SteerHeld = down;
        return;
    }
    if (!down) SteerHeld = 0;
    if (SteerHeld) return;
    int fire = touch ? 0 : ASys.Touch[6] != 0.0f;
    for (int p = 1; p < POINTERS && touch; p++) fire |= Steers(p);
    if (fire) ASys.Keyv[CONTROL_FIRE] = 1.0f;
    if (!Steers(0)) return;
    float cx = 0.0f, cy = 0.0f;
    ArenaCentre(cx, cy);
    float dx = ASys.Touch[1] - cx, dy = ASys.Touch[2] - cy;
    if (dx * dx + dy * dy < CENTRE_DEAD * CENTRE_DEAD) return;
    SteerLevels(PlayerAngle, SteerBearing(dx, dy), ASys.Keyv[CONTROL_LEFT],
                ASys.Keyv[CONTROL_RIGHT]);
}
