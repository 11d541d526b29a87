// The verification workers under attack, the pool, and the operator commands run as the
// real cobalt-scores executable.
#include "../server/server_support.h"
#include "../sim/sim_support.h"
#include "admin.h"
#include "api.h"
#include "stamp_support.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <seccomp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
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
    RunRecord Honest(std::string* replay, uint32_t bot = 3, int uploadStatus = 202) {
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
        EXPECT_EQ(Call("POST", "/api/v1/runs/" + id + "/replay", *replay, T0 + played).status,
                  uploadStatus);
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
        {"crash", Script("crash.sh", "kill -SEGV $$"), "", "worker: crashed (signal 11)"},
        {"silent exit", "/bin/false", "", "worker: failed (exit 1)"},
        // The worker's environment is empty: no PATH, so the script names its program.
        {"hang", Script("hang.sh", "exec /bin/sleep 60"), "", "worker: time limit"},
        {"opens a file after the lock-down", COBALT_SCORES_BIN, "open",
         "worker: forbidden system call"},
    };
    for (const auto& c : cases) {
        VerifyConfig cfg = fx.cfg;
        snprintf(cfg.exe, sizeof cfg.exe, "%s", c.exe.c_str());
        snprintf(cfg.probe, sizeof cfg.probe, "%s", c.probe);
        cfg.cpuSeconds = 1; // A hang is killed after twice this plus the grace
        RunRecord r = run;
        VerifyRun(cfg, r, replay, *fx.stamps);
        EXPECT_STREQ(r.state, "rejected") << c.what;
        EXPECT_STREQ(r.reason, c.reason) << c.what;
    }
    RunRecord r = run;
    VerifyRun(fx.cfg, r, replay, *fx.stamps);
    EXPECT_STREQ(r.state, "verified") << r.reason;
}

// What a worker writes is read as codes and numbers: no text of its own reaches a verdict,
// and a result the recording contradicts is refused. Each fake worker reads the recording
// (as a real one does) and answers with the exit status 0 of a worker that finished.
TEST(VerifyWorkers, AnswersAreCodesCheckedAgainstTheRecording) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    ReplayData d;
    char why[REPLAY_REASON_CHARS];
    ASSERT_EQ(
        ReplayRead((const unsigned char*)replay.data(), replay.size(), 0, 1, d, why, sizeof why),
        REPLAY_OK)
        << why;
    const long long updates = d.Header.Updates, score = d.Header.Score;
    d.Release();
    const std::string player = PlayerText();
    auto head = [&](int status, long long sc, long long up) {
        return "status=" + std::to_string(status) + " score=" + std::to_string(sc) +
               " updates=" + std::to_string(up) + " ms=1 mismatch=0 player=" + player + "\n";
    };
    auto mismatchAt = [&](long long u) {
        return "status=1 score=0 updates=" + std::to_string(updates) +
               " ms=1 mismatch=" + std::to_string(u) + " player=" + player + "\n";
    };
    const struct {
        const char* what;
        std::string answer;
        const char* state;
        const char* reason;
    } cases[] = {
        {"a made-up reason and no code", head(2, 0, updates) + "reason=<b>server hacked</b>\n",
         "rejected", "worker: no answer"},
        {"a made-up reason beside a code",
         head(2, 0, updates) + "reason=visit evil.example\ncode=4 at=17\n", "rejected",
         "not a fair game at update 17"},
        {"an unknown code", head(2, 0, updates) + "code=99 at=1\n", "rejected",
         "worker: no answer"},
        {"a refusal before the header was read", head(2, 0, 0) + "code=1 at=0\n", "rejected",
         "not a usable recording"},
        {"a refusal with no reason code", head(2, 0, updates) + "code=0 at=0\n", "rejected",
         "worker: no answer"},
        {"an update beyond any recording", head(2, 0, updates) + "code=3 at=99999999999\n",
         "rejected", "worker: no answer"},
        {"another score", head(0, score + 1000, updates) + "pauses=\ncode=0 at=0\n", "rejected",
         "worker: answer disagrees with the recording"},
        {"another length", head(0, score, updates + 60) + "pauses=\ncode=0 at=0\n", "rejected",
         "worker: answer disagrees with the recording"},
        {"another length, as a mismatch", head(1, score, updates - 1) + "code=0 at=0\n", "rejected",
         "worker: answer disagrees with the recording"},
        {"a mismatch beyond the recording", mismatchAt(updates + 1) + "code=0 at=0\n", "rejected",
         "worker: answer disagrees with the recording"},
        {"a mismatch before the first update", mismatchAt(0) + "code=0 at=0\n", "rejected",
         "worker: answer disagrees with the recording"},
        {"a negative mismatch", mismatchAt(-5) + "code=0 at=0\n", "rejected", "worker: no answer"},
        {"a mismatch it names", mismatchAt(61) + "code=0 at=0\n", "rejected",
         "mismatch at update 61"},
        // The same answer as the real worker's: verified, so the cases above fail for what
        // they change and nothing else.
        {"the recording's own result", head(0, score, updates) + "pauses=\ncode=0 at=0\n",
         "verified", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string body = "/bin/cat > /dev/null\nprintf '%s' '" + c.answer + "'";
        std::string exe = Script(("answer" + std::to_string(n++) + ".sh").c_str(), body.c_str());
        VerifyConfig cfg = fx.cfg;
        snprintf(cfg.exe, sizeof cfg.exe, "%s", exe.c_str());
        RunRecord r = run;
        VerifyRun(cfg, r, replay, *fx.stamps);
        EXPECT_STREQ(r.state, c.state) << c.what;
        EXPECT_STREQ(r.reason, c.reason) << c.what;
        EXPECT_EQ(r.score, strcmp(c.state, "verified") ? 0 : score) << c.what;
    }
}

