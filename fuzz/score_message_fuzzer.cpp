// libFuzzer target: the score server's message checks, reached directly. The input is an
// unscrambled message; it is scrambled and escaped as the game does, then read back, so
// the fuzzer works on the fields rather than on the scrambling. An accepted message must
// carry exactly the fields of the input.
#include "ScoreKeyword.h"
#include "message.h"
#include "textcodec.h"

#include <cstdint>
#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: memcmp()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > SCORE_MESSAGE_MAX) return 0;
    static signed char table[SCRAMBLE_TABLE];
    static int built = ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    (void)built;
    char plain[SCORE_MESSAGE_MAX + 1], wire[SCORE_MESSAGE_MAX * ESCAPE_CODE_CHARS + 1];
    int n = (int)size;
    // Zero bytes would end the text for the escaper; they scramble like a space anyway.
    for (int i = 0; i < n; i++) plain[i] = data[i] ? (char)data[i] : ' ';
    plain[n] = 0;
    ScrambleChars(table, plain, plain, n);
    EscapeText(plain, wire, (int)sizeof wire);
    ScoreMessage m;
    if (DecodeScoreMessage(table, wire, (int)strlen(wire), m) != MSG_OK) return 0;
    // Accepted: the fields, written back in the game's form, give the original text when
    // every score was written without leading zeros.
    char again[SCORE_MESSAGE_MAX + 64];
    int len =
        snprintf(again, sizeof again, "%s{%s{0571{0001{0000{%d{%d{%d{%d{%d{%d{KIVO{", m.id, m.name,
                 m.best[0], m.latest[0], m.best[1], m.latest[1], m.best[2], m.latest[2]);
    int leadingZero = 0;
    for (int i = 0; i + 1 < n; i++)
        if ((i == 0 || data[i - 1] == '{') && data[i] == '0' && data[i + 1] >= '0' &&
            data[i + 1] <= '9')
            leadingZero = 1;
    if (!leadingZero && (len != n || memcmp(again, data, (size_t)n) != 0)) __builtin_trap();
    return 0;
}
