// cobalt-scores: the game's online score server. Takes the score message of a game,
// keeps each player's best and latest score per board, and answers every request with
// the online top five of every board.
#include "http_front.h"

#include <cstdio> // Required for: fprintf(), fputs()

int main(int argc, char** argv) {
    static ServerConfig cfg; // Static: its text buffers are large
    std::string why;
    int parsed = ParseServerArgs(argc, argv, cfg, why);
    if (parsed == PARSE_EXIT) {
        fputs(why.c_str(), stdout);
        return 0;
    }
    if (parsed != PARSE_RUN) {
        fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return RunScoreServer(cfg);
}
