// Entry point: hands the program's own path to the game. "--replay FILE" plays a
// recorded game in the window once loading ends.
#include "MyGame.h"

#include <cstdio>  // Required for: fprintf()
#include <cstring> // Required for: strcmp(), strlen()

int main(int argc, char** argv) {
    if (argc >= 3 && !strcmp(argv[1], "--replay")) {
        if (strlen(argv[2]) >= sizeof ThisGame.WatchPath) {
            fprintf(stderr, "Cobalt Lantern: replay path too long\n");
            return 2;
        }
        memcpy(ThisGame.WatchPath, argv[2], strlen(argv[2]) + 1);
    }
    if (argc > 0 && argv[0])
        ThisGame.Launch(argv[0]);
    else
        ThisGame.Launch(".");
    return ThisGame.ExitStatus;
}
