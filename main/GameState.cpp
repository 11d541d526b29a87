// Game state machine and the frame update: measures time, polls, dispatches on the game
// state or the overlay screen, runs the end-of-game sequence and hands the frame over.
#include "MyGame.h"

#include <climits> // Required for: INT_MAX
#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strcmp()

static const float TICK_MS = 1000.0f / 60.0f; // One 60 Hz tick in milliseconds
static const float TICK_MS_MIN = 5.0f;        // Shortest update counted
static const float TICK_MS_MAX = 128.0f;      // Longest update counted
static const float END_BANNER_TICKS = 120.0f; // Banner time before the menu returns
enum {
    END_MENU_DELAY = 50, // Menu cursor stands still this long after the banner
};

float MyGame::TicksOf(int ms) { return (float)ms / TICK_MS; }

void MyGame::Update() {
    PointerDown = mdall();
    LastMills = NowMills;
    NowMills = Mills();
    int ms = NowMills - LastMills;
    if (ms > TICK_MS_MAX) ms = (int)TICK_MS_MAX;
    if (ms < TICK_MS_MIN) ms = (int)TICK_MS_MIN;
    TickScale = TicksOf(ms);
    MoveX = Joy(1) - Joy(3);
    MoveY = Joy(2) - Joy(0);
    PollInput(Options[OPT_INVERT_Y]);
    UpdateRuns(); // Uploads, verdicts and boards advance on every screen
    if (LoadTo >= 1) {
        ResetDraw();
        Loader();
        BufferGame();
        if (LoadTo == 0 && WatchPath[0]) { // --replay FILE: watched once loading ends
            WatchReplay(WatchPath);
            WatchPath[0] = 0;
        }
        return;
    }
    if (Watching) {
        WatchUpdate();
        return;
    }
    if (GameMode == MODE_NEW_GAME && Screen == SCREEN_NONE && !Recording) {
        if (RunSeedPending()) { // Play waits for its seed; nothing of play runs meanwhile
            DrawRunWait();
            BufferGame();
            return;
        }
        StartRecording();
    }
    SteerByPointer(); // Before the frame is captured: it carries the levels steering set
    if (Recording) RecordUpdate();
    PlayUpdate();
    BufferGame();
    if (Recording) AfterRecordedUpdate();
    FocusLost = 0; // Carried by one frame only
}

// Everything an update does once its input is known, up to the hand-over (BufferGame); the
// live game, a watched replay and the headless simulation all run exactly this.
void MyGame::PlayUpdate() {
    ResetDraw();
    LoopTarget();
    if (ReplayRole == ROLE_LIVE) SaveBit(); // A save pending when a replay starts waits for its end
    if (EndReason != 0) {
        EndTimer += TickScale;
        if (EndTimer > END_BANNER_TICKS) GameMode = MODE_BACK_TO_MENU;
    } else if (EndTimer > 0.0f) {
        EndTimer -= TickScale * 3.0f;
        if (EndTimer < 6.0f) {
            EndTimer = 0.0f;
            if (strcmp(ShowName(), NO_NAME_TEXT) != 0) {
                NameFromMenu = 0;
                NamePromptDone = 1;
            }
            if (NamePromptDone == 0 && NameFromMenu == 1) {
                NamePromptDone = 1;
                Screen = SCREEN_ENTER_NAME;
                ScreenCursor = 0; // The name entry starts at its first position
            }
        }
    }
    if (EndTimer > 0.0f) DrawEndBanner();
}

void MyGame::LoopTarget() {
    if (Screen == SCREEN_NONE) {
        switch (GameMode) {
        case MODE_MENU:
            DoMenu();
            break;
        case MODE_BACK_TO_MENU:
            LoadMenu();
            break;
        case MODE_NEW_GAME:
            LoadGame();
            break;
        case MODE_INGAME:
            if (Paused == 0) {
                DoGame();
                Ingame();
            }
            if (Paused == 1) PauseMenu();
            break;
        default:
            break;
        }
    }
    // A replay does not run overlay screens: their effect on play (closing, the latches)
    // comes from the frames' overlay flag (ApplyFrame).
    if (ReplayRole != ROLE_LIVE && Screen != SCREEN_NONE) {
        if (GameMode == MODE_INGAME) SetView(ViewX, ViewY, ViewK);
        DoParticles();
        ResetView();
        return;
    }
    // Each test reads Screen afresh: an overlay opened above runs in this same update.
    if (Screen == SCREEN_OPTIONS) Options_Screen();
    if (Screen == SCREEN_CREDITS) Credits();
    if (Screen == SCREEN_REDEFINE) RedefineKeys();
    if (Screen == SCREEN_ENTER_NAME) EnterYourName();
    // Particles of play were thrown in the logical canvas; those of the menus in the real one.
    if (GameMode == MODE_INGAME) SetView(ViewX, ViewY, ViewK);
    DoParticles();
    ResetView();
}

