// Input: binding table, control values, capture for redefinition, input names,
// controller records, engine keys and pointer tests. State is set directly in the
// platform layer's arrays; no window is needed.
#include "MyGame.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <vector>

// Fresh input state for each test.
class Input : public testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The platform arrays are shared by all tests, so this runs on both sides of each one. Fields
    // of ThisGame such as MixJoy or GameBreak are not touched; tests that depend on them set them
    // themselves.
    static void Reset() {
        memset(ASys.Button, 0, sizeof ASys.Button);
        memset(ASys.Touch, 0, sizeof ASys.Touch);
        memset(ASys.Joy, 0, sizeof ASys.Joy);
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        memset(ASys.ignorePress, 0, sizeof ASys.ignorePress);
        ASys.ClearKeys();
        ASys.CloseRequested = 0;
        ASys.HeadlessFocus = 0;
        ASys.InitKeyNames();
    }
    // Connects controller c at rest, then sets its sticks and buttons.
    static void Pad(int c, float lx = 0, float ly = 0, float rx = 0, float ry = 0,
                    std::vector<int> down = {}) {
        // At rest the sticks are 0 and the two triggers -1. This first record is needed because a
        // controller reports nothing until it has been seen at rest; its identification text is
        // captured to keep the test output quiet.
        float axes[6] = {0, 0, 0, 0, -1, -1};
        unsigned char buttons[15] = {};
        testing::internal::CaptureStdout();
        ASys.StoreController(c, axes, 6, buttons, 15, "Test Pad", 0);
        testing::internal::GetCapturedStdout();
        float moved[6] = {lx, ly, rx, ry, -1, -1};
        for (int b : down) buttons[b] = 1;
        // The second record carries the wanted state. A repeated call for the same controller
        // passes through rest again before the new values arrive.
        ASys.StoreController(c, moved, 6, buttons, 15, "Test Pad", 0);
    }
    // Slots 48..63 of control c, oldest first, without empty slots.
    static std::vector<int> Bindings(int c) {
        std::vector<int> out;
        // New bindings enter at slot 63 and push older ones down, so rising slot numbers run from
        // oldest to newest. A zero slot is empty.
        for (int s = 48; s <= 63; s++)
            if (ThisGame.KeyValue(c, s)) out.push_back(ThisGame.KeyValue(c, s));
        return out;
    }
};

// An input belongs to one control at a time: binding W to control 0 takes it away from control 2.
TEST_F(Input, DefineKeyMovesAnInputBetweenControls) {
    ThisGame.SetKey(2, GLFW_KEY_W);
    ThisGame.SetKey(0, GLFW_KEY_W);
    EXPECT_EQ(Bindings(0), std::vector<int>{GLFW_KEY_W});
    EXPECT_TRUE(Bindings(2).empty());
}

TEST_F(Input, ControlKeepsSixteenNewestBindings) {
    // Seventeen codes, 65 to 81, go into sixteen places, so 65 drops out and 81 ends in slot 63.
    for (int k = 0; k < 17; k++) ThisGame.SetKey(5, 65 + k);
    std::vector<int> expect;
    for (int k = 1; k < 17; k++) expect.push_back(65 + k);
    EXPECT_EQ(Bindings(5), expect);
    EXPECT_EQ(ThisGame.KeyValue(5, 63), 65 + 16);
    for (int s = 0; s < 48; s++) EXPECT_EQ(ThisGame.KeyValue(5, s), 0);
}

// The hundreds of a code pick the controller: 5xx is controller 0 and 6xx controller 1. Binding
// 500 therefore removes 501 but leaves 601, and it joins the end as the newest entry. Keys have no
// such limit.
TEST_F(Input, OneBindingPerControllerButManyKeys) {
    ThisGame.SetKey(10, GLFW_KEY_Z);
    ThisGame.SetKey(10, 501);
    ThisGame.SetKey(10, GLFW_KEY_X);
    ThisGame.SetKey(10, 601); // Another controller keeps its own binding
    ThisGame.SetKey(10, 500);
    EXPECT_EQ(Bindings(10), (std::vector<int>{GLFW_KEY_Z, GLFW_KEY_X, 601, 500}));
}

