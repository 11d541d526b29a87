// cobalt-scores: the game's online score server. Takes the score message of a game,
// keeps each player's best and latest score per board, and answers every request with
// the online top five of every board.
#include "http_front.h"

#include <cstdio> // Required for: fprintf()

int main(int argc, char** argv) {
    static ServerConfig cfg; // Static: its text buffers are large
    std::string why;
    if (!ParseServerArgs(argc, argv, cfg, why)) {
        fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return RunScoreServer(cfg);
}
