// Verified runs against a fake of the score server's run API on a loopback port: the
// registration and the player key file, the key on run requests and uploads, the issued seed, the
// local seed when the server refuses or stays silent, the upload of the exact replay, its retries
// and refusals, the verdict on the chooser's panel, the Top Verified page and its replay, and
// replies that are not what they should be.
#include "loopback_http.h"
#include "test_game_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

const char RUN[] = "0123456789abcdef";
const char PLAYER[] = "KEYEDPLAYERQWERTYU"; // The fake's registered player
const char KEY[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const int ISSUED_SEED = 424242;
const int RUN_WAIT_MS = 1500; // The game's wait for its run

long long FakeNow = 0;
long long FakeClock() { return FakeNow; }

// What the fake API answers: the run request, each upload and verdict request in turn
// (the last answer repeats), the board and the replay download.
// Run requests and uploads without the key are answered 401, as the server does.
struct FakeApi {
    std::mutex m;
    FakeReply player{201, std::string("{\"player\":\"") + PLAYER + "\",\"key\":\"" + KEY + "\"}"};
    FakeReply run{201, std::string("{\"run\":\"") + RUN + "\",\"seed\":424242}"};
    std::deque<FakeReply> stamps{FakeReply{201, "{\"stamps\":1}"}};
    std::deque<FakeReply> uploads{FakeReply{202, "{\"state\":\"queued\"}"}};
    std::deque<FakeReply> verdicts{FakeReply{200, "{\"state\":\"queued\"}"}};
    FakeReply board{404, ""};
    FakeReply replay{404, ""};

    static FakeReply Next(std::deque<FakeReply>& q) {
        FakeReply r = q.front();
        if (q.size() > 1) q.pop_front();
        return r;
    }
    FakeReply Answer(const FakeRequest& r) {
        std::lock_guard<std::mutex> lock(m);
        if (r.method == "POST" && r.path == "/api/v1/players") return player;
        int keyed = r.head.find(std::string("\r\nAuthorization: Bearer ") + KEY + "\r\n") !=
                    std::string::npos;
        if (r.method == "POST" && !keyed) return FakeReply{401, "{\"error\":\"no key\"}"};
        if (r.method == "POST" && r.path == "/api/v1/runs") return run;
        if (r.method == "POST" && r.path.find("/replay") != std::string::npos) return Next(uploads);
        if (r.method == "POST" && r.path.find("/stamps") != std::string::npos) return Next(stamps);
        if (r.method == "GET" && r.path.find("/api/v1/boards/") == 0) return board;
        if (r.method == "GET" && r.path.find("/replay") != std::string::npos) return replay;
        if (r.method == "GET" && r.path.find("/api/v1/runs/") == 0) return Next(verdicts);
        return FakeReply{404, ""};
    }
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VerifiedRuns : public testing::Test {
  protected:
    LoopbackHttp server;
    FakeApi api;
    std::unique_ptr<MyGame> g{new MyGame()};
    std::string dir;
    int savedFont = 0;

    void SetUp() override {
        DrainSlots(); // What earlier tests abandoned takes no slot from this one
        server.handler = [this](const FakeRequest& r) { return api.Answer(r); };
        dir = std::string(KIVO_TEST_TMP) + "/runs_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        (void)system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        snprintf(g->userdir, sizeof g->userdir, "%s", dir.c_str());
        snprintf(g->ScoreServer, sizeof g->ScoreServer, "%s", server.Host().c_str());
        g->GameNum = GAME_NUMBER;
        g->GameVersion = 1;
        g->Options[24] = g->SixDigitString(std::string("ABCDEF"));
        g->Options[25] = g->SixDigitString(std::string("GH"));
        g->SetNameCode(0, 12); // "AN"
        g->SetNameCode(1, 12 + 13);
        g->ScreenW = 800;
        g->ScreenH = 600;
        g->DifficultyChoice = 2;
        FakeNow = 100000;
        ASys.ClockHook = FakeClock;
        playtest::ClearControls();
        savedFont = ASys.ImageFrames[playtest::FONT_IMAGE];
        ASys.ImageFrames[playtest::FONT_IMAGE] = 96;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        for (int s : {g->RunAskSlot, g->UploadSlot, g->VerdictSlot, g->BoardSlot, g->DownloadSlot,
                      g->RegisterSlot, g->StampSlot})
            ASys.HttpRelease_Sys(s);
        std::string rest = testing::internal::GetCapturedStdout();
        if (HasFailure()) printf("%s%s", log.c_str(), rest.c_str()); // What the game logged
        ASys.ClockHook = nullptr;
        ASys.ImageFrames[playtest::FONT_IMAGE] = savedFont;
        playtest::ClearControls();
        ASys.DrawTo = 0;
    }

    // Everything logged since the last call.
    std::string log;
    const std::string& Log() {
        log += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return log;
    }

    // Background steps with the game clock standing still, until done() or 20 s of real time.
    template <typename F> bool Pump(F done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            g->UpdateRuns();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The game clock moves ms ahead, then the background steps run until done().
    template <typename F> bool After(int ms, F done) {
        FakeNow += ms;
        return Pump(done);
    }
    size_t Requests(const std::string& method, const std::string& part) {
        size_t n = 0;
        for (const FakeRequest& r : server.Seen())
            n += r.method == method && r.path.find(part) != std::string::npos;
        return n;
    }

    // A new game on Normal up to its start: the run request answered, failed or timed out.
    void StartGame() {
        g->Difficulty = 2;
        g->GameMode = MODE_NEW_GAME;
        EXPECT_TRUE(Pump([&] { return g->RunSeedPending() == 0; }));
        g->StartRecording();
    }
    // Updates of play, fire held, until the game has run `updates` or ended.
    void PlayFor(int updates) {
        for (int u = 0; u < updates && !g->RunOver(); u++) {
            ASys.Keyv[10] = 1.0f;
            ASys.Keyv[3] = g->RunUpdates % 400 < 200 ? 1.0f : 0.0f; // Turning lasts longer
            ASys.Keyv[1] = 1.0f - ASys.Keyv[3];
            g->RecordUpdate();
            g->PlayUpdate();
            g->BufferGame();
            g->AfterRecordedUpdate();
        }
    }
    // A short game played and ended with score.
    void FinishGame(int score, int updates = 40) {
        PlayFor(updates);
        g->Score = (float)score;
        g->GameMode = MODE_BACK_TO_MENU;
        g->FinishRecording();
    }
    // The chooser's panel drawn once; returns the text of its verdict line.
    std::string PanelLine() {
        ASys.DrawTo = 0;
        g->DisplayScoreboard();
        return playtest::TextNear(300 + 194, 6);
    }
};

} // namespace

// The first online game registers (no question asked), keeps the key in its own file
// (owner only) and asks for its run as the registered player, with the key.
TEST_F(VerifiedRuns, IssuedSeedIsPlayedAndTheRequestSaysWhoAndWhat) {
    StartGame();
    EXPECT_EQ(g->RunHeader.Seed, ISSUED_SEED);
    EXPECT_STREQ(g->GameRun, RUN);
    EXPECT_NE(Log().find("Verified run 0123456789abcdef issued, seed 424242"), std::string::npos);
    std::vector<FakeRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /api/v1/players");
    EXPECT_EQ(seen[0].head.find("Authorization"), std::string::npos);
    EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /api/v1/runs");
    EXPECT_NE(seen[1].head.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(seen[1].head.find(std::string("Authorization: Bearer ") + KEY + "\r\n"),
              std::string::npos);
    EXPECT_EQ(seen[1].path.find(KEY), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir + "/PlayerKey.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(FileText(dir + "/PlayerKey.txt"),
              "server=" + server.Host() + "\nplayer=" + PLAYER + "\nkey=" + KEY + "\n");
    EXPECT_EQ(Log().find(KEY), std::string::npos) << "the key is never logged";
    nlohmann::json body = nlohmann::json::parse(seen[1].body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << seen[1].body;
    EXPECT_EQ(body.value("player", ""), PLAYER);
    EXPECT_EQ(body.value("name", ""), "AN");
    EXPECT_EQ(body.value("difficulty", 0), 2);
    EXPECT_EQ(body.value("game", 0), GAME_NUMBER);
    EXPECT_EQ(body.value("game_version", 0), 1);
    EXPECT_EQ(body.value("sim_version", 0), (int)SIM_VERSION);
    // The next game asks again.
    EXPECT_EQ(g->RunAskPhase, RUN_ASK_NONE);
}

// Whenever no run is issued the game plays the seed it would have drawn offline, and that
// game's replay is never uploaded.
TEST_F(VerifiedRuns, LocalSeedAndNoUploadWithoutAnIssuedRun) {
    struct Case {
        const char* what;
        FakeReply reply;
        const char* logged;
    } cases[] = {
        {"rate limited", {429, "{}"}, "Run not issued (status 429)"},
        {"server error", {500, ""}, "Run not issued (status 500)"},
        {"silent", {200, "", 1}, "Run not issued (time-out)"},
        {"no JSON", {201, "<html>"}, "Run reply not understood: <html>"},
        {"truncated", {201, "{\"run\":\"0123456789abcdef\",\"se"}, "Run reply not understood"},
        {"run not hex", {201, "{\"run\":\"0123456789ABCDEF\",\"seed\":5}"}, "not understood"},
        {"run too short", {201, "{\"run\":\"0123\",\"seed\":5}"}, "not understood"},
        {"run a number", {201, "{\"run\":12,\"seed\":5}"}, "not understood"},
        {"seed missing", {201, "{\"run\":\"0123456789abcdef\"}"}, "not understood"},
        {"seed a string", {201, "{\"run\":\"0123456789abcdef\",\"seed\":\"5\"}"}, "not understood"},
        {"seed negative", {201, "{\"run\":\"0123456789abcdef\",\"seed\":-1}"}, "not understood"},
        {"seed past int",
         {201, "{\"run\":\"0123456789abcdef\",\"seed\":2147483648}"},
         "not understood"},
        {"seed huge", {201, "{\"run\":\"0123456789abcdef\",\"seed\":1e999}"}, "not understood"},
        {"seed fraction", {201, "{\"run\":\"0123456789abcdef\",\"seed\":5.5}"}, "not understood"},
        {"an array", {201, "[1,2]"}, "not understood"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(api.m);
            api.run = c.reply;
        }
        size_t from = Log().size();
        g->SeedRnd(77); // The seed the game draws offline, then the generator put back
        int local = g->ChooseSeed();
        g->SeedRnd(77);
        g->Difficulty = 2;
        g->GameMode = MODE_NEW_GAME;
        size_t before = Requests("POST", "/api/v1/runs");
        if (c.reply.silent) { // Waits while the game clock stands, gives up once it has run
            EXPECT_EQ(g->RunSeedPending(), 1);
            // The game asks once per update while it waits; each ask lets the request move.
            EXPECT_TRUE(Pump([&] {
                g->RunSeedPending();
                return Requests("POST", "/api/v1/runs") > before;
            }));
            EXPECT_EQ(g->RunSeedPending(), 1);
            FakeNow += RUN_WAIT_MS;
        }
        EXPECT_TRUE(Pump([&] { return g->RunSeedPending() == 0; }));
        g->StartRecording();
        EXPECT_EQ(g->RunHeader.Seed, local);
        EXPECT_STREQ(g->GameRun, "");
        FinishGame(300);
        EXPECT_STREQ(g->UploadRun, "") << "nothing waits to be uploaded";
        EXPECT_EQ(g->RunLine, RUNLINE_NONE);
        EXPECT_NE(Log().find(c.logged, from), std::string::npos);
    }
    EXPECT_EQ(Requests("POST", "/replay"), 0u);
}

TEST_F(VerifiedRuns, RefusedConnectionPlaysALocalSeed) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr*)&a, sizeof a);
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    snprintf(g->ScoreServer, sizeof g->ScoreServer, "127.0.0.1:%d", ntohs(a.sin_port));
    StartGame();
    EXPECT_STREQ(g->GameRun, "");
    EXPECT_NE(Log().find("Registration failed (no connection)"), std::string::npos);
    EXPECT_NE(Log().find("Run not issued (not registered); playing a local seed"),
              std::string::npos);
    FinishGame(10);
    // With a key, the run request itself finds no server.
    snprintf(g->KeyPlayer, sizeof g->KeyPlayer, "%s", PLAYER);
    snprintf(g->PlayerKey, sizeof g->PlayerKey, "%s", KEY);
    StartGame();
    EXPECT_STREQ(g->GameRun, "");
    EXPECT_NE(Log().find("Run not issued (no connection); playing a local seed"),
              std::string::npos);
}

TEST_F(VerifiedRuns, OfflineOrNamelessAsksNothing) {
    g->ScoreServer[0] = 0;
    StartGame();
    snprintf(g->ScoreServer, sizeof g->ScoreServer, "%s", server.Host().c_str());
    for (int i = 0; i < 12; i++) g->SetNameCode(i, 0);
    StartGame();
    EXPECT_STREQ(g->GameRun, "");
    EXPECT_EQ(server.Seen().size(), 0u);
}

// The replay goes up as written to Replays/last.replay, but for the player ID words: those
// of the registered player, to whom the run was issued; the verdict is asked
// every 2 s until it is final and then shows on the chooser's panel.
TEST_F(VerifiedRuns, UploadSendsTheReplayAndTheVerdictReachesThePanel) {
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.verdicts = {FakeReply{200, "{\"run\":\"0123456789abcdef\",\"state\":\"queued\"}"},
                        FakeReply{200, "{\"state\":\"verified\",\"score\":12340}"}};
    }
    StartGame();
    FinishGame(12340);
    EXPECT_EQ(PanelLine(), "Checking your run...");
    ASSERT_TRUE(Pump([&] { return Requests("POST", "/replay") == 1 && g->UploadRun[0] == 0; }));
    FakeRequest up;
    for (const FakeRequest& r : server.Seen()) // The panel's board request comes in between
        if (r.method == "POST" && r.path.find("/replay") != std::string::npos) up = r;
    EXPECT_EQ(up.path, "/api/v1/runs/0123456789abcdef/replay");
    EXPECT_NE(up.head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(up.head.find(std::string("Authorization: Bearer ") + KEY + "\r\n"),
              std::string::npos);
    std::string file = FileText(dir + "/Replays/last.replay");
    ASSERT_GT(file.size(), 0u);
    ReplayData d;
    char why[REPLAY_REASON_CHARS] = {};
    ASSERT_EQ(ReplayRead((const unsigned char*)up.body.data(), up.body.size(), SIM_VERSION, 1, d,
                         why, sizeof why),
              REPLAY_OK)
        << why;
    const int32_t* w = d.Header.PlayerId;
    EXPECT_EQ(g->SixDigitString(w[0], w[1], w[2]), PLAYER);
    d.Release();
    std::string blankUp = up.body, blankFile = file;
    ASSERT_EQ(ReplayBlankPlayer((unsigned char*)&blankUp[0], blankUp.size()), 1);
    ASSERT_EQ(ReplayBlankPlayer((unsigned char*)&blankFile[0], blankFile.size()), 1);
    EXPECT_TRUE(blankUp == blankFile) << "uploaded " << up.body.size() << " of " << file.size();
    ASSERT_TRUE(
        After(2000, [&] { return Requests("GET", "/api/v1/runs/" + std::string(RUN)) == 1; }));
    EXPECT_TRUE(Pump([&] { return g->VerdictSlot < 0; }));
    EXPECT_EQ(PanelLine(), "Checking your run...") << "queued";
    ASSERT_TRUE(After(2000, [&] { return g->RunLine == RUNLINE_VERIFIED; }));
    EXPECT_EQ(PanelLine(), "Verified: 12340");
    EXPECT_NE(Log().find("Run 0123456789abcdef uploaded; waiting for its verdict"),
              std::string::npos);
    EXPECT_NE(Log().find("Run 0123456789abcdef verified: score 12340"), std::string::npos);
    // Final: no more verdict requests however long the game goes on.
    size_t asked = Requests("GET", "/api/v1/runs/");
    After(60000, [] { return true; });
    EXPECT_EQ(Requests("GET", "/api/v1/runs/"), asked);
}

// While a verified run is played its state hash goes to the server after every 1800
// updates (the recording's checkpoint there), and its end (updates, score, final hash) before
// the recording, all with the key.
TEST_F(VerifiedRuns, StampsGoOutAt1800UpdatesAndAtTheEndBeforeTheUpload) {
    StartGame();
    PlayFor(1800);
    ASSERT_EQ(g->RunUpdates, 1800u) << "the game ended before its first stamp";
    ASSERT_TRUE(Pump([&] { return Requests("POST", "/stamps") == 1 && g->StampCount == 0; }));
    PlayFor(200);
    FinishGame(4321, 0);
    ASSERT_TRUE(Pump([&] { return Requests("POST", "/replay") == 1 && g->UploadRun[0] == 0; }));
    std::vector<nlohmann::json> sent;
    int uploadAt = -1, at = 0;
    for (const FakeRequest& r : server.Seen()) {
        at++;
        if (r.method == "POST" && r.path.find("/replay") != std::string::npos) uploadAt = at;
        if (r.method != "POST" || r.path != std::string("/api/v1/runs/") + RUN + "/stamps")
            continue;
        EXPECT_NE(r.head.find(std::string("Authorization: Bearer ") + KEY + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(uploadAt, -1) << "a stamp after the upload";
        sent.push_back(nlohmann::json::parse(r.body, nullptr, false));
    }
    ASSERT_EQ(sent.size(), 2u);
    std::string file = FileText(dir + "/Replays/last.replay");
    ReplayData d;
    char why[REPLAY_REASON_CHARS] = {};
    ASSERT_EQ(ReplayRead((const unsigned char*)file.data(), file.size(), SIM_VERSION, 1, d, why,
                         sizeof why),
              REPLAY_OK)
        << why;
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)d.Checkpoint(1800 / 60 - 1));
    EXPECT_EQ(sent[0], nlohmann::json({{"update", 1800}, {"hash", hash}})) << sent[0];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)d.Header.FinalHash);
    nlohmann::json final = {
        {"update", d.Header.Updates}, {"hash", hash}, {"score", 4321}, {"final", true}};
    EXPECT_EQ(sent[1], final) << sent[1];
    EXPECT_GT(d.Header.Updates, 1800u);
    d.Release();
}