TEST_F(Input, ControllerCodesOf900AndAboveAreHarmless) {
    for (int code : {900, 950, 999, 1023, 5000, -7}) {
        ThisGame.SetKey(3, code);
        // The table stores the code as given, even a negative one, so the poll and the name lookup
        // have to cope with every value.
        EXPECT_EQ(ThisGame.KeyValue(3, 63), code);
        ASys.PollRedef(); // Must not read outside the controller records
        EXPECT_EQ(ThisGame.Joy(3), 0.0f);
        EXPECT_STREQ(ThisGame.KeyName(code), "N/A");
    }
    ThisGame.SetKey(99, 65); // No such control: nothing happens
    EXPECT_EQ(ThisGame.KeyValue(99, 63), 0);
    // Slots run from 0 to 63, so reading slot 64 gives 0.
    EXPECT_EQ(ThisGame.KeyValue(0, 64), 0);
}

TEST_F(Input, KeysDriveTheirControls) {
    ThisGame.SetKey(10, GLFW_KEY_SPACE);
    ASys.KeyState[GLFW_KEY_SPACE] = 1;
    ASys.PollRedef();
    EXPECT_EQ(ThisGame.Joy(10), 1.0f);
    EXPECT_EQ(ThisGame.Joy(11), 0.0f);
    ASys.KeyState[GLFW_KEY_SPACE] = 0;
    ASys.PollRedef();
    EXPECT_EQ(ThisGame.Joy(10), 0.0f);
    // Controls run from 0 to 15; -1 and 16 lie just outside and read as 0.
    EXPECT_EQ(ThisGame.Joy(-1), 0.0f);
    EXPECT_EQ(ThisGame.Joy(16), 0.0f);
}

TEST_F(Input, StickDirectionsAndDeadZone) {
    struct Case {
        float lx, ly, rx, ry;
        float expect[8];
    } cases[] = {
        {0.1f, -0.9f, 0, 0, {0.9f, 0.1f, 0, 0, 0, 0, 0, 0}},
        {0.2f, 0.2f, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1.0f, -0.1f, 0, 0, {0.1f, 1.0f, 0, 0, 0, 0, 0, 0}},
        {-0.5f, 0.3f, 0, 0, {0, 0, 0.3f, 0.5f, 0, 0, 0, 0}},
        {0, 0, 0.6f, 0.7f, {0, 0, 0, 0, 0, 0.6f, 0.7f, 0}},
        {0, 0, -0.3f, -0.2f, {0, 0, 0, 0, 0.2f, 0, 0, 0.3f}},
    };
    for (const Case& c : cases) {
        // Without this a controller value from the previous row could still be in the records.
        Reset();
        Pad(0, c.lx, c.ly, c.rx, c.ry);
        ASys.PollRedef();
        for (int k = 0; k < 8; k++)
            EXPECT_NEAR(ThisGame.Joy(k), c.expect[k], 1e-6)
                << "control " << k << " stick " << c.lx << "," << c.ly << " " << c.rx << ","
                << c.ry;
    }
}

TEST_F(Input, BindingTakesStrongestControllerValue) {
    // Within a controller's hundred, 50 and up are axes, so 552 is axis 2, the right stick's
    // horizontal.
    ThisGame.SetKey(11, 552); // Controller 0, axis 2
    ThisGame.SetKey(11, 652); // Controller 1, axis 2
    Pad(0, 0, 0, 0.4f, 0);
    Pad(1, 0, 0, -0.9f, 0);
    ASys.PollRedef();
    // Strength is compared by magnitude but the sign is kept: -0.9 beats 0.4.
    EXPECT_FLOAT_EQ(ThisGame.Joy(11), -0.9f);
    Pad(1, 0, 0, 0.2f, 0); // Inside the dead zone: controller 0 wins
    ASys.PollRedef();
    EXPECT_FLOAT_EQ(ThisGame.Joy(11), 0.4f);
    // A binding of a controller that is not active gives nothing.
    ThisGame.SetKey(12, 700);
    // Each controller has 100 entries in Joy, so this is button 0 of controller 2, the input bound
    // as 700.
    ASys.Joy[200] = 1.0f; // Controller 2 never seen at rest
    ASys.PollRedef();
    EXPECT_EQ(ThisGame.Joy(12), 0.0f);
}

