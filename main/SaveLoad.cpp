// Settings and score files: read once at launch by Load, written a little per update by
// SaveBit (60 calls, about a second) so no frame stalls on saving. NOTE: the two commit
// steps wait for the disk (fsync): microseconds usually, tens of milliseconds on a busy one.
//
// Each file is written to its temporary twin and renamed over the real file only once it
// is complete and on disk (step 27 the settings, step 61 the scores). A crash, a kill or
// a full disk during a save therefore leaves the previous file whole, and a restarted
// save abandons the twin. Layouts and check constants: SaveFormat.h.
#include "SaveFormat.h"

#include <cmath>   // Required for: fmodf(), truncf()
#include <cstdint> // Required for: uint32_t
#include <cstdio>  // Required for: printf(), fflush()
#include <string>  // Required for: std::string

enum {
    ID_FIRST = OPT_ID_FIRST, // The user ID words, then their check (settings file)
    ID_COPY_FIRST = 124,     // Options[124..126] the score file's copy, [127] its check
    OPTION_VOLUME_MAX = 10,  // Sliders: volumes and overscan hold 0..10
    BOARD_FIRST = 1,         // DifficultyChoice: 1 Easy .. 3 Hard
    BOARD_LAST = 3,
};

// Multipliers of the running checks, from the current ID and the game number.
struct CheckKeys {
    uint32_t a, b, c;
};

static int PositiveMod(int v, int m) { return ((v % m) + m) % m; }

static CheckKeys MakeKeys(const int* options, int gameNum) {
    CheckKeys k;
    k.a = (uint32_t)(PositiveMod(options[ID_FIRST], MULT_A_MOD) + MULT_A_OFFSET);
    k.b = (uint32_t)(PositiveMod(options[ID_FIRST + 1], MULT_B_MOD) + MULT_B_OFFSET);
    k.c = (uint32_t)(PositiveMod(gameNum, MULT_C_MOD) + MULT_C_OFFSET);
    return k;
}

static int IdCheck(const int* id) { return id[0] % ID_MOD_1 + id[1] % ID_MOD_2 + id[2] % ID_MOD_3; }
static int IdCopyCheck(const int* id) {
    return id[0] % ID_MOD_3 + id[1] % ID_MOD_1 + id[2] % ID_MOD_2;
}

// The sum wraps as a 32-bit integer (done unsigned: no overflow), then is taken as a float.
static int Reduce(uint32_t sum, int modulus) {
    return (int)truncf(fmodf((float)(int32_t)sum, (float)modulus));
}

// Option slot i (100..199) with value v.
static int FoldOption(int check, int v, int i, const CheckKeys& k, int gameNum) {
    uint32_t s = ((uint32_t)v + (uint32_t)gameNum) * k.a + ((uint32_t)i + k.b) * k.c;
    return Reduce(s + (uint32_t)check, OPTIONS_CHECK_MOD);
}

// Score entry i (0..21999) with value v; only non-zero entries are folded.
static int FoldEntry(int check, int v, int i, const CheckKeys& k, int gameNum) {
    if (v == 0) return check;
    uint32_t s = ((uint32_t)v + (uint32_t)gameNum) * k.a + ((uint32_t)i + k.c) * k.b;
    return Reduce(s + (uint32_t)check, TABLE_CHECK_MOD);
}

static void Clamp(int& v, int lo, int hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
}

// "Save_%i_%s.sav": blanks and the characters " # $ % & + , < > ? ^ ` { | } become '_',
// codes 128..255 are left out.
const char* MyGame::ScoreFileName() {
    static const char* const REPLACED = " \"#$%&+,<>?^`{|}";
    char clean[KIVO_TITLE_CHARS];
    int n = 0;
    for (const char* p = GameTitle; p < GameTitle + KIVO_TITLE_CHARS - 1 && *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c >= 128) continue;
        int bad = 0;
        for (const char* r = REPLACED; *r; r++) bad |= c == (unsigned char)*r;
        clean[n++] = bad ? '_' : (char)c;
    }
    clean[n] = 0;
    return fstr("Save_%i_%s.sav", GameNum, clean);
}