// A stamp the server does not take within ~10 s (down, unreachable, or refusing it) leaves
// the run unverifiable: kept locally, never uploaded, "Not verified: offline"; one failure
// followed by success within the time is only retried.
TEST_F(VerifiedRuns, UndeliveredStampMeansOfflineAndNoUpload) {
    const struct {
        const char* what;
        std::deque<FakeReply> stamps;
        int uploaded;
    } cases[] = {
        {"server errors", {FakeReply{503, ""}}, 0},
        {"no connection", {FakeReply{200, "", 0, "garbage\r\n\r\n"}}, 0},
        {"refused", {FakeReply{401, "{}"}}, 0},
        {"one failure, then taken", {FakeReply{503, ""}, FakeReply{201, "{}"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(api.m);
            api.stamps = c.stamps;
        }
        size_t before = Requests("POST", "/replay"), tries = Requests("POST", "/stamps");
        StartGame();
        FinishGame(500);
        for (int s = 0; s < 15; s++) // 15 s of the game's clock, the steps run after each
            After(1000, [&] { return g->StampSlot < 0; });
        EXPECT_GE(Requests("POST", "/stamps"), tries + (c.uploaded ? 2 : 1));
        if (c.uploaded) {
            EXPECT_TRUE(Pump([&] { return Requests("POST", "/replay") == before + 1; }));
        } else {
            EXPECT_EQ(g->UploadRun[0], 0);
            EXPECT_EQ(g->StampCount, 0);
            EXPECT_EQ(Requests("POST", "/replay"), before);
        }
        EXPECT_EQ(PanelLine(), c.uploaded ? "Checking your run..." : "Not verified: offline");
        if (!c.uploaded) {
            EXPECT_NE(Log().find("is not verifiable: a progress stamp was not delivered"),
                      std::string::npos);
            EXPECT_GT(FileText(dir + "/Replays/last.replay").size(), 0u); // Kept locally
        }
        g->UploadRun[0] = g->VerdictRun[0] = 0; // The next case starts afresh
        g->RunLine = RUNLINE_NONE;
    }
}

TEST_F(VerifiedRuns, RejectedAndUnverifiableVerdictsShowTheirReason) {
    struct Case {
        const char *verdict, *line, *logged;
    } cases[] = {
        {"{\"state\":\"rejected\",\"reason\":\"duration\"}", "Not verified: duration",
         "Run 0123456789abcdef rejected: duration"},
        {"{\"state\":\"unverifiable\",\"reason\":\"version\"}", "Not verified: version",
         "Run 0123456789abcdef unverifiable: version"},
        {"{\"state\":\"rejected\"}", "Not verified: no reason given", "rejected: no reason given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        {
            std::lock_guard<std::mutex> lock(api.m);
            api.verdicts = {FakeReply{200, c.verdict}};
        }
        StartGame();
        FinishGame(500);
        ASSERT_TRUE(Pump([&] { return g->VerdictRun[0] != 0; }));
        ASSERT_TRUE(After(2000, [&] { return g->RunLine == RUNLINE_REJECTED; }));
        EXPECT_EQ(PanelLine(), c.line);
        EXPECT_NE(Log().find(c.logged), std::string::npos);
    }
}

TEST_F(VerifiedRuns, AlreadyUploadedStopsUploadingAndFollowsTheVerdict) {
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.uploads = {FakeReply{409, "{\"error\":\"already uploaded\"}"}};
    }
    StartGame();
    FinishGame(700);
    ASSERT_TRUE(Pump([&] { return Requests("POST", "/replay") == 1 && g->UploadRun[0] == 0; }));
    EXPECT_NE(Log().find("Run 0123456789abcdef was uploaded already; waiting for its verdict"),
              std::string::npos);
    for (int i = 0; i < 5; i++) After(2000, [&] { return g->VerdictSlot < 0; });
    EXPECT_EQ(Requests("POST", "/replay"), 1u);
    EXPECT_GE(Requests("GET", "/api/v1/runs/0123456789abcdef"), 2u);
    EXPECT_EQ(PanelLine(), "Checking your run...");
}

// 5xx, 429 and failed connections are tried again, each wait twice the last; the same
// bytes go up every time.
TEST_F(VerifiedRuns, FailedUploadsAreRetriedWithBackOff) {
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.uploads = {FakeReply{503, ""}, FakeReply{429, ""},
                       FakeReply{200, "", 0, "garbage\r\n\r\n"}, FakeReply{202, "{}"}};
    }
    StartGame();
    FinishGame(900);
    ASSERT_TRUE(Pump([&] { return Requests("POST", "/replay") == 1 && g->UploadSlot < 0; }));
    EXPECT_EQ(PanelLine(), "Upload failed, retrying");
    EXPECT_NE(Log().find("Run upload failed (status 503), retrying in 5 s"), std::string::npos);
    After(4000, [] { return true; });
    EXPECT_EQ(Requests("POST", "/replay"), 1u) << "not before its wait";
    ASSERT_TRUE(After(1000, [&] { return Requests("POST", "/replay") == 2 && g->UploadSlot < 0; }));
    EXPECT_NE(Log().find("Run upload failed (status 429), retrying in 10 s"), std::string::npos);
    ASSERT_TRUE(
        After(10000, [&] { return Requests("POST", "/replay") == 3 && g->UploadSlot < 0; }));
    EXPECT_NE(Log().find("Run upload failed (no connection), retrying in 20 s"), std::string::npos);
    ASSERT_TRUE(After(20000, [&] { return g->VerdictRun[0] != 0; }));
    EXPECT_EQ(PanelLine(), "Checking your run...");
    std::vector<FakeRequest> seen = server.Seen();
    std::string first;
    int uploads = 0;
    for (const FakeRequest& r : seen) {
        if (r.method != "POST" || r.path.find("/replay") == std::string::npos) continue;
        if (uploads++ == 0) first = r.body;
        EXPECT_TRUE(r.body == first) << "upload " << uploads;
    }
    EXPECT_EQ(uploads, 4);
}

