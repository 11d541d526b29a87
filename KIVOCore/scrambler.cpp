// Text scrambler: keyed scrambling of the score messages sent to the score server.
#include "KIVOCore.h"

void KIVOCore::SetKeyword(const char* keyword) {
    (void)keyword;
    Rescramble();
}

void KIVOCore::Rescramble() {}
