// Scoreboards: entering a finished game's score, the chooser's panel (pages, slide, skip,
// wobble, Less Motion) and the play screen's score line (easing, places to beat).
#include "test_game_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

long long FakeNow = 0;
long long FakeClock() { return FakeNow; }

struct Glyph {
    double x, y;
    char c;
};

// Glyphs of the font recorded this update, in canvas coordinates.
std::vector<Glyph> Glyphs() {
    std::vector<Glyph> out;
    for (int i = 0; i < ASys.DrawTo; i++) {
        const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
        if ((int)r[0] != playtest::REC_IMAGE_TYPE || (int)r[28] != playtest::FONT_IMAGE) continue;
        out.push_back({r[1] + ASys.rw2, r[2] + ASys.rh2, (char)((int)r[29] + 32)});
    }
    return out;
}

// Glyphs within the box x0..x1, y0..y1: their text, mean y and right-most x.
struct Line {
    std::string text;
    double y = 0, right = -1e9;
};
Line LineIn(double x0, double x1, double y0, double y1) {
    Line l;
    for (const Glyph& g : Glyphs()) {
        if (g.x < x0 || g.x > x1 || g.y < y0 || g.y > y1) continue;
        l.text += g.c;
        l.y += g.y;
        if (g.x > l.right) l.right = g.x;
    }
    if (!l.text.empty()) l.y /= (double)l.text.size();
    return l;
}

class Scoreboards : public testing::Test {
  protected:
    std::unique_ptr<MyGame> g;
    int savedFont = 0;
    void SetUp() override {
        playtest::ClearControls();
        ASys.DrawTo = 0;
        savedFont = ASys.ImageFrames[playtest::FONT_IMAGE];
        ASys.ImageFrames[playtest::FONT_IMAGE] = 96;
        g.reset(new MyGame());
        g->ScreenW = 800;
        g->ScreenH = 600;
        g->DifficultyChoice = 2;
        FakeNow = 0;
        ASys.ClockHook = FakeClock;
    }
    void TearDown() override {
        ASys.ClockHook = nullptr;
        ASys.ImageFrames[playtest::FONT_IMAGE] = savedFont;
        playtest::ClearControls();
        ASys.DrawTo = 0;
    }
    void Board(int b, std::vector<int> top, std::vector<int> last) {
        for (int i = 0; i < 5; i++) g->LocalScores[20 * b + i] = top[i];
        for (int i = 0; i < 5; i++) g->LocalScores[20 * b + 5 + i] = last[i];
    }
    std::vector<int> Entries(int b, int from) {
        return std::vector<int>(g->LocalScores + 20 * b + from, g->LocalScores + 20 * b + from + 5);
    }
    void Panel() {
        ASys.DrawTo = 0;
        g->DisplayScoreboard();
    }
    // Centre x of the panel's background, the first rectangle recorded.
    double PanelX() {
        for (int i = 0; i < ASys.DrawTo; i++) {
            const double* r = &ASys.Draw[i * KIVO_RECORD_SLOTS];
            if ((int)r[0] == playtest::REC_RECT_TYPE) return r[1] + ASys.rw2;
        }
        return -1e9;
    }
};

} // namespace

TEST_F(Scoreboards, EnteringAScore) {
    struct Case {
        float score;
        std::vector<int> top, last;
        int sends;
    } cases[] = {
        {100, {500, 400, 300, 200, 100}, {100, 11, 12, 13, 14}, 0}, // Equal to the fifth
        {101, {500, 400, 300, 200, 101}, {101, 11, 12, 13, 14}, 0},
        {450, {500, 450, 400, 300, 200}, {450, 11, 12, 13, 14}, 0},
        {500, {500, 500, 400, 300, 200}, {500, 11, 12, 13, 14}, 0}, // Equal to the best
        {600, {600, 500, 400, 300, 200}, {600, 11, 12, 13, 14}, 1},
        {1234.9f, {1234, 500, 400, 300, 200}, {1234, 11, 12, 13, 14}, 1},
        {0, {500, 400, 300, 200, 100}, {0, 11, 12, 13, 14}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        SetUp();
        Board(1, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1});
        Board(2, {500, 400, 300, 200, 100}, {11, 12, 13, 14, 15});
        Board(3, {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3});
        g->Score = c.score;
        g->HandleDefaultScoreboards();
        EXPECT_EQ(Entries(2, 0), c.top);
        EXPECT_EQ(Entries(2, 5), c.last);
        EXPECT_EQ(g->NewBestSends, c.sends);
        EXPECT_EQ(Entries(1, 0), std::vector<int>(5, 1)); // Other boards untouched
        EXPECT_EQ(Entries(3, 5), std::vector<int>(5, 3));
        EXPECT_EQ(g->LocalScores[20 * 2 + 10], 0);
    }
}

