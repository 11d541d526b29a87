// KIVOSys: the platform layer of the KIVOFrame engine.
// Owns everything that touches the operating system: the GLFW window and its OpenGL
// context, the OpenAL device, raw input sampling, the renderer and the image bank,
// the file layer and sockets. One global instance, ASys, lives for the whole run.
//
// Each platform layer implements this interface in its own folder, with only its device
// code there: KIVO_glfw3/ (desktop window, OpenGL, OpenAL, curl), KIVO_headless/ (no
// devices, for the simulation), KIVO_web/ (the browser page). This folder, KIVO_platform/,
// holds what they share and no platform's own code: this header, and the device-free files
// (no window, GL context, audio device or socket), compiled unchanged by every layer that
// uses them. KIVO_platform/device/ holds code written against OpenGL, OpenAL and GLFW that
// the desktop and browser layers both compile (the browser's toolchain supplies those
// interfaces); the headless layer, having no devices, never does.
//
// Index (search for "[SECTION]"); files without a folder are in this one, device/ is
// KIVO_platform/device/, glfw3/ is KIVO_glfw3/ (the headless and browser layers implement
// the device-bound sections in their own folders):
//   [SECTION] Capacities
//   [SECTION] Log and formatting          sys_log.cpp
//   [SECTION] Window, screen modes, canvas glfw3/sys_window.cpp, device/sys_context.cpp,
//                                         sys_canvas.cpp
//   [SECTION] Clock                       sys_clock.cpp
//   [SECTION] Drawing queues and renderer sys_render_queue.cpp, draw_batches.cpp,
//                                         glfw3/sys_render.cpp, device/sys_draw.cpp,
//                                         device/sys_texture.cpp, device/sys_stack.cpp
//   [SECTION] Image bank and buffers      sys_image.cpp, device/sys_buffer.cpp
//   [SECTION] Audio                       device/sys_audio.cpp, device/sys_music.cpp
//   [SECTION] Input                       glfw3/sys_input.cpp, sys_controllers.cpp
//   [SECTION] Files                       sys_files.cpp, sys_folders.cpp
//   [SECTION] Process                     sys_process.cpp
//   [SECTION] Sockets and web requests    glfw3/sys_net.cpp, sys_nettext.cpp
//   [SECTION] Background web requests     glfw3/sys_http.cpp (KIVO_headless: hl_http.cpp)
#pragma once

#include <cstdint>
#include <cstdio> // Required for: FILE
#include <string>

struct GLFWwindow;
class KIVOCore;

// [SECTION] Capacities
enum {
    KIVO_DRAWSET_SLOTS = 50,           // Floats of drawing state
    KIVO_RECORD_SLOTS = 30,            // float64 slots per drawing command record
    KIVO_QUEUE_RECORDS = 16666,        // Records the update-side queue holds
    KIVO_RENDER_RECORDS = 50000,       // Records the render-side queue holds
    KIVO_IMAGE_SLOTS = 105,            // Image bank slots 0..104
    KIVO_SOUND_SLOTS = 105,            // Sound-effect slots 0..104
    KIVO_AUDIO_SOURCES = 32,           // OpenAL sources: 0..30 effects, 31 music
    KIVO_MUSIC_BUFFERS = 4,            // Rotating streaming buffers for music
    KIVO_OUTBUF_BYTES = 20000,         // Music decoding scratch buffer
    KIVO_BUTTONS = 128,                // Fixed key map entries
    KIVO_TOUCH_FLOATS = 100,           // 10 pointer records of 10 floats
    KIVO_JOY_FLOATS = 400,             // Controller state floats
    KIVO_TITLE_CHARS = 1024,           // Window title incl. terminator
    KIVO_KEY_CODES = 350,              // GLFW key codes 0..349 (named and sampled)
    KIVO_CONTROLLERS = 4,              // Controller records in Joy
    KIVO_JOY_RECORD = 100,             // Floats per controller record
    KIVO_JOY_BUTTONS = 45,             // Buttons stored per controller (fields 0..44)
    KIVO_JOY_AXES = 45,                // Axes stored per controller (fields 50..94)
    KIVO_CONTROLS = 16,                // Control values the game reads with Joy(c)
    KIVO_REDEF_SLOTS = 64,             // Binding slots per control (48..63 used)
    KIVO_REDEF_ENTRIES = 1024,         // KIVO_REDEF_SLOTS * KIVO_CONTROLS
    KIVO_KEYV_FLOATS = 128,            // 8 rows of 16 control values
    KIVO_IGNORE_FLAGS = 1024,          // ignorePress flags by input code
    KIVO_TEMPSTR_SYS = 1024,           // fstrSys buffer incl. terminator
    KIVO_SCREENSHOT_NAME_CHARS = 4200, // Screenshot path incl. terminator: home folder + name
    KIVO_TEXTURE_MAX_EDGE = 4096,      // Largest texture edge the image bank creates
    KIVO_FAULT_LINE_CHARS = 8400,      // Load fault log line: a full sound path and reason
    // The canvas width an image's frame scale is taken against (the landscape width):
    // ImageScale adds the rest, so an image keeps its size in canvas units however the
    // canvas stood when it was loaded (a page opened on a phone held upright loads portrait).
    KIVO_IMAGE_UNITS = 800,
};

