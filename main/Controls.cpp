// The game's default control bindings.
#include "MyGame.h"

void MyGame::KeyDefaults() {}