TEST_F(Scoreboards, EmptyBoardAndAnOutOfRangeDifficulty) {
    g->DifficultyChoice = 3;
    g->Score = 0;
    g->HandleDefaultScoreboards();
    EXPECT_EQ(Entries(3, 0), std::vector<int>(5, 0));
    EXPECT_EQ(g->NewBestSends, 0);
    g->Score = 5;
    g->HandleDefaultScoreboards();
    EXPECT_EQ(Entries(3, 0), (std::vector<int>{5, 0, 0, 0, 0}));
    EXPECT_EQ(Entries(3, 5), (std::vector<int>{5, 0, 0, 0, 0}));
    EXPECT_EQ(g->NewBestSends, 1);
    g->DifficultyChoice = SCORE_TABLE_ENTRIES / BOARD_ENTRIES; // No such board: nothing
    g->HandleDefaultScoreboards();
    g->DifficultyChoice = -1;
    g->HandleDefaultScoreboards();
    EXPECT_EQ(g->NewBestSends, 1);
}

// Pages last 301 updates; the online page joins only once the server has answered.
TEST_F(Scoreboards, PageCycle) {
    struct Case {
        int online;
        std::vector<int> pages;
    } cases[] = {{0, {0, 1, 0, 1, 0}}, {1, {0, 1, 2, 0, 1}}};
    for (const Case& c : cases) {
        SetUp();
        g->OnlineReady = c.online;
        std::vector<int> seen;
        for (int u = 0; u < 301 * 5; u++) {
            Panel();
            if (u % 301 == 150) seen.push_back(g->ScoreboardPage);
        }
        EXPECT_EQ(seen, c.pages) << "online " << c.online;
        Panel();
        std::string title = LineIn(0, 2000, 115, 145).text;
        EXPECT_EQ(title, c.online ? "Top Online" : "Last 5"); // The sixth page
    }
}

// Slides in 16 per update to fully on screen, stays, slides out over the last 30
// updates; with Less Motion it stands fully on screen throughout.
TEST_F(Scoreboards, SlideAndLessMotion) {
    std::vector<double> xs;
    for (int u = 0; u < 301; u++) {
        Panel();
        xs.push_back(PanelX());
    }
    EXPECT_DOUBLE_EQ(xs[0], 800 + 90 - 8 - 16);
    EXPECT_DOUBLE_EQ(xs[11], 800 + 90 - 8 - 180); // Clamped at -180 from the 12th update
    EXPECT_DOUBLE_EQ(xs[269], 800 + 90 - 8 - 180);
    EXPECT_DOUBLE_EQ(xs[270], 800 + 90 - 8 - 180 + 16); // Timer 271
    EXPECT_DOUBLE_EQ(xs[299], 800 + 90 - 8 + 64);       // Off the right edge
    SetUp();
    g->LessMotion = 1;
    for (int u = 0; u < 700; u++) {
        Panel();
        ASSERT_DOUBLE_EQ(PanelX(), 800 - 98) << "update " << u;
    }
}

TEST_F(Scoreboards, SkipByPointerAndButtonFour) {
    for (int u = 0; u < 50; u++) Panel();
    g->PointerDown = 1;
    Panel();
    EXPECT_EQ(g->ScoreboardTimer, 270);
    EXPECT_EQ(g->KeyLock[13], 1);
    g->PointerDown = 0;
    Panel();
    EXPECT_EQ(g->ScoreboardTimer, 271);
    EXPECT_EQ(g->KeyLock[13], 0);
    for (int u = 0; u < 40; u++) Panel();
    EXPECT_EQ(g->ScoreboardPage, 1);

    playtest::SetControl(13, 1.0f); // Button 4 held: one skip only
    Panel();
    EXPECT_EQ(g->ScoreboardTimer, 270);
    for (int u = 0; u < 20; u++) Panel();
    EXPECT_EQ(g->ScoreboardTimer, 290);
    playtest::SetControl(13, 0.0f);
    Panel();
    EXPECT_EQ(g->KeyLock[13], 0);
}

