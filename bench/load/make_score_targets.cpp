// Writes N request targets for the score server's load benchmark, one per line: score
// messages of N different players, scrambled and escaped exactly as the game sends them.
//   make_score_targets N > targets.txt
//   make_score_targets N read > targets.txt      (no board played yet: a read that changes
//                                                 nothing, answered 200 with the top)
//   make_score_targets N PLAYERS [BASE] > targets.txt   (target k: player k % PLAYERS
//                  with best score BASE + k (BASE 1000), rising with k: a new best each)
#include "ScoreKeyword.h"
#include "message.h"
#include "textcodec.h"

#include <cstdio>  // Required for: printf(), snprintf()
#include <cstdlib> // Required for: atoi()
#include <cstring> // Required for: strcmp()

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int reads = argc > 2 && !strcmp(argv[2], "read");
    int players = argc > 2 ? atoi(argv[2]) : 0; // 0: N players, one message each
    int base = argc > 3 ? atoi(argv[3]) : 1000;
    signed char table[SCRAMBLE_TABLE];
    ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    for (int i = 0; i < n; i++) {
        // Player IDs are letters only: the index written in base 26.
        char id[8];
        int who = players > 0 ? i % players : i;
        for (int k = 0, v = who; k < 6; k++, v /= 26) id[k] = (char)('A' + v % 26);
        id[6] = 0;
        char plain[256], wire[256 * ESCAPE_CODE_CHARS];
        int best = players > 0 ? base + i : (i * 7919) % 100000 + 1;
        if (reads) best = 0;
        int len =
            snprintf(plain, sizeof plain, "%s{Player  %04d{0571{0001{0000{%d{%d{%d{%d{0{0{KIVO{",
                     id, who % 10000, best, best / 2 + 1, best / 3, best / 3 ? 1 : 0);
        if (reads)
            len = snprintf(plain, sizeof plain, "%s{Player  %04d{0571{0001{0000{0{0{0{0{0{0{KIVO{",
                           id, who % 10000);
        ScrambleChars(table, plain, plain, len);
        EscapeText(plain, wire, (int)sizeof wire);
        printf("/Scores.php?Game=0571&Score=%s\n", wire);
    }
    return 0;
}
