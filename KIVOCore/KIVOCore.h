// KIVOCore: the game-facing API of the KIVOFrame engine.
// The game class derives from KIVOCore; everything here acts on the platform layer
// (ASys) and never touches the window system directly. Failures never stop the
// program: a call logs and returns an empty value (0, -1, "" or "-=+=-").
//
// Index (search for "[SECTION]"):
//   [SECTION] Application frame: clock, log, loop  core_frame.cpp
//   [SECTION] Drawing state and command queue     draw_state.cpp
//   [SECTION] Shapes, images and text             draw_shapes.cpp, draw_text.cpp
//   [SECTION] Image and font banks, buffers       images.cpp
//   [SECTION] Sound effects and music             audio.cpp
//   [SECTION] Input queries and bindings          input.cpp, bindings.cpp
//   [SECTION] Data files                          files.cpp
//   [SECTION] User folder                         userdir.cpp
//   [SECTION] Text and number utilities           text.cpp
//   [SECTION] Math, random numbers, collision     mathrand.cpp
//   [SECTION] Date and time                       dates.cpp
//   [SECTION] Text scrambler                      scrambler.cpp
//   [SECTION] Web requests                        net.cpp
#pragma once

#include "../KIVO_platform/KIVOSys.h"

enum {
    KIVO_HOME_CHARS = 4100, // Home folder path incl. terminator
};

class KIVOCore {
  public:
    // [SECTION] Application frame: clock, log, loop
    void Begin(int gameNumber, const char* title);
    void Terminate();
    // Renders one frame and refreshes the canvas geometry into canvasW/canvasH.
    void RenderGame(float& canvasW, float& canvasH);
    void BufferGame(); // End of an update: statistics line, then hand-over
    int Mills();       // Whole milliseconds since the clock origin (monotonic)
    int StartTick();   // The raw clock reading taken as the origin
    void Rest(int ms);
    void SetTitle(const char* title);
    const char* GetTitle();
    void SetNum(int n);
    int GetNum();
    int Print(const char* text);
    int Debuglog(const char* text);
    int DebugLog(const char* text);
    int Debug(const char* text);
    void FlipFullscreen();
    void SetWindow(int w, int h);
    // Counts one event; once a second the count of the last second moves to count.
    void CountPerSecond(int& live, int& second, int& count);

    // [SECTION] User folder
    // Sets userdir: home while that folder is writable (the game run from where it was
    // built or unpacked), else $XDG_DATA_HOME/appName, by default ~/.local/share/appName,
    // created here. Logs the folder once. Stays home when no per-user folder can be made.
    void ChooseUserFolder(const char* appName);
    // The per-user folder for appName from the two variables' values (either may be null);
    // "" when neither names an absolute folder. Result in the text ring.
    const char* XdgDataFolder(const char* xdgDataHome, const char* userHome, const char* appName);

    char GameTitle[KIVO_TITLE_CHARS] = {};
    int GameNum = 0;
    int GameVersion = 0;
    char home[KIVO_HOME_CHARS] = ".";    // Where the program lives; data is read from here
    char userdir[KIVO_HOME_CHARS] = "."; // Where settings, scores and screenshots go
    int NextUpdate = 0, NextRender = 0;  // Mills times at which the next update/render is due
    int Active = 1;                      // 1 focused, -1 not
    int GameBreak = 0;                   // Quit request
    int LoadTo = 0;                      // Asset-loader step
    int DebugMode = 0, DebugToggle = 0;
    int ScreenshotMode = 0, ScreenshotToggle = 0;
    int MixJoy = 1;
    int UpdateSec = 0, UpdateCount = 0, UpdateCountLive = 0;
    int RenderSec = 0, RenderCount = 0, RenderCountLive = 0;
    int PolyCountR = 0;
    float Overscan = 0.0f; // Overscan amount 0..2 handed to the renderer
    float SFXVol = 0.7f, MusicVol = 0.7f;
    int RealW = 800, RealH = 600, qscrWide = 800, qscrHigh = 600;
    long long GameStartTime = 0; // Clock reading that is Mills() == 0

