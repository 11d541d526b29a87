// Launch helpers, the log, the runtime line, canvas geometry and loop pacing.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A clock the tests move by hand; Rest() advances it like a real sleep would.
static long long FakeNow = 0;
static long long FakeClock() { return FakeNow; }
static void FakeSleep(int ms) { FakeNow += ms; }

struct FakeClockScope {
    FakeClockScope(long long start) {
        FakeNow = start;
        ASys.ClockHook = FakeClock;
        ASys.SleepHook = FakeSleep;
        ASys.HeadlessFocus = 1;
    }
    ~FakeClockScope() {
        ASys.ClockHook = nullptr;
        ASys.SleepHook = nullptr;
        ASys.HeadlessFocus = 0;
        ASys.CloseRequested = 0;
    }
};

TEST(Launch, HomeFolderFromExecutablePath) {
    struct Case {
        const char* path;
        const char* home;
    } cases[] = {
        {nullptr, "."},           {".", "."},   {"C:\\games\\x\\run.exe", "C:\\games\\x"},
        {"/opt/x/run", "/opt/x"}, {"run", "."}, {"/run", ""},
        {"a/b\\c", "a/b"},
    };
    for (const Case& c : cases) {
        char home[KIVO_HOME_CHARS];
        MyGame::HomeFromPath(c.path, home, (int)sizeof(home));
        EXPECT_STREQ(home, c.home) << (c.path ? c.path : "(null)");
    }
}

// Started through PATH (a bare name) or a link elsewhere, the folder is still the real one.
TEST(Launch, HomeFolderFromTheRealExecutable) {
    std::string real = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    for (const char* given : {"unit_tests", "/somewhere/else/link", ""}) {
        char home[KIVO_HOME_CHARS];
        MyGame::HomeFromExe(given, home, (int)sizeof(home));
        EXPECT_EQ(std::string(home), real) << given;
    }
}

TEST(Launch, HomeFolderTruncatesOverlongPath) {
    std::string path(6000, 'a');
    path[5000] = '/';
    char home[KIVO_HOME_CHARS];
    MyGame::HomeFromPath(path.c_str(), home, (int)sizeof(home));
    EXPECT_EQ(strlen(home), (size_t)KIVO_HOME_CHARS - 1);
}

TEST(Log, NumberedLinesRightAlignedInEightColumns) {
    testing::internal::CaptureStdout();
    ThisGame.Debuglog("first");
    ThisGame.Print("second");
    ThisGame.Debug("third");
    ThisGame.DebugLog("fourth");
    std::string out = testing::internal::GetCapturedStdout();
    // Numbers run on from whatever this process logged before.
    int n = 0;
    ASSERT_EQ(sscanf(out.c_str(), "%d", &n), 1);
    char expect[256];
    snprintf(expect, sizeof expect, "% 8i> first\n% 8i> second\n% 8i> third\n% 8i> fourth\n", n,
             n + 1, n + 2, n + 3);
    EXPECT_EQ(out, expect);
    EXPECT_EQ(out.substr(0, 8).find_first_not_of(' '), 8u - std::to_string(n).size());
    EXPECT_EQ(ThisGame.Print("x"), 1);
}

TEST(Log, FstrSysTruncatesAt1023Characters) {
    std::string big(5000, 'q');
    const char* r = ASys.fstrSys("%s!", big.c_str());
    EXPECT_EQ(strlen(r), 1023u);
    EXPECT_STREQ(ASys.fstrSys("%d-%s", 42, "x"), "42-x");
}

TEST(Frame, RuntimeLineAfter125Seconds) {
    FakeClockScope clock(1000000);
    MyGame g;
    g.GameStartTime = ASys.ClockMs();
    FakeNow += 125 * 1000 + 999;
    testing::internal::CaptureStdout();
    g.Terminate();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Runtime : 2:05\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Farewell happy gamer\n-=-=-=-=-=-=-=-=-\n\n"), std::string::npos) << out;
}

TEST(Frame, MillsIsWholeMillisecondsSinceOrigin) {
    FakeClockScope clock(5000000000LL); // Beyond int32 as a raw reading
    MyGame g;
    g.GameStartTime = ASys.ClockMs();
    EXPECT_EQ(g.Mills(), 0);
    FakeNow += 1234;
    EXPECT_EQ(g.Mills(), 1234);
    g.SetNum(99);
    EXPECT_EQ(g.Mills(), 0);
    EXPECT_EQ(g.GetNum(), 99);
}

// Canvas geometry after a render of a window of the given framebuffer size.
struct Geometry {
    float w, h, imageScale;
    int iBump, rw2, rh2;
};

