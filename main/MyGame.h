// MyGame: Cobalt Lantern itself, written against the KIVOFrame engine.
// The launch sequence and main loop live in MyGame.cpp; screens and gameplay get a
// file each.
#pragma once

#include "../KIVOCore/KIVOCore.h"
#include "ReplayFile.h"
#include "RunProtocol.h"
#include "Simulation.h" // SIM_VERSION, the pause rules and VerifyReplay (Simulation.cpp)

enum {
    GAME_NUMBER = 571,         // Selects the data folder Data/571
    OPTION_SLOTS = 200,        // Settings slots 0..99 (settings file) and 100..199 (score file)
    UPDATE_PERIOD_MS = 16,     // Focused pace of updates and renders
    UNFOCUSED_PERIOD_MS = 150, // Unfocused pace; also the sleep per unfocused pass
    CLOCK_JUMP_MS = 10000,     // A due time this far ahead means the clock jumped back
    REST_MARGIN_MS = 1,        // The focused loop wakes this long before the next due time
    TICK_THIRDS_MS = 50,       // One tick of play (1/60 s) in thirds of a millisecond
    TICKS_PER_PASS_MAX = 8,    // Ticks one loop pass may catch up; beyond it play slows down
    PLAY_CANVAS_W = 800,       // The logical canvas play computes in, whatever the window;
    PLAY_CANVAS_H = 600,       // it is scaled to the real canvas only for drawing
};

// Option slots the frame reads.
enum {
    OPT_SFX_VOLUME = 0,     // 0..10
    OPT_MUSIC_VOLUME = 1,   // 0..10
    OPT_INVERT_Y = 10,      // "Invert Thumbstick Y"
    OPT_POINTER_STEER = 11, // "Pointer Steering": 1 = the mouse steers in play as a finger does
    OPT_OVERSCAN = 20,      // "Overscan", 0..
    OPT_DEBUG_STATS = 22,   // "Debug Stats [F1]"
};

// The player ID in the settings file: OPT_ID_FIRST..+2 the ID words, +3 their check
// (all four go into a replay's header as its player).
enum { OPT_ID_FIRST = 24 };

// Who drives play: the player (recorded), a replay watched in the window, or the headless
// simulation. Outside ROLE_LIVE nothing is saved or sent and overlay screens are not run.
enum {
    ROLE_LIVE = 0,
    ROLE_WATCH = 1,
    ROLE_SIM = 2,
};

// Game states (GameMode) and overlay screens (Screen).
enum {
    MODE_MENU = 0,         // Main menu and difficulty chooser
    MODE_BACK_TO_MENU = 1, // Leaves a finished game
    MODE_INGAME = 10,      // Play (or the pause menu)
    MODE_NEW_GAME = 11,    // Sets up a new game
};
enum {
    SCREEN_NONE = 0,
    SCREEN_OPTIONS = 1,
    SCREEN_CREDITS = 2,
    SCREEN_REDEFINE = 3,
    SCREEN_ENTER_NAME = 4,
};
enum {
    KEY_LOCKS = 100,             // Latches per lock array (KeyLock, KeyLock2)
    LOADER_STEPS = 66,           // Updates the asset loader takes
    BOARD_ENTRIES = 20,          // Score-table entries per board (board = difficulty)
    SCORE_TABLE_ENTRIES = 22000, // Entries of LocalScores, OnlineScores, OnlineNames
    ONLINE_NAME_CHARS = 16,      // Online player name incl. terminator
    CREDIT_LINES = 2048,         // Credit line indices that can be counted
    CREDIT_STORED = 1024,        // Credit lines whose text is kept (indices 0..1023)
    CREDIT_CHARS = 96,           // Longest credit line incl. terminator; longer ones are cut
    SERVER_RUN_CHARS = RUN_ID_DIGITS + 1, // A run ID incl. terminator
    VERDICT_REASON_CHARS = 40,            // A verdict's reason kept for the panel incl. terminator
    VERIFIED_ENTRIES = 5,                 // Top verified runs fetched and shown per board
};
// The panel's line about the last ended run.
enum {
    RUNLINE_NONE = 0,     // No run uploaded this session
    RUNLINE_CHECKING = 1, // Uploaded or going up, verdict not known yet
    RUNLINE_VERIFIED = 2, // RunLineScore is the verified score
    RUNLINE_REJECTED = 3, // RunLineReason says why
    RUNLINE_RETRYING = 4, // The upload failed and waits for its next try
};
// Where a new game stands with its run request.
enum {
    RUN_ASK_NONE = 0,    // Not asked yet for the next game
    RUN_ASK_WAITING = 1, // Request in flight, the game waits
    RUN_ASK_DECIDED = 2, // Issued (IssuedRun) or given up: the game may start
};

