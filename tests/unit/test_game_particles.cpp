// Particles, the star field and the tiled backdrop.
#include "test_game_support.h"

#include <cmath>
#include <string>

using playtest::CountImages;
using playtest::PlayTest;
using playtest::TextNear;

// Checks particle throwing, ageing and movement, the scrolling stars and the repeated backdrop,
// mostly by writing records straight into the game's pools, running one routine and reading the
// records back. What was drawn is judged from the draw list in ASys, so tests that count images or
// text on a repeated draw first set DrawTo to 0. ASys outlives a single test, so the backdrop
// tests release the images or put back the state they change there. Particle and star motion is
// per update, which is why some tests raise TickScale and expect the same distances.
class GameParticles : public PlayTest {};

TEST_F(GameParticles, ThrowTakesTheFirstFreeRecordAndPicksTheRowByShape) {
    // The row is the shape modulo 12, wrapped to stay non-negative: 25 gives 1, while -1 and -13
    // both give 11.
    struct Case {
        int shape, row;
    } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, 0}, {-1, 11}, {25, 1}, {-13, 11}};
    for (const Case& c : cases) {
        // Only records 100 and 200 are free, so a search that goes backwards or overwrites a live
        // record shows up at once.
        for (auto& p : g->Particles) p.Kind = MyGame::PARTICLE_SPARK;
        g->Particles[100].Kind = 0;
        g->Particles[200].Kind = 0;
        g->ThrowParticle(10, 20, 33, c.shape, MyGame::PARTICLE_SLOWING, 90, 3);
        const MyGame::ParticleRec& p = g->Particles[100];
        ASSERT_FLOAT_EQ(p.Kind, MyGame::PARTICLE_SLOWING) << "shape " << c.shape;
        EXPECT_FLOAT_EQ(g->Particles[200].Kind, 0);
        // A row holds 12 frames and the column within it may vary, so only the row's range is
        // checked: row 5 allows 60 to 71.
        EXPECT_GE(p.Frame, c.row * 12) << "shape " << c.shape;
        EXPECT_LE(p.Frame, c.row * 12 + 11) << "shape " << c.shape;
        EXPECT_FLOAT_EQ(p.X, 10);
        EXPECT_NEAR(p.DX, 3, 1e-5);
        EXPECT_NEAR(p.DY, 0, 1e-5);
        EXPECT_FLOAT_EQ(p.Life, 1.5f);
        EXPECT_FLOAT_EQ(p.Hue, 33);
        EXPECT_GE(p.Spin, -2);
        EXPECT_LT(p.Spin, 2);
    }
}

TEST_F(GameParticles, FullPoolThrowsNothing) {
    // Nonzero values in the fields make a write to any record visible to the byte comparison
    // below.
    for (auto& p : g->Particles) p = {MyGame::PARTICLE_SPARK, 1, 2, 3, 4, 5, 6, 1, 7, 8};
    MyGame::ParticleRec before[MyGame::PARTICLE_RECORDS];
    memcpy(before, g->Particles, sizeof before);
    g->ThrowParticle(0, 0, 0, 1, MyGame::PARTICLE_SPARK, 0, 5);
    EXPECT_EQ(memcmp(before, g->Particles, sizeof before), 0);
}

TEST_F(GameParticles, SparksFadeOverAbout75UpdatesNumbersOver30) {
    // All start with a life of 1.5. A number loses 0.05 per update, so it lasts 1.5 / 0.05 = 30;
    // the bounds on either side leave room for rounding in the repeated subtraction.
    struct Case {
        int kind;
        int aliveAfter, goneAfter;
    } cases[] = {{MyGame::PARTICLE_SPARK, 74, 77},
                 {MyGame::PARTICLE_SLOWING, 74, 77},
                 {MyGame::PARTICLE_NUMBER, 29, 31}};
    for (const Case& c : cases) {
        for (auto& p : g->Particles) p = {};
        g->Particles[0] = {(float)c.kind, 100, 100, 0, 0, 0, 0, 1.5f, 0, 5};
        for (int u = 0; u < c.aliveAfter; u++) g->DoParticles();
        EXPECT_EQ(LiveParticles(), 1) << "kind " << c.kind;
        for (int u = c.aliveAfter; u < c.goneAfter; u++) g->DoParticles();
        EXPECT_EQ(LiveParticles(), 0) << "kind " << c.kind;
    }
}

