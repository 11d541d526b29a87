// The simulation's entry points as the worker and cobalt-replay see them: only
// replay/Simulation.h, no game header.
#include "Simulation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One ID word from six letter codes, first on top (1..26 are A..Z, anything else a space).
int32_t Word(const int (&codes)[6]) {
    int32_t w = 0;
    for (int i = 0; i < 6; i++) w |= (int32_t)codes[i] << (25 - 5 * i);
    return w;
}

ReplayHeader WithPlayer(int32_t a, int32_t b, int32_t c) {
    ReplayHeader h = {};
    h.PlayerId[0] = a;
    h.PlayerId[1] = b;
    h.PlayerId[2] = c;
    return h;
}

// The three words' letters in order, with their spaces (codes 0 and 27..31) left out.
TEST(SimEntry, PlayerTextIsTheLettersOfTheThreeWords) {
    const int abcdef[6] = {1, 2, 3, 4, 5, 6}, gaps[6] = {0, 26, 27, 25, 31, 0},
              blank[6] = {0, 0, 0, 0, 0, 0}, last[6] = {24, 25, 26, 1, 1, 1};
    const struct {
        int32_t a, b, c;
        const char* text;
    } cases[] = {
        {0, 0, 0, ""},
        {Word(abcdef), Word(blank), Word(blank), "ABCDEF"},
        {Word(blank), Word(gaps), Word(abcdef), "ZYABCDEF"},
        {Word(abcdef), Word(last), Word(abcdef), "ABCDEFXYZAAAABCDEF"},
    };
    for (const auto& c : cases) {
        char out[SIM_PLAYER_CHARS];
        memset(out, '#', sizeof out);
        SimPlayerText(WithPlayer(c.a, c.b, c.c), out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.a << " " << c.b << " " << c.c;
    }
}

// A short buffer gets what fits and its terminator; none at all is left untouched.
TEST(SimEntry, PlayerTextKeepsToTheBuffer) {
    const int abcdef[6] = {1, 2, 3, 4, 5, 6};
    ReplayHeader h = WithPlayer(Word(abcdef), Word(abcdef), Word(abcdef));
    char out[8];
    memset(out, '#', sizeof out);
    SimPlayerText(h, out, 4);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(out[4], '#');
    SimPlayerText(h, out, 0);
    EXPECT_STREQ(out, "ABC");
    SimPlayerText(h, nullptr, 8); // Nowhere to write: nothing happens, no crash
}

// What is not a replay comes back as a bad verdict with the reader's reason, and the
// verdict of one call never carries into the next.
TEST(SimEntry, VerifyRefusesWhatIsNotAReplay) {
    const unsigned char junk[] = "certainly not a replay file";
    const struct {
        const unsigned char* data;
        size_t size;
        const char* reason;
    } cases[] = {
        {nullptr, 0, "not a replay"},
        {junk, sizeof junk, "not a replay"},
        {junk, (size_t)REPLAY_MAX_FILE_BYTES + 1, "too large"},
    };
    for (const auto& c : cases) {
        ReplayVerdict v;
        v.Status = VERDICT_REPRODUCED;
        v.Score = 77;
        v.PauseCount = 3;
        EXPECT_EQ(VerifyReplay(c.data, c.size, v), VERDICT_BAD) << c.reason;
        EXPECT_EQ(v.Status, VERDICT_BAD);
        EXPECT_STREQ(v.Reason, c.reason);
        EXPECT_EQ(v.Score, 0);
        EXPECT_EQ(v.PauseCount, 0);
    }
}

} // namespace
