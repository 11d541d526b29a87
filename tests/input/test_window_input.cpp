// Input through a real GLFW window on Xvfb, driven by real X events from xdotool.
// Run under tests/window/run_under_xvfb.sh (DISPLAY set, OpenAL Soft's null backend).
#include "MyGame.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

unsigned long WindowId() { return (unsigned long)glfwGetX11Window(ASys.window); }

int Xdo(const std::string& args) {
    std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
    return system(cmd.c_str());
}

// Lets the X server deliver events, then runs polls as the main loop would: each
// render pumps the window system's events, each update polls.
void Pump(int polls = 3) {
    for (int i = 0; i < polls; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);
        ThisGame.PollInput(1);
    }
}

void FocusGame() {
    Xdo("windowfocus --sync " + std::to_string(WindowId()));
    Pump();
}

class WindowInput : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        testing::internal::CaptureStdout();
        ThisGame.Begin(GAME_NUMBER, "Cobalt Lantern");
        ThisGame.KeyDefaults();
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        testing::internal::CaptureStdout();
        ASys.Close();
        testing::internal::GetCapturedStdout();
    }
    void SetUp() override {
        ASSERT_NE(ASys.window, nullptr) << "no window: is DISPLAY set?";
        FocusGame();
    }
};

TEST_F(WindowInput, KeysReachButtonsAndControls) {
    struct Case {
        const char* key;
        int button, control;
    } cases[] = {
        {"Up", 0, 0},      {"Down", 8, 2}, {"Left", 3, 3}, {"Right", 5, 1},   {"w", 0, 0},
        {"a", 3, 3},       {"s", 8, 2},    {"d", 5, 1},    {"space", 10, 10}, {"Return", 98, 10},
        {"Escape", 99, 8}, {"z", 10, 10},  {"x", 11, 11},
    };
    for (const Case& c : cases) {
        Xdo(std::string("keydown ") + c.key);
        Pump();
        EXPECT_EQ(ASys.Button[c.button], 1) << c.key;
        EXPECT_EQ(ThisGame.Joy(c.control), 1.0f) << c.key;
        Xdo(std::string("keyup ") + c.key);
        Pump();
        EXPECT_EQ(ASys.Button[c.button], 0) << c.key;
        EXPECT_EQ(ThisGame.Joy(c.control), 0.0f) << c.key;
    }
}

TEST_F(WindowInput, F1HeldFlipsDebugModeOnce) {
    int before = ThisGame.DebugMode;
    Xdo("keydown F1");
    Pump(10);
    EXPECT_EQ(ThisGame.DebugMode, 1 - before);
    Xdo("keyup F1");
    Pump();
    EXPECT_EQ(ThisGame.DebugMode, 1 - before);
    // A second press, released before any poll sees it held.
    Xdo("keydown F1 keyup F1");
    Pump();
    EXPECT_EQ(ThisGame.DebugMode, before);
}

// A tap released before the next poll (a slow frame) is seen by exactly that poll, for
// keys and mouse buttons alike; the game's latches then see one press and one release.
TEST_F(WindowInput, TapBetweenTwoPollsIsSeenByExactlyOnePoll) {
    struct Case {
        const char* down;
        const char* up;
        int button; // Index into Button, or -1 for the left mouse button (Touch[5])
    } cases[] = {
        {"keydown z", "keyup z", 10},
        {"keydown Escape", "keyup Escape", 99},
        {"keydown F2", "keyup F2", 64},
        {"mousedown 1", "mouseup 1", -1},
    };
    Xdo("mousemove --window " + std::to_string(WindowId()) + " 400 300");
    Pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.down);
        Xdo(std::string(c.down) + " sleep 0.005 " + c.up); // 5 ms: far shorter than a frame
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // The slow frame
        ThisGame.RenderGame(ThisGame.ScreenW, ThisGame.ScreenH);     // Pumps the events
        ThisGame.PollInput(1);
        EXPECT_EQ(c.button >= 0 ? ASys.Button[c.button] : (int)ASys.Touch[5], 1);
        Pump(2);
        EXPECT_EQ(c.button >= 0 ? ASys.Button[c.button] : (int)ASys.Touch[5], 0);
    }
}

TEST_F(WindowInput, F11TwiceReturnsToCentredWindow) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    ASSERT_NE(monitor, nullptr);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    ASys.SetScreen(640, 400); // Any window shape before
    Pump();
    FocusGame();
    Xdo("keydown F11");
    Pump(1);
    Xdo("keyup F11");
    Pump();
    EXPECT_EQ(ASys.isFullscreen, 1);
    int w = 0, h = 0;
    glfwGetWindowSize(ASys.window, &w, &h);
    EXPECT_EQ(w, mode->width);
    EXPECT_EQ(h, mode->height);
    FocusGame();
    Xdo("keydown F11");
    Pump(1);
    Xdo("keyup F11");
    Pump();
    EXPECT_EQ(ASys.isFullscreen, 0);
    glfwGetWindowSize(ASys.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    int x = 0, y = 0;
    glfwGetWindowPos(ASys.window, &x, &y);
    EXPECT_EQ(x, mode->width / 2 - 400);
    EXPECT_EQ(y, mode->height / 2 - 300);
}

