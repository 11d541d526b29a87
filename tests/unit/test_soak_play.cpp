// Long runs of real updates (input poll, state machine, play, pause menu, banner) on every
// difficulty with seeded random key presses and update lengths: nothing breaks, every
// record stays within its rules, and the heap does not grow.
#include "test_game_support.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// Provided by the AddressSanitizer runtime (its header does not ship with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
static size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
#include <malloc.h>
static size_t HeapInUse() { return mallinfo2().uordblks; }
#endif

namespace {

long long SoakNow = 0;
long long SoakClock() { return SoakNow; }

const int UPDATES_PER_RUN = 4000;    // Per difficulty and canvas shape
const size_t HEAP_SLACK = 64 * 1024; // Allowed difference (stdio and gtest buffers)

struct SoakScope {
    SoakScope() {
        ASys.ClockHook = SoakClock;
        ASys.HeadlessFocus = 1;
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
    }
    ~SoakScope() {
        ASys.ClockHook = nullptr;
        ASys.HeadlessFocus = 0;
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        playtest::ClearControls();
        ASys.DrawTo = 0;
    }
};

// Every float of a pool of bytes bytes is finite.
bool Finite(const float* f, size_t bytes) {
    for (size_t i = 0; i < bytes / sizeof(float); i++)
        if (!std::isfinite(f[i])) return false;
    return true;
}

// Every rule a record must keep, whatever happened; returns the first one broken.
const char* BrokenRule(MyGame& g) {
    if (!(g.PlayerAngle >= 0 && g.PlayerAngle <= 360)) return "player angle";
    if (!(g.HurtTimer >= 0 && g.HurtTimer <= 60)) return "hurt timer";
    if (!(g.Weapon >= 0 && g.Weapon <= 3)) return "weapon";
    if (!(g.FreezeTimer >= 0 && g.FreezeTimer <= 360)) return "freeze";
    if (!(g.MaxHealth <= 6)) return "max health";
    if (!(g.SwarmCounter >= 0 && g.SwarmCounter <= 10)) return "swarm counter";
    if (g.InputDelay < 0 || g.InputDelay > 120) return "input delay";
    if (g.StarCount < 0 || g.StarCount > MyGame::STAR_RECORDS) return "star count";
    if (g.LiveSegments < 0 || g.LiveSegments > MyGame::ENEMY_RECORDS * 8) return "segments";
    if (!Finite(&g.Shots[0].Alive, sizeof g.Shots)) return "shot not finite";
    if (!Finite(g.Enemies[0].F, sizeof g.Enemies)) return "enemy not finite";
    if (!Finite(&g.Bombs[0].Alive, sizeof g.Bombs)) return "bomb not finite";
    if (!Finite(&g.Particles[0].Kind, sizeof g.Particles)) return "particle not finite";
    if (!Finite(&g.Stars[0].Frame, sizeof g.Stars)) return "star not finite";
    float r2 = g.RingR * g.RingR;
    for (const auto& s : g.Shots)
        if (s.Alive > 0 && s.X * s.X + s.Y * s.Y > r2 + r2 / 576 + 1) return "shot escaped";
    for (const auto& t : g.RingTiles)
        if (t.Tilt < 0 || t.Tilt > 90 || t.TiltTimer < 0 || t.TiltTimer > 75) return "tile";
    for (auto& e : g.Enemies) {
        if (e.Alive() != 0 && e.Alive() != 1) return "enemy flag";
        if (e.Alive() == 0) continue;
        if (std::fabs(e.Dx()) > 4.001f || std::fabs(e.Dy()) > 4.001f) return "enemy speed";
        for (int k = 0; k < MyGame::ENEMY_ENTRIES; k++)
            if (e.Health(k) > 6 || e.X(k) * e.X(k) + e.Y(k) * e.Y(k) > 4 * r2) return "enemy entry";
    }
    for (const auto& b : g.Bombs) {
        if (b.Alive != 0 && b.Alive != 1) return "bomb flag";
        if (b.Alive == 1 && (b.Fuse < 1 || b.Fuse > 180)) return "fuse";
        if (std::fabs(b.DX) > 8 || std::fabs(b.DY) > 8) return "bomb drift";
    }
    for (const auto& p : g.Pickups)
        if (p.Type < 0 || p.Type > 4 || p.Type != std::floor(p.Type)) return "pickup type";
    for (const auto& p : g.Particles) {
        int k = (int)p.Kind;
        if (k != 0 && k != 1 && k != 4 && k != 99) return "particle kind";
        if (k != 0 && k != 99 && (p.Frame < 0 || p.Frame > 143)) return "particle frame";
    }
    for (int i = 0; i < g.StarCount; i++) {
        const auto& s = g.Stars[i];
        if (s.X < -129 || s.X > g.ScreenW + 129 || s.Y < -129 || s.Y > g.ScreenH + 129)
            return "star outside";
    }
    return nullptr;
}

// Random but seeded key presses: turning held for a while, fire mostly held, now and
// then a pause, and confirms and moves that drive the pause menu.
struct Player {
    std::mt19937 rng;
    int turnKey = 0, turnLeft = 0;
    explicit Player(unsigned seed) : rng(seed) {}
    int Chance(int percent) { return (int)(rng() % 100) < percent; }
    int PerMille(int n) { return (int)(rng() % 1000) < n; }
    void Press() {
        if (turnLeft-- <= 0) {
            const int keys[3] = {0, GLFW_KEY_LEFT, GLFW_KEY_RIGHT};
            turnKey = keys[rng() % 3];
            turnLeft = (int)(rng() % 90);
        }
        memset(ASys.KeyState, 0, sizeof ASys.KeyState);
        if (turnKey) ASys.KeyState[turnKey] = 1;
        ASys.KeyState[GLFW_KEY_Z] = Chance(85);
        ASys.KeyState[GLFW_KEY_ESCAPE] = PerMille(4);
        ASys.KeyState[GLFW_KEY_ENTER] = Chance(3);
        ASys.KeyState[GLFW_KEY_X] = Chance(2);
    }
    // Update length: mostly near 16 ms, sometimes short or very long (clamped).
    int Milliseconds() {
        if (Chance(2)) return 400;
        if (Chance(5)) return 1;
        return 10 + (int)(rng() % 20);
    }
};

struct RunStats {
    int games = 0, deaths = 0, spawns = 0, pauses = 0;
    float bestScore = 0;
};

// One long run; a finished game starts the next at once (the menu is not part of play).
RunStats Soak(MyGame& g, int difficulty, float w, float h, unsigned seed, int updates) {
    RunStats st;
    Player p(seed);
    g.SeedRnd((int)seed);
    g.ScreenW = w;
    g.ScreenH = h;
    g.Difficulty = difficulty;
    g.GameMode = MODE_NEW_GAME;
    int wasPaused = 0;
    float lastTarget = 0;
    for (int u = 0; u < updates; u++) {
        p.Press();
        SoakNow += p.Milliseconds();
        g.Update();
        if (g.GameMode == MODE_BACK_TO_MENU) {
            st.bestScore = std::fmax(st.bestScore, g.Score);
            st.deaths += g.Lives < 0;
            st.games++;
            g.EndReason = 0;
            g.EndTimer = 0;
            g.GameMode = MODE_NEW_GAME; // The next update starts the next game
        }
        g.Screen = SCREEN_NONE; // The options opened from the pause menu close at once
        st.pauses += g.Paused && !wasPaused;
        wasPaused = g.Paused;
        st.spawns += g.SegmentTarget > lastTarget;
        lastTarget = g.SegmentTarget;
        const char* broken = BrokenRule(g);
        if (broken) {
            ADD_FAILURE() << broken << " at update " << u << " difficulty " << difficulty;
            break;
        }
    }
    return st;
}

} // namespace

