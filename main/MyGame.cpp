// Launch sequence and main loop.
#include "MyGame.h"
#include "ScoreKeyword.h"

#include <cstdio>  // Required for: fprintf()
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

// The executable's real folder, so a start through PATH or a symbolic link finds the data
// beside the real file; argv[0] only when the system cannot tell.
void MyGame::HomeFromExe(const char* exePath, char* out, int outSize) {
    char real[KIVO_HOME_CHARS];
    HomeFromPath(ASys.ExePath(real, (int)sizeof(real)) ? real : exePath, out, outSize);
}

// Said once, on standard error and in the log: without its data the game shows nothing.
void MyGame::CheckDataFolder() {
    const char* data = fstr("%s/Data/%i", home, GameNum);
    if (ASys.IsFolder(data)) return;
    const char* line = fstr("Data folder not found: %s", data);
    fprintf(stderr, "Cobalt Lantern: %s\n", line);
    Debuglog(line);
}

// Without a window the game can neither show nor hear its player: end at once, saying why.
int MyGame::WindowMissing() {
    if (ASys.window) return 0;
    fprintf(stderr, "Cobalt Lantern: no window could be opened (is DISPLAY set, and does "
                    "the X server offer OpenGL through GLX?)\n");
    Debuglog("No window could be opened; quitting");
    ASys.Close();
    ExitStatus = 1;
    return 1;
}

void MyGame::Launch(const char* exePath) {
    if (Start(exePath)) GameLoop();
}

int MyGame::Start(const char* exePath) {
    ASys.GuardProcess();
    HomeFromExe(exePath, home, (int)sizeof(home));
    memcpy(userdir, home, sizeof(userdir));
    Begin(GAME_NUMBER, "Cobalt Lantern");
    if (WindowMissing()) return 0;
    ChooseUserFolder(USER_FOLDER_NAME);
    CheckDataFolder();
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
    GameBreak = 0;
    return 1;
}

void MyGame::GameLoop() {
    GameBreak = 0;
    while (GameBreak == 0) {
        KeepAlive();
        int rest = Active == 1 ? FocusedRestMs() : 0; // Unfocused passes sleep on their own
        if (rest > 0 && GameBreak == 0) Rest(rest);
    }
    Finish();
}

void MyGame::Finish() {
    if (Recording) FinishRecording(); // A game left by quitting the program is kept as "last"
    while (SavePending > 0) SaveBit();
    Terminate();
}

void MyGame::KeepAlive() {
    SFXVol = Options[OPT_SFX_VOLUME] / 10.0f;
    MusicVol = Options[OPT_MUSIC_VOLUME] / 10.0f;
    Overscan = Options[OPT_OVERSCAN] / 50.0f;
    if (Active == 1) {
        if (PlayTicking()) {
            RunTicks();
        } else {
            TickDue = 0; // Play that starts next begins its own tick clock
            PacedUpdate();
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
        PauseForFocusLoss();
        TickDue = 0; // Play goes on from the moment focus comes back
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

// Menus: at most one update every UPDATE_PERIOD_MS; a late one is not made up.
void MyGame::PacedUpdate() {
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
}

int MyGame::PlayTicking() { return Recording || Watching; }

// Focus left the game: a live game in play takes one more tick, recorded, which opens the
// pause menu, so time away from the game is never time of play.
void MyGame::PauseForFocusLoss() {
    if (!Recording || GameMode != MODE_INGAME || Paused != 0 || Screen != SCREEN_NONE ||
        EndReason != 0)
        return;
    FocusLost = 1;
    UpdatesRun += 1;
    Update();
    Debuglog("Paused: the game lost focus");
}

// Play: every tick real time has made due, up to TICKS_PER_PASS_MAX in one pass. A machine
// further behind plays slower rather than skipping, so a slow machine plays the same game as
// a fast one.
void MyGame::RunTicks() {
    long long now = (long long)Mills() * 3, jump = (long long)CLOCK_JUMP_MS * 3;
    if (TickDue == 0 || now - TickDue > jump || TickDue - now > jump) TickDue = now;
    int ran = 0;
    while (now >= TickDue && ran < TICKS_PER_PASS_MAX && GameBreak == 0 && PlayTicking()) {
        TickDue += TICK_THIRDS_MS;
        UpdatesRun += 1;
        Update();
        ran += 1;
        now = (long long)Mills() * 3;
    }
    if (ran == TICKS_PER_PASS_MAX && now >= TickDue) TickDue = now; // Owed ticks are dropped
    NextUpdate = (int)((TickDue + 2) / 3);                          // For the loop's rest
}

// Time the focused loop may sleep: until REST_MARGIN_MS before the next update or render
// is due, so the due time itself is still met by the loop's own test. Never longer than
// one period, so a due time pushed ahead (a clock restart) cannot freeze the loop, and
// not at all when the 10-second rule is about to reschedule.
int MyGame::FocusedRestMs() {
    int due = NextUpdate < NextRender ? NextUpdate : NextRender;
    int rest = due - Mills() - REST_MARGIN_MS;
    if (rest >= CLOCK_JUMP_MS - REST_MARGIN_MS) return 0; // The clock jumped back: serve now
    if (rest > UPDATE_PERIOD_MS) rest = UPDATE_PERIOD_MS;
    return rest > 0 ? rest : 0;
}

void MyGame::Render() { RenderGame(ScreenW, ScreenH); }
