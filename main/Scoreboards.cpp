// Scoreboards: entering a finished game's score into the local tables, the panel beside
// the difficulty chooser ("Top 5", "Last 5", "Top Online", "Top Verified", and a line
// about the last run's verdict), and the score line at the top of the play screen in
// portrait. Board b (the difficulty, 1..3) holds entries 20b + 0..4 (best five, best
// first) and 20b + 5..9 (last five, newest first).
#include "MyGame.h"

#include <cmath> // Required for: fabsf()

enum {
    TOP_PLACES = 5,           // Best-five entries 0..4 of a board
    LAST_FIRST = 5,           // Last-five entries 5..9 of a board
    PANEL_W = 180,            // Scoreboard panel width
    PANEL_H = 360,            // ... and height
    PANEL_PAGE_UPDATES = 300, // Updates a page stays
    PANEL_SLIDE_IN = 29,      // Slides in while the timer is at most this
    PANEL_SLIDE_OUT = 270,    // Slides out once the timer is above this; a skip jumps here
    PANEL_SLIDE_STEP = 16,    // Pixels per update
    PANEL_SLIDE_MIN = -180,   // Fully on screen
    PANEL_SLIDE_MAX = 64,     // Fully off the right edge
    PAGE_TOP = 0,
    PAGE_LAST = 1,
    PAGE_ONLINE = 2,
    PAGE_VERIFIED = 3,
    RUN_LINE_BELOW = 194, // The verdict line's distance below the panel's centre
    HINT_BELOW = 18,      // The Top Verified page's key hint, below the verdict line
    SKIP_LATCH = 13,      // KeyLock slot of the panel's skip (Button 4 is control 13)
};

// A board's first entry, or -1 when b names no board inside the tables (a damaged value).
static int BoardBase(int b) {
    if (b < 0 || b >= SCORE_TABLE_ENTRIES / BOARD_ENTRIES) return -1;
    return BOARD_ENTRIES * b;
}

// Truncated towards zero and kept inside the int range (a float score past 2^31 would
// otherwise be undefined to convert).
static int ScoreInt(float s) {
    if (!(s > -2147483648.0f)) return s < 0 ? -2147483647 - 1 : 0; // -inf and NaN
    if (s >= 2147483648.0f) return 2147483647;
    return (int)s;
}

void MyGame::HandleDefaultScoreboards() {
    int base = BoardBase(DifficultyChoice);
    if (base < 0) return;
    float s = Score;
    int* board = LocalScores + base;
    int rank = -1;
    for (int i = 0; i < TOP_PLACES && rank < 0; i++)
        if (s > board[i]) rank = i;
    if (rank >= 0) {
        for (int i = TOP_PLACES - 1; i > rank; i--) board[i] = board[i - 1];
        board[rank] = ScoreInt(s);
        if (rank == 0) {
            NewBestSends += 1;
            SendScores(0);
        }
    }
    for (int i = LAST_FIRST + TOP_PLACES - 1; i > LAST_FIRST; i--) board[i] = board[i - 1];
    board[LAST_FIRST] = ScoreInt(s);
}

// The wobble of an entry that matches the highlighted score, in canvas units.
void MyGame::ScoreWobble(int match, float& wx, float& wy) {
    wx = wy = 0;
    if (!match) return;
    wx = 4 * Sin(0.25f * Mills());
    wy = -3 * Cos(0.4f * Mills());
}

void MyGame::DisplayScoreboard() {
    float W = ScreenW, H = ScreenH;
    ScoreboardTimer += 1;
    if (ScoreboardTimer < 0 || ScoreboardTimer > PANEL_PAGE_UPDATES) {
        ScoreboardTimer = 0;
        ScoreboardPage += 1;
    }
    if (ScoreboardTimer <= PANEL_SLIDE_IN) ScoreboardSlide -= PANEL_SLIDE_STEP;
    if (ScoreboardTimer > PANEL_SLIDE_OUT) ScoreboardSlide += PANEL_SLIDE_STEP;
    if (ScoreboardSlide < PANEL_SLIDE_MIN) ScoreboardSlide = PANEL_SLIDE_MIN;
    if (ScoreboardSlide > PANEL_SLIDE_MAX) ScoreboardSlide = PANEL_SLIDE_MAX;
    float px = (float)(int)(W + PANEL_W / 2 - 8 + ScoreboardSlide);
    if (LessMotion == 1) px = W + PANEL_W / 2 - 8 - PANEL_W;

    ResetDraw();
    SetCol(0, 0, 0, 0.5f);
    Rect(px, H / 2, PANEL_W, PANEL_H);
    ResetDraw();
    SetCol(255, 255, 255, 1);
    SetSize(1);
    // Pages without data are skipped: online until the exchange answered, verified until
    // the chosen board was fetched.
    AskVerifiedBoard(DifficultyChoice);
    if (ScoreboardPage > PAGE_VERIFIED) ScoreboardPage = PAGE_TOP;
    if (ScoreboardPage == PAGE_ONLINE && OnlineReady == 0) ScoreboardPage = PAGE_VERIFIED;
    if (ScoreboardPage == PAGE_VERIFIED && VerifiedBoard != DifficultyChoice)
        ScoreboardPage = PAGE_TOP;
    int base = BoardBase(DifficultyChoice);
    if (base >= 0) DrawScoreboardPage(px, base);
    const char* line = RunLineText();
    if (line[0]) {
        SetSize(0.5f);
        Text(px, H / 2 + RUN_LINE_BELOW, line, 1);
        SetSize(1);
    }
    SkipScoreboardPage();
    ChooserVerifiedKey(ScoreboardPage == PAGE_VERIFIED, px, H / 2 + RUN_LINE_BELOW + HINT_BELOW);
}

