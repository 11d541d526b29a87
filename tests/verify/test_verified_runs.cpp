// Verified runs end to end below HTTP: runs issued through the API, recordings made by a
// bot on the headless simulation, uploads, verification in real worker processes (the
// built cobalt-scores), boards, downloads and the operator commands. Each behaviour runs
// on SQLite and on a private PostgreSQL.
#include "../server/server_support.h"
#include "../sim/sim_support.h"
#include "admin.h"
#include "api.h"
#include "stamp_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

using nlohmann::json;
using namespace scoretest;

namespace {

const long long T0 = 1765800000000LL; // A fixed server clock for the issue times

// A registered player: its ID, its key, and the ID words a recording of theirs carries.
struct Keyed {
    std::string player, key;
    int32_t ids[3] = {};
};

struct Board {
    std::unique_ptr<ScoreStore> store{new ScoreStore()};
    std::unique_ptr<Api> api{new Api()};
    VerifyConfig cfg;
    explicit Board(const std::string& where) {
        EXPECT_EQ(StoreOpen(*store, where.c_str()), 1) << store->error;
        api->store = store.get();
        ApiRunRate(*api, 0);
        snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
        cfg.cpuSeconds = 20;
        cfg.simVersion = SIM_VERSION;
    }
    ~Board() { StoreClose(*store); }
    ApiReply Call(const char* method, const std::string& target, const std::string& body = "",
                  long long now = T0, const char* address = "10.0.0.1", const Keyed* as = nullptr) {
        ApiReply r;
        std::string auth = as ? "Bearer " + as->key : "";
        ApiAnswer(*api, method, target, body, address, now, r, as ? auth.c_str() : nullptr);
        return r;
    }
    // Registers a player.
    Keyed Register(const char* address = "10.0.0.1") {
        Keyed k;
        ApiReply r = Call("POST", "/api/v1/players", "{}", T0, address);
        EXPECT_EQ(r.status, 201) << r.body;
        json j = json::parse(r.body, nullptr, false);
        if (j.is_discarded() || !j.contains("player") || !j.contains("key")) return k;
        k.player = j["player"].get<std::string>();
        k.key = j["key"].get<std::string>();
        static MyGame* g = new MyGame();
        for (int i = 0; i < 3 && k.player.size() >= 6 * (size_t)(i + 1); i++)
            k.ids[i] = g->SixDigitString(k.player.substr(6 * (size_t)i, 6));
        return k;
    }
    // Issues a run; returns its ID and seed.
    std::pair<std::string, int> Issue(const Keyed& player, const std::string& name, int difficulty,
                                      long long now = T0) {
        json req = {{"player", player.player},  {"name", name},
                    {"difficulty", difficulty}, {"game", 571},
                    {"game_version", 1},        {"sim_version", SIM_VERSION}};
        ApiReply r = Call("POST", "/api/v1/runs", req.dump(), now, "10.0.0.1", &player);
        EXPECT_EQ(r.status, 201) << r.body;
        json j = json::parse(r.body, nullptr, false);
        if (j.is_discarded() || !j.contains("run")) return {"", 0};
        return {j["run"].get<std::string>(), j["seed"].get<int>()};
    }
    // Verifies every queued run, as a pool thread does.
    void Drain() {
        RunRecord run;
        std::string replay;
        std::unique_ptr<RunStamps> stamps(new RunStamps());
        while (RunClaim(*store, run, replay, 1LL << 60) == 1) {
            EXPECT_GE(RunStampsLoad(*store, run.id, *stamps), 0) << store->error;
            VerifyRun(cfg, run, replay, *stamps);
            EXPECT_EQ(RunFinish(*store, run), 1);
        }
    }
    json State(const std::string& id) {
        return json::parse(Call("GET", "/api/v1/runs/" + id).body, nullptr, false);
    }
};

// A bot's game with the given seed, made by player ids.
sim::Recording Play(int seed, int difficulty, const int32_t* ids, uint32_t bot = 7,
                    uint32_t updates = 4000) {
    sim::Recording r = sim::Record(seed, difficulty, updates, bot);
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = ids[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    return r;
}

// Fire held, the ship turning, no pause (the bot above pauses every 1400 updates); with
// pauseAt, the pause menu opened there and left after 1 s. Long enough for two stamps.
sim::Recording Plain(int seed, const int32_t* ids, uint32_t pauseAt = 0) {
    std::vector<ReplayFrame> frames;
    for (uint32_t u = 1; u <= 6000; u++) {
        ReplayFrame f = {};
        int paused = pauseAt && u >= pauseAt && u < pauseAt + 59;
        f.Control[10] = paused ? 0 : 255;
        f.Control[u % 400 < 200 ? 3 : 1] = 255;
        if (pauseAt && (u == pauseAt || u == pauseAt + 1)) f.Flags |= FRAME_KEY_BACK;
        f.CanvasW = 800.0f;
        f.CanvasH = 600.0f;
        f.ViewScale = 2.0f / 800.0f;
        frames.push_back(f);
    }
    sim::Recording r = sim::RecordFrames(seed, 2, frames);
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = ids[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    return r;
}

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// When a stamp at update u arrives, in ms after the issue: at the pace of play.
long long Honest(long long u) { return u * 1000 / REPLAY_TICKS_PER_SECOND; }

// Sends the stamps of r (edited by edit when given) at issue + at(update), then uploads
// uploadAfter ms after the last one; the upload's reply (the last stamp's when uploadAfter
// is negative: no upload).
ApiReply StampAndUpload(Board& b, const Keyed& as, const std::string& id, const sim::Recording& r,
                        const std::function<long long(long long)>& at = Honest,
                        const std::function<void(std::vector<stamps::Planned>&)>& edit = nullptr,
                        long long uploadAfter = 1000, long long issued = T0) {
    std::vector<stamps::Planned> plan = stamps::Of(r);
    if (edit) edit(plan);
    long long last = issued;
    ApiReply s;
    for (const stamps::Planned& p : plan) {
        last = issued + at(p.update);
        s = b.Call("POST", "/api/v1/runs/" + id + "/stamps", p.body.dump(), last, "10.0.0.1", &as);
        EXPECT_EQ(s.status, 201) << p.body.dump() << " " << s.body;
    }
    if (uploadAfter < 0) return s;
    return b.Call("POST", "/api/v1/runs/" + id + "/replay", Bytes(r.File), last + uploadAfter,
                  "10.0.0.1", &as);
}

struct Verdict {
    const char* what;
    std::function<sim::Recording(int seed)> make;
    std::function<long long(long long)> at;                  // Stamp arrivals
    std::function<void(std::vector<stamps::Planned>&)> edit; // Stamps as sent, or null
    long long uploadAfter;
    const char* state;
    const char* reason; // Prefix of the reason
    int longGame = 0;   // Needs two stretches between stamps: a seed that lasts is issued
};

// The verdicts of uploads: honest ones verified whatever the stops the recording holds or
// the upload's delay, each kind of cheat refused with its reason.
void Verdicts(const std::string& where) {
    Board b(where);
    const Keyed A = b.Register(), B = b.Register();
    b.api->openRunsMax = 1000; // Runs issued for a seed that lasts are left unfinished
    const int32_t* IDS_A = A.ids;
    const int32_t* IDS_B = B.ids;
    const long long PAUSE_MS = 600000;    // The pause menu left open for 10 minutes
    auto slowAfter = [](long long from) { // Play at half speed once past update `from`
        return [from](long long u) { return Honest(u) + (u > from ? Honest(u - from) : 0); };
    };
    auto dropProgress = [](std::vector<stamps::Planned>& p) { p.erase(p.begin()); };
    auto flipHash = [](std::vector<stamps::Planned>& p) {
        p[0].body["hash"] =
            stamps::HashText(std::stoull(p[0].body["hash"].get<std::string>(), nullptr, 16) ^ 1);
    };
    auto finalScore = [](std::vector<stamps::Planned>& p) {
        p.back().body["score"] = p.back().body["score"].get<long long>() + 10;
    };
    auto honest = [&](int s) { return Plain(s, IDS_A); };
    const Verdict cases[] = {
        {"honest", honest, Honest, nullptr, 1000, "verified", "", 1},
        {"uploaded 10 minutes after the final stamp", honest, Honest, nullptr, 600000, "verified",
         "", 1},
        {"played twice as fast", honest, [](long long u) { return Honest(u) / 2; }, nullptr, 1000,
         "rejected", "pace", 1},
        {"played at half speed", honest, slowAfter(0), nullptr, 1000, "rejected", "pace", 1},
        {"slowed after 30 s of play", honest, slowAfter(STAMP_EVERY), nullptr, 1000, "rejected",
         "pace", 1},
        {"a long pause the recording holds", [&](int s) { return Plain(s, IDS_A, 1000); },
         [&](long long u) { return Honest(u) + PAUSE_MS; }, nullptr, 1000, "verified", "", 1},
        {"the same stop, no pause recorded", honest,
         [&](long long u) { return Honest(u) + PAUSE_MS; }, nullptr, 1000, "rejected", "pace", 1},
        {"a progress stamp with a wrong hash", honest, Honest, flipHash, 1000, "rejected", "stamps",
         1},
        {"a progress stamp missing", honest, Honest, dropProgress, 1000, "rejected", "stamps", 1},
        {"a final stamp with another score", honest, Honest, finalScore, 1000, "rejected", "stamps",
         1},
        {"another run's replay", [&](int) { return Play(b.Issue(A, "Ann", 2).second, 2, IDS_A); },
         Honest, nullptr, 1000, "rejected", "seed"},
        {"other difficulty", [&](int s) { return Play(s, 3, IDS_A); }, Honest, nullptr, 1000,
         "rejected", "difficulty"},
        {"other player", [&](int s) { return Play(s, 2, IDS_B); }, Honest, nullptr, 1000,
         "rejected", "player"},
        {"inputs changed",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             // Updates 131..1000 turned the other way: a turn of a few updates alone can
             // leave the state as it was (the ship may be between lives then)
             for (size_t i = 130; i < 1000 && i < r.Frames.size(); i++)
                 r.Frames[i].Control[3] = (uint8_t)(255 - r.Frames[i].Control[3]);
             r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
             return r;
         },
         Honest, nullptr, 1000, "rejected", "mismatch at update "},
        {"other simulation",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             r.Header.SimVersion = SIM_VERSION + 1;
             r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
             return r;
         },
         Honest, nullptr, 1000, "unverifiable", "version"},
        {"cut short",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             r.File.resize(r.File.size() / 2);
             return r;
         },
         Honest, nullptr, 1000, "rejected", "truncated"},
        {"not a recording",
         [&](int) {
             sim::Recording r;
             r.File.assign(300, 'x');
             return r;
         },
         Honest, nullptr, 1000, "rejected", "not a replay"},
    };
    std::vector<std::string> ids;
    std::vector<int> claimed;
    for (const Verdict& c : cases) {
        auto run = b.Issue(A, "Ann", 2);
        sim::Recording r = c.make(run.second);
        for (int tries = 0; c.longGame && r.Header.Updates <= 2 * STAMP_EVERY && tries < 40;
             tries++) {
            run = b.Issue(A, "Ann", 2); // Left unfinished: one more open run
            r = c.make(run.second);
        }
        if (c.longGame) {
            EXPECT_GT(r.Header.Updates, 2u * STAMP_EVERY) << c.what;
        }
        EXPECT_EQ(StampAndUpload(b, A, run.first, r, c.at, c.edit, c.uploadAfter).status, 202)
            << c.what;
        ids.push_back(run.first);
        claimed.push_back(r.Header.Score);
    }
    b.Drain();
    for (size_t i = 0; i < ids.size(); i++) {
        json j = b.State(ids[i]);
        const Verdict& c = cases[i];
        EXPECT_EQ(j.value("state", ""), c.state) << c.what << " " << j.dump();
        EXPECT_EQ(j.value("reason", "").rfind(c.reason, 0), 0u) << c.what << " " << j.dump();
    }
    EXPECT_GT(claimed[0], 0);
    EXPECT_EQ(b.State(ids[0]).value("score", -1), claimed[0]);
}

