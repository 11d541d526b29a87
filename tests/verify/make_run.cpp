// make_run SEED DIFFICULTY UPDATES BOT ID0 ID1 ID2 OUT: a bot's game on the headless
// simulation with the given seed and player ID words, written as the game writes its
// recordings; prints the played milliseconds and the score, and writes OUT.stamps: the
// run's stamps as the game sends them, "UPDATE JSON" a line. For the tests that upload
// real runs.
// make_run words PLAYER prints the ID words of a registered player's ID.
#include "../sim/sim_support.h"
#include "stamp_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 5 && !strcmp(argv[1], "player")) { // make_run player ID0 ID1 ID2: its text
        static MyGame* g = new MyGame();           // Reachable to the end: not a leak
        printf("%s\n",
               g->Strip(g->SixDigitString(atol(argv[2]), atol(argv[3]), atol(argv[4]))).c_str());
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "words")) { // make_run words PLAYER: its three words
        static MyGame* g = new MyGame();
        std::string id = argv[2];
        id.resize(18, ' ');
        printf("%d %d %d\n", g->SixDigitString(id.substr(0, 6)), g->SixDigitString(id.substr(6, 6)),
               g->SixDigitString(id.substr(12, 6)));
        return 0;
    }
    if (argc != 9) {
        fprintf(stderr, "usage: make_run SEED DIFFICULTY UPDATES BOT ID0 ID1 ID2 OUT\n");
        return 2;
    }
    sim::Recording r =
        sim::Record(atoi(argv[1]), atoi(argv[2]), (uint32_t)atoi(argv[3]), (uint32_t)atoi(argv[4]));
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = atoi(argv[5 + i]);
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    FILE* f = fopen(argv[8], "wb");
    if (!f || fwrite(r.File.data(), 1, r.File.size(), f) != r.File.size()) return 1;
    fclose(f);
    FILE* s = fopen((std::string(argv[8]) + ".stamps").c_str(), "w");
    if (!s) return 1;
    for (const stamps::Planned& p : stamps::Of(r))
        fprintf(s, "%lld %s\n", p.update, p.body.dump().c_str());
    if (fclose(s) != 0) return 1;
    long long played = 0;
    played = (long long)r.Frames.size() * 1000 / REPLAY_TICKS_PER_SECOND;
    printf("%lld %d\n", played, (int)r.Header.Score);
    return 0;
}
