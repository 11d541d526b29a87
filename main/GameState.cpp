// Game state machine and the frame update.
#include "MyGame.h"

// One update: sample input, record this update's drawing, hand it to the renderer.
// NOTE: the game's screens and play are dispatched from here once they exist.
void MyGame::Update() {
    PollInput(Options[OPT_INVERT_Y]);
    ResetDraw();
    BufferGame();
}

// Clears all play data.
void MyGame::FlushGame() {}
