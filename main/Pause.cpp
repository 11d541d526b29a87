// Pause menu: "Paused!" and a row of three icon buttons (quit, resume, options) that sinks
// out of view after a while without input.
#include "MyGame.h"

#include <climits> // Required for: INT_MIN

namespace {
enum {
    CHOICE_QUIT = 0,
    CHOICE_RESUME = 1,
    CHOICE_OPTIONS = 2,
    CHOICES = 3,
    SLIDE_MAX = 480,    // Lowest offset of the button row, pixels
    SLIDE_UP = 64,      // Pixels the row rises per update while input is recent
    SLIDE_DOWN = 4,     // Pixels the row sinks per update once idle
    IDLE_UPDATES = 360, // Updates without input before the row sinks
    ICON_IMAGE = 50,
};
const float PRESS = 0.5f;   // Level that counts as a press
const float RELEASE = 0.3f; // Level that counts as released
} // namespace

void MyGame::PauseMenu() {
    float w = ScreenW, h = ScreenH;
    ResetDraw();
    SetCLSRot(Mills() / 32.0f, 0, 40);
    Text(100, 100, "Paused!", 0);
    if (GameRun[0]) { // A verified run: what pausing still allows
        SetSize(0.5f);
        if (PausesBroken)
            Text(100, 140, "Not verified: pauses", 0);
        else
            Text(100, 140, fstr("Pauses left for a verified run: %d", PausesLeft()), 0);
        ResetDraw();
    }
    int y = (int)(h - 128 + PauseSlide);

    if (PauseIdle > INT_MIN) PauseIdle -= 1; // Stays at its lowest: no wrap to "recent input"
    PauseSlide += PauseIdle >= -(IDLE_UPDATES - 1) ? -SLIDE_UP : SLIDE_DOWN;
    if (PauseSlide < 0) PauseSlide = 0;
    if (PauseSlide > SLIDE_MAX) PauseSlide = SLIDE_MAX;
    if (PointerDown == 1) PauseIdle = 0;

    ResetDraw();
    float b1 = Joy(10), b2 = Joy(11), back = Joy(9), start = Joy(8);
    if (b1 < RELEASE && b2 < RELEASE && back < RELEASE && start < RELEASE) KeyLock[10] = 0;
    int pressed = b1 > PRESS || b2 > PRESS || back > PRESS || start > PRESS;

    // A button fires by the first pointer, or by a confirm while it is selected. Each
    // firing calls LockKeys, so one confirm never fires two buttons.
    SetSize(PauseChoice == CHOICE_RESUME ? 1.5f : 1.0f);
    int hit = Button(ICON_IMAGE, w / 2, (float)y, 0) == 1;
    int confirm = pressed && KeyLock[10] == 0 && PauseChoice == CHOICE_RESUME;
    if (confirm) PauseIdle = 0;
    if (hit || confirm) {
        Paused = 0;
        PlaySFX(98, 1.0f);
        LockKeys();
    }

    SetSize(PauseChoice == CHOICE_QUIT ? 1.5f : 1.0f);
    hit = Button(ICON_IMAGE, w / 4, (float)y, 1) == 1;
    confirm = pressed && KeyLock[10] == 0 && PauseChoice == CHOICE_QUIT;
    if (confirm) PauseIdle = 0;
    if (hit || confirm) {
        Paused = 0;
        PlaySFX(98, 1.0f);
        LockKeys();
        EndGame(-1);
    }

    SetSize(PauseChoice == CHOICE_OPTIONS ? 1.5f : 1.0f);
    PauseSpin = (PauseSpin + 1) % 360;
    SetRot((float)-PauseSpin);
    hit = Button(ICON_IMAGE, 3 * w / 4, (float)y, 3) == 1;
    SetRot((float)PauseSpin);
    DrawImg(ICON_IMAGE, 3 * w / 4, (float)y, 4);
    confirm = pressed && KeyLock[10] == 0 && PauseChoice == CHOICE_OPTIONS;
    if (confirm) PauseIdle = 0;
    if (hit || confirm) {
        Screen = SCREEN_OPTIONS; // Paused stays 1: the menu returns when the options close
        PlaySFX(98, 1.0f);
        LockKeys();
    }

    // One step per press; the selection wraps round the three buttons.
    float right = Joy(1), left = Joy(3);
    if (KeyLock[1] == 0 && right > PRESS) {
        KeyLock[1] = 1;
        PauseChoice += 1;
        PlaySFX(99);
        PauseIdle = 0;
    }
    if (KeyLock[1] == 0 && left > PRESS) {
        KeyLock[1] = 1;
        PauseChoice -= 1;
        PlaySFX(99);
        PauseIdle = 0;
    }
    if (PauseChoice < 0) PauseChoice = CHOICES - 1;
    if (PauseChoice > CHOICES - 1) PauseChoice = 0;
    if (left < RELEASE && right < RELEASE) KeyLock[1] = 0;
}
