// Screens that are not built yet: the score exchange. It returns at once so every path
// that reaches it keeps the game usable.
#include "MyGame.h"

void MyGame::SendScores(int mode) { (void)mode; }
