// Recording: every game, from the chooser to its end, as the frames it was fed, a state
// hash every REPLAY_CHECKPOINT_UPDATES updates and its result. Frames are coded into a
// fixed buffer as they come (nothing is allocated per update); the file is made and
// written once, when the game ends.
#include "MyGame.h"

#include <cstdlib> // Required for: malloc(), free()
#include <cstring> // Required for: memcpy(), memset(), strncpy()

enum {
    REPLAY_FILES = 4,           // last, best-easy, best-normal, best-hard
    LIVE_LATCHES = 3,           // Latches play reads (KeyLock)
    POINTER_RECORD_FLOATS = 10, // Floats of one pointer record (ASys.Touch)
};
static const int PlayLatches[LIVE_LATCHES] = {1, 10, 98}; // Pause selection, confirm, pause key
static const char* const ReplayNames[REPLAY_FILES] = {
    "Replays/last.replay", "Replays/best-easy.replay", "Replays/best-normal.replay",
    "Replays/best-hard.replay"};

static unsigned char FrameBytes[REPLAY_MAX_RAW_BYTES]; // Coded frames of the game
static uint64_t Checkpoints[REPLAY_MAX_CHECKPOINTS];   // Its state hashes
static ReplayEncoder Encoder;

// [SECTION] The state of play and its hash
static void Mix(uint64_t& h, const void* p, size_t n) {
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i < n; i++) {
        h ^= b[i];
        h *= 1099511628211ull; // FNV-1a 64 prime
    }
}
template <typename T> static void MixValue(uint64_t& h, const T& v) { Mix(h, &v, sizeof v); }

// Particles, stars and the canvas are left out: they only show, and the headless
// simulation neither keeps the first two nor has a window for the third.
uint64_t MyGame::PlayStateHash() {
    uint64_t h = 14695981039346656037ull; // FNV-1a 64 offset basis
    Mix(h, Shots, sizeof Shots);
    Mix(h, Enemies, sizeof Enemies);
    Mix(h, RingTiles, sizeof RingTiles);
    Mix(h, Bombs, sizeof Bombs);
    Mix(h, Pickups, sizeof Pickups);
    const float floats[] = {PlayerAngle,  Lives,       HurtTimer, Weapon,
                            GameFrames,   FreezeTimer, Score,     SegmentTarget,
                            SwarmCounter, MaxHealth,   RingR,     CX,
                            CY,           SpriteS,     TickScale, EndTimer};
    Mix(h, floats, sizeof floats);
    const int ints[] = {
        PlayerHit,   FreeShot,       LiveSegments, GameMode,        Paused,
        PauseChoice, PauseSlide,     PauseIdle,    PauseSpin,       EndReason,
        EndBanner,   InputDelay,     Difficulty,   ShowPauseButton, Screen != SCREEN_NONE,
        PausesTaken, PlaySincePause, PausesBroken, qRand_Seed,      qRand_Count,
        qRand_Bit,   qRand_Plus,     qRand_Out};
    Mix(h, ints, sizeof ints);
    // An open overlay screen owns the latches; play's own are compared once it closes.
    if (Screen == SCREEN_NONE)
        for (int i = 0; i < LIVE_LATCHES; i++) MixValue(h, KeyLock[PlayLatches[i]]);
    return h;
}

int MyGame::RunOver() { return GameMode != MODE_INGAME && GameMode != MODE_NEW_GAME; }

// [SECTION] Frames
void MyGame::CaptureFrame(ReplayFrame& f) {
    f = ReplayFrame{};
    for (int c = 0; c < REPLAY_CONTROLS; c++) {
        float v = Joy(c);
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        f.Control[c] = (uint8_t)(v * 255.0f + 0.5f);
    }
    f.Flags =
        (uint8_t)((PlayKey(98) ? FRAME_KEY_CONFIRM : 0) | (PlayKey(99) ? FRAME_KEY_BACK : 0) |
                  (PointerDown == 1 ? FRAME_POINTER_DOWN : 0) |
                  (ASys.Touch[5] != 0.0f ? FRAME_POINTER_PRESSED : 0) |
                  (Screen != SCREEN_NONE ? FRAME_OVERLAY : 0) | (FocusLost ? FRAME_FOCUS_LOST : 0));
    f.PointerX = ASys.Touch[1];
    f.PointerY = ASys.Touch[2];
    f.CanvasW = ScreenW;
    f.CanvasH = ScreenH;
    f.ViewScale = ASys.ViewScale;
}

