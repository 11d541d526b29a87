// Credits: a list of lines scrolled up through a lens-like stretch over moving coloured
// lines, with three status lines. Latches: KeyLock[15] buttons, KeyLock2[1 + i] pointer i.
#include "MyGame.h"

#include <cmath>   // Required for: fabsf()
#include <cstring> // Required for: strncpy()

// Fills a table of text rows, then moves and draws it one step per call. CreditLast holds the
// index of the newest row, so -1 means an empty list, and it sets both where the next row goes and
// how far the scroll runs before it starts over. Loading rows also rewinds CreditScroll and
// CreditPhase, which the drawing call then advances. That call reads the close inputs before it
// draws, so the update that closes the screen still draws a full frame.
static const float SCROLL_SPEED = 0.75f;     // Pixels per update
static const float SCROLL_FAST_EXTRA = 1.5f; // Added while a direction is held
static const float LINE_SPACING = 36.0f;     // Pixels between lines before the stretch

void MyGame::AddCredits(const char* text) {
    // At the limit the index stays put, so a further row lands on the last index instead of
    // running past the table.
    if (CreditLast < CREDIT_LINES - 1) CreditLast += 1;
    CreditScroll = 0.0f;
    CreditPhase = 0.0f;
    // Rows from CREDIT_STORED on are counted but their text is not kept; Credits draws them blank.
    if (CreditLast < CREDIT_STORED) {
        strncpy(CreditLines[CreditLast], text ? text : "", CREDIT_CHARS - 1);
        // strncpy adds no terminator when the text fills the whole count.
        CreditLines[CreditLast][CREDIT_CHARS - 1] = 0;
    }
}

// Our own credits: who made the game and with what. Rows follow a fixed structure:
// heading, blank row, entries, "-=-=-".
void MyGame::AddDefaultCredits() {
    static const char* const rows[80] = {
        "Another game by",
        "",
        "The Cobalt Lantern team",
        "No web page yet",
        "-=-=-",
        // 5
        "Coded In",
        "C++17",
        "on our own engine, written for this game",
        "KIVOFrame",
        "Framework",
        "-=-=-",
        // 11
        "Graphics",
        "",
        "Mostly by",
        "our asset generator",
        "",
        "using",
        "",
        "LodePNG for the pictures",
        "on Debian GNU/Linux",
        "",
        "stb_truetype for the glyphs",
        "on Debian GNU/Linux",
        "-=-=-",
        // 24
        "Font",
        "",
        "DejaVu Sans Bold",
        "by",
        "the DejaVu fonts team",
        "-=-=-",
        // 30
        "Audio",
        "",
        "Sound Effects",
        "created with",
        "our own synthesiser in code",
        "",
        "Tweaked with",
        "nothing but numbers",
        "-=-=-",
        // 39
        "Music",
        "",
        "Created with",
        "our own chiptune sequencer",
        "and the libvorbis encoder",
        "-=-=-",
        // 45
        "Special Thanks",
        "",
        // 47..78: 32 rows of acknowledgements
        "GLFW",
        "by Marcus Geelnard and Camilla Lowy",
        "",
        "OpenAL Soft",
        "by Chris Robinson",
        "",
        "stb_vorbis and stb_truetype",
        "by Sean Barrett",
        "",
        "LodePNG",
        "by Lode Vandevenne",
        "",
        "Ogg Vorbis",
        "by the Xiph.Org Foundation",
        "",
        "Mesa",
        "for drawing without a graphics card",
        "",
        "GoogleTest and Google Benchmark",
        "",
        "CMake and GCC",
        "",
        "Debian",
        "for every package we build on",
        "",
        "Xvfb and xdotool",
        "for testing in a real window",
        "",
        "Everyone who shares",
        "open-source software",
        "",
        "Thank you for playing!",
        // 79
        "-=-=-",
    };
    // Starting from -1 puts the first row at index 0, so a repeated call replaces the list rather
    // than extending it.
    CreditLast = -1;
    for (const char* row : rows) AddCredits(row);
}

// Any of the screen's close inputs is pressed.
static int CloseHeld(MyGame& g) {
    return g.Joy(8) > 0.5f || g.Joy(10) > 0.5f || g.Joy(9) > 0.5f || g.Joy(11) > 0.5f ||
           g.PlayKey(99) || g.PlayKey(98);
}