// The worker inherits nothing of the server but its pipes: no environment (a database
// password may sit there), no other descriptor (one opened without close-on-exec
// included), and no core files. Each probe makes the worker exit with a status of its own
// when it finds what it must not; the server here holds all three.
TEST(VerifyWorkers, NothingOfTheServerIsInherited) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    setenv("PGPASSWORD", "not-for-workers", 1);
    int leak = open("/dev/null", O_RDONLY); // No O_CLOEXEC: inherited unless closed
    ASSERT_GE(leak, 3);
    rlimit core = {}, was = {};
    getrlimit(RLIMIT_CORE, &was);
    core.rlim_cur = core.rlim_max = was.rlim_max; // Core files allowed here, up to the hard cap
    setrlimit(RLIMIT_CORE, &core);
    for (const char* probe : {"env", "fds", "core"}) {
        VerifyConfig cfg = fx.cfg;
        snprintf(cfg.probe, sizeof cfg.probe, "%s", probe);
        RunRecord r = run;
        VerifyRun(cfg, r, replay, *fx.stamps);
        EXPECT_STREQ(r.state, "verified") << probe << ": " << r.reason;
    }
    close(leak);
    setrlimit(RLIMIT_CORE, &was);
    unsetenv("PGPASSWORD");
}

// A worker that cannot be started is not the recording's fault: the run is left queued
// (never a verdict), logged, and the pool puts it back for a later try.
TEST(VerifyWorkers, AWorkerThatCannotStartLeavesTheRunQueued) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    VerifyConfig missing = fx.cfg;
    snprintf(missing.exe, sizeof missing.exe, "%s", TempPath("no-such-worker").c_str());
    unlink(missing.exe);
    RunRecord r = run;
    VerifyRun(missing, r, replay, *fx.stamps);
    EXPECT_STREQ(r.state, "queued");
    EXPECT_STREQ(r.reason, "");

    std::string before, after;
    MetricsText(MetricGauges(), before);
    std::unique_ptr<VerifyPool> pool(new VerifyPool());
    PoolStart(*pool, *fx.store, missing);
    for (int i = 0; i < 200 && pool->notStarted.load() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PoolStop(*pool);
    const long long notStarted = pool->notStarted.load();
    EXPECT_GE(notStarted, 1);
    EXPECT_EQ(pool->verified.load() + pool->rejected.load(), 0);
    RunRecord now;
    ASSERT_EQ(RunFind(*fx.store, run.id, now), 1);
    EXPECT_STREQ(now.state, "queued");
    // Once a worker can start again the run gets its verdict.
    pool.reset(new VerifyPool());
    PoolStart(*pool, *fx.store, fx.cfg);
    for (int i = 0; i < 400 && strcmp(now.state, "verified") != 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RunFind(*fx.store, run.id, now);
    }
    PoolStop(*pool);
    EXPECT_STREQ(now.state, "verified") << now.reason;
    // The operator's counters saw both: a worker not started, then one verdict timed.
    MetricsText(MetricGauges(), after);
    auto added = [&](const std::string& series) {
        auto value = [&](const std::string& t) {
            size_t at = t.find("\n" + series + " ");
            return at == std::string::npos
                       ? -1LL
                       : strtoll(t.c_str() + at + series.size() + 2, nullptr, 10);
        };
        return value(after) - value(before);
    };
    EXPECT_EQ(added("cobalt_verdicts_total{verdict=\"worker_not_started\"}"), notStarted);
    EXPECT_EQ(added("cobalt_verdicts_total{verdict=\"verified\"}"), 1);
    EXPECT_EQ(added("cobalt_verify_seconds_count"), 1);
}