// The per-user folder's name, used when the executable's folder is not writable.
static const char* const USER_FOLDER_NAME = "cobalt-lantern";

// What ShowName() returns while no player name is stored (also the menu entry's label).
static const char* const NO_NAME_TEXT = "Enter Your Name";

class MyGame : public KIVOCore {
  public:
    MyGame() = default;
    MyGame(const MyGame&) = delete; // Named option slots are references into Options
    MyGame& operator=(const MyGame&) = delete;

    // Settings slots: 0..99 go to the settings file, 100..199 to the score file. Declared
    // first because named slots below refer into it.
    int Options[OPTION_SLOTS] = {};

    // [SECTION] Launch and loop (MyGame.cpp)
    void Launch(const char* exePath); // Start, then GameLoop until the game ends
    // Everything before the loop; 0 when no window could be made (then nothing more runs).
    // A platform whose loop is not ours (the browser's animation callback) calls Start,
    // then KeepAlive once per callback until GameBreak, then Finish.
    int Start(const char* exePath);
    void GameLoop();
    void Finish(); // After the loop: the last recording and saves, then shutdown
    void KeepAlive();
    void PacedUpdate();       // Menus' pace: one update per UPDATE_PERIOD_MS at most
    void RunTicks();          // Play's pace: the ticks real time has made due
    void PauseForFocusLoss(); // The window or tab lost focus: play pauses at once
    void Render();
    // The folder part of a path (before its last '\' or '/'), or "."; truncated to fit.
    static void HomeFromPath(const char* exePath, char* out, int outSize);
    // HomeFromPath of the executable's real path, or of exePath when that is unknown.
    static void HomeFromExe(const char* exePath, char* out, int outSize);
    void CheckDataFolder(); // Reports a missing home/Data/GameNum
    int WindowMissing();    // 1 (reported, ExitStatus 1) when start-up made no window
    int ExitStatus = 0;     // What main returns
    int FocusedRestMs();    // Milliseconds the focused loop sleeps now (0..16)
    long long UpdatesRun = 0, RendersRun = 0; // Loop work done, for tests of the pacing

    // [SECTION] Game state machine (GameState.cpp)
    void Update();
    static float TicksOf(int ms); // An update of ms milliseconds in 60 Hz ticks (TickScale)
    void LoopTarget();
    void Ingame();
    void LoadGame();
    void EndGame(int reason); // The first reason of a game wins
    void FlushGame();
    void LockKeys();
    void DrawEndBanner();
    int GameMode = MODE_MENU, Screen = SCREEN_NONE, Paused = 0, PauseChoice = 0;
    int EndReason = 0, EndBanner = 0;
    float EndTimer = 0.0f; // Banner timer in ticks
    int NowMills = 0, LastMills = 0;
    float TickScale = 1.0f; // Length of the last update in 60 Hz ticks, 0.3..7.68
    int PointerDown = 0;
    float MoveX = 0.0f, MoveY = 0.0f;
    int KeyLock[KEY_LOCKS] = {}, KeyLock2[KEY_LOCKS] = {};
    int Difficulty = 0; // 1 Easy, 2 Normal, 3 Hard
    int& GamesPlayed = Options[100];
    int InputDelay = 0, MenuDelay = 0;
    int ShowPauseButton = 0;
    int NamePromptDone = 0, NameFromMenu = 0;
    int& LessMotion = Options[23]; // "Motion Reduction": 1 = "Less Motion"

