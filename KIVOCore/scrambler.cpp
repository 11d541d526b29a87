// Text scrambler: keyed scrambling of the score messages sent to the score server. The
// arithmetic lives in textcodec.cpp, which the score server shares.
#include "KIVOCore.h"
#include "textcodec.h"

#include <cstring> // Required for: strnlen(), memcpy()

static_assert(sizeof(KIVOCore::GameScramble) == SCRAMBLE_TABLE, "one offset per table entry");

void KIVOCore::SetKeyword(const char* keyword) {
    size_t n = keyword ? strnlen(keyword, sizeof GameKey - 1) : 0;
    if (n) memcpy(GameKey, keyword, n);
    GameKey[n] = 0;
    Rescramble();
}

void KIVOCore::Rescramble() { ScrambleTableBuild(GameKey, GameNum, GameScramble); }

std::string KIVOCore::ScrambleTxt(const std::string& s) {
    std::string out(s.size(), ' ');
    ScrambleChars(GameScramble, s.data(), &out[0], (int)s.size());
    return out;
}

std::string KIVOCore::UnscrambleTxt(const std::string& s) {
    (void)s;
    return "I haven't coded this bit yet!";
}