void MyGame::Credits() {
    float W = ScreenW, H = ScreenH;
    AddPlatBG();
    ResetDraw();
    int close = 0;
    // The latch opens only when all four buttons are below 0.3, while closing needs more than 0.5,
    // so a level hovering in between does neither.
    if (Joy(8) < 0.3f && Joy(10) < 0.3f && Joy(9) < 0.3f && Joy(11) < 0.3f) KeyLock[15] = 0;
    if (CloseHeld(*this) && KeyLock[15] == 0) close = 1;
    // Each pointer has its own latch, so a finger that is still held does not block a tap by
    // another.
    for (int i = 0; i < 10; i++) { // A tap anywhere closes too
        if (!TouchDown(i))
            KeyLock2[1 + i] = 0;
        else if (KeyLock2[1 + i] == 0)
            close = 1;
    }
    if (close) {
        Screen = SCREEN_NONE;
        LockKeys();
        PlaySFX(98);
    }
    CreditScroll -= SCROLL_SPEED;
    if (Joy(0) > 0.5f || Joy(1) > 0.5f || Joy(2) > 0.5f || Joy(3) > 0.5f)
        CreditScroll -= SCROLL_FAST_EXTRA;
    // At the wrap the last row is at y = -144, and after it the first row is at y = 144. Both have
    // a = 3 - 3.24, below zero, so the jump is not seen. With 80 rows the wrap comes just past -87
    // * 36 = -3132.
    if (CreditScroll < -(CreditLast + 8) * LINE_SPACING) CreditScroll = 0.0f;
    SetSize(1.4f);
    const float k = 0.025f;
    CreditPhase += 10.0f;
    Thick(2);
    // Half the canvas plus 32, so line ends swing up to 32 pixels beyond each edge.
    float P = CreditPhase, A = (W + 64) / 2, B = (H + 64) / 2;
    for (int i = 0; i < 80; i += 2) {
        // Each coordinate runs at its own rate, so the two ends drift apart: a phase step of 10
        // moves the angles by 0.25 for x1, 0.4 for y1, 0.5 for x2 and 0.325 for y2.
        float x1 = W / 2 + A * Sin((30 * i + P) * k), y1 = H / 2 + B * Cos((30 * i + P) * 1.6f * k);
        float x2 = W / 2 + A * Sin((60 * i + P) * 2 * k),
              y2 = H / 2 + B * Cos((60 * i + P) * 1.3f * k);
        Depth(i / 120.0f);
        InkRot(5.0f * i);
        Line(x1, y1, x2, y2);
    }
    Depth(0.8f);
    for (int i = 0; i <= CreditLast; i++) {
        float y = LINE_SPACING * (i + 4) + CreditScroll;
        // Full strength up to about 89 pixels from the middle, gone from about 133; y is the
        // distance before the stretch.
        float a = 3 - 0.0225f * fabsf(y);
        if (a > 1) a = 1;
        if (a <= 0) continue;
        float f = fabsf(y) / 100.0f;
        // The floor of 0.5 makes 2 * f equal 1 within 50 pixels of the middle, so rows there keep
        // their 36-pixel spacing. Further out the offset grows with the square: y = 100 is drawn
        // 200 pixels from the middle.
        if (f < 0.5f) f = 0.5f;
        float sy = H / 2 + 2 * f * y;
        SetGradient(190 + 150 * Sin(20.0f * i), 190 + 150 * Sin(20.0f * i + 120),
                    190 + 150 * Sin(20.0f * i + 240), a, 255 + 150 * Sin(30.0f * i),
                    255 + 150 * Sin(30.0f * i + 120), 255 + 150 * Sin(30.0f * i + 240), a);
        Text(W / 2, sy, i < CREDIT_STORED ? CreditLines[i] : "", 1);
    }
    Depth(0.9f);
    ResetDraw();
    SetSize(0.75f);
    Text(W - 24, 24, fstr("Plays %i", GamesPlayed), 2);
    Text(W - 24, H - 48, fstr("Real %ix%i", RealW, RealH), 2);
    Text(W - 24, H - 24, fstr("Virtual %ix%i", (int)ScreenW, (int)ScreenH), 2);
}