    // [SECTION] Replays: recording (Record.cpp), simulation (Simulation.cpp), watching
    // (Watch.cpp). A game is a run of updates, each fed one ReplayFrame: the live game
    // captures it from the poll, records it and applies it; a replay applies the recorded one.
    int ReplayRole = ROLE_LIVE;
    int FocusLost = 0; // The window lost focus during play: this update opens the pause menu
    // Why the frames fed so far are not a game the live client can make ("" while they are),
    // with the update where it showed; the simulation refuses such a recording.
    char RunRefusal[REPLAY_REASON_CHARS] = {};
    void RefuseRun(const char* why); // The first reason stands
    int PlayTicking();               // 1 while updates are ticks of play (fixed 1/60 s)
    long long TickDue = 0;           // When the next tick is due, in thirds of a millisecond
    int Recording = 0;               // 1 while the game in progress is being recorded
    ReplayHeader RunHeader = {};     // The game in progress: recorded, watched or simulated
    uint32_t RunUpdates = 0;         // Updates of that game so far
    void BeginPlayRun(int seed);     // Seeds and resets what play reads besides the frames
    void CaptureFrame(ReplayFrame& f);
    void ApplyFrame(const ReplayFrame& f);
    void PlayUpdate();        // One update after the input: state machine, banner, hand-over
    uint64_t PlayStateHash(); // FNV-1a of everything play keeps between updates
    int RunOver();            // 1 once the game has left play (or never started)
    int ChooseSeed();         // A fresh seed per game, 0..2^31-1
    void StartRecording();    // Seeded by the issued run when there is one, else ChooseSeed
    void RecordUpdate();      // Capture, record and apply this update's frame
    void AfterRecordedUpdate();
    void FinishRecording(); // Writes Replays/last.replay and, for a new best, best-*.replay
    // Replay file 0 (last) or 1..3 (best of a difficulty); 1, or 0 once logged for the run.
    int WriteReplayFile(int which, const unsigned char* data, int bytes);
    int ReplayFailLogged = 0; // Bit per replay file whose failure was logged (once per run)
    int ReplayBestScore(const char* name); // Score in that file; -1 when none is usable
    // Headless simulation: a fresh MyGame per replay, the loader run once for hit boxes.
    void SimInit();
    void ReplayBegin(const ReplayHeader& h); // Shared by watching and the simulation
    void SimBegin(const ReplayHeader& h);
    void SimStep(const ReplayFrame& f);
    // Watching in the window (also CobaltLantern --replay FILE).
    int WatchReplay(const char* path); // 0 (logged) when the file cannot be watched
    void WatchUpdate();
    void StopWatching();
    void DrawWatchInfo(int fast);
    void ChooserReplays(); // Replay keys and hint of the difficulty chooser
    int Watching = 0;
    int WatchLatch = 0;                   // Escape or Start must be let go before it leaves again
    int WatchShown = 0;                   // Window updates the replay has taken (fewer when fast)
    char WatchPath[KIVO_HOME_CHARS] = {}; // Replay to watch once loading ends ("" none)
    int WatchOptions[OPTION_SLOTS] = {};  // Options before watching, restored after
    int WatchMixJoy = 1;
    int WatchedScore = -1; // Score of the last replay watched to its end; -1 before one

    // [SECTION] Pointer steering (Steering.cpp): sets this update's turn and fire levels
    // from a finger (or the mouse) before the frame is captured, so recordings carry only
    // ordinary control levels.
    void SteerByPointer();
    int SteeringLive(); // 1 while a live, unpaused game is being played
    int SteerHeld = 0;  // A pointer held since before play: it steers once let go