TEST_F(VerifiedRuns, RefusedUploadIsGivenUp) {
    for (int status : {400, 404, 413}) {
        SCOPED_TRACE(status);
        {
            std::lock_guard<std::mutex> lock(api.m);
            api.uploads = {FakeReply{status, "{}"}};
        }
        size_t before = Requests("POST", "/replay");
        StartGame();
        FinishGame(100);
        ASSERT_TRUE(Pump([&] { return g->RunLine == RUNLINE_REJECTED; }));
        EXPECT_EQ(PanelLine(), "Not verified: upload refused (" + std::to_string(status) + ")");
        After(600000, [] { return true; });
        EXPECT_EQ(Requests("POST", "/replay"), before + 1);
        EXPECT_EQ(Requests("GET", "/api/v1/runs/"), 0u);
    }
}

// Replies that are not what the API promises are logged and leave everything as it was.
TEST_F(VerifiedRuns, MalformedRepliesAreLoggedAndIgnored) {
    auto Read = [&](int which, const std::string& text) {
        const unsigned char* p = (const unsigned char*)text.data();
        if (which == 0) return g->ReadIssuedRun(p, (int)text.size());
        if (which == 1) return g->ReadVerdict(p, (int)text.size());
        return g->ReadVerifiedBoard(p, (int)text.size(), 2);
    };
    const std::string entry =
        "{\"rank\":1,\"name\":\"Ann\",\"score\":5,\"run\":\"0123456789abcdef\"}";
    struct Case {
        int which;
        std::string text;
    } cases[] = {
        {1, ""},
        {1, "{\"state\":\"verif"},
        {1, "{\"state\":7}"},
        {1, "{\"state\":\"verified\"}"},
        {1, "{\"state\":\"verified\",\"score\":\"12\"}"},
        {1, "{\"state\":\"verified\",\"score\":99999999999999999999999}"},
        {1, "{\"state\":\"verified\",\"score\":-5}"},
        {1, "{\"state\":\"sideways\"}"},
        {1, "[\"verified\"]"},
        {1, std::string(3000, '[')},
        {2, "{\"board\":\"normal\"}"},
        {2, "{\"board\":\"hard\",\"entries\":[]}"},
        {2, "{\"board\":\"normal\",\"entries\":{}}"},
        {2, "{\"board\":\"normal\",\"entries\":[" + entry + ",7]}"},
        {2, "{\"board\":\"normal\",\"entries\":[{\"name\":\"Ann\",\"score\":5}]}"},
        {2, "{\"board\":\"normal\",\"entries\":[{\"name\":3,\"score\":5,\"run\":"
            "\"0123456789abcdef\"}]}"},
        {2, "{\"board\":\"normal\",\"entries\":[{\"name\":\"A\",\"score\":1e99,\"run\":"
            "\"0123456789abcdef\"}]}"},
        {2, "{\"board\":\"normal\",\"entries\":[{\"name\":\"A\",\"score\":5,\"run\":\"../../etc/"
            "passwd\"}]}"},
        {2, "{\"board\":\"normal\",\"entries\":[" + entry},
        {0, std::string("{\"run\":\"0123456789abcdef\",\"seed\":5") + std::string(1, '\0') + "}"},
    };
    g->RunLine = RUNLINE_CHECKING;
    snprintf(g->VerdictRun, sizeof g->VerdictRun, "%s", RUN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        size_t from = Log().size();
        EXPECT_EQ(Read(c.which, c.text), 0);
        EXPECT_NE(Log().find("not understood", from), std::string::npos);
        EXPECT_EQ(g->RunLine, RUNLINE_CHECKING);
        EXPECT_STREQ(g->VerdictRun, RUN);
        EXPECT_EQ(g->VerifiedBoard, 0);
        EXPECT_EQ(g->VerifiedCount, 0);
        EXPECT_STREQ(g->IssuedRun, "");
    }
}