TEST_F(WindowInput, FocusSetsActive) {
    EXPECT_EQ(ThisGame.Active, 1);
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    GLFWwindow* other = glfwCreateWindow(200, 100, "other", nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    Pump();
    Xdo("windowfocus --sync " + std::to_string((unsigned long)glfwGetX11Window(other)));
    Pump();
    EXPECT_EQ(ThisGame.Active, -1);
    EXPECT_EQ(ASys.Button[63], -1);
    glfwDestroyWindow(other);
    glfwMakeContextCurrent(ASys.window);
    FocusGame();
    EXPECT_EQ(ThisGame.Active, 1);
}

TEST_F(WindowInput, MouseMapsToCanvasUnitsAndCountsHolds) {
    std::string win = std::to_string(WindowId());
    Pump(); // Canvas geometry for the 800x600 window
    Xdo("mousemove --window " + win + " 200 150");
    Pump();
    EXPECT_NEAR(ThisGame.MouseX(), 200.0f, 1.01f);
    EXPECT_NEAR(ThisGame.MouseY(), 150.0f, 1.01f);
    Xdo("mousedown 1");
    Pump(1);
    EXPECT_EQ(ThisGame.MouseHeld(), 1);
    EXPECT_EQ(ThisGame.MouseDown(), 1);
    Pump(1);
    EXPECT_EQ(ThisGame.MouseHeld(), 2);
    Xdo("mousemove --window " + win + " 210 150");
    Pump(1);
    EXPECT_EQ(ThisGame.MouseHeld(), 3);
    Xdo("mouseup 1");
    Pump(1);
    EXPECT_EQ(ThisGame.MouseHeld(), 0);
    EXPECT_EQ(ThisGame.MouseDown(), 0);
    EXPECT_EQ(ASys.Touch[3], -100.0f);
    Xdo("mousemove --window " + win + " 600 450");
    Pump();
    EXPECT_NEAR(ThisGame.MouseX(), 600.0f, 1.01f); // Tracks with the button up
    EXPECT_NEAR(ThisGame.MouseY(), 450.0f, 1.01f);
}

TEST_F(WindowInput, MouseMappingFollowsOverscan) {
    std::string win = std::to_string(WindowId());
    ThisGame.Overscan = 0.2f; // Option 10: the picture shrinks about the centre
    Pump();
    // The pixel 1/4 of the border in from the left edge of the picture: the border is
    // 0.2 * 800 / 4 = 40 pixels, so pixel 40 is canvas x 0 and the centre stays 400.
    Xdo("mousemove --window " + win + " 400 300");
    Pump();
    EXPECT_NEAR(ThisGame.MouseX(), 400.0f, 1.01f);
    EXPECT_NEAR(ThisGame.MouseY(), 300.0f, 1.01f);
    Xdo("mousemove --window " + win + " 40 300");
    Pump();
    EXPECT_NEAR(ThisGame.MouseX(), 0.0f, 1.5f);
    Xdo("mousemove --window " + win + " 760 300");
    Pump();
    EXPECT_NEAR(ThisGame.MouseX(), 800.0f, 1.5f);
    ThisGame.Overscan = 0.0f;
    Pump();
}

TEST_F(WindowInput, QWithDigitReshapesWindow) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    ASSERT_NE(monitor, nullptr);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    int h = mode->height - 128;
    Xdo("keydown q");
    Xdo("keydown 1");
    Pump(1);
    Xdo("keyup 1");
    Xdo("keyup q");
    Pump();
    int w = 0, wh = 0;
    glfwGetWindowSize(ASys.window, &w, &wh);
    EXPECT_EQ(w, (int)(h * 1.3333f));
    EXPECT_EQ(wh, h);
    Pump(3);
    EXPECT_NEAR(ThisGame.ScreenW / ThisGame.ScreenH, 1.3333f, 0.01f);
    ASys.SetScreen(800, 600);
    Pump();
}

TEST_F(WindowInput, ExtraGamepadMappingsLoadFromTheGameFolder) {
    std::string dir = testing::TempDir() + "kivo_pads";
    std::string cmd = "mkdir -p " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
    FILE* f = fopen((dir + "/gamecontrollerdb.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One mapping in the community format for a made-up pad (our own test entry).
    fputs("03000000aaaa0000bbbb000000000000,Cobalt Test Pad,a:b0,b:b1,x:b2,y:b3,"
          "back:b6,start:b7,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpright:h0.2,"
          "dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,rightx:a3,righty:a4,platform:Linux,\n",
          f);
    fclose(f);
    testing::internal::CaptureStdout();
    ASys.LoadGamepadMappings(dir.c_str());
    ASys.LoadGamepadMappings((dir + "/missing").c_str()); // No file: nothing happens
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Loaded gamecontrollerdb.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("Could not read"), std::string::npos) << out;
}

} // namespace