    // [SECTION] Settings (SaveLoad.cpp)
    void Load();
    void Save();                 // Schedules a save: SavePending = 1 (a running save restarts)
    void SaveBit();              // One step of a pending save; 60 calls write both files
    int SavePending = 0;         // 0 idle, else the step of the save in progress (1..61)
    int SaveCheck = 0;           // Running check while the score file is written
    const char* ScoreFileName(); // "Save_%i_%s.sav" (game number, cleaned title); ring text
    void LoadSettings();
    int LoadScoreFile(const char* name, int& missing); // 0 when the table must be cleared
    void NewUserId();
    void DrawSaveSign(int step);
    void SaveTablePart(int part);
    // Scoreboard panel helpers (Scoreboards.cpp)
    void DrawScoreboardPage(float px, int base);
    void SkipScoreboardPage();
    void ScoreWobble(int match, float& wx, float& wy);
    int NewBestSends = 0; // SendScores(0) calls made for a new best local score, this run

    // [SECTION] Controls (Controls.cpp)
    void KeyDefaults();

    // [SECTION] Asset loader and loading screen (Loader.cpp)
    void Loader();
    void LoadingScreen();

    // [SECTION] Menus (Menu.cpp)
    void DoMenu();
    void Menu_Background();
    void Menu_Start();
    int MainMenuOpt(int id, const char* label, float y);
    void Menu_Default(const char* entries, const char* descriptions);
    void LoadMenu();
    int& DifficultyChoice = Options[101];
    int BoardCount = 0;
    int MenuPage = 0, MainMenuSel = 0;
    float ChooserScroll = 0.0f;
    float LogoZoom = 1.0f; // Divisor of the title logo's size, kept within [1, 2]
    int ScoresSentAtMenu = 0;
    float ScreenW = 800.0f, ScreenH = 600.0f; // Canvas size from the last render

    // [SECTION] Credits (Credits.cpp)
    void AddCredits(const char* text);
    void AddDefaultCredits();
    void Credits();
    char CreditLines[CREDIT_STORED][CREDIT_CHARS] = {};
    int CreditLast = -1;       // Index of the last line; -1 when empty
    float CreditScroll = 0.0f; // Pixels; falls while the screen runs
    float CreditPhase = 0.0f;  // Phase of the backdrop lines

    // [SECTION] Overlay screens, scoreboards and the score exchange (Options.cpp,
    // Redefine.cpp, NameEntry.cpp, Scoreboards.cpp, ScoreExchange.cpp)
    void Options_Screen();
    void RedefineKeys();
    void EnterYourName();
    const char* ShowName(); // The player's name, or NO_NAME_TEXT
    void DisplayScoreboard();
    void DefaultScoreDisplay(int mode);
    void HandleDefaultScoreboards();
    void SendScores(int mode);
    int ScoreboardSlide = 0, ScoreboardPage = 0, ScoreboardTimer = 0, OnlineReady = 0;
    int ScreenCursor = 0;
    int OptionScroll = 0;
    float ShownScore = 0.0f;
    // Board b occupies entries 20b..20b+19: 0..4 best first, 5..9 last five (local).
    int LocalScores[SCORE_TABLE_ENTRIES] = {};
    int OnlineScores[SCORE_TABLE_ENTRIES] = {};
    char OnlineNames[SCORE_TABLE_ENTRIES][ONLINE_NAME_CHARS] = {};

    // [SECTION] Options, control redefinition and name entry (Options.cpp, Redefine.cpp,
    // NameEntry.cpp). ScreenCursor and OptionScroll are declared above.
    void OptionsList();
    void AddOptionLabel(const char* label);
    int AddLinearOption(int slot, int icon, const char* label, int max); // Always -1
    // 1 in the update it is activated, else -1; slot -1 makes a button showing text0.
    int AddToggleOption(int slot, int icon, const char* label, const char* text0,
                        const char* text1);
    int OptionRowBody(int icon, const char* label, int slider, int& cx, int& y); // Pressed
    int NameCode(int pos);               // Code 0..63 of name position pos (0..11)
    void SetNameCode(int pos, int code); // Rewrites the whole word: only the two codes
    int OptionRowY = 0, OptionRowCount = 0, DragAnchorY = 0;
    int RedefineRow = 0, RedefineCol = 0; // Row -2..4 of the redefinition grid, column
    int CaptureGrace = 0, CaptureTimer = 0, TestTimer = 0; // Updates left
    char ShownName[16] = {};                               // ShowName's text
    int NameShift = 0; // The on-screen keyboard types small letters
    // Where the keyboard's not room for both, 1 shows the keyboard (the pointer is in use),
    // 0 the column of neighbours; -1 until the screen's first update decides.
    int NameByPointer = -1;
    // The name entry's keyboard on this canvas: its first column's left edge, first row's
    // centre and key pitches; 1 when it is shown.
    int NameKeyboardAt(float& left, float& top, float& pitchX, float& pitchY);