static Geometry RenderShape(int fbw, int fbh, int frames) {
    ASys.CanvasWidth = 800.0f;
    ASys.FramebufferW = fbw;
    ASys.FramebufferH = fbh;
    ASys.Ratio = (float)fbw / (float)fbh;
    Geometry g{};
    for (int i = 0; i < frames; i++) ASys.UpdateCanvas(g.w, g.h);
    g.imageScale = ASys.ImageScale;
    g.iBump = ASys.iBump;
    g.rw2 = ASys.rw2;
    g.rh2 = ASys.rh2;
    return g;
}

TEST(Canvas, GeometryForWindowShapes) {
    struct Case {
        int fbw, fbh, frames;
        float w, h, imageScale;
        int iBump;
    } cases[] = {
        {1280, 720, 1, 800, 450, 1.0f, 0},          {1024, 768, 1, 800, 600, 1.0f, 0},
        {600, 1000, 1, 800, 1333.333f, 1.5625f, 0}, // First frame still 800 wide
        {600, 1000, 2, 512, 853.333f, 1.5625f, 0},  // The next frame follows the shape
        {2000, 800, 1, 768, 320, 1.0f, 2},          {300, 1000, 2, 512, 1706.667f - 32, 1.5625f, 1},
    };
    for (const Case& c : cases) {
        Geometry g = RenderShape(c.fbw, c.fbh, c.frames);
        SCOPED_TRACE(testing::Message() << c.fbw << "x" << c.fbh << " frames " << c.frames);
        EXPECT_NEAR(g.w, c.w, 0.01);
        EXPECT_NEAR(g.h, c.h, 0.01);
        EXPECT_FLOAT_EQ(g.imageScale, c.imageScale);
        EXPECT_EQ(g.iBump, c.iBump);
    }
    Geometry g = RenderShape(2000, 800, 1);
    EXPECT_EQ(g.rw2, 400 - 32);
    EXPECT_EQ(g.rh2, 160);
    EXPECT_FLOAT_EQ(ASys.offx, 368.0f);
    RenderShape(800, 600, 2); // Leave the default shape for other tests
}

TEST(Canvas, RenderGameHandsOutSizesWithoutWindow) {
    MyGame g;
    ASys.CanvasWidth = 800.0f;
    ASys.Ratio = 1280.0f / 720.0f;
    ASys.FramebufferW = 1280;
    ASys.FramebufferH = 720;
    g.RenderGame(g.ScreenW, g.ScreenH);
    EXPECT_FLOAT_EQ(g.ScreenW, 800.0f);
    EXPECT_FLOAT_EQ(g.ScreenH, 450.0f);
    EXPECT_EQ(g.qscrWide, 800);
    EXPECT_EQ(g.qscrHigh, 450);
    EXPECT_EQ(g.RealW, 1280);
    EXPECT_EQ(g.RealH, 720);
    RenderShape(800, 600, 2);
}

// Runs the loop for `ms` of fake time in 1 ms passes (as a busy loop would), recording
// when updates and renders ran.
struct PacingLog {
    std::vector<int> updates, renders;
};

static void RunLoop(MyGame& g, int ms, PacingLog& log) {
    long long end = FakeNow + ms;
    while (FakeNow < end) {
        long long u = g.UpdatesRun, r = g.RendersRun;
        g.KeepAlive();
        if (g.UpdatesRun != u) log.updates.push_back(g.Mills());
        if (g.RendersRun != r) log.renders.push_back(g.Mills());
        if (g.Active == 1) FakeNow += 1;
    }
}

static void ExpectSpacing(const std::vector<int>& times, int minGap, int maxGap) {
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_GE(times[i] - times[i - 1], minGap) << "at " << times[i];
        EXPECT_LE(times[i] - times[i - 1], maxGap) << "at " << times[i];
    }
}

TEST(Pacing, FocusedNeverFasterThan16ms) {
    FakeClockScope clock(100000);
    MyGame g;
    g.GameStartTime = ASys.ClockMs();
    g.Options[OPT_INVERT_Y] = 1;
    PacingLog log;
    RunLoop(g, 1000, log);
    ASSERT_GE(log.updates.size(), 55u);
    EXPECT_EQ(log.updates.front(), 0);
    ExpectSpacing(log.updates, 16, 16);
    ExpectSpacing(log.renders, 16, 16);
    EXPECT_EQ(log.updates.size(), log.renders.size());
}

