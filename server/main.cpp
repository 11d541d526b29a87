// cobalt-scores: the game's online score server. Takes the score message of a game,
// keeps each player's best and latest score per board, and answers every request with
// the online top five of every board; issues verified runs, replays their recordings in
// locked-down worker processes and ranks what they reproduce.
//   cobalt-scores [OPTION VALUE]...           serve
//   cobalt-scores admin [OPTION VALUE]... CMD operator commands (admin.h)
//   cobalt-scores worker --cpu S --memory MB  one verification (started by the server)
#include "Simulation.h"
#include "admin.h"
#include "http_front.h"
#include "verify.h"

#include <cstdio>  // Required for: fprintf(), fputs()
#include <cstdlib> // Required for: atoi()
#include <cstring> // Required for: strcmp(), strncmp()

namespace {

int Worker(int argc, char** argv) {
    int cpu = WORKER_CPU_S, memory = WORKER_MEMORY_MB;
    const char* probe = ""; // Tests only
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--cpu")) cpu = atoi(argv[i + 1]);
        if (!strcmp(argv[i], "--memory")) memory = atoi(argv[i + 1]);
        if (!strcmp(argv[i], "--probe")) probe = argv[i + 1];
    }
    return WorkerMain(cpu > 0 ? cpu : WORKER_CPU_S, memory > 0 ? memory : WORKER_MEMORY_MB, probe);
}

// Options ("--name value", or "--verbose") go to the settings; other words are the command.
int Admin(int argc, char** argv, ServerConfig& cfg) {
    static char* options[64];
    static const char* words[8];
    int nOptions = 1, nWords = 0;
    options[0] = argv[0];
    for (int i = 2; i < argc; i++) {
        int pair = !strncmp(argv[i], "--", 2) && strcmp(argv[i], "--verbose") != 0;
        if (!strncmp(argv[i], "--", 2) && nOptions + 2 < 64) {
            options[nOptions++] = argv[i];
            if (pair && i + 1 < argc) options[nOptions++] = argv[++i];
        } else if (nWords < 8) {
            words[nWords++] = argv[i];
        }
    }
    std::string why;
    int parsed = ParseServerArgs(nOptions, options, cfg, why);
    if (parsed != PARSE_RUN) {
        fputs(why.c_str(), parsed == PARSE_EXIT ? stdout : stderr);
        return parsed == PARSE_EXIT ? 0 : 2;
    }
    return RunAdmin(cfg, nWords, words);
}

} // namespace

int main(int argc, char** argv) {
    static ServerConfig cfg; // Static: its text buffers are large
    cfg.simVersion = SIM_VERSION;
    if (argc > 1 && !strcmp(argv[1], "worker")) return Worker(argc, argv);
    if (argc > 1 && !strcmp(argv[1], "admin")) return Admin(argc, argv, cfg);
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