    // [SECTION] Score exchange (ScoreExchange.cpp)
    // The score server is the environment variable COBALT_SCORE_SERVER, else the first line
    // of ScoreServer.txt in home: "host" or "host:port" (port 80), either behind "http://" or
    // "https://" (port 443, the certificate checked). Unset or invalid: offline.
    void LoadScoreServer();
    std::string ScoreMessage(const char* name, int mode); // Unscrambled message text
    void ReadOnlineReply(const std::string& reply);       // Fills the online boards it holds
    void ExchangeScores(const char* name, int mode);      // SendScores once name is known
    char ScoreServer[KIVOSys::URL_HOST_CHARS] = {};       // "" while offline

    // [SECTION] Verified runs (VerifiedRuns.cpp)
    // Online with a name, a live game asks the score server for a run (its ID and seed),
    // uploads the replay when the game ends and follows the verdict; the chooser's panel
    // shows the verdict and the server's top verified runs. Requests run in the background
    // (HttpBegin_Sys); UpdateRuns advances them once per update on every screen.
    void UpdateRuns();
    // 1 while a new game waits for its run (at most RUN_WAIT_MS); 0 once it may start, with
    // IssuedRun/IssuedSeed set when the server issued one.
    int RunSeedPending();
    int AskRun();       // Starts the run request; 1 when the game waits for its answer
    void DrawRunWait(); // "Contacting score server" notice
    void QueueUpload(const unsigned char* data, int n); // The ended game's replay, if issued
    void StepUpload();
    void StepVerdict();
    void StepBoard();
    void StepDownload();
    void AskVerifiedBoard(int difficulty);               // Fetched unless held or in flight
    int ReadIssuedRun(const unsigned char* text, int n); // 1 when the reply held run and seed
    int ReadVerdict(const unsigned char* text, int n);   // 1 when the reply was understood
    int ReadVerifiedBoard(const unsigned char* text, int n, int difficulty);
    const char* RunLineText(); // The panel's verdict line, or ""
    // N watches the top verified run; its hint is centred on x, y.
    void ChooserVerifiedKey(int pageShown, float x, float y);
    int RunAskSlot = -1, RunAskPhase = 0, RunAskStart = 0; // Phase: RUN_ASK_* or REGISTERING
    // The player's registration with the score server: its player ID and key, kept in
    // PLAYER_KEY_FILE (userdir, owner only). The first online game without a key registers
    // in the background (POST /api/v1/players); run requests and uploads send the key as
    // "Authorization: Bearer". The key is never logged.
    enum {
        RUN_ASK_REGISTERING = 3, // A new game waits for its registration, then its run
        KEY_PLAYER_CHARS = 19,   // Player ID (1..18 letters A-Z) incl. terminator
        KEY_CHARS = 65,          // Key (64 lowercase hex digits) incl. terminator
    };
    int AskRunRequest(int startedAt); // The run request itself; 1 when the game waits
    int AskRegistration();            // Starts the registration; 1 when it is in flight
    void StepRegister();              // Reads a finished registration and keeps its key
    int ReadRegistration(const unsigned char* text, int n); // 1 with KeyPlayer/PlayerKey set
    void LoadPlayerKey(); // Once: the key file's key, when it is for ScoreServer
    void SavePlayerKey();
    void ForgetPlayerKey();                // The server refused the key: register again next game
    int RegistrationPending();             // RunSeedPending while registering
    char KeyPlayer[KEY_PLAYER_CHARS] = {}; // "" while unregistered
    char PlayerKey[KEY_CHARS] = {};
    int PlayerKeyLoaded = 0, RegisterSlot = -1;
    char IssuedRun[SERVER_RUN_CHARS] = {}; // Run of the next game ("" plays with a local seed)
    int IssuedSeed = 0;
    char GameRun[SERVER_RUN_CHARS] = {};   // Run of the game being recorded ("" not uploaded)
    char UploadRun[SERVER_RUN_CHARS] = {}; // Replay waiting to go up ("" none)
    int UploadBytes = 0, UploadSlot = -1, UploadAt = 0, UploadDelayMs = 0;
    // Progress stamps of the run being played: after every STAMP_UPDATES updates its state
    // hash (the recording's checkpoint there), at the end its updates, score and final
    // hash, each timed by the server as it arrives. They go out one at a time in the
    // background; the upload waits for the final one. A stamp not delivered within
    // STAMP_RETRY_MS leaves the run unverifiable: it plays on and is kept, never uploaded.
    enum {
        STAMP_UPDATES = 1800, // 30 s of play
        STAMP_QUEUE = 4,      // Waiting stamps (one is due every 30 s; each waits <= ~10 s)
    };
    struct RunStampOut {
        uint32_t Update;
        uint64_t Hash;
        int Score, Final;
    };
    void QueueStamp(uint32_t update, uint64_t hash, int score, int final);
    void StepStamp();
    void StampsLost(const char* why);     // The run is no longer verifiable
    int StampsPending();                  // 1 while stamps of UploadRun still wait
    char StampRun[SERVER_RUN_CHARS] = {}; // Run of the stamps below ("" none)
    RunStampOut Stamps[STAMP_QUEUE] = {};
    int StampHead = 0, StampCount = 0, StampSlot = -1, StampAt = 0;
    int StampFirstTry = -1; // Mills() of the waiting stamp's first try, -1 before it
    char VerdictRun[SERVER_RUN_CHARS] = {}; // Run whose verdict is being followed ("" none)
    int VerdictSlot = -1, VerdictAt = 0, VerdictDelayMs = 0;
    int RunLine = 0, RunLineScore = 0; // RUNLINE_* of the last ended run and its score
    char RunLineReason[VERDICT_REASON_CHARS] = {};
    // The top verified runs of board VerifiedBoard (0: nothing fetched), best first.
    int VerifiedBoard = 0, VerifiedCount = 0, VerifiedAsked = 0;
    int BoardSlot = -1, BoardSlotFor = 0;
    char VerifiedNames[VERIFIED_ENTRIES][ONLINE_NAME_CHARS] = {};
    int VerifiedScores[VERIFIED_ENTRIES] = {};
    char VerifiedRuns[VERIFIED_ENTRIES][SERVER_RUN_CHARS] = {};
    int DownloadSlot = -1, DownloadNotice = 0;