TEST(Pacing, UnfocusedPollsEvery150msWithoutCatchUpBurst) {
    FakeClockScope clock(100000);
    MyGame g;
    g.GameStartTime = ASys.ClockMs();
    PacingLog log;
    RunLoop(g, 200, log);
    size_t focusedUpdates = log.updates.size();
    // Focus is lost: the next poll sees Button[63] = -1.
    ASys.HeadlessFocus = 0;
    RunLoop(g, 16, log);
    ASSERT_EQ(g.Active, -1);
    focusedUpdates = log.updates.size();
    long long pollsBefore = g.UpdateCountLive;
    int renderMark = (int)log.renders.size();
    RunLoop(g, 1500, log);
    EXPECT_EQ(log.updates.size(), focusedUpdates); // No game update while unfocused
    std::vector<int> unfocusedRenders(log.renders.begin() + renderMark, log.renders.end());
    ASSERT_GE(unfocusedRenders.size(), 9u);
    ExpectSpacing(unfocusedRenders, 150, 150);
    EXPECT_GT(g.UpdateCountLive + g.UpdateCount, pollsBefore); // Input still polled
    // Focus returns: updates resume at the 16 ms pace, no burst of catch-up updates.
    ASys.HeadlessFocus = 1;
    RunLoop(g, 150, log); // The next unfocused poll sees focus again
    ASSERT_EQ(g.Active, 1);
    size_t mark = log.updates.size();
    RunLoop(g, 100, log);
    std::vector<int> after(log.updates.begin() + mark, log.updates.end());
    EXPECT_LE(after.size(), 7u);
    ExpectSpacing(after, 16, 200);
}

TEST(Pacing, BackwardClockJumpGivesOneImmediateUpdateAndRender) {
    FakeClockScope clock(1000000);
    MyGame g;
    g.GameStartTime = ASys.ClockMs() - 100000;
    PacingLog log;
    RunLoop(g, 100, log);
    size_t u0 = log.updates.size(), r0 = log.renders.size();
    FakeNow -= 15000;
    long long u = g.UpdatesRun, r = g.RendersRun;
    g.KeepAlive(); // One pass at the jumped-back time
    EXPECT_EQ(g.UpdatesRun, u + 1);
    EXPECT_EQ(g.RendersRun, r + 1);
    FakeNow += 1;
    PacingLog after;
    RunLoop(g, 200, after);
    EXPECT_GE(after.updates.size(), 11u);
    ExpectSpacing(after.updates, 16, 16);
    ExpectSpacing(after.renders, 16, 16);
    EXPECT_GE(after.updates.front(), g.Mills() - 200 + 14);
    (void)u0, (void)r0;
}

// Play runs in ticks of 1/60 s of real time whatever a frame costs, at most
// TICKS_PER_PASS_MAX in one pass: a machine drawing 20 frames a second plays the same game
// as one drawing 60, and one too slow for that plays slower rather than skipping ticks.
TEST(Pacing, PlayRunsSixtyTicksASecondAtAnyFrameRate) {
    const struct {
        int frameMs; // What a pass that renders costs
        int ticks;   // Ticks in 6 s
    } cases[] = {{1, 360}, {50, 360}, {100, 360}, {200, 8 * 6000 / 201}};
    for (const auto& c : cases) {
        FakeClockScope clock(100000);
        MyGame g;
        g.GameStartTime = ASys.ClockMs();
        g.LoadTo = 0;
        g.GameMode = MODE_INGAME;
        g.Recording = 1; // A live game in play (its frames go nowhere here)
        long long end = FakeNow + 6000, mostInOnePass = 0;
        while (FakeNow < end) {
            long long u = g.UpdatesRun, r = g.RendersRun;
            g.KeepAlive();
            mostInOnePass = std::max(mostInOnePass, g.UpdatesRun - u);
            FakeNow += g.RendersRun != r ? c.frameMs : 1;
        }
        // The last pass may end a frame past the 6 s, with that frame's ticks still owed.
        EXPECT_NEAR((double)g.UpdatesRun, c.ticks, c.frameMs / 16 + 2) << c.frameMs << " ms";
        EXPECT_LE(mostInOnePass, TICKS_PER_PASS_MAX) << c.frameMs << " ms frames";
        EXPECT_FLOAT_EQ(g.TickScale, 1.0f);
    }
}

TEST(Pacing, PendingSaveFinishedBeforeTerminate) {
    FakeClockScope clock(0);
    MyGame g;
    g.SavePending = 60;
    ASys.CloseRequested = 1; // The first poll sees the close request and quits
    testing::internal::CaptureStdout();
    g.GameLoop();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.SavePending, 0);
    EXPECT_NE(out.find("Runtime : "), std::string::npos);
}

