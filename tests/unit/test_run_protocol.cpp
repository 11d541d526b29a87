// The verified runs' shared words: every run state's name reads back as that state (the
// names are stored and sent, so a typo or a duplicate would misfile runs), other text is
// no state, and the run ID check takes exactly 16 lowercase hex digits.
#include "RunProtocol.h"

#include <gtest/gtest.h>

#include <string>

TEST(RunProtocol, EveryStateNameReadsBackAsItsState) {
    for (int s = 0; s < RUN_STATE_COUNT; s++) EXPECT_EQ(RunStateOf(RUN_STATE_NAMES[s]), s);
    const char* const others[] = {"", "Verified", "verified ", "queue", "unknown"};
    for (const char* other : others) EXPECT_EQ(RunStateOf(other), -1) << other;
    EXPECT_EQ(RunStateOf(nullptr), -1);
}

TEST(RunProtocol, RunIdCheck) {
    const struct {
        const char* text;
        int valid;
    } cases[] = {
        {"0123456789abcdef", 1},  {"ffffffffffffffff", 1},  {"0123456789ABCDEF", 0},
        {"0123456789abcde", 0},   {"0123456789abcdef0", 0}, {"0123456789abcdeg", 0},
        {"../../etc/passwdx", 0}, {"0123456789abcde/", 0},  {"", 0},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        EXPECT_EQ(RunIdValid(s.data(), s.size()), c.valid) << c.text;
    }
    EXPECT_EQ(RunIdValid(nullptr, RUN_ID_DIGITS), 0);
}

TEST(RunProtocol, DifficultyKeysAreDistinctLowerCaseTitles) {
    for (int d = DIFFICULTY_FIRST; d <= DIFFICULTY_LAST; d++) {
        std::string title = DIFFICULTY_TITLES[d], key = DIFFICULTY_KEYS[d];
        ASSERT_FALSE(key.empty());
        title[0] = (char)(title[0] - 'A' + 'a');
        EXPECT_EQ(key, title);
        for (int e = DIFFICULTY_FIRST; e < d; e++) EXPECT_NE(key, DIFFICULTY_KEYS[e]);
    }
}
