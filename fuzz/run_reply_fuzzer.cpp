// libFuzzer target: the score server's JSON replies to the verified-runs client (the issued
// run, a verdict, a verified board) on arbitrary bytes. The first byte picks the reader, the
// rest is the reply. A reader must neither crash nor abort, and whatever it accepts must
// lie within the ranges the game relies on.
#include "MyGame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static MyGame* Game = nullptr;

static void Check(int ok) {
    if (!ok) abort();
}

// Only lowercase hex digits ever reach a request path.
static int HexRun(const char* s) {
    if (strlen(s) != SERVER_RUN_CHARS - 1) return 0;
    for (; *s; s++)
        if (!((*s >= '0' && *s <= '9') || (*s >= 'a' && *s <= 'f'))) return 0;
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Game = new MyGame();
    ASys.LogSilent = 1; // Every rejected reply is logged: keep the fuzzer quiet
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > KIVOSys::HTTP_REPLY_BYTES) return 0;
    MyGame& g = *Game;
    const unsigned char* text = data + 1;
    int n = (int)size - 1;
    g.IssuedRun[0] = 0;
    g.VerifiedBoard = g.VerifiedCount = 0;
    g.RunLine = RUNLINE_CHECKING;
    snprintf(g.VerdictRun, sizeof g.VerdictRun, "0123456789abcdef");
    switch (data[0] % 3) {
    case 0:
        if (g.ReadIssuedRun(text, n)) Check(HexRun(g.IssuedRun) && g.IssuedSeed >= 0);
        break;
    case 1:
        if (g.ReadVerdict(text, n) && g.RunLine == RUNLINE_VERIFIED) Check(g.RunLineScore >= 0);
        if (g.RunLine == RUNLINE_REJECTED) Check(strlen(g.RunLineReason) < VERDICT_REASON_CHARS);
        break;
    default:
        if (g.ReadVerifiedBoard(text, n, 2)) {
            Check(g.VerifiedBoard == 2 && g.VerifiedCount >= 0 &&
                  g.VerifiedCount <= VERIFIED_ENTRIES);
            for (int i = 0; i < g.VerifiedCount; i++)
                Check(HexRun(g.VerifiedRuns[i]) && g.VerifiedScores[i] >= 0 &&
                      strlen(g.VerifiedNames[i]) < ONLINE_NAME_CHARS);
        }
    }
    return 0;
}
