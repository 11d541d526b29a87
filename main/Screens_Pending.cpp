// Screens that are not built yet: options, control redefinition, name entry, scoreboards
// and the score exchange. Each returns at once so every path that reaches it keeps the
// game usable (an overlay closes itself again).
#include "MyGame.h"

void MyGame::DisplayScoreboard() {}
void MyGame::DefaultScoreDisplay(int mode) { (void)mode; }
void MyGame::HandleDefaultScoreboards() {}
void MyGame::SendScores(int mode) { (void)mode; }