// Puts the frame where play reads its input: the live game feeds back what it recorded
// (levels quantised), a replay what was recorded.
void MyGame::ApplyFrame(const ReplayFrame& f) {
    TickScale = 1.0f; // Every update of play is one tick, whatever the machine's pace
    FocusLost = (f.Flags & FRAME_FOCUS_LOST) != 0;
    for (int c = 0; c < REPLAY_CONTROLS; c++) ASys.Keyv[c] = (float)f.Control[c] / 255.0f;
    ASys.Button[98] = (f.Flags & FRAME_KEY_CONFIRM) ? 1 : 0;
    ASys.Button[99] = (f.Flags & FRAME_KEY_BACK) ? 1 : 0;
    PointerDown = (f.Flags & FRAME_POINTER_DOWN) ? 1 : 0;
    ASys.Touch[1] = f.PointerX;
    ASys.Touch[2] = f.PointerY;
    ASys.Touch[5] = (f.Flags & FRAME_POINTER_PRESSED) ? 1.0f : 0.0f;
    // Play sees pointer 0 only, as a replay does: a second finger (which steering has
    // already read) must not reach the pause button in the live game alone.
    for (int i = POINTER_RECORD_FLOATS; i < KIVO_TOUCH_FLOATS; i++) ASys.Touch[i] = 0.0f;
    ScreenW = f.CanvasW;
    ScreenH = f.CanvasH;
    ASys.ViewScale = f.ViewScale;
    if (ReplayRole == ROLE_LIVE) return;
    // Overlays are not simulated: one stands open while the frames say so, and closing it
    // sets every latch, as leaving the options screen does. The live game opens one only
    // from the pause menu; any other overlay frame would freeze play at the client's will.
    int overlay = (f.Flags & FRAME_OVERLAY) != 0;
    if (overlay && Screen == SCREEN_NONE && !(GameMode == MODE_INGAME && Paused == 1))
        RefuseRun("overlay outside the pause menu");
    if (FocusLost && (GameMode != MODE_INGAME || Paused != 0 || overlay))
        RefuseRun("focus lost outside play");
    if (overlay && Screen == SCREEN_NONE) Screen = SCREEN_OPTIONS;
    if (!overlay && Screen != SCREEN_NONE) {
        Screen = SCREEN_NONE;
        LockKeys();
    }
}

// [SECTION] Recording
// The same start for a recorded game and its replays: the seed, and every value play
// reads that the previous game or the menus may have left behind.
void MyGame::BeginPlayRun(int seed) {
    SeedRnd(seed);
    LockKeys();
    PauseChoice = PauseSlide = PauseIdle = PauseSpin = 0;
    EndBanner = EndReason = 0;
    EndTimer = 0.0f;
    InputDelay = 0;
    Paused = 0;
    RunUpdates = 0;
    PausesTaken = PlaySincePause = PausesBroken = 0;
    FocusLost = 0;
    RunRefusal[0] = 0;
}

// Drawn from the running generator (seeded from the clock at launch), so each game has a
// seed of its own and a run seeded by a test plays the same games every time.
int MyGame::ChooseSeed() {
    int low = Rand(0, 65535), high = Rand(0, 32767);
    return low | high << 16; // 0..2^31-1: the generator wants a non-negative seed
}