TEST_F(Input, AnyKeyIgnoresInputsHeldAtLock) {
    ASys.KeyState[GLFW_KEY_SPACE] = 1;
    ThisGame.LockForGet();
    EXPECT_EQ(ThisGame.GetKey(), -1);
    EXPECT_EQ(ThisGame.GetKey(), -1);
    ASys.KeyState[GLFW_KEY_SPACE] = 0;
    // This call is needed: the key array is written directly, so GetKey itself has to find the key
    // up before a later press can count.
    EXPECT_EQ(ThisGame.GetKey(), -1);
    ASys.KeyState[GLFW_KEY_SPACE] = 1;
    EXPECT_EQ(ThisGame.GetKey(), GLFW_KEY_SPACE);
    // Lowest code wins; controller buttons come after keys, axes are never captured.
    ThisGame.LockForGet();
    ASys.KeyState[GLFW_KEY_SPACE] = 0;
    // The pad is pressed after LockForGet but before any GetKey has found the button up, so it is
    // still ignored. The same holds for a key: one call must see it released first.
    Pad(1, 0.9f, 0, 0, 0, {3});
    EXPECT_EQ(ThisGame.GetKey(), -1); // Button 3 of controller 1 was held at the lock
    Pad(1, 0.9f, 0, 0, 0, {});
    // The button is now seen up. The stick is still at 0.9 and the result is -1, since axes are
    // not captured.
    EXPECT_EQ(ThisGame.GetKey(), -1);
    Pad(1, 0.9f, 0, 0, 0, {3});
    // Controller 1 starts at 600, so its button 3 gives 603.
    EXPECT_EQ(ThisGame.GetKey(), 603);
}

TEST_F(Input, InputNames) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {65, "[ A ]"},       {32, "[ Space ]"}, {0, "N/A"},       {161, "[ ??? ]"},
        {257, "[ Return ]"}, {299, "[ F10 ]"},  {314, "[ F25 ]"}, {320, "[ Num 0 ]"},
        {336, "[ Num = ]"},  {348, "[ Menu ]"}, {349, "[ ??? ]"}, {350, "N/A"},
        {499, "N/A"},        {39, "[ ' ]"},     {96, "[ ` ]"},    {600, "N/A"},
    };
    // Codes inside the key range without a name give the question marks, up to 349; 0 and 350 fall
    // outside it. 600 gives N/A here only because controller 1 has not been connected yet.
    for (const Case& c : cases) EXPECT_STREQ(ThisGame.KeyName(c.code), c.name) << c.code;
    Pad(1);
    // The controller number is shown counting from one, the button and axis numbers from zero.
    EXPECT_STREQ(ThisGame.KeyName(600), "Joy 2 Button 0");
    EXPECT_STREQ(ThisGame.KeyName(652), "Joy 2 Axis 2");
    EXPECT_STREQ(ThisGame.KeyName(500), "N/A"); // Controller 0 absent
}