    // [SECTION] Gameplay (Arena.cpp, Enemies.cpp, BombsPickups.cpp, Particles.cpp, Pause.cpp)
#include "GamePlay.h" // Record types and pool capacities, nested in MyGame
    // Arena, player and shots (Arena.cpp). Angles are compass degrees.
    void DoGame();    // One update of play
    void ClearPlay(); // Zeroes every play record and game variable (stars and particles too)
    // One shot from the player's ring position; spread +-1 is a straight shot moved
    // sideways by side. Takes the last free record; nothing when none is free.
    void Shoot(float spread, float dist, float side);
    void ArenaGeometry(); // RingR, CX, CY, SpriteS of the logical canvas
    void PlayView();      // Maps the logical canvas onto the real one for drawing
    // Where the arena's centre is drawn, in canvas units: the middle of the window.
    void ArenaCentre(float& x, float& y) const;
    // Drawing transform of play: canvas = View + ViewK * logical (not part of play's state).
    float ViewK = 1.0f, ViewX = 0.0f, ViewY = 0.0f;
    void TurnPlayer();
    void DrawArenaBackground();
    void StepShots(); // Also finds FreeShot
    void StepRingTiles();
    void StepPlayer();
    void FireWeapon();
    // Enemy chains and spawning (Enemies.cpp)
    void StepEnemies();         // Sets LiveSegments
    int StepEnemy(EnemyRec& e); // Returns the live segments of the chain
    void StrikeRing(EnemyRec& e);
    void ShiftHead(EnemyRec& e);
    void SpawnStep();
    void Spawn(float angle, float dist, int health, int length, float speed);
    // Bombs, pickups, score and display (BombsPickups.cpp)
    void Bomb(float x, float y, float dx, float dy); // One call in five drops a pickup
    void Powerup(float x, float y, float dx, float dy);
    void StepBombsPickups();
    void Gimme(int points);
    void Gimme(int points, float x, float y);            // Hue 60
    void Gimme(int points, float x, float y, float hue); // Number shown if a particle is free
    void DrawPlayDisplay();
    void DrawLivesBoxes();
    void DrawScoreColumn();
    // Particles, star field and backdrops (Particles.cpp)
    float FxRnd(float lo, float hi); // Cosmetic generator: lo..hi
    int FxRand(int lo, int hi);      // Cosmetic generator: lo..hi inclusive
    uint32_t FxState = 2463534242u;
    void ThrowParticle(float x, float y, float hue, int shape, int kind, float dir, float speed);
    void DoParticles();
    void ResetStars(int n); // n limited to 0..STAR_RECORDS
    void StarfieldScroll(float sx, float sy);
    void MakePlatBG();
    void AddPlatBG();
    // Pause menu (Pause.cpp)
    void PauseMenu();
    void OpenPause(); // Every way into the pause menu, counted for the pause rule
    int PausesLeft(); // Pauses a verified run may still take
    int PausesTaken = 0, PlaySincePause = 0, PausesBroken = 0; // Ticks of play since a pause
    uint32_t PauseStarts[PAUSES_MAX + 1] = {}; // Update of each pause opened, the first ones
    int PauseSlide = 0;                        // Downward offset of the button row, 0..480
    int PauseIdle = 0;                         // Updates since the last input, counted downwards
    int PauseSpin = 0;                         // Rotation of the options icon, 0..359

