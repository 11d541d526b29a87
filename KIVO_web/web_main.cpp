// Entry point of the browser build. The page owns the loop: the game starts, then one pass
// of its loop (KeepAlive, the same due-time rules as the desktop's loop) runs per animation
// frame of the browser, which shows the frame when the callback returns. The desktop's
// loop sleeps between passes instead; here the browser waits. When the game asks to end
// (F4, or the quit entry), the last saves are made and the page is told.
//
// The page reads the game's progress from Module.kivo (loader step, mode, screen, pause,
// the SFX volume setting, the music stream, the passes done and the last render's time) to say what
// is happening and for its tests.
//
// "/play/?watch=RUN" (the board page's watch links) downloads that verified run's recording
// from the same origin while the game loads, and plays it in the window once loading ends.
#include "MyGame.h" // Also brings RunIdValid(), RUN_ID_DIGITS

#include <cstdlib>    // Required for: setenv()
#include <cstring>    // Required for: strlen()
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

// The run to watch: downloaded to WATCH_FILE, then played once loading has ended and the
// menu shows (a game the player started meanwhile is never cut short for it).
enum { WATCH_NONE, WATCH_FETCHING, WATCH_READY, WATCH_STARTED, WATCH_FAILED };
static const char* const WATCH_FILE = "/tmp/watch.replay";
static int WatchState = WATCH_NONE;

extern "C" EMSCRIPTEN_KEEPALIVE void KivoWatchFetched(int ok) {
    if (WatchState == WATCH_FETCHING) WatchState = ok ? WATCH_READY : WATCH_FAILED;
}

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
// The page's "watch" parameter into out ("" when there is none).
EM_JS(void, WatchParameter, (char* out, int cap), {
    var id = new URLSearchParams(location.search).get("watch") || "";
    stringToUTF8(id.length < cap ? id : "", out, cap);
});

EM_JS(void, SayStatus, (const char* text), {
    if (typeof Module.setStatus == "function") Module.setStatus(UTF8ToString(text));
});

// The recording of run id into the file at path; KivoWatchFetched says how it went. The
// page's status line says why a download failed.
EM_JS(void, FetchRecording, (const char* id, const char* path, int maxBytes), {
    var where = UTF8ToString(path);
    var said = function(text) { if (typeof Module.setStatus == "function") Module.setStatus(text); };
    fetch("/api/v1/runs/" + UTF8ToString(id) + "/replay", {cache: "no-store"})
        .then(function(r) {
            if (!r.ok) throw new Error("the server answered " + r.status);
            return r.arrayBuffer();
        })
        .then(function(b) {
            if (b.byteLength > maxBytes) throw new Error("the file is too large");
            FS.writeFile(where, new Uint8Array(b));
            _KivoWatchFetched(1);
        })
        .catch(function(e) {
            console.log("Replay not downloaded: " + e.message);
            said("The replay could not be downloaded: " + e.message + ".");
            _KivoWatchFetched(0);
        });
});

EM_JS(void, PublishWatch, (int state, int watching, int score), {
    var k = Module.kivo || (Module.kivo = {});
    k.watch = ["none", "fetching", "ready", "started", "failed"][state];
    k.watching = watching;
    k.watchedScore = score;
});
// clang-format on

static void BeginWatchDownload() {
    char id[RUN_ID_DIGITS + 2];
    WatchParameter(id, (int)sizeof id);
    if (!id[0]) return;
    if (!RunIdValid(id, strlen(id))) {
        ThisGame.Debuglog("Replay not watched: the page named no valid run");
        SayStatus("The replay could not be downloaded: no such run.");
        WatchState = WATCH_FAILED;
        return;
    }
    WatchState = WATCH_FETCHING;
    FetchRecording(id, WATCH_FILE, REPLAY_MAX_FILE_BYTES);
}

// A downloaded run starts once the game is loaded and on its menu.
static void StartWatchWhenReady(MyGame& g) {
    if (WatchState != WATCH_READY || g.LoadTo != 0 || g.Watching) return;
    if (g.GameMode != MODE_MENU || g.Screen != SCREEN_NONE) return;
    WatchState = g.WatchReplay(WATCH_FILE) ? WATCH_STARTED : WATCH_FAILED;
    if (WatchState == WATCH_FAILED) SayStatus("The replay could not be played (see the console).");
}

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
    StartWatchWhenReady(g);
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
    PublishWatch(WatchState, g.Watching, g.WatchedScore);
}

int main(int, char**) {
    setenv("XDG_DATA_HOME", SAVE_FOLDER, 1);
    // The score server is the one that served the page: the same origin, always.
    char host[KIVOSys::URL_HOST_CHARS];
    OriginHost(host, (int)sizeof host);
    if (host[0]) setenv("COBALT_SCORE_SERVER", host, 1);
    chmod(GAME_FOLDER, 0555);
    BeginWatchDownload();
    if (!ThisGame.Start(GAME_PATH)) return ThisGame.ExitStatus;
    WatchVisibility();
    emscripten_set_main_loop(Pass, 0, 0); // 0 frames per second: the animation callback
    return 0;
}
