// KIVOCore: the game-facing API of the KIVOFrame engine.
// The game class derives from KIVOCore; everything here acts on the platform layer
// (ASys) and never touches the window system directly. Failures never stop the
// program: a call logs and returns an empty value (0, -1, "" or "-=+=-").
//
// Index (search for "[SECTION]"):
//   [SECTION] Application frame: clock, log, loop  core_frame.cpp
//   [SECTION] Drawing state and command queue     draw_state.cpp
//   [SECTION] Shapes, images and text             draw_shapes.cpp, draw_text.cpp
//   [SECTION] Image and font banks, buffers       images.cpp
//   [SECTION] Sound effects and music             audio.cpp
//   [SECTION] Input queries and bindings          input.cpp, bindings.cpp
//   [SECTION] Data files                          files.cpp
//   [SECTION] Text and number utilities           text.cpp
//   [SECTION] Math, random numbers, collision     mathrand.cpp
//   [SECTION] Date and time                       dates.cpp
#pragma once

#include "../KIVO_glfw3/KIVOSys.h"

enum {
    KIVO_HOME_CHARS = 4100, // Home folder path incl. terminator
};

class KIVOCore {
  public:
    // [SECTION] Application frame: clock, log, loop
    void Begin(int gameNumber, const char* title);
    void Terminate();
    // Renders one frame and refreshes the canvas geometry into canvasW/canvasH.
    void RenderGame(float& canvasW, float& canvasH);
    void BufferGame(); // End of an update: statistics line, then hand-over
    int Mills();       // Whole milliseconds since the clock origin (monotonic)
    int StartTick();   // The raw clock reading taken as the origin
    void Rest(int ms);
    void SetTitle(const char* title);
    const char* GetTitle();
    void SetNum(int n);
    int GetNum();
    int Print(const char* text);
    int Debuglog(const char* text);
    int DebugLog(const char* text);
    int Debug(const char* text);
    void FlipFullscreen();
    void SetWindow(int w, int h);

    char GameTitle[KIVO_TITLE_CHARS] = {};
    int GameNum = 0;
    int GameVersion = 0;
    char home[KIVO_HOME_CHARS] = ".";
    int NextUpdate = 0, NextRender = 0; // Mills times at which the next update/render is due
    int Active = 1;                     // 1 focused, -1 not
    int GameBreak = 0;                  // Quit request
    int LoadTo = 0;                     // Asset-loader step
    int DebugMode = 0, DebugToggle = 0;
    int ScreenshotMode = 0, ScreenshotToggle = 0;
    int MixJoy = 1;
    int UpdateSec = 0, UpdateCount = 0, UpdateCountLive = 0;
    int RenderSec = 0, RenderCount = 0, RenderCountLive = 0;
    int PolyCountR = 0;
    float Overscan = 0.0f; // Overscan amount 0..2 handed to the renderer
    float SFXVol = 0.7f, MusicVol = 0.7f;
    int RealW = 800, RealH = 600, qscrWide = 800, qscrHigh = 600;
    long long GameStartTime = 0; // Clock reading that is Mills() == 0

    // [SECTION] Drawing state and command queue
    void ResetDraw();
    void SetSize(float s);
    void Smooth(int on);
    void SetSmooth(int on);

    // [SECTION] Shapes, images and text
    void Text(float x, float y, const char* text, int align, int valign);

    // [SECTION] Image and font banks, buffers

    // [SECTION] Sound effects and music
    void MusicHandler();

    // [SECTION] Input queries and bindings
    void PollInput(int flipY); // Samples input and computes the control values

    // [SECTION] Data files

    // [SECTION] Text and number utilities

    // [SECTION] Math, random numbers, collision
    void SeedRnd();

    // [SECTION] Date and time
};
