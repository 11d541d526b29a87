// Input polling and the queries the game asks.
#include "KIVOCore.h"

void KIVOCore::PollInput(int flipY) {
    UpdateCountLive += 1;
    int now = Mills();
    if (now >= UpdateSec + 1000 || now <= UpdateSec - 1000) {
        UpdateSec = now;
        UpdateCount = UpdateCountLive;
        UpdateCountLive = 0;
    }
    ASys.PollInputB(flipY);
    int* b = ASys.Button;
    if (b[68] == 0) DebugToggle = 0;
    if (b[68] == 1 && DebugToggle == 0) {
        DebugToggle = 1;
        DebugMode = 1 - DebugMode;
    }
    if (b[64] == 0) ScreenshotToggle = 0;
    if (b[64] == 1 && ScreenshotToggle == 0) {
        ScreenshotToggle = 1;
        ScreenshotMode = 1 - ScreenshotMode;
    }
    if (b[100] == 1) GameBreak = 1;
    Active = b[63];
}
