// Settings and score files: round trips through 60 SaveBit calls, the exact layouts, the
// file name, damaged, short, edited and missing files, and the crash-safe replacement
// (the real file is either the old or the new one at every step of a save).
#include "SaveFormat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;
const char* const SCORE_FILE = "Save_571_Cobalt_Lantern.sav";
// One folder per test (set by SetUp): ctest may run tests of this file side by side, and
// each one deletes and rewrites the same file names.
std::string DIR;

std::string PathOf(const std::string& name) { return DIR + "/" + name; }
bool Exists(const std::string& name) {
    struct stat st;
    return stat(PathOf(name).c_str(), &st) == 0;
}
long SizeOf(const std::string& name) {
    struct stat st;
    return stat(PathOf(name).c_str(), &st) == 0 ? (long)st.st_size : -1;
}
Bytes Contents(const std::string& name) {
    std::ifstream f(PathOf(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void Put(const std::string& name, const Bytes& b) {
    std::ofstream f(PathOf(name), std::ios::binary | std::ios::trunc);
    f.write((const char*)b.data(), (std::streamsize)b.size());
}
int IntAt(const Bytes& b, size_t off) {
    return (int)((unsigned)b[off] | (unsigned)b[off + 1] << 8 | (unsigned)b[off + 2] << 16 |
                 (unsigned)b[off + 3] << 24);
}
void SetIntAt(Bytes& b, size_t off, int v) {
    for (int i = 0; i < 4; i++) b[off + i] = (unsigned char)((unsigned)v >> (8 * i));
}
// Byte offset of score entry i: two entries and a check, then blocks of 37 and a check.
size_t EntryOffset(int i) {
    if (i < 2) return TABLE_OFFSET + 4 * i;
    int k = (i - 2) / CHECK_SPAN, j = (i - 2) % CHECK_SPAN;
    return 416 + 152 * k + 4 * j;
}
// Offset of the check that closes the block holding entry i (i below 21980).
size_t CheckOffsetFor(int i) {
    if (i < 2) return 412;
    return 416 + 152 * ((i - 2) / CHECK_SPAN) + 4 * CHECK_SPAN;
}

// A game object as Launch leaves it before Load: defaults and default bindings.
std::unique_ptr<MyGame> Fresh() {
    auto g = std::make_unique<MyGame>();
    g->GameNum = GAME_NUMBER;
    snprintf(g->GameTitle, sizeof g->GameTitle, "Cobalt Lantern");
    snprintf(g->userdir, sizeof g->userdir, "%s", DIR.c_str());
    g->Options[OPT_SFX_VOLUME] = 7;
    g->Options[OPT_MUSIC_VOLUME] = 7;
    g->Options[OPT_INVERT_Y] = 1;
    g->DifficultyChoice = 2;
    g->FlushKeys();
    g->KeyDefaults();
    return g;
}

std::string LoadLog(MyGame& g) {
    testing::internal::CaptureStdout();
    g.Load();
    return testing::internal::GetCapturedStdout();
}

// Save() then exactly 60 SaveBit calls; returns what they printed.
std::string SaveAll(MyGame& g) {
    testing::internal::CaptureStdout();
    g.Save();
    for (int i = 0; i < 60; i++) g.SaveBit();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.SavePending, 0);
    return out;
}

bool Has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }
int Count(const std::string& log, const char* text) {
    int n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1)) n++;
    return n;
}

class SaveLoad : public testing::Test {
  protected:
    void SetUp() override {
        DIR = std::string(KIVO_TEST_TMP) + "/saveload_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(DIR.c_str(), 0755);
        for (const char* n :
             {SETTINGS_FILE, SCORE_FILE, "Settings.sav.tmp", "Save_571_Cobalt_Lantern.sav.tmp"})
            remove(PathOf(n).c_str());
        ASys.CloseFile_Sys();
    }
    void TearDown() override {
        ASys.CloseFile_Sys();
        ASys.ClearKeys();
    }