// The board is fetched when the chooser shows; its page joins the cycle with the online
// page's look, names as the font can draw them.
TEST_F(VerifiedRuns, BoardReplyFillsTheTopVerifiedPage) {
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.board = FakeReply{
            200, "{\"board\":\"normal\",\"entries\":["
                 "{\"rank\":1,\"name\":\"<img src=x onerror=alert(1)>\",\"score\":9000,"
                 "\"run\":\"00000000000000aa\",\"seconds\":61.5,\"date\":1765800000},"
                 "{\"rank\":2,\"name\":\"Zo\xc3\xab\",\"score\":4500,\"run\":\"00000000000000bb\"},"
                 "{\"rank\":3,\"name\":\"Cy\",\"score\":12,\"run\":\"00000000000000cc\"}]}"};
    }
    PanelLine();
    ASSERT_TRUE(Pump([&] { return g->BoardSlot < 0 && g->VerifiedBoard == 2; }));
    EXPECT_EQ(Requests("GET", "/api/v1/boards/normal?limit=5"), 1u);
    EXPECT_EQ(g->VerifiedCount, 3);
    EXPECT_NE(Log().find("Verified board normal: 3 entries"), std::string::npos);
    // Pages: Top 5, Last 5, (no online reply) Top Verified, Top 5 again.
    std::vector<int> pages;
    for (int u = 0; u < 301 * 4; u++) {
        PanelLine();
        if (u % 301 == 150) pages.push_back(g->ScoreboardPage);
    }
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 3, 0}));
    g->ScoreboardPage = 3;
    g->ScoreboardTimer = 100;
    PanelLine();
    EXPECT_EQ(playtest::TextNear(130, 6), "Top Verified");
    float y0 = 300 - 139.5f;
    EXPECT_EQ(playtest::TextNear(y0, 6), "<img src=x o") << "twelve characters, as online names";
    EXPECT_EQ(playtest::TextNear(y0 + 30, 6), "00009000");
    EXPECT_EQ(playtest::TextNear(y0 + 67, 6), "Zo??");
    EXPECT_EQ(playtest::TextNear(y0 + 67 + 30, 6), "00004500");
    EXPECT_EQ(playtest::TextNear(y0 + 134 + 30, 6), "00000012");
    EXPECT_EQ(playtest::TextNear(y0 + 201 + 30, 6), "00000000");
    // Another difficulty: its own board, the page skipped until it comes.
    g->DifficultyChoice = 3;
    PanelLine();
    EXPECT_NE(g->ScoreboardPage, 3);
    ASSERT_TRUE(Pump([&] { return g->BoardSlot < 0 && Requests("GET", "/boards/hard") == 1; }));
    EXPECT_EQ(g->VerifiedBoard, 2) << "a 404 keeps what was there";
}

