// Application frame on the engine side: start-up, clock, log, frame hand-over, shutdown.
#include "KIVOCore.h"

#include <cstdio>  // Required for: printf()
#include <cstring> // Required for: strncpy()

// Ties the game to the platform layer: start-up links the two and fixes the clock origin, each
// update hands its queued drawing over, and each render shows a frame and copies back the canvas
// and framebuffer sizes. Both paths share the per-second counters, which the debug line prints.
// Timing rests on one origin, which a change of game number moves.
static void CopyTitle(char* dst, const char* src) {
    strncpy(dst, src ? src : "", KIVO_TITLE_CHARS - 1);
    dst[KIVO_TITLE_CHARS - 1] = 0;
}

void KIVOCore::Begin(int gameNumber, const char* title) {
    printf("\n-=-=-=-=-=-=-=-=-\n");
    printf("KIVOFrame - v0.95\n");
    fflush(stdout);
    ASys.Core = this;
    GameStartTime = ASys.ClockMs();
    Active = 1;
    GameNum = gameNumber;
    MixJoy = 1;
    DebugToggle = 0;
    DebugMode = 1;
    ScreenshotToggle = 0;
    ScreenshotMode = 0;
    CopyTitle(GameTitle, title);
    ASys.SysInit(title);
    // Seeded after SysInit, so the seed is the milliseconds start-up took; right after the origin
    // was set it would be near 0 on every run.
    SeedRnd();
}

void KIVOCore::Terminate() {
    ASys.Close();
    // Counts from the last SetNum, if one was called, not from Begin; 125000 ms prints as 2:05.
    int s = Mills() / 1000;
    printf("Runtime : %d:%02d\n", s / 60, s % 60);
    printf("Farewell happy gamer\n");
    printf("-=-=-=-=-=-=-=-=-\n\n");
    fflush(stdout);
}

void KIVOCore::CountPerSecond(int& live, int& second, int& count) {
    live += 1;
    int now = Mills();
    // The second test catches SetNum moving the origin: with second at 5000 and now at 10, waiting
    // for 6000 would freeze the count.
    if (now >= second + 1000 || now <= second - 1000) { // Also restarts after a clock jump
        second = now;
        count = live;
        live = 0;
    }
}

void KIVOCore::RenderGame(float& canvasW, float& canvasH) {
    CountPerSecond(RenderCountLive, RenderSec, RenderCount);
    ASys.RenderSys(Overscan);
    ASys.UpdateCanvas(canvasW, canvasH);
    qscrWide = (int)canvasW;
    qscrHigh = (int)canvasH;
    RealW = ASys.FramebufferW;
    RealH = ASys.FramebufferH;
}

void KIVOCore::BufferGame() {
    if (DebugMode == 1) {
        ResetDraw();
        SetSize(0.5f);
        if (UpdateCount == 59) UpdateCount = 60;
        if (RenderCount == 59) RenderCount = 60;
        // PolyCountR still holds the previous hand-over's total, as it is refreshed only after
        // RenderBuffer.
        const char* line =
            fstr("Update %ifps - Render %ifps - Polys %i", UpdateCount, RenderCount, PolyCountR);
        float y = ASys.CanvasWidth / ASys.Ratio - 8.0f;
        if (ASys.iBump == 1) y = ASys.CanvasWidth / ASys.Ratio - 40.0f;
        Text(8.0f, y, line, 0, 0);
    }
    ASys.RenderBuffer();
    PolyCountR = ASys.PolyCount;
    ASys.DrawTo = 0;
    ASys.CurBlend = 1;
}

// Subtracts in 64 bits before narrowing; the int holds about 24 days.
int KIVOCore::Mills() { return (int)(ASys.ClockMs() - GameStartTime); }
int KIVOCore::StartTick() { return (int)GameStartTime; }
void KIVOCore::Rest(int ms) { ASys.SleepMs(ms); }

void KIVOCore::SetTitle(const char* title) {
    CopyTitle(GameTitle, title);
    Rescramble();
}

const char* KIVOCore::GetTitle() { return GameTitle; }

void KIVOCore::SetNum(int n) {
    GameStartTime = ASys.ClockMs();
    GameNum = n;
    Rescramble();
}

int KIVOCore::GetNum() { return GameNum; }

int KIVOCore::Print(const char* text) {
    ASys.Debuglog(text);
    return 1;
}
int KIVOCore::Debuglog(const char* text) { return Print(text); }
int KIVOCore::DebugLog(const char* text) { return Print(text); }
int KIVOCore::Debug(const char* text) { return Print(text); }

void KIVOCore::FlipFullscreen() { ASys.FlipFull(); }
void KIVOCore::SetWindow(int w, int h) { ASys.SetScreen(w, h); }
