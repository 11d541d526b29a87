// libFuzzer target: the score server's request parser and message checks on arbitrary
// request targets (path, query, escape codes, scrambled message), then the reply written
// from whatever was read. Anything accepted must be a well-formed record.
#include "ScoreKeyword.h"
#include "message.h"
#include "textcodec.h"

#include <cstdint>
#include <cstring> // Required for: strlen()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > SCORE_TARGET_MAX + 16) return 0;
    static signed char table[SCRAMBLE_TABLE];
    static int built = ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    (void)built;
    ScoreMessage m;
    int v = ReadScoreRequest(table, (const char*)data, (int)size, m);
    if (v == MSG_OK) {
        size_t id = strlen(m.id), name = strlen(m.name);
        if (id < 1 || id > SCORE_ID_MAX || name != SCORE_NAME_CHARS) __builtin_trap();
        for (int b = 0; b < SCORE_BOARDS; b++)
            if (m.best[b] < 0 || m.best[b] > SCORE_MAX || m.latest[b] < 0 ||
                m.latest[b] > SCORE_MAX)
                __builtin_trap();
    }
    TopTable top = {};
    top.count[0] = v == MSG_OK ? 1 : 0;
    if (v == MSG_OK) {
        memcpy(top.entry[0][0].name, m.name, sizeof m.name);
        top.entry[0][0].best = m.best[0];
    }
    char reply[SCORE_REPLY_MAX];
    if (WriteScoreReply(top, reply, (int)sizeof reply) <= 0) __builtin_trap();
    return 0;
}