    // [SECTION] Drawing state and command queue
    // Colours are 0..255 per channel, alphas are given 0..1 and stored 0..255 (clamped).
    void ResetDraw(); // Size 1, opaque white, rotation 0, thickness 1, depths 0.5
    // Shape and image commands that follow take points and sizes in units of a scene of the
    // caller's, drawn at canvas = (x, y) + k * unit until ResetView. ResetDraw keeps the view.
    void SetView(float x, float y, float k);
    void ResetView();
    void SetSize(float s);
    void SetSize(float sx, float sy);
    void SetRot(float degrees);
    void SetLineThickness(float t); // Canvas units, at least 0.05
    void Width(float t);
    void Thick(float t);
    void SetLineWidth(float t);
    void SetLineThick(float t);
    void SetCol(float r, float g, float b);          // Both colours; alphas unchanged
    void SetCol(float r, float g, float b, float a); // Both colours and alphas
    // First colour on the upper side of rectangles, images and the gradient clear.
    void SetGradient(float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                     float a2);
    void SetAlpha(float a);
    void Alpha(float a);
    void Ink(int n); // Palette entry n mod 10, opaque
    void InkRot(float h);
    void InkRot(float h, float s);
    void InkRot(float h, float s, float v);
    void HSV2RGB(double h, double s, double v); // Hue in degrees, s and v 0..1
    void SetDepth(float d);
    void SetDepth(float a, float b);
    void Depth(float d);
    void Depth(float a, float b);
    void SetBlend(int mode); // 1 alpha, 2 additive, 3 additive by colour
    void SetFont(int image);
    void Smooth(int on); // 1: linear texture filtering for the whole frame
    void SetSmooth(int on);
    float GetCol(int i); // DrawSet slot i for 0..30, else 0
    void CLS(float r, float g, float b);
    void SetCLS(float r, float g, float b);
    void FadeCLS(float r, float g, float b, float speed); // Eases over frames; speed >= 1
    void SetCLSRot(float hue, float lo, float hi);
    void CLSGradient(float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                     float a2);
    void Getdef(int base); // Copies the drawing state into record slots 10..25
    int FontImage = 51;    // Image slot whose frames are the glyphs of Text

    // [SECTION] Shapes, images and text
    // Canvas coordinates: origin top-left, y down. Nothing is drawn at call time; each call
    // appends records (dropped when the queue is full).
    void Rect(float x, float y, float w, float h); // Centred
    void Rect(float x, float y, float s);
    void Plot(float x, float y);
    void Rect_UL(float x, float y, float w, float h); // (x, y) is the upper-left corner
    void Rect_UL(float x, float y, float s);
    void Quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
    void Oval(float x, float y, float w, float h); // Full diameters
    void Oval(float x, float y, float r);
    void Circle(float x, float y, float r);
    void Circle(float x, float y, float w, float h);
    void Oval_UL(float x, float y, float w, float h);
    void Oval_UL(float x, float y, float r);
    void Circle_UL(float x, float y, float r);
    void FullTri(float x1, float y1, float x2, float y2, float x3, float y3);
    void Tri(float x, float y, float w, float h);
    void Tri_Fix(float x, float y, float w, float h, float f);
    void Fan(float x, float y, float r);
    void Line(float x1, float y1, float x2, float y2); // Thickness in canvas units
    // Empty or out-of-bank slots: DrawImg records nothing silently, the others log.
    void DrawImg(int n, float x, float y, int f = 0);
    void DrawBlur(int n, float x, float y, int f = 0);
    void QuadImg(int n, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                 float y4, int f = 0);
    void DrawBuffer(); // The grabbed screen (slot 102) over the whole window
    // align: 0 starts at x, 1 centred on x, 2 ends at x. The last argument has no effect.
    void Text(float x, float y, const char* s, int align = 0, int spare = 0);
    void Text(float x, float y, const std::string& s, int align = 0, int spare = 0);
    void Text(float x, float y, int n, int align = 0, int spare = 0);    // "%i"
    void Text(float x, float y, float v, int align = 0, int spare = 0);  // "%f"
    void Text(float x, float y, double v, int align = 0, int spare = 0); // As float
    void Text(float x, float y, char c, int align = 1, int spare = 0);
    float StringWidth(const char* s); // Canvas units at the current draw size
    float StringWidth(const std::string& s);
    float StringWidth(char c);
    float CharWidth(char c);
    static const int fontw[96]; // Glyph advance in font pixels for codes 32..127

