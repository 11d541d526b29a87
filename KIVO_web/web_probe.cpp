// What the page's tests read of play beyond Module.kivo's progress fields: the ship's
// compass angle (Module.kivo.shipAngle()), the pointer records the game last polled
// (Module.kivo.pointer(p) -> [x, y, down]), whether a finger owns them, whether the pause
// button is shown, the menu's page (0 main, 1 the difficulty chooser), the player's name and
// the canvas's size in canvas units (Module.kivo.canvasUnits() -> [w, h]; 800 wide in
// landscape, narrower and taller on a phone held upright), where play draws the arena's
// centre in those units (Module.kivo.arenaCentre() -> [x, y]), the name entry's keyboard
// (Module.kivo.nameKeyboard() -> [left, top row, pitch x, pitch y, shown]) and the shots in
// flight (Module.kivo.liveShots()).
#include "MyGame.h"

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE double KivoShipAngle() { return ThisGame.PlayerAngle; }

enum {
    POINTERS = 10,       // Pointer records
    POINTER_FIELDS = 10, // Floats of one record
};

extern "C" EMSCRIPTEN_KEEPALIVE double KivoPointer(int p, int field) {
    if (p < 0 || p >= POINTERS || field < 0 || field >= POINTER_FIELDS) return 0.0;
    return ASys.Touch[p * POINTER_FIELDS + field];
}

extern "C" EMSCRIPTEN_KEEPALIVE int KivoPointerIsTouch() { return ASys.PointerIsTouch; }

extern "C" EMSCRIPTEN_KEEPALIVE int KivoPauseButtonShown() { return ThisGame.ShowPauseButton; }

extern "C" EMSCRIPTEN_KEEPALIVE int KivoMenuPage() { return ThisGame.MenuPage; }

extern "C" EMSCRIPTEN_KEEPALIVE const char* KivoPlayerName() { return ThisGame.ShowName(); }

extern "C" EMSCRIPTEN_KEEPALIVE double KivoCanvasUnits(int axis) {
    return axis ? ThisGame.ScreenH : ThisGame.ScreenW;
}

extern "C" EMSCRIPTEN_KEEPALIVE double KivoArenaCentre(int axis) {
    float x = 0.0f, y = 0.0f;
    ThisGame.ArenaCentre(x, y);
    return axis ? y : x;
}

extern "C" EMSCRIPTEN_KEEPALIVE double KivoNameKeyboard(int field) {
    float at[4] = {};
    int shown = ThisGame.NameKeyboardAt(at[0], at[1], at[2], at[3]);
    return field >= 0 && field < 4 ? at[field] : shown;
}

extern "C" EMSCRIPTEN_KEEPALIVE int KivoLiveShots() {
    int n = 0;
    for (const MyGame::ShotRec& s : ThisGame.Shots) n += s.Alive > 0;
    return n;
}

// clang-format off
EM_JS(void, InstallProbe, (), {
    var k = Module.kivo || (Module.kivo = {});
    k.shipAngle = function() { return Module._KivoShipAngle(); };
    k.pointer = function(p) {
        return [Module._KivoPointer(p, 1), Module._KivoPointer(p, 2), Module._KivoPointer(p, 5)];
    };
    k.pointerIsTouch = function() { return Module._KivoPointerIsTouch(); };
    k.pauseButtonShown = function() { return Module._KivoPauseButtonShown(); };
    k.menuPage = function() { return Module._KivoMenuPage(); };
    k.playerName = function() { return UTF8ToString(Module._KivoPlayerName()); };
    k.canvasUnits = function() { return [Module._KivoCanvasUnits(0), Module._KivoCanvasUnits(1)]; };
    k.arenaCentre = function() { return [Module._KivoArenaCentre(0), Module._KivoArenaCentre(1)]; };
    k.nameKeyboard = function() {
        return [0, 1, 2, 3, 4].map(function(f) { return Module._KivoNameKeyboard(f); });
    };
    k.liveShots = function() { return Module._KivoLiveShots(); };
});
// clang-format on

// Installed as the module starts, before the game's first update.
static const int Installed = (InstallProbe(), 1);