// Title and five rows of the current page.
void MyGame::DrawScoreboardPage(float px, int base) {
    float H = ScreenH, wx, wy;
    static const char* const TITLES[4] = {"Top 5", "Last 5", "Top Online", "Top Verified"};
    static_assert(sizeof TITLES / sizeof TITLES[0] == PAGE_VERIFIED + 1, "a title per page");
    if (ScoreboardPage < PAGE_TOP || ScoreboardPage > PAGE_VERIFIED) return;
    Text(px, H / 2 - 170, TITLES[ScoreboardPage], 1);
    for (int i = 0; i < TOP_PLACES; i++) {
        float y = H / 2 - 139.5f + 67 * i;
        if (ScoreboardPage == PAGE_VERIFIED) {
            // The online page's look: name above, score below to the right.
            int v = i < VerifiedCount ? VerifiedScores[i] : 0;
            ScoreWobble(v == LocalScores[base] && v > 0, wx, wy);
            SetSize(0.75f);
            Text(px - PANEL_W / 2 + wx + 8, y + wy, i < VerifiedCount ? VerifiedNames[i] : "", 0);
            Text(px + PANEL_W / 2 + wx, y + 30 + wy, fstr("%08d", v), 2);
        } else if (ScoreboardPage == PAGE_ONLINE) {
            int v = OnlineScores[base + i];
            ScoreWobble(v == LocalScores[base] && v > 0, wx, wy);
            SetSize(0.75f);
            // A name fills its cell when it has no terminator.
            Text(px - PANEL_W / 2 + wx + 8, y + wy,
                 fstr("%.*s", ONLINE_NAME_CHARS, OnlineNames[base + i]), 0);
            Text(px + PANEL_W / 2 + wx, y + 30 + wy, fstr("%08d", v), 2);
        } else if (ScoreboardPage == PAGE_LAST) {
            Text(px + PANEL_W / 2, y + 30, fstr("%08d", LocalScores[base + LAST_FIRST + i]), 2);
        } else {
            int v = LocalScores[base + i];
            ScoreWobble(v == LocalScores[base + LAST_FIRST] && v > 0, wx, wy);
            Text(px + PANEL_W / 2 + wx, y + 30 + wy, fstr("%08d", v), 2);
        }
    }
}

// Any pointer press, or Button 4, starts the slide-out to the next page.
void MyGame::SkipScoreboardPage() {
    if (PointerDown == 1) {
        KeyLock[SKIP_LATCH] = 1;
        ScoreboardTimer = PANEL_SLIDE_OUT;
    }
    if (Joy(13) < 0.3f && PointerDown == 0) KeyLock[SKIP_LATCH] = 0;
    if (Joy(13) > 0.5f && KeyLock[SKIP_LATCH] == 0) {
        KeyLock[SKIP_LATCH] = 1;
        ScoreboardTimer = PANEL_SLIDE_OUT;
    }
}

// The place to beat on a board: local places count from the fifth up past every entry
// the score beats; online places also skip empty (0) entries.
static int PlaceToBeat(float score, const int* board, int skipEmpty) {
    int r = skipEmpty ? TOP_PLACES - 1 : TOP_PLACES;
    for (int i = TOP_PLACES - 1; i >= 0; i--)
        if (score > board[i] || (skipEmpty && board[i] == 0)) r = i - 1;
    if (r < 0) r = 0;
    if (r > TOP_PLACES - 1) r = TOP_PLACES - 1;
    return r;
}

// The play screen's score line (portrait): the eased score, the next local place to beat
// and, once the server has answered, the next online one. In screenshot mode nothing is
// written but the easing still runs. flag is always 0 in this game.
void MyGame::DefaultScoreDisplay(int flag) {
    (void)flag;
    float W = ScreenW;
    int hidden = ScreenshotMode == 1;
    ResetDraw();
    SetSize(1);
    SetCol(150, 255, 150, 0.8f);
    if (fabsf(ShownScore - Score) < 1) ShownScore = Score;
    ShownScore -= (ShownScore - Score) / 6;
    if (fabsf(ShownScore - Score) < 2) ShownScore = Score;
    if (!hidden) Text(W / 2, 20, fstr("%08d", ScoreInt(ShownScore)), 1);
    int base = BoardBase(DifficultyChoice);
    if (base < 0) return;
    SetSize(0.5f);
    int r = PlaceToBeat(Score, LocalScores + base, 0);
    SetCol(150, 220, 255, 0.8f);
    if (!hidden) Text(W / 2 + 180, 16, fstr("%s %08d", nth(r + 1), LocalScores[base + r]), 1);
    if (OnlineReady != 1) return;
    r = PlaceToBeat(Score, OnlineScores + base, 1);
    SetCol(255, 220, 150, 0.8f);
    if (!hidden)
        Text(W / 2 - 128, 16,
             fstr("%.*s %08d", ONLINE_NAME_CHARS, OnlineNames[base + r], OnlineScores[base + r]),
             2);
}