TEST_F(GameParticles, MotionPerKind) {
    g->Particles[0] = {MyGame::PARTICLE_SPARK, 0, 0, 2, 0, 350, 15, 1.5f, 0, 3};
    g->Particles[1] = {MyGame::PARTICLE_SLOWING, 0, 0, 2, 0, 0, 0, 1.5f, 0, 3};
    g->Particles[2] = {MyGame::PARTICLE_NUMBER, 300, 200, 0, 0, 0, 0, 1.5f, 0, 25};
    // Were the step scaled, the spark would land at 10 rather than 2.
    g->TickScale = 5; // Particles move per update
    ASys.DrawTo = 0;
    g->DoParticles();
    EXPECT_FLOAT_EQ(g->Particles[0].X, 2);
    EXPECT_FLOAT_EQ(g->Particles[0].Rot, 5); // 365 wraps
    EXPECT_FLOAT_EQ(g->Particles[1].DX, 2 * 0.98f);
    // Position is advanced before velocity changes: the first update only sets DY to -0.05, the
    // second moves Y by 0.05, the third by 0.1.
    EXPECT_FLOAT_EQ(g->Particles[2].DY, -0.05f);
    EXPECT_FLOAT_EQ(g->Particles[2].Life, 1.45f);
    // The two moving particles share frame 3; the number is drawn as text instead, with its Frame
    // field holding the value shown.
    EXPECT_EQ(CountImages(55, 3), 2);
    EXPECT_EQ(TextNear(200, 2), "25");
    g->DoParticles();
    EXPECT_FLOAT_EQ(g->Particles[0].X, 4);
    EXPECT_FLOAT_EQ(g->Particles[1].X, 2 + 2 * 0.98f);
    EXPECT_FLOAT_EQ(g->Particles[2].Y, 200 - 0.05f);
    g->DoParticles();
    EXPECT_FLOAT_EQ(g->Particles[2].Y, 200 - 0.05f - 0.1f); // Rising faster and faster
}

TEST_F(GameParticles, ParticlesMoveOnWhilePaused) {
    g->GameMode = MODE_INGAME;
    g->Paused = 1;
    g->Particles[0] = {MyGame::PARTICLE_SPARK, 50, 50, 1, 1, 0, 0, 1.5f, 0, 0};
    float angle = g->PlayerAngle;
    // Goes through the whole loop rather than DoParticles, since the pause decision is made above
    // the particle step.
    g->LoopTarget();
    EXPECT_FLOAT_EQ(g->Particles[0].X, 51);
    EXPECT_FLOAT_EQ(g->GameFrames, 0); // Play itself stood still
    EXPECT_FLOAT_EQ(g->PlayerAngle, angle);
}

TEST_F(GameParticles, ResetStarsLimitsTheCountAndScattersAroundTheCanvas) {
    struct Case {
        int n, count;
    } cases[] = {{300, 260}, {260, 260}, {100, 100}, {0, 0}, {-5, 0}};
    for (const Case& c : cases) {
        g->ResetStars(c.n);
        EXPECT_EQ(g->StarCount, c.count) << c.n;
    }
    // Width and height differ from each other and from the usual canvas, so mixed-up axes or fixed
    // sizes would fail the range checks.
    g->ScreenW = 600;
    g->ScreenH = 900;
    // Fills the whole pool, because the loop below reads every record and not just the first
    // StarCount.
    g->ResetStars(MyGame::STAR_RECORDS);
    float minX = 1e9f, maxY = -1e9f;
    for (const auto& s : g->Stars) {
        EXPECT_GE(s.Frame, 0);
        EXPECT_LE(s.Frame, 11);
        EXPECT_EQ(s.Frame, std::floor(s.Frame));
        EXPECT_GE(s.X, -128);
        EXPECT_LT(s.X, 600 + 128);
        EXPECT_GE(s.Y, -128);
        EXPECT_LT(s.Y, 900 + 128);
        EXPECT_GE(s.Parallax, 0.25f);
        EXPECT_LT(s.Parallax, 1);
        minX = std::fmin(minX, s.X);
        maxY = std::fmax(maxY, s.Y);
    }
    EXPECT_LT(minX, 0);   // Some start beyond the left edge
    EXPECT_GT(maxY, 900); // and some below the bottom
}