    // [SECTION] Image and font banks, buffers
    // Files are read from home/Data/GameNum/name(.png). Failures log and leave the slot empty.
    void LoadImg(int slot, const char* name, int cell);
    void LoadImg(int slot, const std::string& name, int cell);
    void LoadImgFull(int slot, const char* name, int cell);
    void LoadImgFull(int slot, const std::string& name, int cell);
    void LoadFont(int slot, const char* name); // Cell 32; glyph g is character 32 + g
    void LoadFont(int slot, const std::string& name);
    void CreateBuffer(int n, int size); // n 0..100, cleared to transparent black
    void BufferCLS(int n);
    void BufferFill(int n, int r, int g, int b, int a);
    void BufferPlot(int n, float x, float y); // Colour 1 blended by its alpha
    void BufferLine(int n, float x1, float y1, float x2, float y2);
    void BufferTile(int n, int image, float x, float y, int frame);
    void CopyBuffer();     // Grab the frame on screen into slot 102
    void TakeScreenshot(); // Save the frame on screen to ASys.ScreenshotName

    // [SECTION] Sound effects and music
    // Sounds live in "<home>/Data/<GameNum>/audio/"; a backslash in a name becomes '/'.
    // Effect slots are 0..104; problems are logged and leave the slot silent.
    void LoadSFX(int slot);                   // Reads "%02i.wav"
    void LoadSFX(int slot, const char* name); // Appends ".wav" unless it ends ".wav/.Wav/.WAV"
    // Volume is SFXVol times vol; pitch 0.25..16; pan -1 left .. 1 right; loop only if 1.
    void PlaySFX(int slot); // Random pitch 0.8..1.2 from tRnd
    void PlaySFX(int slot, float pitch);
    void PlaySFX(int slot, float pitch, float vol);
    void PlaySFX(int slot, float pitch, float vol, float pan);
    void PlaySFX(int slot, float pitch, float vol, float pan, int loop);
    // Streams a ".ogg" or ".wav" file (three spellings each) from the audio folder; any
    // other name plays nothing and leaves the current music alone.
    void PlayMusic(const char* name); // Loops
    void PlayMusic(const char* name, int loop);
    void StopMusic();
    void MusicHandler(); // Refills the stream; the main loop calls it while not paused
    // Settings of the running stream, applied at the next MusicHandler; a new stream
    // resets them to 1, 1, 0.
    void MusicPitch(float p);  // 0.25..4
    void MusicVolume(float v); // 0..1, times MusicVol
    void MusicPan(float p);    // -1 left .. 1 right

