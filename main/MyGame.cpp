// Launch sequence and main loop.
#include "MyGame.h"
#include "ScoreKeyword.h"

#include <cstring> // Required for: strncpy(), strrchr()

MyGame ThisGame;

// The home folder is the part of the path before its last '\' or '/', or ".".
void MyGame::HomeFromPath(const char* exePath, char* out, int outSize) {
    if (outSize <= 0) return;
    strncpy(out, ".", (size_t)outSize);
    out[outSize - 1] = 0;
    if (!exePath) return;
    const char* cut = nullptr;
    for (const char* p = exePath; *p; p++)
        if (*p == '\\' || *p == '/') cut = p;
    if (!cut) return;
    int n = (int)(cut - exePath);
    if (n > outSize - 1) n = outSize - 1;
    memcpy(out, exePath, (size_t)n);
    out[n] = 0;
}

void MyGame::Launch(const char* exePath) {
    HomeFromPath(exePath, home, (int)sizeof(home));
    memcpy(userdir, home, sizeof(userdir));
    Begin(GAME_NUMBER, "Cobalt Lantern");
    ChooseUserFolder(USER_FOLDER_NAME);
    GameVersion = 1;
    BoardCount = 3;
    SetKeyword(SCORE_KEYWORD); // Shared with the score server (ScoreKeyword.h)
    LoadScoreServer();
    Smooth(0);
    for (int i = 0; i < OPTION_SLOTS; i++) Options[i] = 0;
    Options[OPT_SFX_VOLUME] = 7;
    Options[OPT_MUSIC_VOLUME] = 7;
    Options[OPT_INVERT_Y] = 1;
    DifficultyChoice = 2;
    KeyDefaults();
    Load();
    AddDefaultCredits();
    DebugMode = Options[OPT_DEBUG_STATS];
    LoadTo = 1;
    GameMode = 0;
    Difficulty = 0;
    MenuPage = 0;
    Screen = 0;
    LogoZoom = 1.0f;
    FlushGame();
    NextUpdate = 0;
    NextRender = 0;
    ScoreboardSlide = 0;
    ScoreboardPage = 0;
    ScoreboardTimer = 0;
    OnlineReady = 0;
    Save();
    GameLoop();
}

void MyGame::GameLoop() {
    GameBreak = 0;
    while (GameBreak == 0) KeepAlive();
    while (SavePending > 0) SaveBit();
    Terminate();
}

void MyGame::KeepAlive() {
    SFXVol = Options[OPT_SFX_VOLUME] / 10.0f;
    MusicVol = Options[OPT_MUSIC_VOLUME] / 10.0f;
    Overscan = Options[OPT_OVERSCAN] / 50.0f;
    if (Active == 1) {
        if (Mills() >= NextUpdate) {
            NextUpdate = Mills() + UPDATE_PERIOD_MS;
            UpdatesRun += 1;
            Update();
        }
        if (Mills() < NextUpdate - CLOCK_JUMP_MS) {
            NextUpdate = Mills() + UPDATE_PERIOD_MS;
            UpdatesRun += 1;
            Update();
        }
        if (Mills() >= NextRender) {
            NextRender = Mills() + UPDATE_PERIOD_MS;
            RendersRun += 1;
            Render();
        }
        if (Mills() < NextRender - CLOCK_JUMP_MS) {
            NextRender = Mills() + UPDATE_PERIOD_MS;
            RendersRun += 1;
            Render();
        }
        if (Paused == 0) MusicHandler();
    }
    if (Active <= 0) {
        if (Mills() > NextUpdate) {
            NextUpdate += UNFOCUSED_PERIOD_MS;
            PollInput(Options[OPT_INVERT_Y]);
        }
        if (Mills() < NextUpdate - CLOCK_JUMP_MS) {
            NextUpdate = Mills() + UNFOCUSED_PERIOD_MS;
            PollInput(Options[OPT_INVERT_Y]);
        }
        if (Mills() > NextRender) {
            NextRender += UNFOCUSED_PERIOD_MS;
            RendersRun += 1;
            Render();
        }
        if (Mills() < NextRender - CLOCK_JUMP_MS) {
            NextRender = Mills() + UNFOCUSED_PERIOD_MS;
            RendersRun += 1;
            Render();
        }
        Rest(UNFOCUSED_PERIOD_MS);
    }
}

void MyGame::Render() { RenderGame(ScreenW, ScreenH); }