    // A first launch, then options, bindings, statistics and scores that differ from the
    // defaults everywhere, saved. Returns the game that saved them.
    std::unique_ptr<MyGame> SavedGame() {
        auto g = Fresh();
        LoadLog(*g);
        for (int i = 0; i < STORED_OPTIONS; i++)
            if (i < 24 || i > 27) g->Options[i] = (i * 7919) % 2000 - 900;
        g->Options[OPT_SFX_VOLUME] = 3;
        g->Options[OPT_MUSIC_VOLUME] = 10;
        g->Options[OPT_OVERSCAN] = 4;
        g->FlushKeys();
        for (int c = 0; c < KIVO_CONTROLS; c++)
            for (int k = 0; k < 3; k++) g->SetKey(c, 65 + c * 3 + k); // 48 distinct keys
        g->SetKey(10, 500 + 7);                                       // A controller button
        for (int i = STORED_OPTIONS; i < OPTION_SLOTS; i++)
            if (i < 124 || i > 127) g->Options[i] = i * 3 - 250;
        g->DifficultyChoice = 3;
        for (int i = 0; i < SCORE_TABLE_ENTRIES; i += 7) g->LocalScores[i] = i * 13 - 5000;
        g->LocalScores[21999] = 42; // The last, short block
        g->LocalScores[21980] = -7;
        SaveAll(*g);
        return g;
    }
};

} // namespace

TEST_F(SaveLoad, RoundTripThroughSixtySaveBitsKeepsEverything) {
    auto a = SavedGame();
    EXPECT_EQ(SizeOf(SETTINGS_FILE), 4496);
    EXPECT_EQ(SizeOf(SCORE_FILE), 90788);
    EXPECT_FALSE(Exists("Settings.sav.tmp"));
    EXPECT_FALSE(Exists("Save_571_Cobalt_Lantern.sav.tmp"));
    // The bindings as the table holds them, to compare after the settings were cleared.
    int saved[KIVO_CONTROLS][KIVO_REDEF_SLOTS];
    for (int c = 0; c < KIVO_CONTROLS; c++)
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++) saved[c][s] = a->KeyValue(c, s);

    auto b = Fresh(); // Default bindings again: Load must replay every control
    std::string log = LoadLog(*b);
    EXPECT_FALSE(Has(log, "Checksum Error")) << log;
    EXPECT_FALSE(Has(log, "Clearing Scoreboard"));
    EXPECT_FALSE(Has(log, "Reset User"));
    EXPECT_FALSE(Has(log, "Error Reading File"));
    for (int i = 0; i < OPTION_SLOTS; i++) EXPECT_EQ(a->Options[i], b->Options[i]) << "slot " << i;
    int differ = 0;
    for (int c = 0; c < KIVO_CONTROLS; c++)
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++) differ += b->KeyValue(c, s) != saved[c][s];
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(b->KeyValue(10, 63), 507);
    int scoresDiffer = 0;
    for (int i = 0; i < SCORE_TABLE_ENTRIES; i++)
        scoresDiffer += a->LocalScores[i] != b->LocalScores[i];
    EXPECT_EQ(scoresDiffer, 0);
}

TEST_F(SaveLoad, FileLayoutIsByteExact) {
    auto g = SavedGame();
    Bytes set = Contents(SETTINGS_FILE), sc = Contents(SCORE_FILE);
    ASSERT_EQ(set.size(), 4496u);
    ASSERT_EQ(sc.size(), 90788u);
    for (int i = 0; i < STORED_OPTIONS; i++) EXPECT_EQ(IntAt(set, 4 * i), g->Options[i]);
    for (int c = 0; c < KIVO_CONTROLS; c++)
        for (int s = 0; s < KIVO_REDEF_SLOTS; s++)
            ASSERT_EQ(IntAt(set, 400 + 4 * (64 * c + s)), g->KeyValue(c, s)) << c << "/" << s;
    for (int i = 0; i < STORED_OPTIONS; i++) EXPECT_EQ(IntAt(sc, 4 * i), g->Options[100 + i]);
    for (int i : {0, 1, 2, 38, 39, 700, 21979, 21980, 21999})
        EXPECT_EQ(IntAt(sc, EntryOffset(i)), g->LocalScores[i]) << "entry " << i;
    EXPECT_EQ(EntryOffset(21980), 90704u);
    EXPECT_EQ(EntryOffset(21999), 90780u);
}