// N on the Top Verified page downloads the top run's replay to Replays/verified.replay and
// watches it.
TEST_F(VerifiedRuns, TopRunIsDownloadedAndWatched) {
    StartGame();
    FinishGame(4321);
    std::string replay = FileText(dir + "/Replays/last.replay");
    ASSERT_GT(replay.size(), 0u);
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.board = FakeReply{200, "{\"board\":\"normal\",\"entries\":[{\"rank\":1,\"name\":\"AN\","
                                   "\"score\":4321,\"run\":\"0123456789abcdef\"}]}"};
        api.replay = FakeReply{200, replay};
    }
    g->GameMode = MODE_MENU;
    g->MenuPage = 1;
    g->VerifiedAsked = 0;
    PanelLine();
    ASSERT_TRUE(Pump([&] { return g->VerifiedBoard == 2 && g->UploadRun[0] == 0; }));
    g->ScoreboardPage = 3;
    g->ScoreboardTimer = 100;
    EXPECT_EQ(PanelLine(), "Checking your run...");
    EXPECT_EQ(playtest::TextNear(300 + 194 + 18, 6), "N: watch top verified");
    playtest::SetControl(15, 1.0f);
    PanelLine();
    playtest::SetControl(15, 0.0f);
    ASSERT_TRUE(Pump([&] { return g->DownloadSlot < 0; }));
    EXPECT_EQ(Requests("GET", "/api/v1/runs/0123456789abcdef/replay"), 1u);
    EXPECT_TRUE(FileText(dir + "/Replays/verified.replay") == replay);
    EXPECT_EQ(g->Watching, 1);
    EXPECT_EQ(g->RunHeader.Score, 4321);
    EXPECT_NE(Log().find("Watching replay " + dir + "/Replays/verified.replay"), std::string::npos);
    g->StopWatching();
}

