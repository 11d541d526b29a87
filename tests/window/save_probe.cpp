// Settings and score files seen from outside the running game, for the window tests.
//
//   save_probe make DIR   writes a settings and a score file with known content into DIR
//                         through the game's own SaveBit, then changes two values Load
//                         ignores (an option below -37170, the unchecked option check),
//                         so the files the game rewrites at launch differ in bytes only
//   save_probe show DIR   runs the game's Load on DIR and prints its log, then one line
//                         per board ("board B top t0..t4 last l0..l4") and a digest line
//                         of everything Load read ("digest options bindings scores")
#include "SaveFormat.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

static std::unique_ptr<MyGame> Game(const char* dir) {
    auto g = std::make_unique<MyGame>();
    g->GameNum = GAME_NUMBER;
    snprintf(g->GameTitle, sizeof g->GameTitle, "Cobalt Lantern");
    snprintf(g->userdir, sizeof g->userdir, "%s", dir);
    g->Options[OPT_SFX_VOLUME] = 7;
    g->Options[OPT_MUSIC_VOLUME] = 7;
    g->Options[OPT_INVERT_Y] = 1;
    g->DifficultyChoice = 2;
    g->FlushKeys();
    g->KeyDefaults();
    return g;
}

// FNV-1a over 32-bit values.
static unsigned Hash(const int* v, int n) {
    unsigned h = 2166136261u;
    for (int i = 0; i < n; i++)
        for (int b = 0; b < 4; b++) h = (h ^ (((unsigned)v[i] >> (8 * b)) & 255u)) * 16777619u;
    return h;
}

static int PatchInt(const std::string& path, long offset, int value, int add) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char b[4];
    f.seekg(offset);
    if (!f.read((char*)b, 4)) return 0;
    unsigned v = add ? (unsigned)(b[0] | b[1] << 8 | b[2] << 16 | (unsigned)b[3] << 24) + value
                     : (unsigned)value;
    for (int i = 0; i < 4; i++) b[i] = (unsigned char)(v >> (8 * i));
    f.seekp(offset);
    return f.write((const char*)b, 4) ? 1 : 0;
}

static int Make(const char* dir) {
    auto g = Game(dir);
    g->Load();
    g->Options[OPT_SFX_VOLUME] = 4;
    g->GamesPlayed = 17;
    g->DifficultyChoice = 2;
    for (int b = 1; b <= 3; b++)
        for (int i = 0; i < 5; i++) {
            g->LocalScores[20 * b + i] = 1000 * b * (5 - i) + 7 * i;
            g->LocalScores[20 * b + 5 + i] = 300 * b + 11 * i;
        }
    g->Save();
    while (g->SavePending) g->SaveBit();
    std::string d(dir);
    int ok = PatchInt(d + "/" + SETTINGS_FILE, 4 * 99, -40000, 0);
    ok &= PatchInt(d + "/" + g->ScoreFileName(), 400, 12345, 1);
    if (!ok) fprintf(stderr, "save_probe: could not change the files in %s\n", dir);
    return ok ? 0 : 1;
}

static int Show(const char* dir) {
    auto g = Game(dir);
    g->Load();
    for (int b = 1; b <= 3; b++) {
        printf("board %d top", b);
        for (int i = 0; i < 5; i++) printf(" %d", g->LocalScores[20 * b + i]);
        printf(" last");
        for (int i = 0; i < 5; i++) printf(" %d", g->LocalScores[20 * b + 5 + i]);
        printf("\n");
    }
    int bindings[KIVO_CONTROLS * KIVO_REDEF_SLOTS];
    for (int c = 0; c < KIVO_CONTROLS; c++)
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++)
            bindings[c * KIVO_REDEF_SLOTS + s] = g->KeyValue(c, s);
    printf("digest %08x %08x %08x\n", Hash(g->Options, OPTION_SLOTS),
           Hash(bindings, KIVO_CONTROLS * KIVO_REDEF_SLOTS),
           Hash(g->LocalScores, SCORE_TABLE_ENTRIES));
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "make") == 0) return Make(argv[2]);
    if (argc == 3 && strcmp(argv[1], "show") == 0) return Show(argv[2]);
    fprintf(stderr, "usage: save_probe make|show DIR\n");
    return 2;
}