    // [SECTION] Input queries and bindings
    // Every query reports the state sampled by the last poll. "Active" controller:
    // present and seen at rest once.
    void PollInput(int flipY); // Samples input and computes the control values
    void BumpCursor();
    int PlayKey(int k); // Button[k], or a matching active controller (k in 0..127)
    int PlayKeyAll(int k);
    float StickX(); // Axis 0 summed over the active controllers
    float StickY();
    int JoyDown(int b);
    int JoyDown(int b, int c);
    float JoyAxis(int a);
    float JoyAxis(int a, int c);
    float Joy(int c); // Control value c (0..15), -1..1
    float MouseX();
    float MouseX(int p);
    float MouseY();
    float MouseY(int p);
    int MouseDown();
    int MouseDown(int p);
    int MouseDown_Alt();
    int MouseDown_Alt(int p);
    int MouseHeld();
    int MouseHeld(int p);
    float TouchX();
    float TouchX(int p);
    float TouchY();
    float TouchY(int p);
    int TouchDown();
    int TouchDown(int p);
    int TouchDown_Alt();
    int TouchDown_Alt(int p);
    int TouchHeld();
    int TouchHeld(int p);
    int mdall();
    // Pointer tests return 1 + index of the first pointer inside (edges count), else 0.
    int MouseIn(float x, float y, float w, float h);
    int MouseIn_Centered(float cx, float cy, float w, float h);
    int MouseIn_Radius(float x, float y, float r);
    // Draws image img, frame frame, at (x, y); returns 1 + the pointer pressing it, else 0.
    int Button(int img, float x, float y, int frame);
    // Bindings
    void SetKey(int c, int code);
    int KeyValue(int c, int s);
    void FlushKeys(); // Unbinds every control
    void LockForGet();
    int GetKey(); // Next freshly pressed input code, or -1
    const char* KeyName(int code);

    // [SECTION] Data files
    // Sequential binary files under userdir, one open at a time; each call forwards to its
    // ASys ..._Sys counterpart, which documents the results without an open file.
    int WriteFile(const std::string& name); // 1, or 0 after "Error Writing File"
    int ReadFile(const std::string& name);  // 1, or 0 after "Error Reading File"
    void WriteInt(int v);
    void WriteByte(char c);
    void WriteBytes(const char* data, int n);
    void WriteString(const std::string& s); // The text (at most 1022 characters), then 0x0A
    void WriteLine(const std::string& s);
    void BulkClear();
    void BulkInt(int v); // Up to 4998 integers, further ones are dropped
    void BulkWrite();
    int ReadInt();
    int ReadByte(); // -1 at the end of the file
    std::string ReadLine();
    int ReadString(); // Reads a line into the next Tempstr slot; returns the slot index
    int FilePos();
    int FileSeek(int pos);
    void CloseFile(); // An uncommitted temporary twin is abandoned
    // Crash-safe writing: the data goes to name's temporary twin, which CommitFile makes
    // the real file in one step; until then, and after any failure, the old file stands.
    int WriteFileTemp(const std::string& name); // 1, or 0 after "Error Writing File"
    int CommitFile();                           // 1 once the twin has replaced the file
    int RemoveFile(const std::string& name);    // 1 when a file was removed; no log line
    int FileSize();                             // Bytes of the open file, -1 without one
    // Whole files under userdir, apart from the one open data file. SaveUserFile creates
    // missing folders of name and replaces the file crash-safely (twin, flush to disk,
    // rename); it returns null on success, else why it failed (nothing is replaced).
    // ownerOnly keeps the file to its owner (mode 0600): for secrets.
    const char* SaveUserFile(const char* name, const void* data, int bytes, int ownerOnly = 0);
    int LoadUserFile(const char* name, void* out, int cap); // Bytes; -1 unreadable, -2 > cap

