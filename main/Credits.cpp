// Credits screen and its rows.
#include "MyGame.h"

void MyGame::AddDefaultCredits() {}