class KIVOSys {
  public:
    KIVOSys();
    ~KIVOSys();

    // [SECTION] Log and formatting
    // Writes "% 8i> %s\n" to standard output with a running number from 1.
    void Debuglog(const char* text);
    int LogSilent = 0; // 1: Debuglog writes nothing (tools whose standard output is theirs)
    // printf into a 1024-byte buffer; longer results are truncated. Each call
    // overwrites the previous result.
    const char* fstrSys(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The line that follows a load failure: "    <path> : <reason>" and, when given,
    // " (<detail>)". Reasons: "not found", "cannot be read", "truncated", "bad header",
    // "unsupported layout", "too large", "bad data".
    void LogLoadFault(const char* path, const char* reason, const char* detail = "");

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
    float ImageScale = 1.0f;    // KIVO_IMAGE_UNITS / CanvasWidth
    float Ratio = 800.0f / 600.0f;
    float offx = 400.0f, offy = 300.0f;
    // Canvas geometry, refreshed after every render. Initialised as for the
    // 800x600 start-up window so the very first update already has a size.
    int rw2 = 400, rh2 = 300;
    int iBump = 0; // 1: 32-unit band at the top, 2: at the left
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
    // Drawing state, colours and alphas 0..255: 0..3 colour 1 (a, r, g, b), 4..7 colour 2,
    // 8 rotation (degrees), 9 half line thickness, 11/12 draw size (/ViewScale, 12 negative),
    // 21..23 clear colour now, 24..26 its target, 27 easing divisor, 31/32 depths,
    // 49 smoothing (1.0 = linear filtering).
    float DrawSet[KIVO_DRAWSET_SLOTS] = {};
    // View of the shape and image commands: canvas = View + ViewK * the given point or size
    // (SetView). The identity unless a caller draws a scene of its own units.
    float ViewX = 0.0f, ViewY = 0.0f, ViewK = 1.0f;
    // 1 while nothing drawn can be seen (replays verified without a window): the drawing
    // commands return before they compute anything. Queries (Button's hit test) still work.
    int DrawOff = 0;
    double Draw[KIVO_QUEUE_RECORDS * KIVO_RECORD_SLOTS] = {}; // Update-side queue
    int DrawTo = 0;                                           // Records in Draw
    int DrawDropped = 0;     // Commands refused this update because Draw was full
    int DrawDroppedLast = 0; // DrawDropped of the update handed over last
    int DrawToRT = 0;        // Records in the render-side queue
    int CurBlend = 1;        // Blend mode of the last blend record; 1 at every hand-over
    int PolyCount = 0;       // Triangles drawn by the last rendered frame
    int BatchCount = 0;      // Triangle batches opened by the last rendered frame
    float OverscanScaleX = 1.0f, OverscanScaleY = 1.0f; // Mouse mapping under overscan
    int Wireframe = 0;                                  // 1: outlines without textures (F9 held)
    // Reserves the next record of Draw and returns the index of its first slot; -1 when
    // the queue is full (the command is dropped and counted, Draw is never overrun).
    int NewRecord();
    void RenderBuffer();            // Hand-over: copy Draw to the render side
    void RenderSys(float overscan); // Draw the render-side list and present it
    void EaseClearColour();         // One easing step of the clear colour (once per frame)
    const double* RenderRecords();  // The render-side queue, DrawToRT records

    // Resident textures (device/sys_texture.cpp, sys_stack.cpp): a layer of the texture stack of
    // its edge, or a texture object of its own, per image slot, per blurred copy and for
    // the white block, uploaded again only when the slot's TexelVersion moved.
    // Every texel writer calls TexelsChanged; code that writes through ImageData or Texels
    // directly must call it too, or the screen keeps showing the old texels.
    unsigned TexelVersion[KIVO_IMAGE_SLOTS] = {}; // Bumped on every change of a slot's texels
    int ResidentTextures = 1; // 0: every batch re-specifies its texture (the old, slow path)
    int ProgramPath = 1;      // 0: fixed function and a texture per image, even where GLSL works
    int TrimCells = 1;        // 0: images drawn over their whole cells (draw_batches.h, CellTrims)
    int UploadCount = 0;      // Texture uploads (whole textures or stack layers) of the last frame
    void TexelsChanged(int n);
    void ReleaseTexture(int n); // Deletes slot n's texture objects (slot released)
    void DropTextures();        // Before the context goes away: deletes and forgets them all

    // [SECTION] Image bank and buffers
    // Per slot 0..104. Files load into 0..99; 100 and 101 are screenshot scratch, 102 the
    // grabbed screen. Textures are iSize x iSize RGBA texels, rows from the top.
    int ImageFrames[KIVO_IMAGE_SLOTS] = {};       // Frames per image, -1 = slot empty
    int iSize[KIVO_IMAGE_SLOTS] = {};             // Texture edge in texels, 0 = no texture
    int iFramesW[KIVO_IMAGE_SLOTS] = {};          // Frame cells per texture row
    float iFramesWz[KIVO_IMAGE_SLOTS] = {};       // Cell edge / texture edge
    int SpriteSize[KIVO_IMAGE_SLOTS] = {};        // Cell size in pixels given at load time
    float ImageFrameScale[KIVO_IMAGE_SLOTS] = {}; // Cell edge incl. gap / CanvasWidth at load
    char ScreenshotName[KIVO_SCREENSHOT_NAME_CHARS] = {}; // File of the next screenshot
    void SetScreenshotName(const char* path); // A path too long is refused: no file is written
    // Decodes path into slot n (0..99): whole image when cell >= width, else a sprite
    // sheet of cell x cell frames. On failure the slot is left empty (ImageFrames -1).
    void GetPNG(int n, const char* path, unsigned cell);
    // Pixel storage of slot n and its size in bytes; null and 0 when the slot has none.
    unsigned char* ImageData(int n);
    unsigned char* ImageBlurData(int n);
    size_t ImageBytes(int n);
    // ImageData/ImageBlurData only when it really holds iSize x iSize texels, else null.
    unsigned char* Texels(int n);
    unsigned char* BlurTexels(int n);
    // Gives slot n (0..104) bytes of pixel storage, zeroed when newly allocated; storage of
    // exactly that size is kept as it is. Returns null (slot storage released) on failure.
    unsigned char* ImageAlloc(int n, size_t bytes);
    unsigned char* ImageBlurAlloc(int n, size_t bytes);
    void ImageRelease(int n); // Frees both textures and their GL objects; the slot becomes empty
    // Pixel buffers: texel coordinates, x right, y down. Slots without a texture: nothing.
    void Buffer_Create(int n, int size); // n 0..100, size 1..KIVO_TEXTURE_MAX_EDGE
    void Buffer_Fill(int n, int r, int g, int b, int a);
    void Buffer_Plot(int n, float x, float y, float r, float g, float b, float a);
    void Buffer_Line(int n, float x1, float y1, float x2, float y2, float r, float g, float b,
                     float a);
    void Buffer_Tile(int n, int img, float x, float y, int f);
    void GrabBuffer(); // Frame just shown -> slot 102 (slot 101 holds the raw read)
    void Screenshot(); // Frame just shown -> ScreenshotName
    // Saves slot's first w x h texels as a PNG; returns 1 on success, 0 on failure (logged).
    int SavePNG(const char* path, int slot, unsigned w, unsigned h);
    // Reads the frame being drawn (back buffer) into slot 101 and its upright copy into
    // slot 100. Returns 0 when there is no window or nothing to read.
    int CaptureFrame();
    // Draws the frame presented last into the back buffer again, exactly as it was set up,
    // without presenting it: the back buffer is undefined after a swap and the front buffer
    // cannot be read back reliably. Returns 0 when no frame was shown in this window yet.
    int RedrawShownFrame();

    // [SECTION] Audio
    // Without a device and context (AudioEnabled 0) every playing or loading call is a
    // no-op; the WAV and Ogg readers below work without a device.
    enum {
        SFX_CHANNELS = 31,         // Effect sources 0..30 used in rotation
        MUSIC_SOURCE = 31,         // Source reserved for the music stream
        WAV_BLOCK_BYTES = 16384,   // Bytes per WAV music refill
        OGG_BLOCK_SAMPLES = 16384, // Interleaved samples per Ogg music refill
        SFX_MAX_BYTES = 64 << 20,  // Largest effect "data" chunk accepted
        READ_FAIL = -37171,        // readInt/readShort result when bytes are missing
    };
    // Layout of a PCM WAV file as read from its format chunk.
    struct WavFormat {
        int channels = 0, rate = 0, bytesPerSample = 0;
        int alFormat = 0; // OpenAL buffer format, 0 = no valid format for this layout
        long fileEnd = 0; // Length of the file in bytes
    };
    // Receives each complete "data" chunk of a WAV file; data is valid during the call.
    typedef void (*WavSink)(void* user, const WavFormat& fmt, const unsigned char* data, int bytes);

    void InitAudio();  // Opens device and context; logs the outcome
    void CloseAudio(); // Stops music, releases sources, buffers, context and device
    int AudioEnabled = 0;
    unsigned int ALsource[KIVO_AUDIO_SOURCES] = {};
    unsigned int MusicBuffer[KIVO_MUSIC_BUFFERS] = {};
    int ALbufferActive[KIVO_SOUND_SLOTS] = {}; // 1 once a buffer exists for the slot
    unsigned int ALbuffer[KIVO_SOUND_SLOTS] = {};
    unsigned char* OutBuf = nullptr; // KIVO_OUTBUF_BYTES, allocated by SysInit

    // Effects. Slots outside 0..KIVO_SOUND_SLOTS-1 are refused: GetWAV logs
    // "Bad Sound Slot %i", PlayWAV ignores them.
    void GetWAV(int slot, const char* path); // (Re)load; on any problem the slot stays silent
    // Starts a slot on the next effect channel. Pitch 0.25..16, vol 0..1, pan -1 (left)
    // to 1 (right); loops only when loop is exactly 1.
    void PlayWAV(int slot, float pitch, float vol, float pan, int loop);
    int ALChannel = 0; // Channel used last; the next play goes to (ALChannel + 1) % 31
    // Slot each source played last; -1 none (set by InitAudio) or detached by a reload.
    int ALsourcebuffer[KIVO_AUDIO_SOURCES] = {};

    // WAV reading (little-endian), shared by effects and the WAV music stream.
    std::string readTag(FILE* f); // Next 4 bytes, or "" when fewer remain
    int readInt(FILE* f);         // Next 4 bytes as uint32 (stored in int), or READ_FAIL
    int readShort(FILE* f);       // Next 2 bytes as uint16, or READ_FAIL
    void skipBytes(int n, FILE* f);
    // Checks "RIFF", size, "WAVE", "fmt " and reads the PCM format chunk, leaving the file
    // just past it. Returns 1, or 0 after logging why the file is refused.
    int ReadWAVFormat(FILE* f, WavFormat& fmt);
    // Reads the header of the next chunk. Returns 1 with a size that fits in the file, or
    // 0 at the end of the file or (logged) on a negative or oversized chunk size.
    int NextWAVChunk(FILE* f, const WavFormat& fmt, std::string& tag, int& size);
    void SkipWAVPad(FILE* f, int size); // Steps over the pad byte after an odd-sized chunk
    // Parses a whole file, handing every complete "data" chunk to sink. Returns 1 when
    // the header was valid (even if no data was found), 0 if the file was refused.
    int ReadWAV(const char* path, WavSink sink, void* user);
    int ReadWAVFile(FILE* f, WavSink sink, void* user); // The same on an open file (kept open)
    // Logs a WAV fault line, then (while WavPath is set) the path line with the reason.
    void WavFault(const char* line, const char* reason);
    void LogOpenFault(const char* path, int err); // Path line for a failed fopen (errno err)
    const char* WavPath = nullptr; // File being read by ReadWAV or a WAV stream start

    // Music stream on source 31 through the four MusicBuffer buffers.
    void PlayMusic_Ogg_Sys(const char* path, int loop);
    void PlayMusic_Wav_Sys(const char* path, int loop);
    void BufferMusic_Ogg_Sys(); // One refill block; called by HandleMusicSys
    void BufferMusic_Wav_Sys();
    void StopMusicSys();
    void HandleMusicSys(); // Refill if due, then apply pitch, gain and position
    // Opens an Ogg Vorbis decoder on f (not owned) inside a fixed memory arena, so only
    // one decoder may be open at a time. Returns null for an unreadable stream or one
    // that is neither mono nor stereo.
    struct stb_vorbis* OpenOggDecoder(FILE* f);
    const char* OggFault = "";    // Why OpenOggDecoder refused its last stream ("" if it did not)
    void ReleaseMusic();          // Closes the decoder and file of the current stream
    int MusicPlaying = 0;         // 0 none, 1 WAV, 2 Ogg
    int MusicLoop = 0;            // 1 = restart at the end
    int MusicBufferTo = 0;        // Buffer to refill next, 0..3
    int MusicBufferTick = 0;      // Refills since start, from -3
    int MusicBufferStats[3] = {}; // Buffer format, sample rate, channels
    float MusicSet[3] = {1.0f, 1.0f, 0.0f}; // Pitch, volume, pan of the running stream
    float MusicVolB = 0.7f;                 // Master music volume, from MusicVol each pass
    FILE* MusicFile = nullptr;              // Open music file, owned by the stream
    struct stb_vorbis* OggFile = nullptr;   // Decoder on MusicFile (Ogg streams)
    long MusicFileBegin = 0;                // WAV streams: first byte of the samples, loop point
    long MusicFileEnd = 0;                  // WAV streams: end of the "data" chunk

    // [SECTION] Input
    // Button: fixed key map (index table in sys_input.cpp); 63 focus, 100 quit.
    int Button[KIVO_BUTTONS] = {};
    // Touch: 10 pointer records of 10 floats. Record 0 is the mouse, or the first finger
    // while one is down in the browser; further fingers take records 1.. (browser only).
    float Touch[KIVO_TOUCH_FLOATS] = {};
    int PointerIsTouch = 0; // 1 while record 0 is fed by a finger (since its last touch)
    // Joy: 4 controller records of 100 floats: 0..44 buttons, 50..94 axes,
    // 98 seen at rest, 99 present. Buttons and axes use the standard gamepad layout.
    float Joy[KIVO_JOY_FLOATS] = {};
    int KeyState[KIVO_KEY_CODES] = {}; // 1 while the key with this GLFW code is down
    int CloseRequested = 0;            // Set when the window system asks the window to close
    int HeadlessFocus = 0;             // Test hook: focus reported while no window exists
    void FlushKeys();                  // Clears Button 0..126
    void PollInputB(int flipY);        // Samples keyboard, mouse and controllers
    int IsBut(int i);
    void BumpCursorSys(); // Parks the system cursor just right of the window
    // Canvas position of a cursor at (cx, cy) in window coordinates of a winW x winH
    // window, whose framebuffer is FramebufferW x FramebufferH pixels.
    void PointerToCanvas(double cx, double cy, int winW, int winH, float& x, float& y) const;
    // Stores one controller's raw state into its Joy record with the at-rest rule;
    // name is printed once, the first time the controller is seen at rest.
    void StoreController(int c, const float* axes, int axisCount, const unsigned char* buttons,
                         int buttonCount, const char* name, int flipY);
    // Stores a gamepad state in GLFW's layout (15 buttons, 6 axes), translated into
    // ours: 0 south, 1 east, 2 west, 3 north, 4/5 shoulders, 6 back, 7 start, 8/9 stick
    // presses, 10..13 d-pad up, right, down, left, 14 guide; axes unchanged.
    void StoreGamepad(int c, const unsigned char* glfwButtons, const float* glfwAxes,
                      const char* name, int flipY);
    int ControllerActive(int c);                  // Present and seen at rest
    void LoadGamepadMappings(const char* folder); // Extra mappings from gamecontrollerdb.txt

    // Bindings: redef holds 64 slots x 16 controls of input codes, entry 16*slot +
    // control; only slots 48..63 are used (oldest 48, newest 63).
    int redef[KIVO_REDEF_ENTRIES] = {};
    float Keyv[KIVO_KEYV_FLOATS] = {};       // Control values; row 0 is rewritten by every poll
    int ignorePress[KIVO_IGNORE_FLAGS] = {}; // Inputs held at the last lock, by input code
    void InitKeyNames();                     // Fills the key-name table
    void DefineKey(int c, int code);
    void ClearKeys();
    void PollRedef();
    void LockAll();
    int AnyKey(); // Next freshly pressed input code, or -1
    const char* ButtonName(int code);
    float vKey(int c);
    float vKey(int c, int row);

    // [SECTION] Files
    // One data file open at a time ("wb" or "rb"). Without an open file, writes do
    // nothing and reads return 0 (ReadString_Sys ""); writes to a file opened for
    // reading, and reads from one opened for writing, act the same way.
    enum {
        BULK_BYTES = 20000,      // Bulk buffer for BulkInt/BulkWrite
        BULK_FILL_LIMIT = 19990, // BulkInt appends only while at most this many bytes are held
        LINE_CHARS = 1024,       // Line buffer incl. terminator: 1023 characters per read
    };
    // Opens "%s/%s" (home, name); 1 on success, else prints the error line and returns 0.
    // Any open file is closed first. A path that does not fit fails the same way.
    int WriteFile_Sys(const char* home, const char* name);
    int ReadFile_Sys(const char* home, const char* name);
    void WriteInt_Sys(int v); // 4 bytes, little-endian two's complement
    void WriteByte_Sys(char c);
    void WriteBytes_Sys(const char* data, int n);
    // The text then 0x0A. At most LINE_CHARS - 2 characters are written, so every
    // written line reads back as one line.
    void WriteString_Sys(const char* s);
    void BulkClear_Sys();
    void BulkInt_Sys(int v); // Dropped silently once the buffer is full (4998 integers)
    void BulkWrite_Sys();    // Writes the buffer if a file is open for writing; empties it
    int ReadInt_Sys();       // 0 when fewer than 4 bytes remain (they are consumed)
    int ReadByte_Sys();      // 0..255, -1 at the end of the file
    // The next line without its line end, at most LINE_CHARS - 1 characters (a longer
    // line comes in pieces, none lost); "" at the end of the file. Valid until the next
    // call. A zero byte inside a line ends the text.
    const char* ReadString_Sys();
    int FilePos_Sys();         // Byte position, -1 without an open file
    int FileSeek_Sys(int pos); // From the start; 0 on success, -1 on failure or no file
    void CloseFile_Sys();      // Flushes and closes; nothing when none is open
    int FileOpen = 0;          // 1 while a data file is open
    int FileWriting = 0;       // 1 when the open file was opened for writing
    unsigned char OutBufBulk[BULK_BYTES] = {}; // The bulk buffer (apart from music's OutBuf)
    int OutBufTo = 0;                          // Bytes held in OutBufBulk
    // Crash-safe writing: WriteFileTemp_Sys opens the twin name + TEMP_SUFFIX "wb";
    // CommitFile_Sys flushes it to disk and renames it over name (1 on success; else
    // prints "Error Writing File", removes the twin, keeps name and returns 0). Closing
    // the twin any other way (CloseFile_Sys, opening another file) abandons it.
    static constexpr const char* TEMP_SUFFIX = ".tmp";
    int WriteFileTemp_Sys(const char* home, const char* name);
    int CommitFile_Sys();                                   // A plain open file is just closed
    int RemoveFile_Sys(const char* home, const char* name); // 1 when a file was removed
    int FileSize_Sys();                                     // Bytes, -1 without an open file
    int FileTemp = 0;                                       // 1 while the open file is a twin
    // Whole files, apart from the open data file. WriteWholeFile_Sys writes path's twin,
    // flushes it to disk and renames it over path: 1, or 0 with errno set and the old file
    // kept. ReadWholeFile_Sys returns the bytes read, -1 (errno set) or -2 when the file
    // is larger than cap (nothing beyond cap is read).
    // ownerOnly: the file is made readable and writable by its owner alone (mode 0600),
    // from its first byte on (a secret such as a player key).
    int WriteWholeFile_Sys(const char* path, const void* data, int bytes, int ownerOnly = 0);
    int ReadWholeFile_Sys(const char* path, void* out, int cap);

    // [SECTION] Folders (sys_folders.cpp)
    int FolderWritable_Sys(const char* path); // 1 when files can be created in path
    // Creates path and any missing parents (new ones private to the user); 1 when it exists.
    int MakeFolders_Sys(const char* path);

    // [SECTION] Process
    // Once, before anything else opens a file: closed descriptors 0..2 are opened on
    // /dev/null, SIGPIPE and SIGXFSZ are ignored (the failed write reports instead), and
    // SIGTERM, SIGINT and SIGHUP become a close request unless they were ignored already.
    void GuardProcess();
    int QuitSignal(); // The signal that asked the process to end, 0 while none has
    // The executable's real path from /proc/self/exe; 0 (out "") when it cannot be read.
    int ExePath(char* out, int outSize);
    int IsFolder(const char* path); // 1 when path names an existing folder

    // [SECTION] Sockets and web requests
    // One HTTP/1.1 GET at a time, synchronous on the calling thread. The reply body is the
    // text between "[-\r\nData-]" and "[-\r\nEnd-]" within one received chunk. With an
    // "https://" host setting the GET goes through libcurl over TLS (the server's certificate
    // checked, see HttpBegin_Sys) and the received body is handed over in WEB_BUFFER_BYTES
    // pieces; otherwise over a plain socket, byte for byte as it always was.
    enum {
        WEB_BUFFER_BYTES = 10000,  // One receive; a marked body must arrive within it
        URL_BODY_CHARS = 10001,    // URLGrabbed incl. terminator; more is dropped
        URL_REQUEST_CHARS = 16384, // Request text incl. terminator
        URL_HOST_CHARS = 256,      // Host setting incl. terminator ("name" or "name:port")
        URL_TIMEOUT_MS = 7000,     // Connect wait and receive time-out
        URL_OLD_TIMEOUT_MS = 5000, // Receive time-out of URLDataOld
        USER_NAME_CHARS = 257,     // SystemUsername incl. terminator
    };
    // 1 when the exchange ran to its end (URLGrabbed holds the body, possibly empty);
    // 0 when no connection was made: a host setting that is not a host name with an
    // optional ":port", a failed name lookup, or no connection within the time-out
    // (refused or silent; prints "\n-=Unable to Connect=-\n").
    int URLData(const char* host, const char* pathAndQuery);
    // Blocking connect, 5 s receive time-out; prints "Could not connect" and empties the
    // body when the connect fails (then 0). Not used by the game.
    int URLDataOld(const char* host, const char* pathAndQuery);
    // Splits "name" or "name:port", optionally after "http://" or "https://" (any letter
    // case), into name and port (80 when absent, 443 for https); 1 when name has host-name
    // characters only (letters, digits, '.', '-'; 1..253) and port is 1..65535. Nothing may
    // follow: no path, no userinfo, no blanks.
    int ParseHost_Sys(const char* host, char* name, int nameCap, int* port);
    // Length of the host setting's leading "http://" or "https://" (0 when it has none);
    // *tls (when given) becomes 1 for https, else 0. The setting itself is not checked.
    int HostScheme_Sys(const char* host, int* tls);
    // Runs one received chunk through the marker state machine into URLGrabbed.
    void TakeChunk_Sys(const char* data, int n);
    const char* SystemUsername();      // Login name of the user, at most 256 characters, or ""
    int CanConnect = 1;                // 0 after a failed request: no further requests this run
    int UrlTimeoutMs = URL_TIMEOUT_MS; // Tests shorten it; the game keeps 7000
    char URLGrabbed[URL_BODY_CHARS] = {};
    int URLGrabbedLen = 0;
    char website_HTML[WEB_BUFFER_BYTES + 2] = {}; // Kept characters of the current chunk
    char webBuffer[WEB_BUFFER_BYTES] = {};
    char UserName[USER_NAME_CHARS] = {};

    // [SECTION] Background web requests
    // Requests that run while the game goes on: the game starts one, polls it once per update
    // and releases it. Never blocks the caller.
    enum {
        HTTP_SLOTS = 4,                   // Requests in flight at once
        HTTP_SEND_BYTES = 262144,         // Largest request body
        HTTP_REPLY_BYTES = 262144 + 4096, // Largest reply body kept; a longer reply fails
        HTTP_IDLE = 0,
        HTTP_BUSY = 1,
        HTTP_DONE = 2,
        HTTP_FAILED = 3,
    };
    // method "GET" or "POST"; host the score-server setting as ParseHost_Sys reads it (the
    // browser layer ignores it and uses its own origin); path starts with '/'; contentType and
    // body may be null/0; bearer, when given and not empty, goes out as
    // "Authorization: Bearer <bearer>" (never logged). With "https://" the server's certificate
    // must verify against the system's CA certificates, or against the file named by the
    // environment variable COBALT_CA_FILE when set. timeoutMs bounds the connect and every
    // stretch in which nothing moves. Returns the slot 0..HTTP_SLOTS-1, or -1 (no slot free,
    // host, path or bearer refused, body over the cap).
    int HttpBegin_Sys(const char* method, const char* host, const char* path,
                      const char* contentType, const void* body, int bodyLen, int timeoutMs,
                      const char* bearer = nullptr);
    // HTTP_BUSY until the reply is whole, then DONE or FAILED; advances every request in flight
    int HttpState_Sys(int slot);
    int HttpStatus_Sys(int slot);                           // The status code when DONE, else 0
    const unsigned char* HttpReply_Sys(int slot, int* len); // The reply body when DONE, else null
    void HttpRelease_Sys(int slot); // Frees the slot; a busy request is abandoned

  private:
    KIVOSys(const KIVOSys&) = delete;
    KIVOSys& operator=(const KIVOSys&) = delete;
};

extern KIVOSys ASys;
