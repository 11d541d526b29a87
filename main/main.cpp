// Entry point: hands the program's own path to the game.
#include "MyGame.h"

int main(int argc, char** argv) {
    if (argc > 0 && argv[0])
        ThisGame.Launch(argv[0]);
    else
        ThisGame.Launch(".");
    return ThisGame.ExitStatus;
}
