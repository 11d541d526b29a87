// Entry point of the browser build. The page owns the loop: the game starts, then one pass
// of its loop (KeepAlive, the same due-time rules as the desktop's loop) runs per animation
// frame of the browser, which shows the frame when the callback returns. The desktop's
// loop sleeps between passes instead; here the browser waits. When the game asks to end
// (F4, or the quit entry), the last saves are made and the page is told.
//
// The page reads the game's progress from Module.kivo (loader step, mode, screen, pause,
// the SFX volume setting, the music stream, the passes done and the last render's time) to say what
// is happening and for its tests.
#include "MyGame.h"

#include <cstdlib>    // Required for: setenv()
#include <sys/stat.h> // Required for: chmod()

#include <AL/al.h>  // Required for: alGetSourcei()
#include "web_gl.h" // Required for: WaitForGl()
#include <emscripten.h>

// Settings, scores and replays live under this folder, which the page keeps in IndexedDB
// (web_files.js mounts it and writes it back after every committed file).
static const char* const SAVE_FOLDER = "/save";
// The game's own folder, holding its data (packed into cobalt.data), read-only as an
// installed game's is: the game then keeps the player's files in the user folder under
// SAVE_FOLDER instead of beside itself.
static const char* const GAME_FOLDER = "/game";
static const char* const GAME_PATH = "/game/CobaltLantern";

// A tab in the background gets no animation frames: play would stop where it stands, so the
// pause menu is opened at once, as the desktop does when its window loses focus.
extern "C" EMSCRIPTEN_KEEPALIVE void KivoPageHidden() { ThisGame.PauseForFocusLoss(); }

// clang-format off
EM_JS(void, WatchVisibility, (), {
    document.addEventListener("visibilitychange", function() {
        if (document.hidden) Module._KivoPageHidden();
    });
});

// The page's origin ("host:port"), where the score exchange is; "" when it has none.
EM_JS(void, OriginHost, (char* out, int cap), { stringToUTF8(location.host || "", out, cap); });

EM_JS(void, Publish, (int loadTo, int mode, int screen, int paused, int difficulty, int sfx,
                      int music, double updates, double renders, double renderMs, int ended), {
    var k = Module.kivo || (Module.kivo = {});
    k.loadTo = loadTo;
    k.mode = mode;
    k.screen = screen;
    k.paused = paused;
    k.difficulty = difficulty;
    k.sfx = sfx;
    k.music = music;
    k.updates = updates;
    k.renders = renders;
    if (renderMs >= 0) k.renderMs = renderMs;
    k.ended = ended;
    if (ended && typeof Module.kivoEnded == "function") Module.kivoEnded();
});
// clang-format on

// Set by the page (Module.kivoMeasure) to time every pass that renders to its end: the
// WebGL work is waited for (WaitForGl), which costs the overlap of drawing with the next
// frame.
EM_JS(int, Measuring, (), { return Module.kivoMeasure ? 1 : 0; });

// The music stream: 2 while an Ogg stream plays on its source, 1 while a stream is open
// but its source is not playing (starved, or the browser holds sound back), 0 without one.
static int MusicState() {
    if (!ASys.AudioEnabled || !ASys.MusicPlaying) return 0;
    ALint state = 0;
    alGetSourcei(ASys.ALsource[KIVOSys::MUSIC_SOURCE], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING ? 2 : 1;
}

static void Pass() {
    MyGame& g = ThisGame;
    long long renders = g.RendersRun;
    int measure = Measuring();
    double start = measure ? emscripten_get_now() : 0.0;
    g.KeepAlive();
    double ms = -1.0;
    if (measure && g.RendersRun != renders) {
        WaitForGl();
        ms = emscripten_get_now() - start;
    }
    int ended = g.GameBreak != 0;
    if (ended) {
        emscripten_cancel_main_loop();
        g.Finish();
    }
    Publish(g.LoadTo, g.GameMode, g.Screen, g.Paused, g.Difficulty, g.Options[OPT_SFX_VOLUME],
            MusicState(), (double)g.UpdatesRun, (double)g.RendersRun, ms, ended);
}

int main(int, char**) {
    setenv("XDG_DATA_HOME", SAVE_FOLDER, 1);
    // The score server is the one that served the page: the same origin, always.
    char host[KIVOSys::URL_HOST_CHARS];
    OriginHost(host, (int)sizeof host);
    if (host[0]) setenv("COBALT_SCORE_SERVER", host, 1);
    chmod(GAME_FOLDER, 0555);
    if (!ThisGame.Start(GAME_PATH)) return ThisGame.ExitStatus;
    WatchVisibility();
    emscripten_set_main_loop(Pass, 0, 0); // 0 frames per second: the animation callback
    return 0;
}
