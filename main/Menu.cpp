// Main menu and difficulty chooser. Immediate mode: every update draws the entries and
// reads keyboard, controllers and pointer afresh. Latches: KeyLock[5]/[6] chooser repeat
// countdown and delay, [10] main-menu repeat countdown / chooser confirm latch, [11]
// main-menu repeat delay / chooser back latch, [20] main-menu Button 1 latch, [99] Escape
// latch; KeyLock2[0] chooser pointer, [10] main-menu entry pointer, [20] pointer guard.
#include "MyGame.h"

#include <cmath>   // Required for: fabsf()
#include <cstring> // Required for: strcmp(), strchr(), strlen(), memcpy()

enum {
    MAIN_ENTRIES = 5,          // Start Game, name, Options, Credits, Quit
    MAIN_ROW_HEIGHT = 34,      // Canvas units between main-menu rows
    MAIN_REPEAT_FIRST = 30,    // Main menu: first auto-repeat delay in updates
    MAIN_REPEAT_STEP = 12,     // ... shrinking by this
    CHOOSER_REPEAT_FIRST = 24, // Chooser: first auto-repeat delay
    CHOOSER_REPEAT_STEP = 6,
    CHOOSER_TEXT_CHARS = 128, // Longest chooser entry or description kept, incl. terminator
};
static const char* FOOTER = "Cobalt Lantern - made with our own KIVOFrame engine";

// The logo is drawn between full size (zoom 1) and half size (zoom 2).
static void ClampLogoZoom(float& zoom) {
    if (zoom < 1.0f) zoom = 1.0f;
    if (zoom > 2.0f) zoom = 2.0f;
}

void MyGame::DoMenu() {
    Menu_Background();
    if (MenuPage == 0) {
        LogoZoom -= 0.1f + (LessMotion == 1 ? 5.0f : 0.0f);
        ClampLogoZoom(LogoZoom);
        Menu_Start();
        ScoreboardTimer = 0;
        ScoreboardSlide = 0;
        ScoreboardPage = 0;
        VerifiedAsked = 0; // The verified board is fetched again when the chooser opens
    }
    if (MenuPage == 1) {
        LogoZoom += 0.1f + (LessMotion == 1 ? 5.0f : 0.0f);
        ClampLogoZoom(LogoZoom);
        Menu_Default("Easy|Normal|Hard",
                     "For learning the ropes|Just right|When you feel like a challenge");
        DisplayScoreboard();
        ChooserReplays();
    }
    if (MenuDelay > 0) MenuDelay -= 1; // Set by the end banner; the cursor waits for 0
}

void MyGame::Menu_Background() {
    float W = ScreenW, H = ScreenH;
    FadeCLS(0, 0, 140, 8);
    ResetDraw();
    SetCol(0, 0, 128, 0.2f);
    SetSize(2.25f);
    DrawImg(53, W / 2, H / 2, 0);
    ResetDraw();
    ClampLogoZoom(LogoZoom);
    float a = (W - 32) / 1024.0f;
    if (a * 512.0f > H - 196) a = (H - 196) / 512.0f;
    float s = a / LogoZoom;
    SetSize(s);
    SetRot(0);
    DrawImg(54, W / 2, 256 * s + 16, 0);
    ResetDraw();
}

int MyGame::MainMenuOpt(int id, const char* label, float y) {
    SetSize(1.0f);
    SetCol(255, 255, 255, 0.5f);
    float x = 80;
    if (id == MainMenuSel) {
        InkRot(2 * y, 0.4f, 1);
        SetAlpha(0.3f);
        Rect(80, y, 16, 32);
        SetRot(90);
        InkRot(2 * y + 120, 0.4f, 1);
        Tri(96, y, 8, 16);
        SetRot(0);
        SetCol(200, 220, 255, 1.0f);
        x = 120;
        SetSize(1.25f);
    }
    Text(x, y, label, 0);
    if (MouseIn_Centered(ScreenW / 2, y, ScreenW, 33) && PointerDown == 1 && KeyLock2[10] == 0) {
        KeyLock2[10] = 1;
        if (id == MainMenuSel) return id;
        MainMenuSel = id;
        PlaySFX(99, 1.0f);
    }
    return -1;
}

// Moves a cursor with wrap-around over count entries.
static int Wrap(int v, int lo, int hi) {
    if (v < lo) return hi;
    if (v > hi) return lo;
    return v;
}