// A fork that fails (no process left for this user, say) is a worker that could not
// start: the run is left queued, with the cause in the reason logged. Tried in a child
// process whose seccomp filter refuses every new process with EAGAIN.
TEST(VerifyWorkers, AForkThatFailsLeavesTheRunQueued) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        scmp_filter_ctx f = seccomp_init(SCMP_ACT_ALLOW);
        for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(clone), SCMP_SYS(clone3)})
            seccomp_rule_add(f, SCMP_ACT_ERRNO(EAGAIN), call, 0);
        if (seccomp_load(f) != 0) _exit(3);
        WorkerResult w;
        RunWorker(fx.cfg, replay, w);
        RunRecord r = run;
        VerifyRun(fx.cfg, r, replay, *fx.stamps);
        int ok = w.started == 0 && strstr(w.reason, "cannot start (fork") != nullptr &&
                 !strcmp(r.state, "queued") && !r.reason[0];
        if (!ok)
            fprintf(stderr, "started %d, \"%s\"; run %s \"%s\"\n", w.started, w.reason, r.state,
                    r.reason);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no seccomp filter; 1: see the line above";
}

// Cheap checks run before any worker: a recording they refuse is judged with no worker
// at all (the worker here cannot even be started: a run that needed one would be left
// queued). Among them, a recording that freezes play from its first update.
TEST(VerifyWorkers, CheapChecksNeedNoWorker) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    VerifyConfig none = fx.cfg;
    snprintf(none.exe, sizeof none.exe, "%s", TempPath("no-such-worker").c_str());
    unlink(none.exe);
    sim::Recording frozen = sim::Record(run.seed, 2, 900, 3);
    for (ReplayFrame& f : frozen.Frames) f.Flags |= FRAME_OVERLAY; // Options "open" throughout
    for (int i = 0; i < 3; i++) frozen.Header.PlayerId[i] = IDS[i];
    frozen.File = sim::Pack(frozen.Header, frozen.Frames, frozen.Checkpoints);
    const std::string frozenFile(frozen.File.begin(), frozen.File.end());
    const struct {
        const char* what;
        std::function<void(RunRecord&, std::string&, RunStamps&)> edit;
        const char* reason;
    } cases[] = {
        {"frozen from update 1", [&](RunRecord&, std::string& r, RunStamps&) { r = frozenFile; },
         "start"},
        {"a final stamp before the game could be played",
         [](RunRecord& r, std::string&, RunStamps& s) { s.at[s.count - 1].arrivedMs = r.issuedMs; },
         "pace"},
        {"a final stamp of another length",
         [](RunRecord&, std::string&, RunStamps& s) { s.at[s.count - 1].update += 60; }, "stamps"},
        {"no stamps", [](RunRecord&, std::string&, RunStamps& s) { s.count = 0; }, "stamps"},
        {"another seed", [](RunRecord& r, std::string&, RunStamps&) { r.seed ^= 1; }, "seed"},
    };
    std::unique_ptr<RunStamps> stamps(new RunStamps());
    for (const auto& c : cases) {
        RunRecord r = run;
        std::string data = replay;
        *stamps = *fx.stamps;
        c.edit(r, data, *stamps);
        VerifyRun(none, r, data, *stamps);
        EXPECT_STREQ(r.state, "rejected") << c.what;
        EXPECT_STREQ(r.reason, c.reason) << c.what;
    }
    RunRecord r = run; // Past every cheap check, the same run needs its worker
    VerifyRun(none, r, replay, *fx.stamps);
    EXPECT_STREQ(r.state, "queued");
}