TEST_F(Input, ControllerReportsNothingUntilSeenAtRest) {
    float pushed[6] = {0.9f, 0, 0, 0, -1, -1};
    unsigned char buttons[15] = {1};
    testing::internal::CaptureStdout();
    ASys.StoreController(2, pushed, 6, buttons, 15, "Pushed Pad", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ThisGame.JoyAxis(0, 2), 0.0f);
    // Entry 250 is axis 0 of controller 2 and entry 200 its button 0; both stay zero in the raw
    // records, not just in the accessors.
    EXPECT_EQ(ASys.Joy[200 + 50], 0.0f);
    EXPECT_EQ(ASys.Joy[200], 0.0f);
    float rest[6] = {0.3f, -0.3f, 0, 0, -1, -1}; // Exactly 0.3 still counts as at rest
    unsigned char none[15] = {};
    testing::internal::CaptureStdout();
    ASys.StoreController(2, rest, 6, none, 15, "Pushed Pad", 0);
    ASys.StoreController(2, rest, 6, none, 15, "Pushed Pad", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n\n--=--\nController ID 'Pushed Pad'\n--=--\n\n"); // Printed once
    // The same state that was ignored at first is accepted now that the pad has been seen at rest.
    // The last argument turns on vertical inversion, which changes nothing here because both
    // vertical axes are 0.
    ASys.StoreController(2, pushed, 6, buttons, 15, "Pushed Pad", 1);
    EXPECT_FLOAT_EQ(ThisGame.JoyAxis(0, 2), 0.9f);
    EXPECT_EQ(ThisGame.JoyDown(0, 2), 1);
    EXPECT_EQ(ThisGame.JoyDown(0), 0); // Controller 0 absent
}

TEST_F(Input, VerticalAxesFlipWhenInverted) {
    // The pad must first be seen at rest, or the values below would be ignored.
    Pad(0);
    float axes[6] = {0.1f, 0.5f, -0.2f, -0.7f, -1, -1};
    unsigned char none[15] = {};
    ASys.StoreController(0, axes, 6, none, 15, "Pad", 1);
    EXPECT_FLOAT_EQ(ThisGame.JoyAxis(0), 0.1f);
    // Only axes 1 and 3 change sign: 0.5 becomes -0.5 and -0.7 becomes 0.7, while horizontal axes
    // 0 and 2 pass through.
    EXPECT_FLOAT_EQ(ThisGame.JoyAxis(1), -0.5f);
    EXPECT_FLOAT_EQ(ThisGame.JoyAxis(2), -0.2f);
    EXPECT_FLOAT_EQ(ThisGame.JoyAxis(3), 0.7f);
    EXPECT_FLOAT_EQ(ThisGame.StickY(), -0.5f);
}

TEST_F(Input, FieldsADeviceDoesNotReportReadZero) {
    // A pad unplugged with its stick pushed down and d-pad down held, then a smaller
    // device (one axis, two buttons) in the same slot: nothing of the first may linger.
    Pad(0, 0, 0.8f, 0, 0, {12});
    // PlayKey looks at controllers only while MixJoy is set, so without this the check of key 8
    // below would prove nothing.
    ThisGame.MixJoy = 1;
    float axis[1] = {0};
    unsigned char buttons[2] = {};
    // Inversion is on, so a leftover 0.8 could change sign from one record to the next; two rounds
    // look at both.
    for (int poll = 0; poll < 2; poll++) {
        ASys.StoreController(0, axis, 1, buttons, 2, "Small Pad", 1);
        ASys.PollRedef();
        EXPECT_EQ(ThisGame.JoyAxis(1), 0.0f) << "poll " << poll;
        EXPECT_EQ(ThisGame.JoyDown(12), 0) << "poll " << poll;
        EXPECT_EQ(ThisGame.PlayKey(8), 0) << "poll " << poll;
        // Up and down are both non-negative, so a zero sum means that neither is driven.
        EXPECT_EQ(ThisGame.Joy(0) + ThisGame.Joy(2), 0.0f) << "poll " << poll;
    }
}

// GLFW places the guide button at 8, before the thumb buttons and the d-pad. Here it moves to 14
// and those six move down by one, so d-pad up goes from 11 to 10.
TEST_F(Input, GamepadStateTranslatesToStandardLayout) {
    // GLFW gamepad index -> our button number.
    struct Case {
        int glfw, ours, engineKey;
    } cases[] = {
        {GLFW_GAMEPAD_BUTTON_A, 0, 10},           {GLFW_GAMEPAD_BUTTON_B, 1, 11},
        {GLFW_GAMEPAD_BUTTON_X, 2, 12},           {GLFW_GAMEPAD_BUTTON_Y, 3, 13},
        {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, 4, 14}, {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, 5, 15},
        {GLFW_GAMEPAD_BUTTON_BACK, 6, 99},        {GLFW_GAMEPAD_BUTTON_START, 7, 98},
        {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, 8, -1},  {GLFW_GAMEPAD_BUTTON_RIGHT_THUMB, 9, -1},
        {GLFW_GAMEPAD_BUTTON_DPAD_UP, 10, 0},     {GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, 11, 5},
        {GLFW_GAMEPAD_BUTTON_DPAD_DOWN, 12, 8},   {GLFW_GAMEPAD_BUTTON_DPAD_LEFT, 13, 3},
        {GLFW_GAMEPAD_BUTTON_GUIDE, 14, -1},
    };
    float axes[6] = {0, 0, 0, 0, -1, -1};
    unsigned char rest[15] = {};
    testing::internal::CaptureStdout();
    // A resting record comes first, because controller 3 would otherwise report none of the
    // presses below.
    ASys.StoreGamepad(3, rest, axes, "Pad", 0);
    testing::internal::GetCapturedStdout();
    ThisGame.MixJoy = 1;
    for (const Case& c : cases) {
        unsigned char b[15] = {};
        b[c.glfw] = 1;
        ASys.StoreGamepad(3, b, axes, "Pad", 0);
        // All fifteen numbers are checked for each press, so a button that also sets a second
        // entry fails.
        for (int k = 0; k < 15; k++)
            EXPECT_EQ(ThisGame.JoyDown(k, 3), k == c.ours) << "glfw " << c.glfw << " ours " << k;
        // -1 marks buttons that have no engine key to check.
        if (c.engineKey >= 0) {
            EXPECT_EQ(ThisGame.PlayKey(c.engineKey), 1) << c.glfw;
        }
    }
    // The default bindings follow the d-pad and face buttons of every controller.
    ThisGame.KeyDefaults();
    unsigned char b[15] = {};
    b[GLFW_GAMEPAD_BUTTON_DPAD_UP] = 1;
    b[GLFW_GAMEPAD_BUTTON_A] = 1;
    ASys.StoreGamepad(3, b, axes, "Pad", 0);
    ASys.PollRedef();
    // The default bindings include 810 and 800 for controller 3, its d-pad up and button 0, which
    // feed controls 0 and 10. Control 2, down, stays at zero.
    EXPECT_EQ(ThisGame.Joy(0), 1.0f);
    EXPECT_EQ(ThisGame.Joy(10), 1.0f);
    EXPECT_EQ(ThisGame.Joy(2), 0.0f);
}

TEST_F(Input, PlayKeyMatchesKeysAndControllers) {
    ASys.KeyState[GLFW_KEY_SPACE] = 1;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.PlayKey(10), 1);
    EXPECT_EQ(ThisGame.PlayKey(98), 0);
    ASys.KeyState[GLFW_KEY_SPACE] = 0;
    ASys.KeyState[GLFW_KEY_ENTER] = 1;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.PlayKey(10), 1);
    // Enter answers to both engine keys 10 and 98, while Space above answers to 10 alone.
    EXPECT_EQ(ThisGame.PlayKey(98), 1);
    ASys.KeyState[GLFW_KEY_ENTER] = 0;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.PlayKey(10), 0);
    Pad(0, -0.8f, 0);
    // The left stick at -0.8 counts as engine key 3, left, and leaves 5, right, at 0.
    EXPECT_EQ(ThisGame.PlayKey(3), 1);
    EXPECT_EQ(ThisGame.PlayKey(5), 0);
    ThisGame.MixJoy = 0;
    // The stick is still pushed; clearing MixJoy alone takes controllers out of the answer.
    EXPECT_EQ(ThisGame.PlayKey(3), 0);
    ThisGame.MixJoy = 1;
    // 128 and -1 are out of range and must give 0 without being looked up.
    EXPECT_EQ(ThisGame.PlayKey(128), 0);
    EXPECT_EQ(ThisGame.PlayKey(-1), 0);
}