// A later start reads the key file instead of registering; a file that is not a key for
// this server makes the game register again (and replace it).
TEST_F(VerifiedRuns, KeyFileIsReadOrReplaced) {
    const std::string good =
        "server=" + server.Host() + "\nplayer=" + PLAYER + "\nkey=" + KEY + "\n";
    const struct {
        const char* what;
        std::string text;
        int registers;
        const char* logged;
    } cases[] = {
        {"this server's key", good, 0, "Player KEYEDPLAYERQWERTYU (key kept in PlayerKey.txt)"},
        {"another server's", "server=10.1.1.1:80\nplayer=ABC\nkey=" + std::string(KEY) + "\n", 1,
         "PlayerKey.txt is for another score server"},
        {"key cut short", "server=" + server.Host() + "\nplayer=ABC\nkey=0011\n", 1,
         "PlayerKey.txt not understood"},
        {"player not letters", "server=" + server.Host() + "\nplayer=abc\nkey=" + KEY + "\n", 1,
         "PlayerKey.txt not understood"},
        {"not text", std::string("\0\xff\x01key=", 8), 1, "PlayerKey.txt not understood"},
        {"too large", std::string(4096, 'k'), 1, "PlayerKey.txt not understood"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(g->SaveUserFile("PlayerKey.txt", c.text.data(), (int)c.text.size()), nullptr);
        g->PlayerKeyLoaded = 0; // A new start of the game
        g->KeyPlayer[0] = g->PlayerKey[0] = 0;
        size_t before = Requests("POST", "/api/v1/players"), from = Log().size();
        StartGame();
        EXPECT_STREQ(g->GameRun, RUN);
        EXPECT_EQ(Requests("POST", "/api/v1/players") - before, (size_t)c.registers);
        EXPECT_NE(Log().find(c.logged, from), std::string::npos);
        EXPECT_EQ(FileText(dir + "/PlayerKey.txt"), good);
        FinishGame(10);
    }
    EXPECT_EQ(Log().find(KEY), std::string::npos) << "the key is never logged";
}

// A registration that fails or is not understood: a local game, no key kept, no run asked;
// the next game registers again. A reply is never quoted (it may hold a key).
TEST_F(VerifiedRuns, FailedRegistrationPlaysALocalSeed) {
    const std::string k = KEY;
    const struct {
        const char* what;
        FakeReply reply;
        const char* logged;
    } cases[] = {
        {"rate limited", {429, "{}"}, "Registration failed (status 429)"},
        {"server error", {500, ""}, "Registration failed (status 500)"},
        {"no JSON", {201, "<html>"}, "Registration reply not understood"},
        {"key missing", {201, "{\"player\":\"ABC\"}"}, "Registration reply not understood"},
        {"key short",
         {201, "{\"player\":\"ABC\",\"key\":\"" + k.substr(1) + "\"}"},
         "not understood"},
        {"key upper case",
         {201, "{\"player\":\"ABC\",\"key\":\"" + std::string(64, 'A') + "\"}"},
         "not understood"},
        {"key a number", {201, "{\"player\":\"ABC\",\"key\":5}"}, "not understood"},
        {"player lower case",
         {201, "{\"player\":\"abc\",\"key\":\"" + k + "\"}"},
         "not understood"},
        {"player too long",
         {201, "{\"player\":\"" + std::string(19, 'A') + "\",\"key\":\"" + k + "\"}"},
         "not understood"},
        {"an array", {201, "[\"" + k + "\"]"}, "not understood"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(api.m);
            api.player = c.reply;
        }
        size_t before = Requests("POST", "/api/v1/players"), from = Log().size();
        StartGame();
        EXPECT_STREQ(g->GameRun, "");
        EXPECT_EQ(Requests("POST", "/api/v1/players") - before, 1u);
        EXPECT_NE(Log().find(c.logged, from), std::string::npos);
        EXPECT_NE(Log().find("Run not issued (not registered); playing a local seed", from),
                  std::string::npos);
        FinishGame(10);
    }
    EXPECT_EQ(Requests("POST", "/api/v1/runs"), 0u);
    EXPECT_EQ(FileText(dir + "/PlayerKey.txt"), "");
    EXPECT_EQ(Log().find(KEY), std::string::npos);
}

// A name another player holds (409) plays a local game and keeps the key; a key the server
// refuses (401) is dropped, and the next game registers anew.
TEST_F(VerifiedRuns, NameTakenAndKeyRefused) {
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.run = FakeReply{409, "{\"error\":\"name taken\"}"};
    }
    StartGame();
    EXPECT_STREQ(g->GameRun, "");
    EXPECT_NE(Log().find("Run not issued: the name is another player's (409)"), std::string::npos);
    EXPECT_STREQ(g->PlayerKey, KEY);
    FinishGame(10);
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.run = FakeReply{401, "{\"error\":\"not this player's key\"}"};
    }
    StartGame();
    EXPECT_STREQ(g->GameRun, "");
    EXPECT_NE(Log().find("refused this player's key (401)"), std::string::npos);
    EXPECT_STREQ(g->PlayerKey, "");
    FinishGame(10);
    {
        std::lock_guard<std::mutex> lock(api.m);
        api.run = FakeReply{201, std::string("{\"run\":\"") + RUN + "\",\"seed\":424242}"};
    }
    StartGame();
    EXPECT_STREQ(g->GameRun, RUN);
    EXPECT_EQ(Requests("POST", "/api/v1/players"), 2u);
}

