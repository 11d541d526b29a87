// MyGame: Cobalt Lantern itself, written against the KIVOFrame engine.
// The launch sequence and main loop live in MyGame.cpp; screens and gameplay get a
// file each.
#pragma once

#include "../KIVOCore/KIVOCore.h"

enum {
    GAME_NUMBER = 571,   // Selects the data folder Data/571
    OPTION_SLOTS = 200,  // Settings slots 0..99 (settings file) and 100..199 (score file)
    UPDATE_PERIOD_MS = 16,   // Focused pace of updates and renders
    UNFOCUSED_PERIOD_MS = 150, // Unfocused pace; also the sleep per unfocused pass
    CLOCK_JUMP_MS = 10000,     // A due time this far ahead means the clock jumped back
};

// Option slots the frame reads.
enum {
    OPT_SFX_VOLUME = 0,    // 0..10
    OPT_MUSIC_VOLUME = 1,  // 0..10
    OPT_INVERT_Y = 10,     // "Invert Thumbstick Y"
    OPT_OVERSCAN = 20,     // "Overscan", 0..
    OPT_DEBUG_STATS = 22,  // "Debug Stats [F1]"
};

class MyGame : public KIVOCore {
  public:
    // Launch and loop
    void Launch(const char* exePath);
    void GameLoop();
    void KeepAlive();
    void Render();
    static void HomeFromPath(const char* exePath, char* out, int outSize);

    // Game state machine (frame update)
    void Update();
    void FlushGame();

    // Settings and scores
    void Load();
    void Save();
    void SaveBit();

    // Controls and credits
    void KeyDefaults();
    void AddDefaultCredits();

    int Options[OPTION_SLOTS] = {};
    int DifficultyChoice = 0;
    int BoardCount = 0;
    int GameMode = 0, Difficulty = 0, Screen = 0, Paused = 0;
    int MenuPage = 0;
    float LogoZoom = 1.0f;
    int ScoreboardSlide = 0, ScoreboardPage = 0, ScoreboardTimer = 0, OnlineReady = 0;
    int SavePending = 0;
    float ScreenW = 800.0f, ScreenH = 600.0f; // Canvas size from the last render

    // Counters of loop work, for the statistics and for tests of the pacing.
    long long UpdatesRun = 0, RendersRun = 0;
};

extern MyGame ThisGame;