    // [SECTION] Text and number utilities
    // Strings come back as new std::string values, except fstr and nth, which point into
    // the Tempstr ring: such a text stays valid until the ring has advanced 30 more times.
    // A ring result longer than TEMPSTR_CHARS - 1 characters is truncated, never overrun.
    enum {
        TEMPSTR_SLOTS = 30,    // Texts of the ring alive at once
        TEMPSTR_CHARS = 16384, // Characters per ring slot incl. terminator
        PAD_LIMIT = 1023,      // Longest result LeftPad/RightPad make from a short text
    };
    const char* fstr(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // As fstr; returns the characters stored, the text is Tempstr[TempstrUse].
    int tstr(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    char* NextTempstr();                // Advances the ring and returns the emptied slot
    std::string Hex(int n);             // "%X" of the 32-bit pattern
    int HexToInt(const std::string& s); // Saturates at the int range; 0 without digits
    std::string Bin(int n);             // NOTE: "%u", the unsigned decimal, not binary
    int BinToInt(const std::string& s); // Base 2, saturating
    int StrToInt(const std::string& s); // Decimal, saturating; 0 without digits
    int ToInt(const std::string& s);
    char Char64(int n);           // Alphabet _ - 0-9 A-Z a-z by the low 6 bits of n
    char Char64b(int n);          // The same with a space for 0
    int Int64(char c);            // Inverse of Char64; any other character gives some 0..63
    std::string Char64x4(long n); // 4 characters, least significant group first
    // Inverse of Char64x4. Characters missing from a shorter text count as 0; null gives 0.
    int Int64x4(const char* s);
    int SixDigitString(const std::string& s); // Up to 6 letters, 5 bits each, first on top
    std::string SixDigitString(long a);       // 6 characters: A..Z or space
    std::string SixDigitString(long a, long b);
    std::string SixDigitString(long a, long b, long c);
    const char* nth(int n); // 1st, 2nd, 3rd, 4th, 11th, 21st, 111st (in the ring)
    std::string iniLeft(const std::string& s);  // Before the first '=', or "-=+=-"
    std::string iniRight(const std::string& s); // After the first '=', or "-=+=-"
    std::string Trim(const std::string& s);     // Codes 1..32 and 128..255 count as blank
    // Substrings. Mid: a start past the end gives "", a negative start counts as 0, a
    // negative len runs to the end. Left: negative len gives all. Right: len beyond the
    // length gives all, a negative len gives "".
    std::string Mid(const std::string& s, int start, int len);
    std::string Left(const std::string& s, int len);
    std::string Right(const std::string& s, int len);
    // s padded with c (LeftPad: on the right; RightPad: on the left) or cut to len. For a
    // text of at most PAD_LIMIT characters, len is first limited to PAD_LIMIT - length.
    std::string LeftPad(const std::string& s, unsigned len, char c);
    std::string RightPad(const std::string& s, unsigned len, char c);
    std::string Strip(const std::string& s); // Removes every space (code 32) only
    // Field n (from 1) split at sep, or "-=+=-". NOTE: the last field always keeps the
    // text's last character, even when that is sep.
    std::string Split(const std::string& s, char sep, int n);
    int SplitCount(const std::string& s, char sep); // 1 + number of sep
    std::string Squeeze(const std::string& s);      // Run-length pairs; "" for ""
    std::string Unsqueeze(const std::string& s);    // Inverse of Squeeze
    int Checksum(const std::string& s, int a);      // 0..4092
    int Checksum(const std::string& s);             // Keyed with GameNum

    char Tempstr[TEMPSTR_SLOTS][TEMPSTR_CHARS] = {};
    int TempstrUse = 0; // Slot used last; the first use takes slot 1

    // [SECTION] Math, random numbers, collision
    // Angles are degrees: 0 points up the screen, growing clockwise. Floats are 32-bit.
    float Sin(float deg);
    float Cos(float deg);
    float Mod(float a, float b); // Truncating remainder, sign of a (as fmod)
    float Abs(float x);
    int Abs(int x);                // NOTE: Abs(INT_MIN) returns INT_MAX (no overflow)
    float Abs(double x);           // Picks the float form for double arguments
    float Atan2(float y, float x); // atan2 in degrees (factor 0.017453)
    float Atan2(float x1, float y1, float x2, float y2); // Heading from point 1 to point 2
    float aTan2(float y, float x);
    float aTan2(float x1, float y1, float x2, float y2);
    float Dist(float x1, float y1, float x2, float y2);
    float Pyth(float a, float b);
    float WhichWayDoIGo(float from, float to); // Range 0..359
    float WhichWayDoIGo(float from, float to, float lo, float hi);
    int SpiralAt(int x, int y, int w, int h); // 1-based spiral step of cell (x, y), 0 if never
    void SeedRnd();                           // Seeds with Mills()
    void SeedRnd(int seed);
    float Rnd(float hi);           // [0, hi) from the seeded generator
    float Rnd(float lo, float hi); // [lo, hi)
    int Rand(float hi);            // 0..hi inclusive
    int Rand(float lo, float hi);  // lo..hi inclusive
    float tRnd(float hi);          // Time-based: never disturbs the Rnd sequence
    float tRnd(float lo, float hi);
    int tRand(float hi);
    int tRand(float lo, float hi);
    // Overlap tests; all but the rectangle tests first set LastColPoint to -3717 (no point).
    int Collide_Point_Circle(float px, float py, float cx, float cy, float r);
    int Collide_Circle_Circle(float x1, float y1, float r1, float x2, float y2, float r2);
    // Stores the meeting point in LastColPointX/Y on a hit; parallel segments never hit.
    int Collide_Line_Line(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4);
    // Rectangles by centre and full size; shared edges count as overlap.
    int Collide_Rect_Rect(float x1, float y1, float w1, float h1, float x2, float y2, float w2,
                          float h2);
    int Collide_Rect_Rect_Complex(float x1, float y1, float w1, float h1, float x2, float y2,
                                  float w2, float h2);

    static const char qRand_Txt[257]; // 256 table entries, codes 48..112, plus the zero byte
    int qRand_Seed = 0;               // Seed last given to SeedRnd
    int qRand_Count = 0;              // +7 per seeded draw; back to 0 instead of overflowing
    int qRand_Bit = 0;                // Table cursor, always 0..255
    int qRand_Plus = 0;               // Accumulator
    int qRand_Out = 0;                // Last raw output, 0..1310724
    int qRand_tSeed = 0;              // Draws of the time-based generator; never reset
    float LastColPointX = -3717.0f, LastColPointY = -3717.0f; // -3717: no point

    // [SECTION] Date and time
    // Local calendar time from the system clock. Each composite text reads the clock
    // once, so its parts always belong to one second; texts go through the Tempstr ring.
    int Date_Day();   // 1..31
    int Date_Month(); // 1..12
    int Date_Year();  // Full year
    int Time_Hour();  // 0..23
    int Time_Minute();
    int Time_Second();                      // 0..59 (60 at a leap second)
    std::string Date_str();                 // "05/03/2018" (day first)
    std::string Time_str();                 // "09:07:03"
    std::string DateTime_str();             // "05/03/2018 09:07:03"
    std::string DateTime_file();            // "05-03-2018_09-07-03"
    std::string DateTime_fileb();           // "2018-03-05_09-07-03" (screenshot names)
    long long (*DateClockHook)() = nullptr; // Test hook: replaces the clock (epoch seconds)
    long long UnixTime();                   // Seconds since 1970 (UTC), through the hook

    // [SECTION] Text scrambler
    // Keyed running-offset scrambling of the score messages over codes 32..123. The
    // scrambled form depends on the text, the keyword and GameNum only.
    enum {
        GAME_KEY_CHARS = 1024, // Keyword incl. terminator; longer keywords are cut
    };
    void SetKeyword(const char* keyword); // Copies the keyword, then Rescramble()
    // Rebuilds GameScramble from GameKey and GameNum; with an empty keyword or a GameNum
    // of 0 or less the table keeps its content.
    void Rescramble();
    // Same length as s, codes 32..123; a character outside 32..123 scrambles as a space.
    std::string ScrambleTxt(const std::string& s);
    // NOTE: the engine has no inverse: the fixed text "I haven't coded this bit yet!".
    // The score server unscrambles with UnscrambleChars (textcodec.h).
    std::string UnscrambleTxt(const std::string& s);
    char GameKey[GAME_KEY_CHARS] = {};
    signed char GameScramble[64] = {}; // SCRAMBLE_TABLE offsets, 0..91 once built

    // [SECTION] Web requests
    // Synchronous on the game thread. After the first failed request (ASys.CanConnect 0)
    // GetURL prints "No Connection " and returns "" without network traffic.
    // Returns the body of host/path + escaped query; after a failure before anything was
    // received, the body of the previous request.
    std::string GetURL(const std::string& host, const std::string& path, const std::string& query);
    void OpenBrowser(const std::string& address); // xdg-open, the address as one argument
    std::string MyName();                         // The user's login name, or ""
};