// An upload a second time, of a run that does not exist, or over the size cap.
void UploadsRefused(const std::string& where) {
    Board b(where);
    const Keyed A = b.Register();
    auto first = b.Issue(A, "Ann", 2);
    sim::Recording r = Play(first.second, 2, A.ids, 7, 300);
    EXPECT_EQ(StampAndUpload(b, A, first.first, r).status, 202);
    std::string upAgain = "/api/v1/runs/" + first.first + "/replay";
    EXPECT_EQ(b.Call("POST", upAgain, Bytes(r.File), T0, "10.0.0.1", &A).status, 409);
    EXPECT_EQ(
        b.Call("POST", "/api/v1/runs/0123456789abcdef/replay", Bytes(r.File), T0, "10.0.0.1", &A)
            .status,
        404);
    auto big = b.Issue(A, "Ann", 2);
    StampAndUpload(b, A, big.first, r, Honest, nullptr, -1); // Stamped, not uploaded
    std::string huge(RUN_REPLAY_MAX + 1, 'x');
    EXPECT_EQ(
        b.Call("POST", "/api/v1/runs/" + big.first + "/replay", huge, T0, "10.0.0.1", &A).status,
        413);
}

const char* const HOSTILE = "<img src=x onerror=alert(1)>";

// Two players on the normal board: A ("Ann") with one verified run, B (a hostile name) with
// two, the second later; their best scores.
struct TwoPlayers {
    Keyed A, B;
    std::string aRun, bRun;
    long long aBest = 0, bBest = 0;
};

