// Watching a replay in the window: the recorded frames drive play as they drove it when
// it was recorded, with its music and sound. Fire held runs four updates per update;
// Escape or Start (once let go since the replay began) leaves to the menu. Nothing is
// saved or sent while a replay runs, and the options it touched are put back after.
#include "MyGame.h"

#include <cerrno>  // Required for: errno
#include <cstring> // Required for: memcpy(), strerror(), strnlen()

enum {
    FAST_FORWARD = 4,        // Updates per update while fire is held
    NOTICE_UPDATES = 120,    // How long "No replay to watch" stays
    WATCH_BEST_CONTROL = 12, // Button 3 (C, J, Alt; pad west): best of the chosen difficulty
    WATCH_LAST_CONTROL = 14, // Left shoulder (B, U; pad LB): the last game. Button 4 (13)
                             // already turns the chooser's scoreboard page.
};
static const int WatchControls[2] = {WATCH_BEST_CONTROL, WATCH_LAST_CONTROL};
static const float PRESS = 0.5f, RELEASE = 0.3f;
static const char* const BestNames[4] = {"", "best-easy", "best-normal", "best-hard"};

static unsigned char WatchFile[REPLAY_MAX_FILE_BYTES]; // The file being watched
static ReplayData WatchData;
static ReplayDecoder WatchDecoder;
static int WatchNotice = 0; // Updates left of the chooser's notice

// Both replays (watched and headless) start here: the header's game, as the chooser left it.
void MyGame::ReplayBegin(const ReplayHeader& h) {
    RunHeader = h;
    Difficulty = h.Difficulty;
    LessMotion = (h.Settings & REPLAY_SET_LESS_MOTION) ? 1 : 0;
    Options[OPT_INVERT_Y] = (h.Settings & REPLAY_SET_INVERT_Y) ? 1 : 0;
    ShowPauseButton = (h.Settings & REPLAY_SET_PAUSE_BUTTON) ? 1 : 0;
    Screen = SCREEN_NONE;
    GameMode = MODE_NEW_GAME;
    MixJoy = 0; // PlayKey reads the frame only, never a controller of this machine
    for (int i = 0; i < KIVO_TOUCH_FLOATS; i++) ASys.Touch[i] = 0.0f;
    BeginPlayRun(h.Seed);
}

int MyGame::WatchReplay(const char* path) {
    int n = ASys.ReadWholeFile_Sys(path, WatchFile, (int)sizeof WatchFile);
    char reason[REPLAY_REASON_CHARS];
    WatchData.Release();
    if (n < 0) {
        Debuglog(
            fstr("Replay not watched: %s (%s)", path, n == -2 ? "too large" : strerror(errno)));
        return 0;
    }
    if (ReplayRead(WatchFile, (size_t)n, SIM_VERSION, 0, WatchData, reason, sizeof reason) !=
        REPLAY_OK) {
        Debuglog(fstr("Replay not watched: %s (%s)", path, reason));
        return 0;
    }
    Debuglog(fstr("Watching replay %s", path));
    WatchDecoder.Begin(WatchData.Raw, WatchData.RawBytes);
    memcpy(WatchOptions, Options, sizeof WatchOptions);
    WatchMixJoy = MixJoy;
    Watching = 1;
    WatchLatch = 1;
    WatchShown = 0;
    ReplayRole = ROLE_WATCH;
    Paused = 0;
    ReplayBegin(WatchData.Header);
    return 1;
}

void MyGame::StopWatching() {
    if (RunUpdates >= WatchData.Header.Updates) {
        Debuglog(fstr("Replay ended: score %d after %d updates shown", (int)Score, WatchShown));
        WatchedScore = (int)Score;
    } else
        Debuglog(fstr("Replay left at update %u of %u", RunUpdates, WatchData.Header.Updates));
    Watching = 0;
    ReplayRole = ROLE_LIVE;
    memcpy(Options, WatchOptions, sizeof WatchOptions);
    MixJoy = WatchMixJoy;
    WatchData.Release();
    FlushGame();
    Difficulty = 0;
    Screen = SCREEN_NONE;
    GameMode = MODE_MENU;
    LockKeys();
    StopMusic();
    PlaySFX(95, 1.0f);
}

void MyGame::WatchUpdate() {
    int leave = PlayKey(99) || Joy(8) > PRESS; // The real poll, before a frame replaces it
    if (!leave) WatchLatch = 0;
    if (leave && !WatchLatch) {
        StopWatching();
        return;
    }
    int steps = Joy(10) > PRESS ? FAST_FORWARD : 1;
    for (int i = 0; i < steps; i++) {
        ReplayFrame f;
        if (RunUpdates >= WatchData.Header.Updates || !WatchDecoder.NextFrame(f)) {
            StopWatching();
            return;
        }
        if (i > 0) ASys.DrawTo = 0; // Only the last update of a fast step is shown
        SimStep(f);
    }
    WatchShown += 1;
    DrawWatchInfo(steps > 1);
    BufferGame();
}

void MyGame::DrawWatchInfo(int fast) {
    const ReplayHeader& h = WatchData.Header;
    ResetDraw();
    SetSize(0.5f);
    SetAlpha(0.8f);
    int n = (int)strnlen(h.Name, sizeof h.Name);
    while (n > 0 && h.Name[n - 1] == ' ') n--; // Names are kept padded to their field
    const char* who = n > 0 ? h.Name : "Player";
    Text(ScreenW / 2, 14,
         fstr("Replay - %.*s - %s%s", n > 0 ? n : 6, who, DIFFICULTY_TITLES[h.Difficulty],
              fast ? " - x4" : ""),
         1);
    SetAlpha(0.5f);
    Text(8, ScreenH - 12, "Hold Fire: x4   Esc: leave", 0);
    ResetDraw();
}

// The chooser's replay keys: Button 3 watches the best game of the chosen difficulty, the
// left shoulder the last game. Each control's latch is its own KeyLock slot.
void MyGame::ChooserReplays() {
    int which = 0;
    for (int c : WatchControls) {
        if (Joy(c) < RELEASE) KeyLock[c] = 0;
        if (Joy(c) > PRESS && KeyLock[c] == 0) {
            KeyLock[c] = 1;
            which = c;
        }
    }
    if (which) {
        int d = DifficultyChoice >= 1 && DifficultyChoice <= 3 ? DifficultyChoice : 2;
        const char* name = which == WATCH_LAST_CONTROL ? "last" : BestNames[d];
        if (WatchReplay(fstr("%s/Replays/%s.replay", userdir, name))) {
            PlaySFX(98);
            return;
        }
        PlaySFX(99, 0.6f);
        WatchNotice = NOTICE_UPDATES;
    }
    ResetDraw();
    SetSize(0.5f);
    SetAlpha(0.6f);
    Text(8, ScreenH - 36, "C: watch best   B: watch last", 0);
    if (WatchNotice > 0) {
        WatchNotice -= 1;
        SetAlpha(1.0f);
        Text(8, ScreenH - 56, "No replay to watch", 0);
    }
    ResetDraw();
}
