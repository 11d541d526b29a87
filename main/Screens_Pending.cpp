// Screens that are not built yet: options, control redefinition and name entry. Each
// returns at once so every path that reaches it keeps the
// game usable (an overlay closes itself again).
#include "MyGame.h"

void MyGame::Options_Screen() { Screen = SCREEN_NONE; }
void MyGame::RedefineKeys() { Screen = SCREEN_NONE; }
void MyGame::EnterYourName() { Screen = SCREEN_NONE; }
const char* MyGame::ShowName() { return NO_NAME_TEXT; }