// In "Top 5" the entries equal to the latest game's score wobble; in "Top Online" those
// equal to the local best. At 360 ms the wobble is (4, 2.43).
TEST_F(Scoreboards, Wobble) {
    FakeNow = 360;
    double wx = 4 * g->Sin(90), wy = -3 * g->Cos(144);
    Board(2, {900, 700, 700, 500, 0}, {700, 0, 0, 0, 0});
    g->LessMotion = 1;
    Panel();
    double px = 800 - 98;
    // Score lines at 190.5 + 67 i; each row measured against the still row 0.
    auto row = [&](int i) { return LineIn(px - 90, px + 200, 175.5 + 67 * i, 205.5 + 67 * i); };
    Line r0 = row(0);
    EXPECT_EQ(r0.text, "00000900");
    struct Case {
        int row;
        int wobbles;
        const char* text;
    } cases[] = {{1, 1, "00000700"}, {2, 1, "00000700"}, {3, 0, "00000500"}, {4, 0, "00000000"}};
    for (const Case& c : cases) {
        Line r = row(c.row);
        EXPECT_EQ(r.text, c.text);
        EXPECT_NEAR(r.right - r0.right, c.wobbles ? wx : 0, 0.01) << "row " << c.row;
        EXPECT_NEAR(r.y - r0.y - 67 * c.row, c.wobbles ? wy : 0, 0.01) << "row " << c.row;
    }

    // Top Online: every online entry equal to the local best (900) wobbles.
    g->OnlineReady = 1;
    g->ScoreboardPage = 2;
    g->ScoreboardTimer = 100;
    int online[5] = {950, 900, 900, 800, 0};
    for (int i = 0; i < 5; i++) g->OnlineScores[40 + i] = online[i];
    snprintf(g->OnlineNames[40], ONLINE_NAME_CHARS, "ANN");
    Panel();
    EXPECT_EQ(LineIn(0, 2000, 115, 145).text, "Top Online");
    Line o0 = LineIn(px - 20, px + 200, 175.5, 205.5);
    EXPECT_EQ(o0.text, "00000950");
    for (int i = 1; i < 5; i++) {
        Line o = LineIn(px - 20, px + 200, 175.5 + 67 * i, 205.5 + 67 * i);
        int wobbles = online[i] == 900;
        EXPECT_NEAR(o.right - o0.right, wobbles ? wx : 0, 0.01) << "online row " << i;
        EXPECT_NEAR(o.y - o0.y - 67 * i, wobbles ? wy : 0, 0.01) << "online row " << i;
    }
    EXPECT_EQ(LineIn(px - 90, px - 20, 145.5, 175.5).text, "ANN");
}

// The "Last 5" page lists entries 5..9 newest first, without wobble.
TEST_F(Scoreboards, LastFivePage) {
    Board(2, {9, 9, 9, 9, 9}, {5, 4, 3, 2, 9});
    g->LessMotion = 1;
    g->ScoreboardPage = 1;
    g->ScoreboardTimer = 100;
    Panel();
    const char* want[5] = {"00000005", "00000004", "00000003", "00000002", "00000009"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(LineIn(600, 1000, 175.5 + 67 * i, 205.5 + 67 * i).text, want[i]) << "row " << i;
}

// The shown score closes a sixth of the gap per update and snaps to the score once the
// gap is below 2.
TEST_F(Scoreboards, ShownScoreEasing) {
    g->Score = 600;
    g->ShownScore = 0;
    int updates = 0;
    while (g->ShownScore != g->Score && updates < 100) {
        float before = g->ShownScore;
        g->DefaultScoreDisplay(0);
        updates++;
        float expect = before - (before - 600) / 6;
        if (std::fabs(expect - 600) >= 2) {
            ASSERT_FLOAT_EQ(g->ShownScore, expect) << "update " << updates;
        }
    }
    EXPECT_EQ(g->ShownScore, 600.0f);
    EXPECT_EQ(updates, 32); // 600 * (5/6)^31 is 2.04, ^32 is 1.70
    g->Score = 600.5f;
    g->DefaultScoreDisplay(0);
    EXPECT_EQ(g->ShownScore, 600.5f);
}

TEST_F(Scoreboards, PlacesToBeat) {
    g->ScreenW = 512;
    g->ScreenH = 900;
    Board(2, {500, 400, 300, 200, 100}, {0, 0, 0, 0, 0});
    int online[5] = {900, 800, 0, 0, 0};
    for (int i = 0; i < 5; i++) g->OnlineScores[40 + i] = online[i];
    snprintf(g->OnlineNames[40], ONLINE_NAME_CHARS, "ANN");
    snprintf(g->OnlineNames[41], ONLINE_NAME_CHARS, "BOB");
    struct Case {
        float score;
        int online;
        const char* local;
        const char* remote;
    } cases[] = {
        {0, 1, "5th 00000100", "BOB 00000800"}, // Empty online places are skipped
        {100, 1, "5th 00000100", "BOB 00000800"},
        {250, 1, "3rd 00000300", "BOB 00000800"},
        {850, 1, "1st 00000500", "ANN 00000900"},
        {5000, 1, "1st 00000500", "ANN 00000900"},
        {250, 0, "3rd 00000300", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        g->Score = g->ShownScore = c.score;
        g->OnlineReady = c.online;
        ASys.DrawTo = 0;
        g->DefaultScoreDisplay(0);
        EXPECT_EQ(LineIn(256 + 180 - 80, 256 + 180 + 80, 0, 40).text, c.local);
        EXPECT_EQ(LineIn(0, 256 - 128 + 1, 0, 40).text, c.remote);
        char digits[16];
        snprintf(digits, sizeof digits, "%08d", (int)c.score);
        EXPECT_EQ(LineIn(256 - 70, 256 + 70, 0, 40).text, digits);
    }
    // Screenshot mode: nothing written, the easing still runs.
    g->ScreenshotMode = 1;
    g->ShownScore = 0;
    g->Score = 600;
    ASys.DrawTo = 0;
    g->DefaultScoreDisplay(0);
    EXPECT_TRUE(Glyphs().empty());
    EXPECT_FLOAT_EQ(g->ShownScore, 100);
}