    float PlayerAngle = 0.0f, Lives = 0.0f, HurtTimer = 0.0f, Weapon = 0.0f;
    float GameFrames = 0.0f, FreezeTimer = 0.0f, Score = 0.0f;
    float SegmentTarget = 0.0f, SwarmCounter = 0.0f, MaxHealth = 0.0f;
    float RingR = 0.0f, CX = 0.0f, CY = 0.0f; // Ring radius and arena centre, this update
    float SpriteS = 0.0f; // Sprite scale: a 32-pixel frame is drawn RingR / 6 wide
    int PlayerHit = 0;    // Set by bombs and segments, consumed by the player step
    int FreeShot = -1;    // Last free shot record seen by the shots step, -1 for none
    int LiveSegments = 0; // Live enemy segments counted by the enemy step
    int StarCount = 0;    // Stars in use, 0..STAR_RECORDS
    ShotRec Shots[SHOT_RECORDS] = {};
    EnemyRec Enemies[ENEMY_RECORDS] = {};
    TileRec RingTiles[RING_TILES] = {};
    BombRec Bombs[BOMB_RECORDS] = {};
    PickupRec Pickups[PICKUP_RECORDS] = {};
    ParticleRec Particles[PARTICLE_RECORDS] = {};
    StarRec Stars[STAR_RECORDS] = {};
};

extern MyGame ThisGame;

// Pointer steering's rule (Steering.cpp). The compass bearing (0 up, clockwise) of an
// offset (dx, dy) in canvas units, 0..360.
float SteerBearing(float dx, float dy);
// Turn levels 0..1 (left turns clockwise) that bring a ship at compass angle `angle` toward
// `bearing` the short way, at most one update's turn; both 0 once it points there.
void SteerLevels(float angle, float bearing, float& left, float& right);