TEST(ScoreFileName, CleanedTitle) {
    struct Case {
        int num;
        const char* title;
        const char* name;
    } cases[] = {
        {571, "Cobalt Lantern", "Save_571_Cobalt_Lantern.sav"},
        {7, " \"#$%&+,<>?^`{|}", "Save_7_________________.sav"},
        {1, "a!'()*-./:;=@[]~z", "Save_1_a!'()*-./:;=@[]~z.sav"},
        {12, "Caf\xc3\xa9 \xff", "Save_12_Caf_.sav"}, // Codes 128.. are left out
        {0, "", "Save_0_.sav"},
    };
    auto g = std::make_unique<MyGame>();
    for (const Case& c : cases) {
        g->GameNum = c.num;
        snprintf(g->GameTitle, sizeof g->GameTitle, "%s", c.title);
        EXPECT_STREQ(g->ScoreFileName(), c.name) << c.title;
    }
}

// The edge cases of loading, each from a saved pair of files changed one way.
TEST_F(SaveLoad, DamagedMissingAndEditedFiles) {
    struct Case {
        const char* what;
        void (*change)();
        const char* logHas;    // Must appear ("" for none)
        const char* logHasNot; // Must not appear ("" for none)
        int idKept, scoresKept, settingsKept, difficulty;
    } cases[] = {
        {"a changed byte in a non-zero entry",
         [] {
             Bytes b = Contents(SCORE_FILE);
             b[EntryOffset(700)] ^= 0x10;
             Put(SCORE_FILE, b);
         },
         "Checksum Error", "", 1, 0, 1, 1},
        {"a zero entry made non-zero",
         [] {
             Bytes b = Contents(SCORE_FILE);
             SetIntAt(b, EntryOffset(701), 5);
             Put(SCORE_FILE, b);
         },
         "Checksum Error", "", 1, 0, 1, 1},
        {"a changed block check",
         [] {
             Bytes b = Contents(SCORE_FILE);
             SetIntAt(b, CheckOffsetFor(0), IntAt(b, CheckOffsetFor(0)) + 1);
             Put(SCORE_FILE, b);
         },
         "Checksum Error", "", 1, 0, 1, 1},
        {"the score file deleted", [] { remove(PathOf(SCORE_FILE).c_str()); }, "Error Reading File",
         "Reset User", 1, 0, 1, 2},
        {"the score file cut short",
         [] {
             Bytes b = Contents(SCORE_FILE);
             b.resize(50000);
             Put(SCORE_FILE, b);
         },
         "Score File Too Short", "Reset User", 1, 0, 1, 1},
        {"the score file empty", [] { Put(SCORE_FILE, Bytes()); }, "Clearing Scoreboard",
         "Reset User", 1, 0, 1, 1},
        {"the settings file deleted", [] { remove(PathOf(SETTINGS_FILE).c_str()); },
         "User ID Taken From Score File", "Checksum Error", 1, 1, 0, 3},
        {"the settings' ID damaged",
         [] {
             Bytes b = Contents(SETTINGS_FILE);
             SetIntAt(b, 4 * 25, IntAt(b, 4 * 25) + 1);
             Put(SETTINGS_FILE, b);
         },
         "User ID Taken From Score File", "Checksum Error", 1, 1, 1, 3},
        {"both files deleted",
         [] {
             remove(PathOf(SCORE_FILE).c_str());
             remove(PathOf(SETTINGS_FILE).c_str());
         },
         "Reset User", "Checksum Error", 0, 0, 0, 2},
        {"leftover temporary files",
         [] {
             Put("Settings.sav.tmp", Bytes(4496, 0xEE));
             Put("Save_571_Cobalt_Lantern.sav.tmp", Bytes(100, 0xEE));
         },
         "", "Checksum Error", 1, 1, 1, 3},
        {"an entry changed with its check set to the sentinel",
         [] {
             Bytes b = Contents(SCORE_FILE);
             SetIntAt(b, EntryOffset(700), 123456);
             SetIntAt(b, CheckOffsetFor(700), CHECK_SENTINEL);
             Put(SCORE_FILE, b);
         },
         "", "Checksum Error", 1, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto a = SavedGame();
        c.change();
        auto b = Fresh();
        std::string log = LoadLog(*b);
        if (*c.logHas) {
            EXPECT_TRUE(Has(log, c.logHas)) << log;
        }
        if (*c.logHasNot) {
            EXPECT_FALSE(Has(log, c.logHasNot)) << log;
        }
        int sameId = 1;
        for (int i = 24; i < 28; i++) sameId &= a->Options[i] == b->Options[i];
        EXPECT_EQ(sameId, c.idKept);
        // The ID copy always matches the ID after loading.
        for (int i = 0; i < 3; i++) EXPECT_EQ(b->Options[124 + i], b->Options[24 + i]);
        int sameScores = 1;
        for (int i = 0; i < SCORE_TABLE_ENTRIES; i++)
            sameScores &= a->LocalScores[i] == b->LocalScores[i];
        if (strstr(c.what, "sentinel")) {
            EXPECT_EQ(b->LocalScores[700], 123456);
            EXPECT_EQ(b->LocalScores[21999], 42);
        } else {
            EXPECT_EQ(sameScores, c.scoresKept);
        }
        if (!c.scoresKept && !strstr(c.what, "sentinel")) {
            int nonZero = 0;
            for (int i = 0; i < SCORE_TABLE_ENTRIES; i++) nonZero += b->LocalScores[i] != 0;
            EXPECT_EQ(nonZero, 0);
            EXPECT_EQ(b->GamesPlayed, 0);
        }
        EXPECT_EQ(b->Options[OPT_SFX_VOLUME] == 3 && b->Options[OPT_MUSIC_VOLUME] == 10,
                  c.settingsKept != 0);
        EXPECT_EQ(b->KeyValue(10, 63) == 507, c.settingsKept != 0);
        EXPECT_EQ(b->DifficultyChoice, c.difficulty);
        EXPECT_FALSE(Exists("Settings.sav.tmp"));
        EXPECT_FALSE(Exists("Save_571_Cobalt_Lantern.sav.tmp"));
    }
}

TEST_F(SaveLoad, FirstLaunchMakesAnIdAndBothFilesInSixtyUpdates) {
    auto g = Fresh();
    std::string log = LoadLog(*g);
    EXPECT_TRUE(Has(log, "Load Settings"));
    EXPECT_TRUE(Has(log, "Load Scores"));
    EXPECT_TRUE(Has(log, "Reset User"));
    EXPECT_FALSE(Has(log, "Clearing Scoreboard"));
    EXPECT_GE(g->Options[24], 20000101);
    EXPECT_GE(g->Options[26], 1000);
    size_t at = log.find("User ID '");
    ASSERT_NE(at, std::string::npos);
    std::string id = log.substr(at + 9, log.find('\'', at + 9) - at - 9);
    EXPECT_GE(id.size(), 1u);
    EXPECT_LE(id.size(), 18u);
    EXPECT_EQ(id.find(' '), std::string::npos);
    EXPECT_EQ(g->DifficultyChoice, 2);
    EXPECT_EQ(g->NameFromMenu, 1);
    g->Save();
    for (int i = 0; i < 59; i++) g->SaveBit();
    EXPECT_EQ(g->SavePending, 60);
    EXPECT_FALSE(Exists(SCORE_FILE)); // Appears whole, at the last step only
    g->SaveBit();
    EXPECT_EQ(SizeOf(SETTINGS_FILE), 4496);
    EXPECT_EQ(SizeOf(SCORE_FILE), 90788);
}

TEST_F(SaveLoad, SettingsValuesFilteredAndClamped) {
    struct Case {
        int slot, stored, loaded;
    } cases[] = {
        {OPT_SFX_VOLUME, -40000, 7}, // Below -37170: ignored, the default stays
        {OPT_SFX_VOLUME, -37171, 7}, // Just below: ignored too
        {OPT_SFX_VOLUME, -37170, 0}, // Not below: read, then clamped into 0..10
        {OPT_SFX_VOLUME, 11, 10},    // Clamped down
        {OPT_MUSIC_VOLUME, -3, 0},   // Clamped up
        {OPT_OVERSCAN, 100, 10},     // An edited overscan, brought into 0..10
        {OPT_OVERSCAN, 5, 5},        // In range: kept
        {40, -37170, -37170},        // An unused slot is not clamped
        {OPT_INVERT_Y, 3, 3},        // Toggles keep their value; the options screen rules
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " stored " << c.stored);
        SetUp();
        auto a = Fresh();
        LoadLog(*a);
        SaveAll(*a);
        Bytes b = Contents(SETTINGS_FILE);
        int secondNewest = IntAt(b, 400 + 4 * (64 * 2 + 62));
        SetIntAt(b, 4 * c.slot, c.stored);
        SetIntAt(b, 400 + 4 * (64 * 2 + 63), -50000); // Control 2's newest binding: skipped
        Put(SETTINGS_FILE, b);
        auto g = Fresh();
        LoadLog(*g);
        EXPECT_EQ(g->Options[c.slot], c.loaded);
        EXPECT_EQ(g->KeyValue(2, 63), secondNewest) << "the others move up one slot";
    }
}