// A refusal only the re-simulation finds comes back as the worker's code and update,
// worded by the server: options "open" at update 10 with no pause menu passes the frame
// checks (an overlay may follow a pause from update 3) but not the real worker.
TEST(VerifyWorkers, RealRefusalsAreWordedByTheServer) {
    Fixture fx;
    std::string replay;
    RunRecord run = fx.Honest(&replay);
    ASSERT_EQ(RunStampsLoad(*fx.store, run.id, *fx.stamps), 1);
    sim::Recording r = sim::Record(run.seed, 2, 900, 3);
    r.Frames[9].Flags |= FRAME_OVERLAY;
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = IDS[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    RunRecord v = run;
    VerifyRun(fx.cfg, v, std::string(r.File.begin(), r.File.end()), *fx.stamps);
    EXPECT_STREQ(v.state, "rejected");
    EXPECT_STREQ(v.reason, "not a fair game at update 10");
}

// An address's uploads waiting for a worker are capped (429 beyond); another address is
// not held back by them, and a run taken from the queue frees a place.
TEST(VerifyQueue, UploadsWaitingPerAddressAreCapped) {
    Fixture fx;
    fx.api->queuePerAddress = 2;
    std::string a, b, c;
    fx.Honest(&a, 3);
    fx.Honest(&b, 4);
    RunRecord third = fx.Honest(&c, 5, 429);
    RunRecord still;
    ASSERT_EQ(RunFind(*fx.store, third.id, still), 1);
    EXPECT_STREQ(still.state, "issued"); // Refused, not queued: it may be uploaded later
    RunRecord claimed;
    std::string data;
    ASSERT_EQ(RunClaim(*fx.store, claimed, data, 1LL << 60), 1);
    ApiReply again =
        fx.Call("POST", "/api/v1/runs/" + std::string(third.id) + "/replay", c, T0 + 60000);
    EXPECT_EQ(again.status, 202) << again.body;
    EXPECT_EQ(RunsQueuedBy(*fx.store, "10.0.0.1"), 2);
    EXPECT_EQ(RunsQueuedBy(*fx.store, "10.0.0.2"), 0);
}

// An honest upload while another address has 200 runs queued: the queue takes it second
// (after the one run of the busy address that came first), and it is verified.
TEST(VerifyQueue, AnHonestRunIsNotStuckBehindABusyAddress) {
    Fixture fx;
    for (int i = 0; i < 200; i++) {
        RunRecord busy;
        snprintf(busy.id, sizeof busy.id, "%016x", 0xb0000 + i);
        snprintf(busy.player, sizeof busy.player, "BUSY");
        snprintf(busy.name, sizeof busy.name, "Busy");
        snprintf(busy.address, sizeof busy.address, "10.6.6.6");
        busy.difficulty = 2;
        busy.issuedMs = T0 - 100000;
        ASSERT_EQ(RunInsert(*fx.store, busy), 1);
        ASSERT_EQ(RunAttachReplay(*fx.store, busy.id, "junk", 4, T0 - 50000 + i), 1);
    }
    std::string replay;
    RunRecord honest = fx.Honest(&replay);
    RunRecord first, second;
    std::string a, b;
    ASSERT_EQ(RunClaim(*fx.store, first, a, 1LL << 60), 1);
    ASSERT_EQ(RunClaim(*fx.store, second, b, 1LL << 60), 1);
    EXPECT_STREQ(first.address, "10.6.6.6"); // The oldest upload, its address never served
    EXPECT_STREQ(second.id, honest.id);
    ASSERT_EQ(RunStampsLoad(*fx.store, second.id, *fx.stamps), 1);
    VerifyRun(fx.cfg, second, b, *fx.stamps);
    EXPECT_STREQ(second.state, "verified") << second.reason;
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
        if (RunClaim(*fx.store, r, data, 1LL << 60) != 1) break;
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

// A worker given nothing at all sees the end of its input and answers (it is not left
// waiting for bytes that never come until its time runs out).
TEST(VerifyWorkers, AnEmptyRecordingIsAnswered) {
    VerifyConfig cfg;
    snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
    cfg.cpuSeconds = 1;
    WorkerResult w;
    RunWorker(cfg, "", w);
    EXPECT_EQ(w.started, 1);
    EXPECT_EQ(w.answered, 1) << w.reason;
    EXPECT_EQ(w.status, 2);
    EXPECT_STREQ(w.reason, "not a usable recording");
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
        std::string answer = head + c.pauses + "code=0 at=0\n";
        ReadAnswer(answer.c_str(), w);
        EXPECT_EQ(w.answered, 1) << c.what;
        EXPECT_EQ(w.updates, 4000) << c.what;
        std::vector<long long> got(w.pauseStarts, w.pauseStarts + w.pauseCount);
        EXPECT_EQ(got, c.read) << c.what;
    }
}