TEST_F(Input, EngineKeysToggleOnceAndQuit) {
    // Reset does not cover these fields, so earlier tests could have left them set.
    ThisGame.DebugMode = 0;
    ThisGame.DebugToggle = 0;
    ThisGame.GameBreak = 0;
    ASys.KeyState[GLFW_KEY_F1] = 1;
    for (int i = 0; i < 20; i++) ThisGame.PollInput(0);
    // Twenty polls with F1 held toggle only once. The poll with the key up, below, is what arms
    // the next toggle.
    EXPECT_EQ(ThisGame.DebugMode, 1);
    ASys.KeyState[GLFW_KEY_F1] = 0;
    ThisGame.PollInput(0);
    ASys.KeyState[GLFW_KEY_F1] = 1;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.DebugMode, 0);
    ASys.KeyState[GLFW_KEY_F1] = 0;
    int mode = ThisGame.ScreenshotMode;
    ASys.KeyState[GLFW_KEY_F2] = 1;
    for (int i = 0; i < 5; i++) ThisGame.PollInput(0);
    // The starting mode is not fixed, so the test asks only that five held polls flip it once.
    EXPECT_EQ(ThisGame.ScreenshotMode, 1 - mode);
    ASys.KeyState[GLFW_KEY_F2] = 0;
    EXPECT_EQ(ThisGame.GameBreak, 0);
    ASys.HeadlessFocus = 1;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.Active, 1);
    ASys.HeadlessFocus = 0;
    ThisGame.PollInput(0);
    // Lost focus is reported as -1, not 0.
    EXPECT_EQ(ThisGame.Active, -1);
    ASys.KeyState[GLFW_KEY_F4] = 1;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.GameBreak, 1);
    ASys.KeyState[GLFW_KEY_F4] = 0;
    ThisGame.PollInput(0);
    EXPECT_EQ(ThisGame.GameBreak, 1); // Never cleared by the poll
    // The flag would otherwise stay set for later tests, since neither the poll nor Reset clears
    // it.
    ThisGame.GameBreak = 0;
}

