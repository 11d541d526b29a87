// Headless input: nothing is sampled. Play reads what a replay frame put into the control
// values, the fixed keys 98/99 and pointer 0 (MyGame::ApplyFrame).
#include "KIVOSys.h"

void KIVOSys::FlushKeys() {
    for (int i = 0; i < KIVO_BUTTONS - 1; i++) Button[i] = 0;
}
void KIVOSys::PollInputB(int) { FlushKeys(); }
int KIVOSys::IsBut(int i) { return (i >= 0 && i < KIVO_BUTTONS) ? Button[i] : 0; }
void KIVOSys::BumpCursorSys() {}
int KIVOSys::ControllerActive(int) { return 0; }
void KIVOSys::LoadGamepadMappings(const char*) {}
