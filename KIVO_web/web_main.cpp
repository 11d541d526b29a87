// Entry point of the browser build. The page owns the loop: the game starts, then one pass
// of its loop (KeepAlive, the same due-time rules as the desktop's loop) runs per animation
// frame of the browser, which shows the frame when the callback returns. The desktop's
// loop sleeps between passes instead; here the browser waits. When the game asks to end
// (F4, or the quit entry), the last saves are made and the page is told.
//
// The page reads the game's progress from Module.kivo (loader step, mode, screen, the
// passes done and the last render's time) to say what is happening and for its tests.
#include "MyGame.h"

#include <cstdlib> // Required for: setenv()

#include <GLES3/gl3.h> // Required for: glFinish()
#include <emscripten.h>

// Settings, scores and replays live under this folder, which the page keeps in IndexedDB
// (web_files.js mounts it and writes it back after every committed file).
static const char* const SAVE_FOLDER = "/save";

EM_JS(void, Publish,
      (int loadTo, int mode, int screen, int menuPage, int difficulty, double updates,
       double renders, double renderMs, int ended),
      {
          var k = Module.kivo || (Module.kivo = {});
          k.loadTo = loadTo;
          k.mode = mode;
          k.screen = screen;
          k.menuPage = menuPage;
          k.difficulty = difficulty;
          k.updates = updates;
          k.renders = renders;
          if (renderMs >= 0) k.renderMs = renderMs;
          k.ended = ended;
          if (ended&& typeof Module.kivoEnded == = "function") Module.kivoEnded();
      });

// Set by the page (Module.kivoMeasure) to time every pass that renders to its end: the
// WebGL work is waited for, which costs the overlap of drawing with the next frame.
EM_JS(int, Measuring, (), { return Module.kivoMeasure ? 1 : 0; });

static void Pass() {
    MyGame& g = ThisGame;
    long long renders = g.RendersRun;
    int measure = Measuring();
    double start = measure ? emscripten_get_now() : 0.0;
    g.KeepAlive();
    double ms = -1.0;
    if (measure && g.RendersRun != renders) {
        glFinish();
        ms = emscripten_get_now() - start;
    }
    int ended = g.GameBreak != 0;
    if (ended) {
        emscripten_cancel_main_loop();
        g.Finish();
    }
    Publish(g.LoadTo, g.GameMode, g.Screen, g.MenuPage, g.Difficulty, (double)g.UpdatesRun,
            (double)g.RendersRun, ms, ended);
}

int main(int, char**) {
    setenv("XDG_DATA_HOME", SAVE_FOLDER, 1);
    if (!ThisGame.Start("./CobaltLantern")) return ThisGame.ExitStatus;
    emscripten_set_main_loop(Pass, 0, 0); // 0 frames per second: the animation callback
    return 0;
}