// The screenshot name follows the wall clock's second, whatever the update clock does.
static long long WallSecond = 1600000000;
// A constant return value means that no time passes between polls, so an elapsed-time check on
// this clock would never come due.
static long long FrozenMs() { return 5000; }

TEST_F(Input, ScreenshotNameFollowsTheWallClockSecond) {
    ASys.ClockHook = FrozenMs;
    // A lambda without captures converts to a plain function pointer, which is possible because
    // WallSecond has static storage.
    ThisGame.DateClockHook = [] { return WallSecond; };
    for (int step = 0; step < 3; step++) {
        WallSecond += 1; // A new second while the update clock stands still
        ThisGame.PollInput(0);
        // The expected name is built after the poll but from the same hooked clock, so both use
        // the same second.
        std::string expect = std::string(ThisGame.userdir) + "/Screenshot_" +
                             std::to_string(ThisGame.GameNum) + "_" + ThisGame.DateTime_fileb() +
                             ".png";
        EXPECT_STREQ(ASys.ScreenshotName, expect.c_str()) << "step " << step;
    }
    // Both hooks are removed here because Reset leaves them alone; later tests would otherwise run
    // on frozen time.
    ThisGame.DateClockHook = nullptr;
    ASys.ClockHook = nullptr;
}

TEST_F(Input, PointerTests) {
    EXPECT_EQ(ThisGame.MouseIn(-10, -10, 20, 20), 0); // Pointer at (0, 0) is not fed
    // Each pointer has ten entries in Touch: x at 1, y at 2 and the pressed state at 5. Pointer 3
    // therefore starts at 30.
    ASys.Touch[1] = 100;
    ASys.Touch[2] = 50;
    ASys.Touch[5] = 1;
    ASys.Touch[30 + 1] = 300; // Pointer 3
    ASys.Touch[30 + 2] = 300;
    EXPECT_EQ(ThisGame.MouseIn(100, 50, 0, 0), 1); // Edges count
    // The right edge lies at 90 + 9.9 = 99.9, just short of the pointer at 100.
    EXPECT_EQ(ThisGame.MouseIn(90, 40, 9.9f, 10), 0);
    // The result is the pointer number plus one, so pointer 3 gives 4 and 0 is free to mean no
    // hit. A pointer need not be pressed to be found.
    EXPECT_EQ(ThisGame.MouseIn(250, 250, 100, 100), 4);
    EXPECT_EQ(ThisGame.MouseIn_Centered(300, 300, 2, 2), 4);
    // The offsets 3 and 4 make a distance of exactly 5, which still counts; a radius of 4.99 does
    // not reach.
    EXPECT_EQ(ThisGame.MouseIn_Radius(103, 54, 5), 1);
    EXPECT_EQ(ThisGame.MouseIn_Radius(103, 54, 4.99f), 0);
    EXPECT_EQ(ThisGame.mdall(), 1);
    EXPECT_EQ(ThisGame.MouseDown(), 1);
    EXPECT_EQ(ThisGame.MouseDown(3), 0);
    EXPECT_EQ(ThisGame.MouseX(3), 300);
    EXPECT_EQ(ThisGame.TouchY(), 50);
    EXPECT_EQ(ThisGame.MouseX(10), 0); // No such pointer
    EXPECT_EQ(ThisGame.MouseX(-1), 0);
    ASys.Touch[1] = -5; // x <= 0 and y <= 0: not fed
    ASys.Touch[2] = 0;
    EXPECT_EQ(ThisGame.MouseIn(-10, -10, 20, 20), 0);
}