void MyGame::Menu_Start() {
    float H = ScreenH;
    if (!ScoresSentAtMenu) {
        ScoresSentAtMenu = 1;
        SendScores(0);
    }
    if (!PlayKey(99)) KeyLock[99] = 0;
    if (PlayKey(99) && KeyLock[99] == 0) GameBreak = 1;
    float y0 = H - 4.5f * MAIN_ROW_HEIGHT;
    const char* name = ShowName();
    // Formatted in the text ring: no allocation in this per-update path.
    const char* nameLabel = strcmp(name, NO_NAME_TEXT) == 0 ? name : fstr("Name - %s", name);
    const char* labels[MAIN_ENTRIES] = {"Start Game", nameLabel, "Options", "Credits", "Quit"};
    int activated = -1;
    for (int id = 0; id < MAIN_ENTRIES; id++) {
        int r = MainMenuOpt(id, labels[id], y0 + MAIN_ROW_HEIGHT * id);
        if (r == id) activated = id;
    }
    if (PointerDown == 0) KeyLock2[20] = 0;
    if (KeyLock2[20]) activated = -1;
    int& countdown = KeyLock[10];
    int& delay = KeyLock[11];
    countdown -= 1;
    if (countdown <= 0) countdown = 0;
    int still = MenuDelay > 0; // Directions count as released until the delay has run out
    int up = !still && (Joy(0) > 0.4f || Joy(3) > 0.4f);
    int down = !still && (Joy(1) > 0.4f || Joy(2) > 0.4f);
    if (!up && !down) {
        countdown = 0;
        delay = MAIN_REPEAT_FIRST;
    }
    if (up && countdown == 0) {
        countdown = delay;
        delay -= MAIN_REPEAT_STEP;
        if (delay <= 1) delay = 2;
        MainMenuSel = Wrap(MainMenuSel - 1, 0, MAIN_ENTRIES - 1);
        PlaySFX(99, 0.8f);
    }
    if (down && countdown == 0) {
        countdown = delay;
        delay -= MAIN_REPEAT_STEP;
        if (delay <= 1) delay = 2;
        MainMenuSel = Wrap(MainMenuSel + 1, 0, MAIN_ENTRIES - 1);
        PlaySFX(99, 1.2f);
    }
    if (Joy(10) < 0.3f) KeyLock[20] = 0;
    if (Joy(10) > 0.3f && KeyLock[20] == 0) activated = MainMenuSel;
    switch (activated) {
    case 0:
        MenuPage = 1;
        LockKeys();
        PlaySFX(98, 1.0f);
        break;
    case 1:
        NameFromMenu = 1;
        Screen = SCREEN_ENTER_NAME;
        ScreenCursor = 0; // Shared with the options list, which may have left it on a row
        PlaySFX(98);
        break;
    case 2:
        Screen = SCREEN_OPTIONS;
        ScreenCursor = 0;
        OptionScroll = 0;
        LockKeys();
        Options[OPT_DEBUG_STATS] = DebugMode;
        PlaySFX(98);
        break;
    case 3:
        Screen = SCREEN_CREDITS;
        LockKeys();
        PlaySFX(98);
        break;
    case 4:
        GameBreak = 1;
        break;
    default:
        break;
    }
    if (PointerDown == 0) KeyLock2[10] = 0;
}

// Chooser hue per entry: blue, green, red, then on around the wheel.
static float ChooserHue(int i) {
    if (i == 0) return 220;
    if (i == 1) return 120;
    if (i == 2) return 0;
    return (float)((i + 4) * 50);
}

// Codes 1..32 and 128..255 count as blank, as for the engine's Trim.
static int IsBlank(char c) {
    unsigned char u = (unsigned char)c;
    return (u >= 1 && u <= 32) || u >= 128;
}

// Number of sep-separated fields of s (an empty or missing text has one, empty).
static int FieldCount(const char* s, char sep) {
    int n = 1;
    for (; s && *s; s++)
        if (*s == sep) n++;
    return n;
}

// Field n (from 0) of a sep-separated text, trimmed of blanks, into out (cut to fit).
// Returns 0 and leaves out empty when the text has no such field. Copies into a fixed
// buffer: the chooser reads its entries every update and must not allocate.
static int Field(const char* s, char sep, int n, char* out, int outSize) {
    out[0] = 0;
    if (!s) return 0;
    for (; n > 0; n--) {
        s = strchr(s, sep);
        if (!s) return 0;
        s++;
    }
    const char* end = strchr(s, sep);
    if (!end) end = s + strlen(s);
    while (s < end && IsBlank(*s)) s++;
    while (end > s && IsBlank(end[-1])) end--;
    int len = (int)(end - s);
    if (len > outSize - 1) len = outSize - 1;
    memcpy(out, s, (size_t)len);
    out[len] = 0;
    return 1;
}

