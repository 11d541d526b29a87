// libFuzzer targets: MyGame::Load on arbitrary bytes as one of its two files, the other
// absent. Built twice: -DFUZZ_SCORES=0 (settings_fuzzer: the bytes are "Settings.sav")
// and -DFUZZ_SCORES=1 (scores_fuzzer: the bytes are the score file). Load must neither
// crash nor read or write outside its tables, and must leave its ranges as promised.
//
// With KIVO_FUZZ_SEED_DIR set, the target writes one valid file made by the game's own
// SaveBit into that folder and exits: the seed that gets the fuzzer past the checks.
#include "SaveFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h> // Required for: mkdir()
#include <unistd.h>   // Required for: getpid(), rmdir()

#ifndef FUZZ_SCORES
#define FUZZ_SCORES 1
#endif

static MyGame* Game = nullptr;
static char Dir[256];

// Launch's defaults before Load.
static void Defaults(MyGame& g) {
    memset(g.Options, 0, sizeof g.Options);
    memset(g.LocalScores, 0, sizeof g.LocalScores);
    g.Options[OPT_SFX_VOLUME] = 7;
    g.Options[OPT_MUSIC_VOLUME] = 7;
    g.Options[OPT_INVERT_Y] = 1;
    g.DifficultyChoice = 2;
    g.FlushKeys();
    g.KeyDefaults();
}

static std::string PathOf(const char* name) { return std::string(Dir) + "/" + name; }

static void RemoveFolder() {
    remove(PathOf(SETTINGS_FILE).c_str());
    remove(PathOf(Game->ScoreFileName()).c_str());
    rmdir(Dir);
}

static void WriteSeed(const char* seedDir) {
    Defaults(*Game);
    Game->Load();
    for (int i = 0; i < SCORE_TABLE_ENTRIES; i += 3) Game->LocalScores[i] = i * 11 + 1;
    Game->Save();
    while (Game->SavePending) Game->SaveBit();
    const char* made = FUZZ_SCORES ? Game->ScoreFileName() : SETTINGS_FILE;
    std::string to = std::string(seedDir) + "/valid";
    if (rename(PathOf(made).c_str(), to.c_str()) != 0) perror("seed");
    exit(0);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Game = new MyGame();
    Game->GameNum = GAME_NUMBER;
    snprintf(Game->GameTitle, sizeof Game->GameTitle, "Cobalt Lantern");
    snprintf(Dir, sizeof Dir, "/tmp/kivo_save_fuzz.%d", (int)getpid());
    mkdir(Dir, 0700);
    snprintf(Game->userdir, sizeof Game->userdir, "%s", Dir);
    atexit(RemoveFolder);
    if (const char* seedDir = getenv("KIVO_FUZZ_SEED_DIR")) WriteSeed(seedDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * SCORE_FILE_BYTES) return 0;
    const char* name = FUZZ_SCORES ? Game->ScoreFileName() : SETTINGS_FILE;
    std::string path = PathOf(name);
    remove(PathOf(SETTINGS_FILE).c_str());
    remove(PathOf(Game->ScoreFileName()).c_str());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Defaults(*Game);
    Game->Load();
    MyGame& g = *Game;
    if (g.DifficultyChoice < 1 || g.DifficultyChoice > 3) abort();
    for (int slot : {OPT_SFX_VOLUME, OPT_MUSIC_VOLUME, OPT_OVERSCAN})
        if (g.Options[slot] < 0 || g.Options[slot] > 10) abort();
    if (g.Options[24] == 0 && g.Options[25] == 0 && g.Options[26] == 0) abort(); // An ID
    if (ASys.FileOpen) abort(); // Load leaves no file open
    return 0;
}
