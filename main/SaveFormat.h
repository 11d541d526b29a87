// Layout and check constants of the settings and score files. Shared by the game, its
// tests and the fuzz targets. Every value here is part of the file format: changing a
// check constant makes every existing score table fail its checks and be cleared.
#pragma once

#include "MyGame.h"

// The settings file; the score file's name comes from MyGame::ScoreFileName.
static const char* const SETTINGS_FILE = "Settings.sav";

enum {
    STORED_OPTIONS = 100, // Option slots per file: 0..99 settings, 100..199 scores
    SETTINGS_BYTES = 4 * (STORED_OPTIONS + KIVO_CONTROLS * KIVO_REDEF_SLOTS), // 4,496
    SETTINGS_VALUE_FLOOR = -37170, // Settings values below this are skipped when loading
    CHECK_SPAN = 37,               // A table check follows every entry i with i % 37 == 1
    TABLE_CHECKS = 595,            // Checks inside the table (entries 1, 38, ..., 21979)
    TABLE_OFFSET = 404,            // Byte offset of LocalScores[0] in the score file
    SCORE_FILE_BYTES = TABLE_OFFSET + 4 * (SCORE_TABLE_ENTRIES + TABLE_CHECKS + 1), // 90,788
    SAVE_LAST_STEP = 61,          // SavePending runs 1..61; a save takes 60 SaveBit calls
    SAVE_ENTRIES_PER_STEP = 1100, // Score entries written per step 31..50
};
static_assert(SETTINGS_BYTES == 4496, "settings file layout");
static_assert(SCORE_FILE_BYTES == 90788, "score file layout");
static_assert((SCORE_TABLE_ENTRIES - 2) / CHECK_SPAN + 1 == TABLE_CHECKS, "one check per block");

// Check values. ID checks are sums of truncating remainders; running checks fold every
// value into trunc(fmodf(float(S), M)) with S a wrapping 32-bit sum. Both moduli stay
// below 2^24, so they and every running check are exact as single-precision floats.
enum {
    // ID check: part1 % ID_MOD_1 + part2 % ID_MOD_2 + part3 % ID_MOD_3; the copy in the
    // score file takes the moduli in the order 3, 1, 2.
    ID_MOD_1 = 49157,
    ID_MOD_2 = 65867,
    ID_MOD_3 = 81239,
    OPTIONS_CHECK_MOD = 15485863, // Running check over Options[100..199]
    TABLE_CHECK_MOD = 10000019,   // Running check over the non-zero score entries
    // A stored table check equal to this is accepted without comparison. It lies outside
    // (-TABLE_CHECK_MOD, TABLE_CHECK_MOD), so no computed check ever equals it.
    CHECK_SENTINEL = -1868654601,
    // Multipliers: A from ID part 1, B from ID part 2, C from the game number, each the
    // non-negative remainder by its modulus plus its offset (A 2..8, B 3..7, C 1..6).
    MULT_A_MOD = 7,
    MULT_A_OFFSET = 2,
    MULT_B_MOD = 5,
    MULT_B_OFFSET = 3,
    MULT_C_MOD = 6,
    MULT_C_OFFSET = 1,
};
static_assert(OPTIONS_CHECK_MOD < (1 << 24) && TABLE_CHECK_MOD < (1 << 24), "exact in float");
static_assert(CHECK_SENTINEL < -TABLE_CHECK_MOD, "the sentinel is never a computed check");