TEST_F(Input, ImageButtonHitBoxAndPress) {
    const int img = 7; // A 32-pixel frame; the slot's other fields are restored afterwards
    // The slot belongs to the shared image table, so its values are kept and put back at the end.
    int frames = ASys.ImageFrames[img], sprite = ASys.SpriteSize[img];
    ASys.ImageFrames[img] = 1;
    ASys.SpriteSize[img] = 32;
    struct Case {
        int img;
        float px, py, down, size;
        int expect, records;
    } cases[] = {
        {img, 100, 100, 1, 1, 1, 1},    {img, 116, 84, 1, 1, 1, 1},  // Corner of the 32 box
        {img, 116.5f, 100, 1, 1, 0, 1}, {img, 131, 100, 1, 2, 1, 1}, // Draw size 2: 64 box
        {img, 100, 100, 0, 1, 0, 1},    {100, 100, 100, 1, 1, 0, 0}, {-1, 100, 100, 1, 1, 0, 0},
    };
    // The hit box is centred on (100, 100) and scales with the draw size: a 32 frame covers 84 to
    // 116, so 116 hits and 116.5 misses, while size 2 widens it to 68..132 and 131 hits. A button
    // that is not pressed is still drawn, but an empty or invalid slot adds no draw record.
    for (const Case& c : cases) {
        ASys.Touch[1] = c.px;
        ASys.Touch[2] = c.py;
        ASys.Touch[5] = c.down;
        ThisGame.ResetDraw();
        // The size is set after the reset so that the row's own value is the one in force when
        // Button runs.
        ThisGame.SetSize(c.size);
        // Starting from zero makes DrawTo the number of records this one call adds.
        ASys.DrawTo = 0;
        EXPECT_EQ(ThisGame.Button(c.img, 100, 100, 0), c.expect) << c.img << " " << c.px;
        EXPECT_EQ(ASys.DrawTo, c.records) << c.img;
    }
    // The records made above are dropped before the slot gets its old frame data back.
    ASys.DrawTo = 0;
    ThisGame.ResetDraw();
    ASys.ImageFrames[img] = frames;
    ASys.SpriteSize[img] = sprite;
}

TEST(KeyDefaults, TableAsData) {
    // This test does not use the Input fixture, so it has to empty the binding table itself before
    // and after.
    ASys.ClearKeys();
    ThisGame.KeyDefaults();
    struct Row {
        int control;
        std::vector<int> keys; // Oldest first
        int padButton;
    } rows[] = {
        {0, {GLFW_KEY_UP, GLFW_KEY_KP_8, GLFW_KEY_W}, 10},
        {1, {GLFW_KEY_RIGHT, GLFW_KEY_KP_6, GLFW_KEY_D}, 11},
        {2, {GLFW_KEY_DOWN, GLFW_KEY_KP_5, GLFW_KEY_S}, 12},
        {3, {GLFW_KEY_LEFT, GLFW_KEY_KP_4, GLFW_KEY_A}, 13},
        {8, {GLFW_KEY_ESCAPE}, 7},
        {9, {GLFW_KEY_BACKSPACE}, 6},
        {10, {GLFW_KEY_Z, GLFW_KEY_K, GLFW_KEY_SPACE, GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER}, 0},
        {11, {GLFW_KEY_X, GLFW_KEY_L, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL}, 1},
        {12, {GLFW_KEY_C, GLFW_KEY_J, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT}, 2},
        {13, {GLFW_KEY_V, GLFW_KEY_I, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT}, 3},
        {14, {GLFW_KEY_B, GLFW_KEY_U}, 4},
        {15, {GLFW_KEY_N, GLFW_KEY_O}, 5},
    };
    for (const Row& r : rows) {
        std::vector<int> expect = r.keys;
        // Keys come first, then one button for each of the four controllers: control 0 ends with
        // 510, 610, 710 and 810. The order matters because the table lists oldest first. The
        // longest row has 5 keys and 4 buttons, well within the sixteen places.
        for (int group = 5; group <= 8; group++) expect.push_back(100 * group + r.padButton);
        std::vector<int> got;
        for (int s = 48; s <= 63; s++)
            if (ThisGame.KeyValue(r.control, s)) got.push_back(ThisGame.KeyValue(r.control, s));
        EXPECT_EQ(got, expect) << "control " << r.control;
    }
    // Controls 4 to 7 have no default bindings in any of their 64 slots; the right stick drives
    // them directly.
    for (int c : {4, 5, 6, 7})
        for (int s = 0; s < 64; s++) EXPECT_EQ(ThisGame.KeyValue(c, s), 0);
    ASys.ClearKeys();
}
