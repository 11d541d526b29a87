// Writes N request targets for the score server's load benchmark, one per line: score
// messages of N different players, scrambled and escaped exactly as the game sends them.
//   make_score_targets N > targets.txt
#include "message.h"
#include "textcodec.h"

#include "../../main/ScoreKeyword.h"

#include <cstdio>  // Required for: printf(), snprintf()
#include <cstdlib> // Required for: atoi()

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    signed char table[SCRAMBLE_TABLE];
    ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    for (int i = 0; i < n; i++) {
        // Player IDs are letters only: the index written in base 26.
        char id[8];
        for (int k = 0, v = i; k < 6; k++, v /= 26) id[k] = (char)('A' + v % 26);
        id[6] = 0;
        char plain[256], wire[256 * ESCAPE_CODE_CHARS];
        int best = (i * 7919) % 100000 + 1;
        int len =
            snprintf(plain, sizeof plain, "%s{Player  %04d{0571{0001{0000{%d{%d{%d{%d{0{0{KIVO{",
                     id, i % 10000, best, best / 2 + 1, best / 3, best / 3 ? 1 : 0);
        ScrambleChars(table, plain, plain, len);
        EscapeText(plain, wire, (int)sizeof wire);
        printf("/Scores.php?Game=0571&Score=%s\n", wire);
    }
    return 0;
}
