// The verification workers under attack, the pool, and the operator commands run as the
// real cobalt-scores executable.
#include "../server/server_support.h"
#include "../sim/sim_support.h"
#include "admin.h"
#include "api.h"
#include "stamp_support.h"

#include <nlohmann/json.hpp>

#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

using nlohmann::json;
using namespace scoretest;

namespace {

const int32_t IDS[3] = {1234567, 7654321, 1111111};
// The server clock of the runs: now, since the pool deletes runs left unfinished for a day.
const long long T0 = (long long)time(nullptr) * 1000;

std::string PlayerText() {
    static MyGame* g = new MyGame();
    return g->Strip(g->SixDigitString(IDS[0], IDS[1], IDS[2]));
}

struct Fixture {
    std::string path = TempPath("workers.sqlite");
    std::unique_ptr<ScoreStore> store{new ScoreStore()};
    std::unique_ptr<Api> api{new Api()};
    VerifyConfig cfg;
    std::string auth; // The player's key, as sent
    std::unique_ptr<RunStamps> stamps{new RunStamps()};
    Fixture() {
        EXPECT_EQ(StoreOpen(*store, path.c_str()), 1) << store->error;
        // The recordings' player holds a key (stored as registration stores it).
        char player[RUN_PLAYER_CHARS], key[PLAYER_KEY_CHARS], hash[PLAYER_HASH_CHARS];
        EXPECT_EQ(PlayerNew(player, key), 1);
        PlayerKeyHash(key, hash);
        EXPECT_EQ(PlayerInsert(*store, PlayerText().c_str(), hash, "", T0), 1) << store->error;
        auth = std::string("Bearer ") + key;
        api->store = store.get();
        ApiRunRate(*api, 0);
        snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
        cfg.simVersion = SIM_VERSION;
    }
    ~Fixture() { StoreClose(*store); }
    ApiReply Call(const char* method, const std::string& target, const std::string& body,
                  long long now) {
        ApiReply r;
        ApiAnswer(*api, method, target, body, "10.0.0.1", now, r, auth.c_str());
        return r;
    }
    // An honest run: issued, played by the bot with its seed and uploaded in time.
    RunRecord Honest(std::string* replay, uint32_t bot = 3) {
        json req = {{"player", PlayerText()}, {"name", "Ann"},
                    {"difficulty", 2},        {"game", 571},
                    {"game_version", 1},      {"sim_version", SIM_VERSION}};
        json j = json::parse(Call("POST", "/api/v1/runs", req.dump(), T0).body, nullptr, false);
        sim::Recording r = sim::Record(j["seed"].get<int>(), 2, 900, bot);
        for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = IDS[i];
        r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
        replay->assign(r.File.begin(), r.File.end());
        long long played = 0;
        played = (long long)r.Frames.size() * 1000 / REPLAY_TICKS_PER_SECOND;
        std::string id = j["run"].get<std::string>();
        for (const stamps::Planned& p : stamps::Of(r)) // At the pace of play
            EXPECT_EQ(Call("POST", "/api/v1/runs/" + id + "/stamps", p.body.dump(),
                           T0 + p.update * 1000 / REPLAY_TICKS_PER_SECOND)
                          .status,
                      201);
        EXPECT_EQ(Call("POST", "/api/v1/runs/" + id + "/replay", *replay, T0 + played).status, 202);
        RunRecord run;
        RunFind(*store, id.c_str(), run);
        return run;
    }
};

std::string Script(const char* stem, const char* body) {
    std::string path = TempPath(stem);
    FILE* f = fopen(path.c_str(), "w");
    fprintf(f, "#!/bin/sh\n%s\n", body);
    fclose(f);
    chmod(path.c_str(), 0755);
    return path;
}

// Output and exit status of a command.
std::pair<std::string, int> Command(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

// A worker that crashes, hangs or breaks out of its lock-down rejects the run with the
// reason; the next run is verified as usual.
TEST(VerifyWorkers, FailuresRejectTheRunAndTheNextOneIsVerified) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1); // The final stamp alone
    const struct {
        const char* what;
        std::string exe;
        const char* probe;
        const char* reason;
    } cases[] = {
        {"crash", Script("crash.sh", "kill -SEGV $$"), nullptr, "worker: crashed (signal 11)"},
        {"silent exit", "/bin/false", nullptr, "worker: failed (exit 1)"},
        {"hang", Script("hang.sh", "exec sleep 60"), nullptr, "worker: time limit"},
        {"opens a file after the lock-down", COBALT_SCORES_BIN, "1",
         "worker: forbidden system call"},
    };
    for (const auto& c : cases) {
        VerifyConfig cfg = fx.cfg;
        snprintf(cfg.exe, sizeof cfg.exe, "%s", c.exe.c_str());
        cfg.cpuSeconds = 1; // A hang is killed after twice this plus the grace
        if (c.probe) setenv("COBALT_WORKER_PROBE", c.probe, 1);
        RunRecord r = run;
        VerifyRun(cfg, r, replay, *fx.stamps);
        unsetenv("COBALT_WORKER_PROBE");
        EXPECT_STREQ(r.state, "rejected") << c.what;
        EXPECT_STREQ(r.reason, c.reason) << c.what;
    }
    RunRecord r = run;
    VerifyRun(fx.cfg, r, replay, *fx.stamps);
    EXPECT_STREQ(r.state, "verified") << r.reason;
}