TEST_F(SaveLoad, DifficultyChoiceBroughtIntoOneToThree) {
    struct Case {
        int stored, loaded;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {3, 3}, {4, 3}, {1000000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetUp();
        auto a = Fresh();
        LoadLog(*a);
        a->LocalScores[45] = 900;
        SaveAll(*a);
        Bytes b = Contents(SCORE_FILE);
        SetIntAt(b, 4, c.stored); // Options[101]; that check is not compared
        Put(SCORE_FILE, b);
        auto g = Fresh();
        std::string log = LoadLog(*g);
        EXPECT_FALSE(Has(log, "Checksum Error"));
        EXPECT_EQ(g->DifficultyChoice, c.loaded);
        EXPECT_EQ(g->LocalScores[45], 900);
    }
}

// A short or over-long settings file keeps the defaults for what it does not hold.
TEST_F(SaveLoad, SettingsOfTheWrongSize) {
    struct Case {
        size_t bytes;
        int volumeRead;   // Options[0] taken from the file
        int controlsRead; // Controls whose bindings come from the file
    } cases[] = {{0, 0, 0}, {2, 0, 0}, {400, 1, 0}, {400 + 256 * 5 + 3, 1, 5}, {4496 + 8, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        SetUp();
        auto a = Fresh();
        LoadLog(*a);
        a->Options[OPT_SFX_VOLUME] = 2;
        a->FlushKeys();
        for (int ctl = 0; ctl < KIVO_CONTROLS; ctl++) a->SetKey(ctl, 400 + ctl); // No key's code
        SaveAll(*a);
        Bytes b = Contents(SETTINGS_FILE);
        b.resize(c.bytes, 0);
        Put(SETTINGS_FILE, b);
        auto g = Fresh();
        int defaults[KIVO_CONTROLS][KIVO_REDEF_SLOTS];
        for (int ctl = 0; ctl < KIVO_CONTROLS; ctl++)
            for (int s = 0; s < KIVO_REDEF_SLOTS; s++) defaults[ctl][s] = g->KeyValue(ctl, s);
        std::string log = LoadLog(*g);
        EXPECT_TRUE(Has(log, "Settings Size Error")) << log;
        EXPECT_EQ(g->Options[OPT_SFX_VOLUME], c.volumeRead ? 2 : 7);
        for (int ctl = 0; ctl < KIVO_CONTROLS; ctl++) {
            int kept = 1;
            for (int s = 0; s < KIVO_REDEF_SLOTS; s++)
                kept &= g->KeyValue(ctl, s) == defaults[ctl][s];
            if (ctl < c.controlsRead)
                EXPECT_EQ(g->KeyValue(ctl, 63), 400 + ctl) << "control " << ctl;
            else
                EXPECT_TRUE(kept) << "control " << ctl << " lost its defaults";
        }
        // Only the settings were short: the ID and the scores come through.
        EXPECT_FALSE(Has(log, "Checksum Error"));
        EXPECT_EQ(g->Options[24], a->Options[24]);
    }
}

// At every step of a save each real file is whole: the old one until its twin is
// renamed over it (step 27, step 61), the new one after. This is what a kill leaves.
TEST_F(SaveLoad, RealFilesAreOldOrNewAtEveryStep) {
    auto g = SavedGame();
    Bytes oldSet = Contents(SETTINGS_FILE), oldScore = Contents(SCORE_FILE);
    g->Options[OPT_SFX_VOLUME] = 9;
    g->LocalScores[20 * 2] = 777777;
    testing::internal::CaptureStdout();
    g->Save();
    int settingsNewFrom = 0, scoresNewFrom = 0;
    for (int call = 1; call <= 60; call++) {
        g->SaveBit();
        Bytes s = Contents(SETTINGS_FILE), sc = Contents(SCORE_FILE);
        ASSERT_EQ(s.size(), 4496u) << "call " << call;
        ASSERT_EQ(sc.size(), 90788u) << "call " << call;
        if (s != oldSet && !settingsNewFrom) settingsNewFrom = g->SavePending ? g->SavePending : 61;
        if (sc != oldScore && !scoresNewFrom) scoresNewFrom = g->SavePending ? g->SavePending : 61;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(settingsNewFrom, 27);
    EXPECT_EQ(scoresNewFrom, 61);
    auto b = Fresh();
    LoadLog(*b);
    EXPECT_EQ(b->LocalScores[40], 777777);
    EXPECT_EQ(b->Options[OPT_SFX_VOLUME], 9);
}

// Save during a save starts again from step 1; the score file's twin is dropped and the
// real file stays the old one until the new save finishes.
TEST_F(SaveLoad, RestartedSaveAbandonsTheTwin) {
    auto g = SavedGame();
    Bytes oldScore = Contents(SCORE_FILE);
    g->LocalScores[60] = 31337;
    testing::internal::CaptureStdout();
    g->Save();
    for (int i = 0; i < 35; i++) g->SaveBit();
    EXPECT_TRUE(Exists("Save_571_Cobalt_Lantern.sav.tmp"));
    g->Save();
    g->SaveBit(); // Step 2 opens the settings twin, which closes the score twin
    EXPECT_FALSE(Exists("Save_571_Cobalt_Lantern.sav.tmp"));
    EXPECT_TRUE(Exists("Settings.sav.tmp"));
    EXPECT_EQ(Contents(SCORE_FILE), oldScore);
    for (int i = 0; i < 59; i++) g->SaveBit();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->SavePending, 0);
    EXPECT_FALSE(Has(out, "Error"));
    auto b = Fresh();
    std::string log = LoadLog(*b);
    EXPECT_FALSE(Has(log, "Checksum Error"));
    EXPECT_EQ(b->LocalScores[60], 31337);
}

// Quitting in the middle of a save: the main loop finishes it before terminating.
TEST_F(SaveLoad, QuitAtStepFortyFinishesTheSave) {
    auto g = SavedGame();
    g->LocalScores[80] = 4040;
    testing::internal::CaptureStdout();
    g->Save();
    for (int i = 0; i < 39; i++) g->SaveBit();
    EXPECT_EQ(g->SavePending, 40);
    ASys.CloseRequested = 1; // The first poll sees the close request
    ASys.HeadlessFocus = 1;
    g->GameLoop();
    ASys.CloseRequested = 0;
    ASys.HeadlessFocus = 0;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->SavePending, 0);
    auto b = Fresh();
    std::string log = LoadLog(*b);
    EXPECT_FALSE(Has(log, "Checksum Error"));
    EXPECT_EQ(b->LocalScores[80], 4040);
}

// Files that cannot be written: one "Error Writing File" per file and attempt, nothing
// on disk lost, and the next save that can write succeeds.
TEST_F(SaveLoad, UnwritableFilesLoseNothing) {
    struct Case {
        const char* what;
        int readOnlyFolder; // Else the twins' names are taken by folders
    } cases[] = {{"read-only folder", 1}, {"twin names taken", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readOnlyFolder && geteuid() == 0) continue; // root writes into any folder
        SetUp();
        auto g = SavedGame();
        Bytes oldSet = Contents(SETTINGS_FILE), oldScore = Contents(SCORE_FILE);
        g->LocalScores[40] = 1;
        if (c.readOnlyFolder) {
            chmod(DIR.c_str(), 0555);
        } else {
            mkdir(PathOf("Settings.sav.tmp").c_str(), 0755);
            mkdir(PathOf("Save_571_Cobalt_Lantern.sav.tmp").c_str(), 0755);
            Put("Settings.sav.tmp/keep", Bytes(1, 1)); // Not empty: cannot be removed either
            Put("Save_571_Cobalt_Lantern.sav.tmp/keep", Bytes(1, 1));
        }
        for (int attempt = 0; attempt < 2; attempt++) {
            std::string out = SaveAll(*g);
            EXPECT_EQ(Count(out, "Error Writing File"), 2) << out;
        }
        EXPECT_EQ(Contents(SETTINGS_FILE), oldSet);
        EXPECT_EQ(Contents(SCORE_FILE), oldScore);
        chmod(DIR.c_str(), 0755);
        for (const char* n : {"Settings.sav.tmp", "Save_571_Cobalt_Lantern.sav.tmp"}) {
            remove((PathOf(n) + "/keep").c_str());
            remove(PathOf(n).c_str());
        }
        std::string out = SaveAll(*g);
        EXPECT_FALSE(Has(out, "Error"));
        auto b = Fresh();
        LoadLog(*b);
        EXPECT_EQ(b->LocalScores[40], 1);
    }
}

// A twin that cannot be renamed over its file (here the name is held by a folder): one
// line, the twin removed, the folder untouched, the other file still saved.
TEST_F(SaveLoad, FailedRenameKeepsTheOldFile) {
    auto g = Fresh();
    LoadLog(*g);
    mkdir(PathOf(SETTINGS_FILE).c_str(), 0755);
    Put("Settings.sav/keep", Bytes(3, 7));
    std::string out = SaveAll(*g);
    EXPECT_EQ(Count(out, "Error Writing File"), 1) << out;
    EXPECT_FALSE(Exists("Settings.sav.tmp"));
    EXPECT_EQ(Contents("Settings.sav/keep"), Bytes(3, 7));
    EXPECT_EQ(SizeOf(SCORE_FILE), 90788);
    remove(PathOf("Settings.sav/keep").c_str());
    rmdir(PathOf(SETTINGS_FILE).c_str());
}

// The spinning sign: five rectangles per step at the lower right corner; none when idle;
// a corrupted step counter ends the save instead of running on for ever.
TEST_F(SaveLoad, SaveSignAndStepCounter) {
    auto g = Fresh();
    g->ScreenW = 640;
    g->ScreenH = 480;
    ASys.DrawTo = 0;
    g->SaveBit();
    EXPECT_EQ(ASys.DrawTo, 0);
    g->SavePending = 5;
    g->SaveBit();
    ASSERT_EQ(ASys.DrawTo, 5);
    for (int i = 0; i < 5; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        EXPECT_EQ((int)r[0], 1); // Rect
        EXPECT_NEAR(r[1] + ASys.rw2, 616, 17);
        EXPECT_NEAR(r[2] + ASys.rh2, 456, 17);
    }
    EXPECT_NEAR(ASys.Draw[0 * KIVO_RECORD_SLOTS + 1] + ASys.rw2, 616, 0.01);
    g->SavePending = 500;
    g->SaveBit();
    EXPECT_EQ(g->SavePending, 0);
    ASys.DrawTo = 0;
}

// The statistics in the score file carry a check that is not compared, so an edited file
// can set the game count to the largest int; starting games must not overflow it.
TEST_F(SaveLoad, EditedGameCountStopsAtTheLargestInt) {
    auto a = Fresh();
    LoadLog(*a);
    SaveAll(*a);
    Bytes b = Contents(SCORE_FILE);
    SetIntAt(b, 0, 2147483647); // Options[100], GamesPlayed
    Put(SCORE_FILE, b);
    auto g = Fresh();
    std::string log = LoadLog(*g);
    EXPECT_FALSE(Has(log, "Checksum Error"));
    EXPECT_EQ(g->GamesPlayed, 2147483647);
    testing::internal::CaptureStdout(); // The music file is absent here
    g->LoadGame();
    g->LoadGame();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->GamesPlayed, 2147483647);
}