// A clock in microseconds whose every reading costs 0.1 ms, as the passes of a loop that
// never sleeps would; sleeps advance it too. Quits once `RestEnd` is passed, and stops a
// loop that never rests by a close request as well, so the test cannot hang.
static long long FakeMicros = 0, RestEnd = 0, Slept = 0;
static MyGame* RestGame = nullptr;
static int RestOvershoots = 0;
static long long TickingClock() {
    FakeMicros += 100;
    if (FakeMicros / 1000 > RestEnd) ASys.CloseRequested = 1;
    return FakeMicros / 1000;
}
static void RecordingSleep(int ms) {
    FakeMicros += (long long)ms * 1000;
    Slept += ms;
    int due = std::min(RestGame->NextUpdate, RestGame->NextRender);
    if (RestGame->Mills() > due) RestOvershoots += 1; // Woke after the due time
}

TEST(Pacing, FocusedLoopRestsUntilTheNextDueTime) {
    FakeClockScope scope(0);
    ASys.ClockHook = TickingClock;
    ASys.SleepHook = RecordingSleep;
    FakeMicros = 5000000000LL, Slept = 0, RestOvershoots = 0;
    RestEnd = FakeMicros / 1000 + 1000;
    MyGame g;
    RestGame = &g;
    g.GameStartTime = ASys.ClockMs();
    testing::internal::CaptureStdout();
    g.GameLoop();
    testing::internal::GetCapturedStdout();
    // Focused for one second: about 62 updates, and most of the time asleep.
    EXPECT_GE(g.UpdatesRun, 55);
    EXPECT_LE(g.UpdatesRun, 64);
    EXPECT_GE(Slept, 800) << "the loop spins instead of resting";
    EXPECT_EQ(RestOvershoots, 0);
}

TEST(Pacing, FocusedRestEndsJustBeforeTheNextDueTime) {
    FakeClockScope clock(100000);
    MyGame g;
    g.GameStartTime = ASys.ClockMs();
    struct Case {
        int update, render; // Due times relative to now
        int rest;
    } cases[] = {
        {0, 0, 0},        // Due now
        {-5, 3, 0},       // Overdue
        {10, 4, 3},       // The render comes first
        {1, 16, 0},       // Within the margin: no sleep
        {16, 16, 15},     // A whole period
        {500, 900, 16},   // Ahead after a clock restart: one period at a time
        {15000, 15000, 0} // The clock jumped back: rescheduled at once, no sleep
    };
    for (const Case& c : cases) {
        g.NextUpdate = g.Mills() + c.update;
        g.NextRender = g.Mills() + c.render;
        EXPECT_EQ(g.FocusedRestMs(), c.rest) << c.update << " " << c.render;
    }
}

// SIGTERM, SIGINT and SIGHUP end the loop as a close request does: the pending save is
// finished and the farewell printed. Each runs in a child process, whose signal state and
// exit status are its own.
TEST(Pacing, QuitSignalFinishesThePendingSaveAndSaysFarewell) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        fflush(stdout);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1); // The child's log is not the test's
            signal(sig, SIG_DFL);
            alarm(20); // A loop that never ends fails instead of hanging the test
            ASys.GuardProcess();
            FakeClockScope clock(0);
            MyGame* g = new MyGame;
            g->SavePending = 60;
            raise(sig); // Caught: the process goes on
            g->GameLoop();
            _exit(g->SavePending == 0 && g->GameBreak == 1 ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << sig << " killed the process";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << sig;
    }
}

TEST(Frame, StatisticsLineShowsSixtyForFiftyNineAndHandsOver) {
    auto g = std::make_unique<MyGame>();
    g->FontImage = 51;
    ASys.ImageFrames[51] = 96; // A font slot that counts as loaded for recording
    ASys.DrawTo = 0;
    g->ResetDraw();
    g->Rect(10, 10, 5, 5);
    g->DebugMode = 0;
    g->BufferGame();
    EXPECT_EQ(ASys.DrawToRT, 1); // Only the rectangle: no statistics line
    EXPECT_EQ(ASys.DrawTo, 0);   // The update side is emptied
    g->DebugMode = 1;
    g->UpdateCount = 59;
    g->RenderCount = 59;
    g->PolyCountR = 7;
    g->BufferGame();
    EXPECT_EQ(g->UpdateCount, 60);
    EXPECT_EQ(g->RenderCount, 60);
    // "Update 60fps - Render 60fps - Polys 7": one glyph record per character, spaces too.
    EXPECT_EQ(ASys.DrawToRT, (int)strlen("Update 60fps - Render 60fps - Polys 7"));
    EXPECT_EQ(ASys.CurBlend, 1);
    ASys.ImageFrames[51] = -1;
    ASys.DrawTo = 0;
}