void MyGame::Load() {
    NamePromptDone = 0;
    NameFromMenu = 1;
    Debuglog("Load Settings");
    RemoveFile(std::string(SETTINGS_FILE) + KIVOSys::TEMP_SUFFIX); // A crashed save's twin
    LoadSettings();
    if (IdCheck(Options + ID_FIRST) != Options[ID_FIRST + 3]) {
        printf("A");
        fflush(stdout);
        for (int i = 0; i < 3; i++) Options[ID_FIRST + i] = 0;
    }

    Debuglog("Load Scores");
    std::string name = ScoreFileName();
    RemoveFile(name + KIVOSys::TEMP_SUFFIX);
    int missing = 1;
    int valid = LoadScoreFile(name.c_str(), missing);
    if (IdCopyCheck(Options + ID_COPY_FIRST) != Options[ID_COPY_FIRST + 3])
        for (int i = 0; i < 3; i++) Options[ID_COPY_FIRST + i] = 0;
    if (missing)
        for (int i = 0; i < 3; i++) Options[ID_COPY_FIRST + i] = Options[ID_FIRST + i];
    if (Options[ID_FIRST] == 0 && Options[ID_FIRST + 1] == 0 && Options[ID_FIRST + 2] == 0)
        NewUserId();
    if (!valid) {
        Debuglog("Clearing Scoreboard");
        for (int i = STORED_OPTIONS; i < OPTION_SLOTS; i++) Options[i] = 0;
        for (int i = 0; i < SCORE_TABLE_ENTRIES; i++) LocalScores[i] = 0;
    }
    for (int i = 0; i < 3; i++) Options[ID_COPY_FIRST + i] = Options[ID_FIRST + i];
    Options[ID_COPY_FIRST + 3] = IdCopyCheck(Options + ID_COPY_FIRST);
    // Values an edited file could put out of range: the renderer divides by the overscan
    // and the boards are indexed by the difficulty. Toggles are left to the options screen.
    Clamp(Options[OPT_SFX_VOLUME], 0, OPTION_VOLUME_MAX);
    Clamp(Options[OPT_MUSIC_VOLUME], 0, OPTION_VOLUME_MAX);
    Clamp(Options[OPT_OVERSCAN], 0, OPTION_VOLUME_MAX);
    Clamp(DifficultyChoice, BOARD_FIRST, BOARD_LAST);
    std::string id =
        SixDigitString(Options[ID_FIRST], Options[ID_FIRST + 1], Options[ID_FIRST + 2]);
    Debuglog(fstr("User ID '%s'", Strip(id).c_str()));
}

// Options[0..99] and the bindings. A file of the wrong size is read as far as it holds
// whole values: a control whose 64 slots are not all there keeps its bindings.
void MyGame::LoadSettings() {
    if (!ReadFile(SETTINGS_FILE)) return;
    int size = FileSize();
    if (size != SETTINGS_BYTES)
        Debuglog(fstr("Settings Size Error: %d bytes, defaults kept for the rest", size));
    int held = size > 0 ? size / 4 : 0;
    for (int i = 0; i < STORED_OPTIONS && i < held; i++) {
        int v = ReadInt();
        if (v >= SETTINGS_VALUE_FLOOR) Options[i] = v;
    }
    for (int c = 0; c < KIVO_CONTROLS; c++) {
        if (STORED_OPTIONS + KIVO_REDEF_SLOTS * (c + 1) > held) break;
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++) {
            int v = ReadInt();
            if (v >= SETTINGS_VALUE_FLOOR) SetKey(c, v);
        }
    }
    CloseFile();
}

// Reads Options[100..199] and LocalScores; returns 0 when the table is damaged (a block
// check fails, or the file is too short to hold it) and sets missing to 0 when the file
// opened. The table checks are keyed to the user ID; when the settings held none, the
// score file's own copy is taken if its check holds, so losing only the settings file
// does not cost the scores.
int MyGame::LoadScoreFile(const char* name, int& missing) {
    if (!ReadFile(name)) return 1;
    missing = 0;
    int size = FileSize();
    if (size < SCORE_FILE_BYTES) {
        Debuglog(fstr("Score File Too Short: %d bytes", size));
        for (int i = 0; i < 3; i++) Options[ID_COPY_FIRST + i] = 0;
        CloseFile();
        return 0;
    }
    for (int i = STORED_OPTIONS; i < OPTION_SLOTS; i++) Options[i] = ReadInt();
    ReadInt(); // The check of those values is not compared
    const int* copy = Options + ID_COPY_FIRST;
    int noId = Options[ID_FIRST] == 0 && Options[ID_FIRST + 1] == 0 && Options[ID_FIRST + 2] == 0;
    if (noId && (copy[0] | copy[1] | copy[2]) != 0 && IdCopyCheck(copy) == copy[3]) {
        for (int i = 0; i < 3; i++) Options[ID_FIRST + i] = copy[i];
        Options[ID_FIRST + 3] = IdCheck(Options + ID_FIRST);
        Debuglog("User ID Taken From Score File");
    }
    CheckKeys k = MakeKeys(Options, GameNum);
    int valid = 1, check = 0;
    FileSeek(TABLE_OFFSET);
    for (int i = 0; i < SCORE_TABLE_ENTRIES; i++) {
        LocalScores[i] = ReadInt();
        check = FoldEntry(check, LocalScores[i], i, k, GameNum);
        if (i % CHECK_SPAN != 1) continue;
        int stored = ReadInt();
        if (stored != check && stored != CHECK_SENTINEL && valid) {
            valid = 0;
            Debuglog("Checksum Error");
        }
        check = 0;
    }
    ReadInt(); // The last, short block's check is not compared
    if (!valid)
        for (int i = 0; i < 3; i++) Options[ID_COPY_FIRST + i] = 0;
    CloseFile();
    return valid;
}

