// Verified runs end to end below HTTP: runs issued through the API, recordings made by a
// bot on the headless simulation, uploads, verification in real worker processes (the
// built cobalt-scores), boards, downloads and the operator commands. The table of cases
// runs on SQLite and on a private PostgreSQL.
#include "../server/server_support.h"
#include "../sim/sim_support.h"
#include "admin.h"
#include "api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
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
        while (RunClaim(*store, run, replay) == 1) {
            VerifyRun(cfg, run, replay);
            EXPECT_EQ(RunFinish(*store, run), 1);
        }
    }
    json State(const std::string& id) {
        return json::parse(Call("GET", "/api/v1/runs/" + id).body, nullptr, false);
    }
};

// A bot's game with the given seed, made by player ids.
sim::Recording Play(int seed, int difficulty, const int32_t* ids, uint32_t bot = 7,
                    uint32_t updates = 1500) {
    sim::Recording r = sim::Record(seed, difficulty, updates, bot);
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = ids[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    return r;
}

std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// Uploads at the moment that makes the played time over the server's clock `ratio`.
ApiReply Upload(Board& b, const Keyed& as, const std::string& id, const sim::Recording& r,
                double ratio = 1.0, long long issued = T0) {
    long long played = 0;
    played = (long long)r.Frames.size() * 1000 / REPLAY_TICKS_PER_SECOND;
    long long at = issued + (long long)((double)played / ratio);
    return b.Call("POST", "/api/v1/runs/" + id + "/replay", Bytes(r.File), at, "10.0.0.1", &as);
}

struct Verdict {
    const char* what;
    std::function<sim::Recording(int seed)> make;
    double ratio;
    const char* state;
    const char* reason; // Prefix of the reason
};

void RunCases(const std::string& where) {
    Board b(where);
    const Keyed A = b.Register(), B = b.Register();
    const int32_t* IDS_A = A.ids;
    const int32_t* IDS_B = B.ids;
    const Verdict cases[] = {
        {"honest", [&](int s) { return Play(s, 2, IDS_A); }, 1.0, "verified", ""},
        {"slowed to 60%", [&](int s) { return Play(s, 2, IDS_A); }, 0.6, "rejected", "duration"},
        {"sped up", [&](int s) { return Play(s, 2, IDS_A); }, 1.4, "rejected", "duration"},
        {"seed never issued", [&](int s) { return Play(s + 1, 2, IDS_A); }, 1.0, "rejected",
         "seed"},
        {"other difficulty", [&](int s) { return Play(s, 3, IDS_A); }, 1.0, "rejected",
         "difficulty"},
        {"other player", [&](int s) { return Play(s, 2, IDS_B); }, 1.0, "rejected", "player"},
        {"one input changed",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             ReplayFrame& f = r.Frames[130]; // Update 131: a turn where there was none
             f.Control[3] = (uint8_t)(255 - f.Control[3]);
             r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
             return r;
         },
         1.0, "rejected", "mismatch at update 180"},
        {"other simulation",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             r.Header.SimVersion = SIM_VERSION + 1;
             r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
             return r;
         },
         1.0, "unverifiable", "version"},
        {"cut short",
         [&](int s) {
             sim::Recording r = Play(s, 2, IDS_A);
             r.File.resize(r.File.size() / 2);
             return r;
         },
         1.0, "rejected", "truncated"},
        {"not a recording",
         [&](int) {
             sim::Recording r;
             r.File.assign(300, 'x');
             return r;
         },
         1.0, "rejected", "not a replay"},
    };
    std::vector<std::string> ids;
    std::vector<int> claimed;
    for (const Verdict& c : cases) {
        auto run = b.Issue(A, "Ann", 2);
        sim::Recording r = c.make(run.second);
        EXPECT_EQ(Upload(b, A, run.first, r, c.ratio).status, 202) << c.what;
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

    // A second upload, an unknown run, an oversized body.
    sim::Recording again = Play(1, 2, IDS_A);
    EXPECT_EQ(Upload(b, A, ids[0], again).status, 409);
    EXPECT_EQ(Upload(b, A, "0123456789abcdef", again).status, 404);
    auto big = b.Issue(A, "Ann", 2);
    std::string huge(RUN_REPLAY_MAX + 1, 'x');
    EXPECT_EQ(
        b.Call("POST", "/api/v1/runs/" + big.first + "/replay", huge, T0, "10.0.0.1", &A).status,
        413);

    // Boards: B's best of two runs, above A's; then a run of B's with the same score later
    // does not move B's entry; a hostile name comes back as sent (JSON-escaped).
    std::string hostile = "<img src=x onerror=alert(1)>";
    auto b1 = b.Issue(B, hostile, 2);
    sim::Recording rb1 = Play(b1.second, 2, IDS_B, 11, 3000);
    Upload(b, B, b1.first, rb1);
    auto b2 = b.Issue(B, hostile, 2, T0 + 1000);
    sim::Recording rb2 = Play(b2.second, 2, IDS_B, 12, 300);
    Upload(b, B, b2.first, rb2, 1.0, T0 + 1000);
    b.Drain();
    json board = json::parse(b.Call("GET", "/api/v1/boards/normal?limit=5").body, nullptr, false);
    ASSERT_TRUE(board.is_object()) << board;
    std::vector<std::pair<std::string, long long>> rows;
    for (const json& e : board["entries"]) rows.push_back({e["name"], e["score"]});
    long long bBest = std::max(rb1.Header.Score, rb2.Header.Score);
    ASSERT_EQ(rows.size(), 2u) << board.dump();
    auto expectA = std::make_pair(std::string("Ann"), (long long)claimed[0]);
    auto expectB = std::make_pair(hostile, bBest);
    EXPECT_EQ(rows[0], bBest >= claimed[0] ? expectB : expectA);
    EXPECT_EQ(rows[1], bBest >= claimed[0] ? expectA : expectB);
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/hard").body, "{\"board\":\"hard\",\"entries\":[]}");
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/normal?limit=0").status, 400);
    EXPECT_EQ(b.Call("GET", "/api/v1/boards/other").status, 404);

    // The page escapes the name; the download blanks the player and still verifies.
    ApiReply page = b.Call("GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find(hostile), std::string::npos);
    EXPECT_NE(page.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    ApiReply file = b.Call("GET", "/api/v1/runs/" + ids[0] + "/replay");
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
    EXPECT_EQ(v.Score, claimed[0]);

    // Operator: a hidden name keeps its place; a removed player is gone from every table.
    EXPECT_EQ(RunsHidePlayer(*b.store, B.player.c_str()), 1);
    board = json::parse(b.Call("GET", "/api/v1/boards/normal").body, nullptr, false);
    int hidden = 0;
    for (const json& e : board["entries"]) hidden += e["name"] == "Hidden";
    EXPECT_EQ(hidden, 1) << board.dump();
    EXPECT_EQ(PlayerCheckKey(*b.store, B.player.c_str(), B.key.c_str()), 1);
    EXPECT_EQ(RunsRemovePlayer(*b.store, B.player.c_str()), 1);
    RunRecord gone;
    EXPECT_EQ(RunFind(*b.store, b1.first.c_str(), gone), 0);
    EXPECT_EQ(PlayerCheckKey(*b.store, B.player.c_str(), B.key.c_str()), 0); // Key row gone
    EXPECT_EQ(b.Issue(A, hostile, 1).first.size(), 16u); // B's name is free again
    board = json::parse(b.Call("GET", "/api/v1/boards/normal").body, nullptr, false);
    EXPECT_EQ(board["entries"].size(), 1u);

    // Unfinished runs from one address are refused past the cap.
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

} // namespace

TEST(VerifiedRunsSqlite, EveryCase) { RunCases(TempPath("verified.sqlite")); }

TEST(VerifiedRunsPostgres, EveryCase) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("verified"));
    RunCases(pg.Url("verified"));
}