void MyGame::StartRecording() {
    ReplayHeader& h = RunHeader;
    h = ReplayHeader{};
    h.SimVersion = SIM_VERSION;
    h.Seed = ChooseSeed(); // Drawn even for an issued run: local games stay as they were
    memcpy(GameRun, IssuedRun, sizeof GameRun);
    if (GameRun[0]) h.Seed = IssuedSeed;
    IssuedRun[0] = 0;
    RunAskPhase = RUN_ASK_NONE; // The next game asks again
    h.Difficulty = (uint8_t)(Difficulty >= 1 && Difficulty <= 3 ? Difficulty : 1);
    Difficulty = h.Difficulty;
    h.Settings = (uint8_t)((LessMotion == 1 ? REPLAY_SET_LESS_MOTION : 0) |
                           (Options[OPT_INVERT_Y] ? REPLAY_SET_INVERT_Y : 0) |
                           (ShowPauseButton ? REPLAY_SET_PAUSE_BUTTON : 0));
    for (int i = 0; i < REPLAY_ID_INTS; i++) h.PlayerId[i] = Options[OPT_ID_FIRST + i];
    const char* name = ShowName();
    if (strcmp(name, NO_NAME_TEXT) != 0) strncpy(h.Name, name, REPLAY_NAME_CHARS - 1);
    h.StartDate = UnixTime();
    Encoder.Begin(FrameBytes, sizeof FrameBytes);
    BeginPlayRun(h.Seed);
    Recording = 1;
}

void MyGame::RecordUpdate() {
    ReplayFrame f;
    CaptureFrame(f);
    Encoder.Add(f);
    ApplyFrame(f);
}

void MyGame::AfterRecordedUpdate() {
    RunUpdates += 1;
    if (RunUpdates % REPLAY_CHECKPOINT_UPDATES == 0 &&
        RunUpdates / REPLAY_CHECKPOINT_UPDATES <= REPLAY_MAX_CHECKPOINTS)
        Checkpoints[RunUpdates / REPLAY_CHECKPOINT_UPDATES - 1] = PlayStateHash();
    if (RunUpdates >= REPLAY_MAX_UPDATES) Encoder.Overflow = 1;
    // A verified run's progress stamp: the checkpoint just taken. At the last update the
    // final stamp stands in for it (the server wants each stamp after the one before).
    if (GameRun[0] && RunUpdates % STAMP_UPDATES == 0 && !RunOver() &&
        RunUpdates / REPLAY_CHECKPOINT_UPDATES <= REPLAY_MAX_CHECKPOINTS)
        QueueStamp(RunUpdates, Checkpoints[RunUpdates / REPLAY_CHECKPOINT_UPDATES - 1], 0, 0);
    if (RunOver()) FinishRecording();
}

// [SECTION] Files
int MyGame::WriteReplayFile(int which, const unsigned char* data, int bytes) {
    const char* why = SaveUserFile(ReplayNames[which], data, bytes);
    if (!why) return 1;
    if (!(ReplayFailLogged & (1 << which)))
        Debuglog(fstr("Replay not saved: %s/%s (%s)", userdir, ReplayNames[which], why));
    ReplayFailLogged |= 1 << which;
    return 0;
}

int MyGame::ReplayBestScore(const char* name) {
    static unsigned char head[REPLAY_MAX_FILE_BYTES];
    int n = LoadUserFile(name, head, (int)sizeof head);
    if (n <= 0) return -1;
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(head, (size_t)n, SIM_VERSION, 1, d, reason, sizeof reason) != REPLAY_OK)
        return -1;
    return d.Header.Score;
}

void MyGame::FinishRecording() {
    Recording = 0;
    Encoder.Finish();
    if (Encoder.Overflow) {
        GameRun[0] = 0;
        Debuglog("Replay not saved: the game was too long to record");
        return;
    }
    RunHeader.Updates = RunUpdates;
    RunHeader.Score = (int32_t)Score;
    RunHeader.FinalHash = PlayStateHash();
    uint32_t count = RunUpdates / REPLAY_CHECKPOINT_UPDATES;
    size_t cap = ReplayFileBound(Encoder.Len, count);
    unsigned char* file = (unsigned char*)malloc(cap); // Once per game, never per update
    size_t n =
        file ? ReplayWrite(RunHeader, FrameBytes, Encoder.Len, Checkpoints, count, file, cap) : 0;
    if (n > 0) {
        WriteReplayFile(0, file, (int)n);
        int best = RunHeader.Difficulty; // best-easy, best-normal, best-hard follow "last"
        if (RunOver() && RunHeader.Score > ReplayBestScore(ReplayNames[best]))
            WriteReplayFile(best, file, (int)n);
        if (RunOver()) QueueUpload(file, (int)n); // A game cut off by quitting is not sent
    } else {
        Debuglog("Replay not saved: it could not be packed");
    }
    free(file);
    GameRun[0] = 0; // Queued above or never to be sent
}