TEST(SoakPlay, EveryDifficultyAndCanvasShapeKeepsItsRules) {
    SoakScope scope;
    std::unique_ptr<MyGame> g(new MyGame());
    snprintf(g->home, sizeof g->home, "%s", KIVO_TEST_TMP);
    g->KeyDefaults();
    testing::internal::CaptureStdout(); // Missing music and sound files are logged
    Soak(*g, 2, 800, 600, 1, 600);      // Warm-up: buffers the run keeps
    size_t heapBefore = HeapInUse();
    struct Shape {
        float w, h;
    } shapes[] = {{800, 600}, {512, 900}};
    RunStats total;
    for (int difficulty = 1; difficulty <= 3; difficulty++)
        for (const Shape& s : shapes) {
            RunStats st = Soak(*g, difficulty, s.w, s.h, 100 + difficulty, UPDATES_PER_RUN);
            total.games += st.games;
            total.deaths += st.deaths;
            total.spawns += st.spawns;
            total.pauses += st.pauses;
            total.bestScore = std::fmax(total.bestScore, st.bestScore);
        }
    size_t heapAfter = HeapInUse();
    testing::internal::GetCapturedStdout();
    // The runs really played: games ended, enemies came, shots scored, pauses happened.
    EXPECT_GT(total.games, 6);
    EXPECT_GT(total.deaths, 0);
    EXPECT_GT(total.spawns, 50);
    EXPECT_GT(total.pauses, 5);
    EXPECT_GT(total.bestScore, 0);
    EXPECT_LE(heapAfter, heapBefore + HEAP_SLACK) << "heap grew during play";
}

TEST(SoakPlay, CrowdedLateGameWithFullPools) {
    SoakScope scope;
    std::unique_ptr<MyGame> g(new MyGame());
    g->ScreenW = 800;
    g->ScreenH = 600;
    g->Difficulty = 3;
    testing::internal::CaptureStdout();
    g->LoadGame();
    testing::internal::GetCapturedStdout();
    g->SegmentTarget = 1000; // Always wanting more: the pool stays full
    g->MaxHealth = 6;
    Player p(7);
    for (int u = 0; u < 3000; u++) {
        p.Press();
        for (int c = 0; c < KIVO_CONTROLS; c++) ASys.Keyv[c] = 0;
        ASys.Keyv[10] = 1;
        ASys.Keyv[p.turnKey == GLFW_KEY_LEFT ? 3 : 1] = p.turnKey ? 1.0f : 0.0f;
        g->TickScale = 0.3f + (float)(p.rng() % 740) / 100;
        ASys.DrawTo = 0;
        g->DoGame();
        g->DoParticles();
        if (g->Lives < 0) g->Lives = 4; // Keep the ship playing
        const char* broken = BrokenRule(*g);
        ASSERT_EQ(broken, nullptr) << "update " << u;
        ASSERT_LE(ASys.DrawTo, KIVO_QUEUE_RECORDS);
    }
    int live = 0;
    for (auto& e : g->Enemies) live += e.Alive() > 0;
    EXPECT_EQ(live, MyGame::ENEMY_RECORDS);
}
