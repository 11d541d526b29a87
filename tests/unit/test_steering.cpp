// Pointer steering: the rule (bearing of the pointer from the arena's centre, the short way
// round, never past the bearing, still once aligned, wrapping at 0/360) and what it does to
// a live game's controls: a finger steers, the mouse only with the option, a second finger
// fires, a press held from before play and a press on the pause button do not steer.
#include "test_game_support.h"

#include <cmath>

namespace {

TEST(SteeringRule, BearingsAreCompassDegreesFromTheCentre) {
    struct Case {
        float dx, dy, bearing;
    } cases[] = {
        {0, -100, 0}, {100, 0, 90}, {0, 100, 180}, {-100, 0, 270}, {50, -50, 45}, {-50, -50, 315},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SteerBearing(c.dx, c.dy), c.bearing, 1e-3f) << c.dx << "," << c.dy;
}

TEST(SteeringRule, TurnsTheShortWayAtFullSpeedThenSlowsIntoTheBearing) {
    // left turns clockwise (angle grows), right anticlockwise; one update turns 4 degrees.
    struct Case {
        float angle, bearing, left, right;
    } cases[] = {
        {180, 270, 1, 0},      // a quarter clockwise
        {180, 90, 0, 1},       // a quarter anticlockwise
        {350, 10, 1, 0},       // across 0/360 clockwise: 20 degrees, not 340
        {10, 350, 0, 1},       // across 0/360 anticlockwise
        {0, 359, 0, 0.247f},   // 1 degree anticlockwise across 0: a quarter update
        {360, 2, 0.498f, 0},   // an angle of exactly 360 is 0
        {100, 102, 0.498f, 0}, // within one update's turn: just that far
        {100, 100, 0, 0},      // aligned
        {100, 100.2f, 0, 0},   // close enough: still
        {100, 99.8f, 0, 0},    //
        {0, 180, 1, 0},        // straight across: one fixed way
        {45, 225.5f, 0, 1},    // just past straight across: the other way
    };
    for (const Case& c : cases) {
        float left = -1, right = -1;
        SteerLevels(c.angle, c.bearing, left, right);
        EXPECT_NEAR(left, c.left, 0.004f) << c.angle << " -> " << c.bearing;
        EXPECT_NEAR(right, c.right, 0.004f) << c.angle << " -> " << c.bearing;
    }
}

// Following the levels as play turns (4 degrees per update at full level, levels kept in
// 1/255 steps as a frame keeps them): the ship reaches the bearing from one side, never
// passes it, and then stays; from every start and toward every bearing.
TEST(SteeringRule, FollowedByPlayItArrivesAndHoldsStillWithoutSwinging) {
    for (float start = 0; start < 360; start += 37)
        for (float bearing = 5; bearing < 360; bearing += 53) {
            float a = start, lastTurn = 0;
            int reversals = 0, moving = 0;
            for (int u = 0; u < 100; u++) {
                float left, right;
                SteerLevels(a, bearing, left, right);
                left = std::round(left * 255) / 255;
                right = std::round(right * 255) / 255;
                float turn = (left - right) * 4;
                if (turn * lastTurn < 0) reversals++;
                if (turn != 0) lastTurn = turn, moving = u;
                a += turn;
                if (a < 0) a += 360;
                if (a > 360) a -= 360;
            }
            float off = std::fabs(std::remainder(a - bearing, 360.0f));
            EXPECT_LT(off, 0.25f) << start << " -> " << bearing;
            EXPECT_EQ(reversals, 0) << start << " -> " << bearing;
            EXPECT_LE(moving, 47) << "at most 180 degrees at 4 a step, then still";
        }
}

class SteeringInPlay : public playtest::PlayTest {
  protected:
    void SetUp() override {
        PlayTest::SetUp();
        Quiet();
        g->ReplayRole = ROLE_LIVE;
        ASys.PointerIsTouch = 1;
    }
    void TearDown() override {
        ASys.PointerIsTouch = 0;
        PlayTest::TearDown();
    }
    void Finger(int p, float x, float y, int down) {
        float* t = ASys.Touch + p * 10;
        t[1] = x;
        t[2] = y;
        t[5] = (float)down;
    }
    // One update as the live game runs it: levels cleared (the poll), steering, play.
    void Update() {
        for (int c = 0; c < 16; c++) ASys.Keyv[c] = 0;
        g->SteerByPointer();
        Step();
    }
};

TEST_F(SteeringInPlay, AFingerTurnsTheShipTowardItsBearingAndItStaysThere) {
    Update();                     // Not held from before play
    Finger(0, 400 - 200, 300, 1); // Left of the centre: bearing 270, ship at 180
    Update();
    EXPECT_FLOAT_EQ(ASys.Keyv[3], 1.0f) << "turning clockwise, as Left does";
    EXPECT_FLOAT_EQ(g->PlayerAngle, 184.0f);
    for (int i = 0; i < 40; i++) Update();
    EXPECT_NEAR(g->PlayerAngle, 270.0f, 0.25f);
    EXPECT_EQ(ASys.Keyv[3] + ASys.Keyv[1], 0.0f) << "still once it points there";
    Finger(0, 400, 300 - 100, 1); // Above: bearing 0 (=360), the short way is clockwise
    Update();
    EXPECT_GT(ASys.Keyv[3], 0.0f);
    EXPECT_EQ(ASys.Keyv[1], 0.0f);
}

TEST_F(SteeringInPlay, ThePointerSteersOnlyWhereItShould) {
    struct Case {
        const char* what;
        int touch, option, heldFromBefore;
        float x, y;
        int steers;
    } cases[] = {
        {"a finger", 1, 0, 0, 100, 300, 1},
        {"the mouse without the option", 0, 0, 0, 100, 300, 0},
        {"the mouse with the option", 0, 1, 0, 100, 300, 1},
        {"a finger held since the chooser", 1, 0, 1, 100, 300, 0},
        {"a finger on the pause button", 1, 0, 0, 30, 30, 0},
        {"a finger on the centre", 1, 0, 0, 405, 295, 0},
    };
    for (const Case& c : cases) {
        Start(2, 800, 600);
        Quiet();
        ASys.PointerIsTouch = c.touch;
        g->Options[OPT_POINTER_STEER] = c.option;
        Finger(0, c.x, c.y, c.heldFromBefore);
        g->GameMode = MODE_MENU;
        g->SteerByPointer(); // The press began before play
        g->GameMode = MODE_INGAME;
        Finger(0, c.x, c.y, 1);
        Update();
        EXPECT_EQ(g->PlayerAngle != 180.0f, c.steers != 0) << c.what;
        Finger(0, 0, 0, 0);
        Update();
    }
}

TEST_F(SteeringInPlay, ASecondFingerFiresAndTheMouseFiresWithItsRightButton) {
    Update();
    Finger(0, 200, 300, 1);
    Update();
    EXPECT_EQ(ASys.Keyv[10], 0.0f) << "one finger steers only";
    Finger(1, 600, 500, 1);
    Update();
    EXPECT_EQ(ASys.Keyv[10], 1.0f);
    EXPECT_GT(LiveShots(), 0);
    Finger(0, 0, 0, 0);
    Update();
    EXPECT_EQ(ASys.Keyv[10], 1.0f) << "the second finger fires alone too";
    Finger(1, 0, 0, 0);
    ASys.PointerIsTouch = 0;
    g->Options[OPT_POINTER_STEER] = 1;
    ASys.Touch[6] = 1;
    Update();
    EXPECT_EQ(ASys.Keyv[10], 1.0f) << "right button";
    ASys.Touch[6] = 0;
    Update();
    EXPECT_EQ(ASys.Keyv[10], 0.0f);
}

TEST_F(SteeringInPlay, NothingIsSteeredOutsideLivePlay) {
    Update();
    Finger(0, 200, 300, 1);
    struct Case {
        const char* what;
        int paused, screen, role;
    } cases[] = {{"paused", 1, SCREEN_NONE, ROLE_LIVE},
                 {"options over the pause menu", 1, SCREEN_OPTIONS, ROLE_LIVE},
                 {"a replay watched", 0, SCREEN_NONE, ROLE_WATCH}};
    for (const Case& c : cases) {
        g->Paused = c.paused;
        g->Screen = c.screen;
        g->ReplayRole = c.role;
        for (int i = 0; i < 16; i++) ASys.Keyv[i] = 0;
        g->SteerByPointer();
        EXPECT_EQ(ASys.Keyv[3] + ASys.Keyv[1], 0.0f) << c.what;
    }
}

} // namespace