// An owner-only user file is mode 0600 whatever the umask, also when a twin left by a
// crash was readable by all; a plain one keeps the usual mode.
TEST(UserFiles, OwnerOnlyFilesAreTheOwnersAlone) {
    std::unique_ptr<MyGame> g(new MyGame());
    std::string dir = std::string(KIVO_TEST_TMP) + "/owner_only";
    (void)system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    snprintf(g->userdir, sizeof g->userdir, "%s", dir.c_str());
    mode_t old = umask(0);
    FILE* twin = fopen((dir + "/Secret.txt" + KIVOSys::TEMP_SUFFIX).c_str(), "w");
    ASSERT_NE(twin, nullptr);
    fclose(twin);
    chmod((dir + "/Secret.txt" + KIVOSys::TEMP_SUFFIX).c_str(), 0666);
    const struct {
        const char* name;
        int ownerOnly;
        unsigned mode;
    } cases[] = {{"Secret.txt", 1, 0600}, {"Plain.txt", 0, 0666}, {"Sub/Key.txt", 1, 0600}};
    for (const auto& c : cases) {
        EXPECT_EQ(g->SaveUserFile(c.name, "abc", 3, c.ownerOnly), nullptr) << c.name;
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
        char back[8] = {};
        EXPECT_EQ(g->LoadUserFile(c.name, back, (int)sizeof back), 3) << c.name;
        EXPECT_STREQ(back, "abc");
    }
    umask(old);
}