TwoPlayers OnTheBoard(Board& b) {
    TwoPlayers t;
    t.A = b.Register();
    t.B = b.Register();
    auto a = b.Issue(t.A, "Ann", 2);
    sim::Recording ra = Plain(a.second, t.A.ids);
    EXPECT_EQ(StampAndUpload(b, t.A, a.first, ra).status, 202);
    auto b1 = b.Issue(t.B, HOSTILE, 2);
    sim::Recording rb1 = Play(b1.second, 2, t.B.ids, 11, 3000);
    EXPECT_EQ(StampAndUpload(b, t.B, b1.first, rb1).status, 202);
    auto b2 = b.Issue(t.B, HOSTILE, 2, T0 + 1000);
    sim::Recording rb2 = Play(b2.second, 2, t.B.ids, 12, 300);
    EXPECT_EQ(StampAndUpload(b, t.B, b2.first, rb2, Honest, nullptr, 1000, T0 + 1000).status, 202);
    b.Drain();
    for (const std::string& id : {a.first, b1.first, b2.first})
        EXPECT_EQ(b.State(id).value("state", ""), "verified") << b.State(id).dump();
    t.aRun = a.first;
    t.bRun = b1.first;
    t.aBest = ra.Header.Score;
    t.bBest = std::max(rb1.Header.Score, rb2.Header.Score);
    return t;
}