void MyGame::NewUserId() {
    Debuglog("Reset User");
    Options[ID_FIRST] = Date_Year() * 10000 + Date_Month() * 100 + Date_Day();
    Options[ID_FIRST + 1] = Time_Hour() * 10000 + Time_Minute() * 100 + Time_Second();
    SeedRnd();
    for (int i = 0; i < 100; i++) Rnd(10);
    Options[ID_FIRST + 2] = (int)truncf((float)((Mills() % 1000) * 10000) + Rnd(1000, 9999));
    Options[ID_FIRST + 3] = IdCheck(Options + ID_FIRST);
}

// A replay (watched or simulated) never schedules one: it must not change the saved files.
void MyGame::Save() {
    if (ReplayRole == ROLE_LIVE) SavePending = 1;
}

// The small spinning sign in the lower right corner while a save runs; s is the step.
void MyGame::DrawSaveSign(int s) {
    float W = ScreenW, H = ScreenH, a = 4.0f * s;
    ResetDraw();
    Depth(0.5f);
    SetCol(255, 255, 255, 0.5f);
    SetRot(2.0f * s);
    Rect(W - 24, H - 24, 12, 12);
    SetCol(0, 0, 0, 0.5f);
    Depth(0.7f);
    SetRot(-3.0f * s);
    Rect(W - 24, H - 24, 10, 10);
    SetCol(255, 0, 0, 0.75f);
    Depth(0.3f);
    Rect(W - 24 + 16 * Sin(3 * a), H - 24 - 16 * Cos(a), 6, 6);
    SetCol(0, 255, 0);
    Depth(0.6f);
    Rect(W - 24 + 16 * Sin(3 * a + 120), H - 24 - 16 * Cos(a + 120), 6, 6);
    SetCol(0, 0, 255);
    Depth(0.9f);
    Rect(W - 24 + 16 * Sin(3 * a + 240), H - 24 - 16 * Cos(a + 240), 6, 6);
}

// Entries 1100 * part .. + 1099 of the table, with the block checks that fall among them.
void MyGame::SaveTablePart(int part) {
    CheckKeys k = MakeKeys(Options, GameNum);
    BulkClear();
    int first = SAVE_ENTRIES_PER_STEP * part;
    for (int i = first; i < first + SAVE_ENTRIES_PER_STEP && i < SCORE_TABLE_ENTRIES; i++) {
        SaveCheck = FoldEntry(SaveCheck, LocalScores[i], i, k, GameNum);
        BulkInt(LocalScores[i]);
        if (i % CHECK_SPAN != 1) continue;
        BulkInt(SaveCheck);
        SaveCheck = 0;
    }
    BulkWrite();
}

// Steps by the new value of SavePending: 2..27 the settings, 29..61 the score file; the
// other steps only draw the sign. A step beyond the table (a corrupted counter) ends the
// save without replacing anything, so the quit loop that finishes a save always ends.
void MyGame::SaveBit() {
    if (SavePending <= 0) return;
    DrawSaveSign(SavePending);
    int step = ++SavePending;
    if (step > SAVE_LAST_STEP) {
        CloseFile();
        SavePending = 0;
        return;
    }
    if (step == 2) WriteFileTemp(SETTINGS_FILE);
    if (step == 3)
        for (int i = 0; i < STORED_OPTIONS; i++) WriteInt(Options[i]);
    if (step >= 10 && step < 10 + KIVO_CONTROLS)
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++) WriteInt(KeyValue(step - 10, s));
    if (step == 27) CommitFile();
    if (step == 29) WriteFileTemp(ScoreFileName());
    if (step == 30) {
        CheckKeys k = MakeKeys(Options, GameNum);
        SaveCheck = 0;
        for (int i = STORED_OPTIONS; i < OPTION_SLOTS; i++) {
            SaveCheck = FoldOption(SaveCheck, Options[i], i, k, GameNum);
            WriteInt(Options[i]);
        }
        WriteInt(SaveCheck);
        SaveCheck = 0;
    }
    if (step >= 31 && step <= 59) SaveTablePart(step - 31);
    if (step == SAVE_LAST_STEP) {
        WriteInt(SaveCheck);
        CommitFile();
        SavePending = 0;
    }
}