// The pool's threads pick up an upload on their own.
TEST(VerifyWorkers, PoolVerifiesUploads) {
    Fixture fx;
    std::unique_ptr<VerifyPool> pool(new VerifyPool());
    fx.cfg.workers = 2;
    PoolStart(*pool, *fx.store, fx.cfg);
    fx.api->pool = pool.get();
    std::string a, b;
    RunRecord one = fx.Honest(&a, 3), two = fx.Honest(&b, 4);
    RunRecord now, first; // Two workers: either may finish first
    for (int i = 0; i < 200; i++) {
        RunFind(*fx.store, two.id, now);
        RunFind(*fx.store, one.id, first);
        if (!strcmp(now.state, "verified") && !strcmp(first.state, "verified")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_STREQ(now.state, "verified") << now.reason;
    EXPECT_STREQ(first.state, "verified") << first.reason;
    PoolStop(*pool);
    EXPECT_EQ(pool->verified.load(), 2);
}

// The operator commands, as an operator runs them beside the server.
TEST(VerifyAdmin, ListHideRemoveReverify) {
    Fixture fx;
    std::string replay, other;
    RunRecord run = fx.Honest(&replay, 3);
    fx.Honest(&other, 5);
    while (true) { // Verify both, as the pool would
        RunRecord r;
        std::string data;
        if (RunClaim(*fx.store, r, data) != 1) break;
        ASSERT_EQ(RunStampsLoad(*fx.store, r.id, *fx.stamps), 1);
        VerifyRun(fx.cfg, r, data, *fx.stamps);
        RunFinish(*fx.store, r);
    }
    std::string admin = std::string(COBALT_SCORES_BIN) + " admin --db " + fx.path + " ";
    auto list = Command(admin + "list");
    EXPECT_EQ(list.second, 0) << list.first;
    EXPECT_NE(list.first.find(run.id), std::string::npos) << list.first;
    EXPECT_NE(list.first.find("verified"), std::string::npos) << list.first;

    auto re = Command(admin + "reverify");
    EXPECT_EQ(re.second, 0) << re.first;
    EXPECT_NE(re.first.find("reverified 2 runs: 0 differ"), std::string::npos) << re.first;
    // A stored recording that no longer reproduces its verified score is reported.
    sqlite3* db = nullptr;
    sqlite3_open(fx.path.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "UPDATE runs SET score = score + 5 WHERE id = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, run.id, -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(db);
    re = Command(admin + "reverify");
    EXPECT_EQ(re.second, 1) << re.first;
    EXPECT_NE(re.first.find(std::string(run.id) + ": DIFFERS"), std::string::npos) << re.first;

    auto hide = Command(admin + "hide-name " + PlayerText());
    EXPECT_EQ(hide.second, 0) << hide.first;
    ApiReply board = fx.Call("GET", "/api/v1/boards/normal", "", T0);
    EXPECT_NE(board.body.find("\"Hidden\""), std::string::npos) << board.body;
    EXPECT_EQ(board.body.find("Ann"), std::string::npos) << board.body;

    EXPECT_EQ(Command(admin + "remove-player not-a-player").second, 2);
    auto removed = Command(admin + "remove-player " + PlayerText());
    EXPECT_EQ(removed.second, 0) << removed.first;
    RunRecord gone;
    EXPECT_EQ(RunFind(*fx.store, run.id, gone), 0);
    // The admin command removed the key too: the player's key opens nothing now.
    EXPECT_EQ(PlayerCheckKey(*fx.store, PlayerText().c_str(), fx.auth.c_str() + 7), 0);
    EXPECT_EQ(Command(admin + "frobnicate").second, 2);
}

// A worker's answer is read within its bounds, whatever it holds: the pause starts are at
// most WORKER_PAUSES_MAX numbers, each within a recording's length.
TEST(VerifyWorkers, AnswerPausesAreReadWithinBounds) {
    const std::string head = "status=0 score=10 updates=4000 ms=66667 mismatch=0 player=AB\n";
    const struct {
        const char* what;
        std::string pauses;
        std::vector<long long> read;
    } cases[] = {
        {"none", "pauses=\n", {}},
        {"no pauses line", "", {}},
        {"three", "pauses=1001,2500,3999\n", {1001, 2500, 3999}},
        {"more than a verdict holds", "pauses=1,2,3,4,5,6,7,8,9,10\n", {1, 2, 3, 4, 5, 6, 7}},
        {"beyond any recording", "pauses=5,99999999999999999999999,7\n", {5}},
        {"garbage after a number", "pauses=12x,40\n", {12}},
        {"a sign", "pauses=-5,3\n", {}},
    };
    for (const auto& c : cases) {
        WorkerResult w;
        std::string answer = head + c.pauses + "reason=\n";
        ReadAnswer(answer.c_str(), w);
        EXPECT_EQ(w.answered, 1) << c.what;
        EXPECT_EQ(w.updates, 4000) << c.what;
        std::vector<long long> got(w.pauseStarts, w.pauseStarts + w.pauseCount);
        EXPECT_EQ(got, c.read) << c.what;
    }
}
