// KIVOSys: the platform layer of the KIVOFrame engine.
// Owns everything that touches the operating system: the GLFW window and its OpenGL
// context, the OpenAL device, raw input sampling, the renderer and the image bank,
// the file layer and sockets. One global instance, ASys, lives for the whole run.
//
// Index (search for "[SECTION]"):
//   [SECTION] Capacities
//   [SECTION] Log and formatting          sys_log.cpp
//   [SECTION] Window, screen modes, canvas sys_window.cpp
//   [SECTION] Clock                       sys_clock.cpp
//   [SECTION] Drawing queues and renderer sys_render.cpp
//   [SECTION] Image bank and buffers      sys_image.cpp, sys_buffer.cpp
//   [SECTION] Audio                       sys_audio.cpp, sys_music.cpp
//   [SECTION] Input                       sys_input.cpp
//   [SECTION] Files                       sys_files.cpp
#pragma once

#include <cstdint>
#include <string>

struct GLFWwindow;
class KIVOCore;

// [SECTION] Capacities
enum {
    KIVO_DRAWSET_SLOTS = 50,        // Floats of drawing state
    KIVO_RECORD_SLOTS = 30,         // float64 slots per drawing command record
    KIVO_QUEUE_RECORDS = 16666,     // Records the update-side queue holds
    KIVO_RENDER_RECORDS = 50000,    // Records the render-side queue holds
    KIVO_IMAGE_SLOTS = 105,         // Image bank slots 0..104
    KIVO_SOUND_SLOTS = 105,         // Sound-effect slots 0..104
    KIVO_AUDIO_SOURCES = 32,        // OpenAL sources: 0..30 effects, 31 music
    KIVO_MUSIC_BUFFERS = 4,         // Rotating streaming buffers for music
    KIVO_OUTBUF_BYTES = 20000,      // Music decoding scratch buffer
    KIVO_BUTTONS = 128,             // Fixed key map entries
    KIVO_TOUCH_FLOATS = 100,        // 10 pointer records of 10 floats
    KIVO_JOY_FLOATS = 400,          // Controller state floats
    KIVO_TITLE_CHARS = 1024,        // Window title incl. terminator
    KIVO_TEMPSTR_SYS = 1024,        // fstrSys buffer incl. terminator
};

class KIVOSys {
  public:
    KIVOSys();
    ~KIVOSys();

    // [SECTION] Log and formatting
    // Writes "% 8i> %s\n" to standard output with a running number from 1.
    void Debuglog(const char* text);
    // printf into a 1024-byte buffer; longer results are truncated. Each call
    // overwrites the previous result.
    const char* fstrSys(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // [SECTION] Window, screen modes, canvas
    void SysInit(const char* title);
    void SetScreen(int w, int h);
    void FlipFull();
    void Close();
    // Recomputes the canvas geometry from CanvasWidth and Ratio as they stood for
    // the frame just rendered. Outputs the canvas size.
    void UpdateCanvas(float& canvasW, float& canvasH);

    GLFWwindow* window = nullptr; // Null before the first SetScreen or if creation failed
    int isFullscreen = 0;         // 0 window, 1 full screen (for the next SetScreen)
    char GameTitleSys[KIVO_TITLE_CHARS] = {};
    int FramebufferW = 800, FramebufferH = 600;
    float CanvasWidth = 800.0f; // 800, or 512 while the window is taller than wide
    float ImageScale = 1.0f;    // 800 / CanvasWidth
    float Ratio = 800.0f / 600.0f;
    float offx = 400.0f, offy = 300.0f;
    // Canvas geometry, refreshed after every render. Initialised as for the
    // 800x600 start-up window so the very first update already has a size.
    int rw2 = 400, rh2 = 300;
    int iBump = 0;                 // 1: 32-unit band at the top, 2: at the left
    float ViewScale = 2.0f / 800.0f;
    KIVOCore* Core = nullptr; // The engine object, set by KIVOCore::Begin

    // [SECTION] Clock
    // Monotonic milliseconds of the process clock (or of the test clock when set).
    long long ClockMs();
    void SleepMs(int ms);
    // Test hooks: when set they replace the real clock and sleep.
    long long (*ClockHook)() = nullptr;
    void (*SleepHook)(int ms) = nullptr;

    // [SECTION] Drawing queues and renderer
    float DrawSet[KIVO_DRAWSET_SLOTS] = {};
    double Draw[KIVO_QUEUE_RECORDS * KIVO_RECORD_SLOTS] = {}; // Update-side queue
    int DrawTo = 0;                                           // Records in Draw
    int CurBlend = 1;
    int FontImage = 51;
    int PolyCount = 0;
    float OverscanScaleX = 1.0f, OverscanScaleY = 1.0f;
    int Wireframe = 0;
    void RenderBuffer();           // Hand-over: copy Draw to the render side
    void RenderSys(float overscan); // Draw the render-side list and present it

    // [SECTION] Image bank and buffers
    int ImageFrames[KIVO_IMAGE_SLOTS] = {}; // Frames per image, -1 = slot empty

    // [SECTION] Audio
    void InitAudio();  // Opens device and context; logs the outcome
    void CloseAudio(); // Releases sources, buffers, context and device
    int AudioEnabled = 0;
    unsigned int ALsource[KIVO_AUDIO_SOURCES] = {};
    unsigned int MusicBuffer[KIVO_MUSIC_BUFFERS] = {};
    int ALbufferActive[KIVO_SOUND_SLOTS] = {};
    unsigned int ALbuffer[KIVO_SOUND_SLOTS] = {};
    unsigned char* OutBuf = nullptr; // KIVO_OUTBUF_BYTES, allocated by SysInit

    // [SECTION] Input
    int Button[KIVO_BUTTONS] = {};
    float Touch[KIVO_TOUCH_FLOATS] = {};
    float Joy[KIVO_JOY_FLOATS] = {};
    int CloseRequested = 0; // Set when the window system asks the window to close
    int HeadlessFocus = 0;  // Test hook: focus reported while no window exists
    void FlushKeys();          // Clears Button 0..126
    void PollInputB(int flipY); // Samples keyboard, mouse and controllers
    int IsBut(int i);
    void InitKeyNames(); // Fills the key-name table

    // [SECTION] Files

  private:
    KIVOSys(const KIVOSys&) = delete;
    KIVOSys& operator=(const KIVOSys&) = delete;
};

extern KIVOSys ASys;
