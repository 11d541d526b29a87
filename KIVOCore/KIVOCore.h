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
    // Angles are degrees: 0 points up the screen, growing clockwise. Floats are 32-bit.
    float Sin(float deg);
    float Cos(float deg);
    float Mod(float a, float b); // Truncating remainder, sign of a (as fmod)
    float Abs(float x);
    int Abs(int x);        // NOTE: Abs(INT_MIN) returns INT_MAX (no overflow)
    float Abs(double x);   // Picks the float form for double arguments
    float Atan2(float y, float x);                         // atan2 in degrees (factor 0.017453)
    float Atan2(float x1, float y1, float x2, float y2);   // Heading from point 1 to point 2
    float aTan2(float y, float x);
    float aTan2(float x1, float y1, float x2, float y2);
    float Dist(float x1, float y1, float x2, float y2);
    float Pyth(float a, float b);
    float WhichWayDoIGo(float from, float to);             // Range 0..359
    float WhichWayDoIGo(float from, float to, float lo, float hi);
    int SpiralAt(int x, int y, int w, int h); // 1-based spiral step of cell (x, y), 0 if never
    void SeedRnd();                           // Seeds with Mills()
    void SeedRnd(int seed);
    float Rnd(float hi);           // [0, hi) from the seeded generator
    float Rnd(float lo, float hi); // [lo, hi)
    int Rand(float hi);            // 0..hi inclusive
    int Rand(float lo, float hi);  // lo..hi inclusive
    float tRnd(float hi);          // Time-based: never disturbs the Rnd sequence
    float tRnd(float lo, float hi);
    int tRand(float hi);
    int tRand(float lo, float hi);
    // Overlap tests; all but the rectangle tests first set LastColPoint to -3717 (no point).
    int Collide_Point_Circle(float px, float py, float cx, float cy, float r);
    int Collide_Circle_Circle(float x1, float y1, float r1, float x2, float y2, float r2);
    // Stores the meeting point in LastColPointX/Y on a hit; parallel segments never hit.
    int Collide_Line_Line(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4);
    // Rectangles by centre and full size; shared edges count as overlap.
    int Collide_Rect_Rect(float x1, float y1, float w1, float h1, float x2, float y2, float w2,
                          float h2);
    int Collide_Rect_Rect_Complex(float x1, float y1, float w1, float h1, float x2, float y2,
                                  float w2, float h2);

    static const char qRand_Txt[257]; // 256 table entries, codes 48..112, plus the zero byte
    int qRand_Seed = 0;  // Seed last given to SeedRnd
    int qRand_Count = 0; // +7 per seeded draw; back to 0 instead of overflowing
    int qRand_Bit = 0;   // Table cursor, always 0..255
    int qRand_Plus = 0;  // Accumulator
    int qRand_Out = 0;   // Last raw output, 0..1310724
    int qRand_tSeed = 0; // Draws of the time-based generator; never reset
    float LastColPointX = -3717.0f, LastColPointY = -3717.0f; // -3717: no point

    // [SECTION] Date and time
};