void MyGame::Ingame() {
    ResetDraw();
    SetSize(1.0f);
    SetCol(255, 255, 255, ShowPauseButton == 0 ? 0.0f : 0.4f); // Invisible, but it works
    if (Button(50, 32, 32, 0) > 0) OpenPause();
    if (PlayKey(98) == 0 && Joy(8) < 0.3f) KeyLock[98] = 0;
    if (Paused == 0 && (PlayKey(99) != 0 || Joy(8) > 0.5f) && KeyLock[98] == 0) OpenPause();
    if (Paused == 0 && FocusLost) OpenPause(); // A player who looks away finds the game paused
}

// Every pause of a game is counted: a run stays verifiable while it takes at most
// PAUSES_MAX pauses, each after PAUSE_GAP_TICKS of play since the one before, so the pause
// menu cannot be used to step the game or to stop and think at will.
void MyGame::OpenPause() {
    Paused = 1;
    PauseChoice = 1;
    LockKeys();
    if (PausesTaken >= PAUSES_MAX || (PausesTaken > 0 && PlaySincePause < PAUSE_GAP_TICKS))
        PausesBroken = 1; // Still a game of its own: it plays on and replays, unverified
    if (PausesTaken < PAUSES_MAX + 1) PauseStarts[PausesTaken++] = RunUpdates + 1;
    PlaySincePause = 0;
}

int MyGame::PausesLeft() {
    if (PausesBroken) return 0;
    int left = PAUSES_MAX - PausesTaken;
    return left > 0 ? left : 0;
}

void MyGame::RefuseRun(const char* why) {
    if (RunRefusal[0]) return; // The first reason stands
    snprintf(RunRefusal, sizeof RunRefusal, "%s at update %u", why, RunUpdates + 1);
    if (ReplayRole == ROLE_WATCH) Debuglog(fstr("Replay breaks the rules: %s", RunRefusal));
}

void MyGame::LoadGame() {
    FlushGame();
    // The count comes from the score file, whose statistics carry no compared check: an
    // edited file may hold the largest int, so the count stops there.
    if (GamesPlayed < INT_MAX) GamesPlayed += 1;
    Lives = 4;
    PlayMusic("lunch.ogg");
    SegmentTarget = 2;
    MaxHealth = 1;
    if (Difficulty == 2) {
        SegmentTarget = 6;
        MaxHealth = 2;
    }
    if (Difficulty == 3) {
        SegmentTarget = 15;
        MaxHealth = 4;
    }
    PlayerAngle = 180;
    GameMode = MODE_INGAME;
    InputDelay = 120;
    GameFrames = 0;
}

void MyGame::EndGame(int reason) {
    if (EndReason != 0) return;
    EndReason = reason;
    EndBanner = reason;
    EndTimer = 0.0f;
}

void MyGame::FlushGame() {
    Paused = 0;
    EndReason = 0;
    EndTimer = 0.0f;
    ShownScore = 0.0f;
    ClearPlay();
    ResetStars(100);
}

void MyGame::LockKeys() {
    for (int i = 0; i < KEY_LOCKS; i++) {
        KeyLock[i] = 1;
        KeyLock2[i] = 1;
    }
}

// The two words of the end banner for a reason.
static void BannerWords(int reason, const char** first, const char** second) {
    static const struct {
        int reason;
        const char *first, *second;
    } words[] = {
        {-1, "Quit", "Game"}, {2, "Level", "Complete"}, {3, "Well", "Done"},
        {4, "Time", "Up"},    {5, "World", "Complete"}, {6, "Birdie", "Saved"},
    };
    *first = "Game";
    *second = "Over";
    for (const auto& w : words)
        if (w.reason == reason) {
            *first = w.first;
            *second = w.second;
        }
}

void MyGame::DrawEndBanner() {
    float t = EndTimer, W = ScreenW, H = ScreenH;
    ResetDraw();
    float size = t * 2.0f, spin = t * 3.0f, alpha = t / 80.0f + 0.1f;
    if (size > 120.0f) size = 120.0f;
    if (alpha > 0.4f) alpha = 0.4f;
    if (LessMotion == 1) {
        size = 240.0f;
        spin = 360.0f;
        alpha = 0.4f;
    }
    const char *first, *second;
    BannerWords(EndBanner, &first, &second);
    LockKeys();
    MenuDelay = END_MENU_DELAY;
    float turn = EndReason == 0 ? 360.0f - spin : spin; // Turns back while fading out
    SetCol(128, 128, 0, alpha);
    SetRot(turn);
    Rect(W / 2, H / 2, size * 12.0f, size * 12.0f);
    SetCol(128, 64, 0, alpha);
    SetRot(-turn);
    Rect(W / 2, H / 2, size * 10.0f, size * 10.0f);
    SetCol(0, 0, 0, alpha);
    SetRot(0);
    Rect(W / 2, H / 2, size * 8.0f, size * 8.0f);
    ResetDraw();
    SetSize(1.5f);
    float slide = (t - 20.0f) * 32.0f;
    if (slide > 0.0f) slide = 0.0f;
    if (LessMotion == 1) slide = 0.0f;
    Text(W * 0.4f - slide, H / 2 - 24.0f, first, 1);
    Text(W * 0.6f + slide, H / 2 + 24.0f, second, 1);
}
