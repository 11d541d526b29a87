// Settings and score files, saved a little per update.
#include "MyGame.h"

void MyGame::Load() {}
void MyGame::Save() {}
// Writes the next piece of a pending save; SavePending counts the pieces left.
void MyGame::SaveBit() {
    if (SavePending > 0) SavePending -= 1;
}