// A star leaving an edge comes back at the opposite one, at a random place along it.
TEST_F(GameParticles, StarsWrapAtTheEdgesInOrder) {
    const float ANY = 9999; // Random along the edge
    struct Case {
        float x, y, sx, sy;
        float ex, ey;
    } cases[] = {
        {400, 727, 0, 2, ANY, -128},  // Down past H + 128
        {400, -127, 0, -2, ANY, 728}, // Up past -128
        {-127, 300, -2, 0, 928, ANY}, // Left
        {927, 300, 2, 0, -128, ANY},  // Right
        {400, 300, 0, 1, 400, 301},   // Half speed at parallax 0.5
    };
    for (const Case& c : cases) {
        g->ResetStars(1);
        g->Stars[0] = {3, c.x, c.y, 0.5f};
        // Doubling cancels the parallax of 0.5, so sx and sy are the pixels really moved. In the
        // first case 727 + 4 * 0.5 = 729, past 600 + 128, and the star returns at -128.
        g->StarfieldScroll(c.sx * 2, c.sy * 2);
        const MyGame::StarRec& s = g->Stars[0];
        if (c.ex != ANY) {
            EXPECT_FLOAT_EQ(s.X, c.ex) << c.x << "," << c.y;
        }
        if (c.ey != ANY) {
            EXPECT_FLOAT_EQ(s.Y, c.ey) << c.x << "," << c.y;
        }
        EXPECT_GE(s.X, -128);
        EXPECT_LE(s.X, 928);
        EXPECT_GE(s.Y, -128);
        EXPECT_LE(s.Y, 728);
    }
}

TEST_F(GameParticles, StarsDriftDownBehindTheArenaEveryUpdate) {
    Quiet();
    g->ResetStars(3);
    // Parallax is 0.5, 0.75 and 1, so one update at the base drift of 0.5 gives 100.25, 100.375
    // and 100.5.
    for (int i = 0; i < 3; i++) g->Stars[i] = {(float)i, 100.0f * (i + 1), 100, 0.25f * (i + 2)};
    g->TickScale = 3;
    Step();
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(g->Stars[i].Y, 100 + 0.5f * 0.25f * (i + 2));
    for (int i = 0; i < 3; i++) EXPECT_EQ(CountImages(55, i), 1);
}

TEST_F(GameParticles, BackdropIsTheIconTileRepeatedOverTheBuffer) {
    g->SetNum(GAME_NUMBER);
    std::string home = std::string(KIVO_DATA_DIR) + "/../..";
    snprintf(g->home, sizeof g->home, "%s", home.c_str());
    testing::internal::CaptureStdout();
    g->LoadImg(50, "icons", 64);
    g->CreateBuffer(56, 1024);
    testing::internal::GetCapturedStdout();
    ASSERT_GT(ASys.ImageFrames[50], 8) << "icons sheet from " << home;
    ASSERT_EQ(ASys.iSize[56], 1024);
    // Needs both the icon sheet in slot 50 and the buffer in slot 56, so it must follow the two
    // calls above.
    g->MakePlatBG();
    const unsigned char* px = ASys.Texels(56);
    ASSERT_NE(px, nullptr);
    int opaque = 0, differing = 0;
    for (int y = 0; y < 1024; y++)
        for (int x = 0; x < 1024; x++) {
            const unsigned char* p = px + ((size_t)y * 1024 + x) * 4;
            // The matching pixel in the top left tile, at four bytes a pixel: (130, 70) is
            // compared with (2, 6).
            const unsigned char* t = px + ((size_t)(y % 64) * 1024 + (x % 64)) * 4;
            differing += memcmp(p, t, 4) != 0;
            opaque += p[3] != 0;
        }
    EXPECT_EQ(differing, 0); // Repeats every 64 pixels both ways
    // An entirely transparent buffer would also pass the repeat check.
    EXPECT_GT(opaque, 0);
    ASys.ImageRelease(56);
    ASys.ImageRelease(50);
}

TEST_F(GameParticles, BackdropCreepsUpOneTileEvery2048ms) {
    // Static, so that the lambda can read it without a capture.
    static long long now = 0;
    ASys.ClockHook = [] { return now; };
    int saved = ASys.ImageFrames[56];
    ASys.ImageFrames[56] = 1;
    g->GameStartTime = 0;
    struct Case {
        long long ms;
        float off;
    } cases[] = {{0, 0}, {32 * 70, 6}, {2047, 63}, {2048, 0}};
    for (const Case& c : cases) {
        now = c.ms;
        ASys.DrawTo = 0;
        g->AddPlatBG();
        ASSERT_EQ(CountImages(56, 0), 2);
        const double* a = &ASys.Draw[0];
        const double* b = &ASys.Draw[KIVO_RECORD_SLOTS];
        EXPECT_NEAR(a[1] + ASys.rw2, 400, 1e-3);
        // Two 1024-pixel copies meet at 300 - off, so together they cover the 600-pixel height at
        // any offset from 0 to 63. Adding rw2 and rh2 turns the recorded positions into canvas
        // coordinates.
        EXPECT_NEAR(a[2] + ASys.rh2, 300 - c.off - 512, 1e-3) << c.ms;
        EXPECT_NEAR(b[2] + ASys.rh2, 300 - c.off + 512, 1e-3) << c.ms;
    }
    ASys.ClockHook = nullptr;
    ASys.ImageFrames[56] = saved;
}