void MyGame::Menu_Default(const char* entries, const char* descriptions) {
    float W = ScreenW, H = ScreenH;
    int n = FieldCount(entries, '|');
    int& cursor = DifficultyChoice;
    float spacing = 46, c = H - 128, scale = 1;
    float t = c - ((float)cursor - 1) * 46.0f; // In floats: the cursor may come from a file
    if (H > W) {
        c = H - 180;
        spacing = 58;
        scale = 1.2f;
        t -= 64;
    }
    if (PointerDown == 0) KeyLock2[0] = 0;
    ChooserScroll -= (ChooserScroll - t) / 4;
    int activate = 0;
    for (int i = 0; i < n; i++) {
        float y = ChooserScroll + (float)(int)(i * spacing);
        float hue = ChooserHue(i);
        float d = fabsf(c - y), fade = 1;
        if (d > 1.2f * spacing) fade = 1 - (d - 1.2f * spacing) / (1.2f * spacing);
        if (d >= 2.4f * spacing) continue;
        int selected = i + 1 == cursor;
        if (selected) {
            InkRot(hue, 0.4f, 1);
            SetAlpha(0.3f * fade);
            Rect(80, y, 16, 32);
            SetRot(90);
            InkRot(hue + 10, 0.4f, 1);
            SetAlpha(fade);
            Tri(96, y, 8, 16);
        }
        SetRot(0);
        InkRot(hue, 0.7f, 1.5f);
        SetAlpha(fade);
        SetSize(selected ? scale * 1.25f : scale);
        char entry[CHOOSER_TEXT_CHARS], about[CHOOSER_TEXT_CHARS];
        Field(entries, '|', i, entry, CHOOSER_TEXT_CHARS);
        float x = selected ? 120.0f : 80.0f;
        Text(x, y, entry, 0);
        if (selected && Field(descriptions, '|', i, about, CHOOSER_TEXT_CHARS)) {
            // The chosen entry's description, small and quiet, just after it.
            float after = x + StringWidth(entry) + 16;
            SetSize(scale * 0.6f);
            SetAlpha(0.7f * fade);
            Text(after, y, about, 0);
        }
        if (MouseIn_Centered(W / 2, y, W, 32) && PointerDown == 1 && KeyLock2[0] == 0) {
            KeyLock2[0] = 1;
            if (!selected) {
                PlaySFX(98);
                cursor = i + 1;
                ScoreboardTimer = 0;
                ScoreboardPage = 0;
            } else {
                activate = 1;
            }
        }
    }
    if (Joy(10) < 0.3f && Joy(8) < 0.3f) KeyLock[10] = 0;
    if ((Joy(10) > 0.5f || Joy(8) > 0.5f) && !PlayKey(99) && KeyLock[10] == 0) {
        LockKeys();
        activate = 1;
    }
    int& countdown = KeyLock[5];
    int& delay = KeyLock[6];
    countdown -= 1;
    if (delay <= 2) delay = 3;
    if (countdown < 0) countdown = 0;
    // Directions count as released until the end banner's delay has run out.
    float up = 0, right = 0, down = 0, left = 0;
    if (MenuDelay == 0) {
        up = Joy(0);
        right = Joy(1);
        down = Joy(2);
        left = Joy(3);
    }
    if (up < 0.25f && right < 0.25f && down < 0.25f && left < 0.25f) {
        countdown = 0;
        delay = CHOOSER_REPEAT_FIRST;
    }
    if ((up > 0.5f || left > 0.5f) && countdown == 0) {
        countdown = delay;
        delay -= CHOOSER_REPEAT_STEP;
        cursor -= 1;
        PlaySFX(99, 1.2f);
        ScoreboardTimer = 0;
        ScoreboardPage = 0;
    }
    if ((down > 0.5f || right > 0.5f) && countdown == 0) {
        countdown = delay;
        delay -= CHOOSER_REPEAT_STEP;
        cursor += 1;
        PlaySFX(99, 0.8f);
        ScoreboardTimer = 0;
        ScoreboardPage = 0;
    }
    cursor = Wrap(cursor, 1, n);
    if (activate) {
        PlaySFX(98);
        GameMode = MODE_NEW_GAME;
        Difficulty = cursor;
        ShowPauseButton = 1;
        if (Joy(10) > 0.5f || Joy(8) > 0.5f) {
            ShowPauseButton = 0;
            BumpCursor();
        }
    }
    ResetDraw();
    SetSize(2);
    SetCol(255, 200, 200, 0.75f);
    DrawImg(52, 32, 32, 0);
    if (MouseIn_Centered(32, 32, 64, 64) && PointerDown == 1 && KeyLock2[0] == 0) {
        MenuPage = 0;
        LockKeys();
        PlaySFX(98);
    }
    if (Joy(11) < 0.3f && Joy(8) < 0.3f) KeyLock[11] = 0;
    if ((Joy(11) > 0.5f || Joy(8) > 0.5f) && KeyLock[11] == 0) {
        MenuPage = 0;
        LockKeys();
        PlaySFX(98);
    }
    ResetDraw();
    SetSize(0.5f);
    SetAlpha(0.6f);
    Text(W - 8, H - 16, FOOTER, 2);
}

void MyGame::LoadMenu() {
    HandleDefaultScoreboards();
    Save();
    StopMusic();
    PlaySFX(95, 1.0f);
    EndReason = 0;
    GameMode = MODE_MENU;
}