// Each player's best run ranks, a later run with the same score does not move its entry;
// names come back as sent (JSON-escaped) and escaped on the page; a download has its
// player blanked and still verifies.
void BoardsPageAndDownload(const std::string& where) {
    Board b(where);
    TwoPlayers t = OnTheBoard(b);
    EXPECT_GT(t.aBest, 0);
    json board = json::parse(b.Call("GET", "/api/v1/boards/normal?limit=5").body, nullptr, false);
    ASSERT_TRUE(board.is_object()) << board;
    std::vector<std::pair<std::string, long long>> rows;
    for (const json& e : board["entries"]) rows.push_back({e["name"], e["score"]});
    ASSERT_EQ(rows.size(), 2u) << board.dump();
    auto expectA = std::make_pair(std::string("Ann"), t.aBest);
    auto expectB = std::make_pair(std::string(HOSTILE), t.bBest);
    EXPECT_EQ(rows[0], t.bBest >= t.aBest ? expectB : expectA);
    EXPECT_EQ(rows[1], t.bBest >= t.aBest ? expectA : expectB);
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/hard").body, "{\"board\":\"hard\",\"entries\":[]}");
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/normal?limit=0").status, 400);
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/other").status, 404);

    ApiReply page = b.Call("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find(HOSTILE), std::string::npos);
    EXPECT_NE(page.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    ApiReply file = b.Call("GET", "/api/v1/runs/" + t.aRun + "/replay");
    ASSERT_EQ(file.status, 200);
    ReplayData d;
    char why[REPLAY_REASON_CHARS];
    ASSERT_EQ(ReplayRead((const unsigned char*)file.body.data(), file.body.size(), SIM_VERSION, 1,
                         d, why, sizeof why),
              REPLAY_OK)
        << why;
    EXPECT_EQ(d.Header.PlayerId[0] | d.Header.PlayerId[1] | d.Header.PlayerId[2], 0);
    d.Release();
    ReplayVerdict v;
    EXPECT_EQ(VerifyReplay((const unsigned char*)file.body.data(), file.body.size(), v),
              VERDICT_REPRODUCED);
    EXPECT_EQ(v.Score, t.aBest);
}

// The operator: a hidden name keeps its place; a removed player is gone from every table,
// its key too, and its name is free again.
void OperatorHidesAndRemoves(const std::string& where) {
    Board b(where);
    TwoPlayers t = OnTheBoard(b);
    EXPECT_EQ(RunsHidePlayer(*b.store, t.B.player.c_str()), 1);
    json board = json::parse(b.Call("GET", "/api/v1/boards/normal").body, nullptr, false);
    int hidden = 0;
    for (const json& e : board["entries"]) hidden += e["name"] == "Hidden";
    EXPECT_EQ(hidden, 1) << board.dump();
    EXPECT_EQ(PlayerCheckKey(*b.store, t.B.player.c_str(), t.B.key.c_str()), 1);
    EXPECT_EQ(RunsRemovePlayer(*b.store, t.B.player.c_str()), 1);
    RunRecord gone;
    EXPECT_EQ(RunFind(*b.store, t.bRun.c_str(), gone), 0);
    EXPECT_EQ(PlayerCheckKey(*b.store, t.B.player.c_str(), t.B.key.c_str()), 0); // Key row gone
    EXPECT_EQ(b.Issue(t.A, HOSTILE, 1).first.size(), 16u); // B's name is free again
    board = json::parse(b.Call("GET", "/api/v1/boards/normal").body, nullptr, false);
    EXPECT_EQ(board["entries"].size(), 1u);
}

// Unfinished runs from one address are refused past the cap.
void OpenRunsCapped(const std::string& where) {
    Board b(where);
    b.api->openRunsMax = 3;
    const Keyed C = b.Register("10.9.9.9");
    int refused = 0;
    for (int i = 0; i < 5; i++) {
        json req = {{"player", C.player}, {"name", "C"},       {"difficulty", 1},
                    {"game", 571},        {"game_version", 1}, {"sim_version", SIM_VERSION}};
        refused += b.Call("POST", "/api/v1/runs", req.dump(), T0, "10.9.9.9", &C).status == 429;
    }
    EXPECT_EQ(refused, 2);
}

const struct {
    const char* name;
    void (*run)(const std::string& where);
} PARTS[] = {
    {"verdicts", Verdicts},
    {"uploads_refused", UploadsRefused},
    {"boards", BoardsPageAndDownload},
    {"operator", OperatorHidesAndRemoves},
    {"open_runs", OpenRunsCapped},
};

} // namespace

TEST(VerifiedRunsSqlite, Verdicts) { Verdicts(TempPath("verdicts.sqlite")); }
TEST(VerifiedRunsSqlite, UploadsRefused) { UploadsRefused(TempPath("refused.sqlite")); }
TEST(VerifiedRunsSqlite, BoardsPageAndDownload) {
    BoardsPageAndDownload(TempPath("boards.sqlite"));
}
TEST(VerifiedRunsSqlite, OperatorHidesAndRemoves) {
    OperatorHidesAndRemoves(TempPath("operator.sqlite"));
}
TEST(VerifiedRunsSqlite, OpenRunsCapped) { OpenRunsCapped(TempPath("open.sqlite")); }

// Every behaviour above once more on PostgreSQL, each on a database of its own (one
// server started for all).
TEST(VerifiedRunsPostgres, EveryBehaviourAbove) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    for (const auto& part : PARTS) {
        SCOPED_TRACE(part.name);
        ASSERT_TRUE(pg.CreateDatabase(part.name));
        part.run(pg.Url(part.name));
    }
}
