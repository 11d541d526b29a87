// The store under abuse: what pruning keeps and deletes (recordings, rows, stamps), that
// stores made before its indexes gain them, and the upload quota per address. The cases
// run on SQLite and on a private PostgreSQL.
#include "../server/server_support.h"
#include "api.h"
#include "prune.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace scoretest;

namespace {

const long long T0 = 1765800000000LL; // The server clock the cases are pruned at
const long long HOUR = 3600000LL, DAY = 24 * HOUR;

struct Store {
    std::unique_ptr<ScoreStore> s{new ScoreStore()};
    explicit Store(const std::string& where) {
        EXPECT_EQ(StoreOpen(*s, where.c_str()), 1) << s->error;
    }
    ~Store() { StoreClose(*s); }
};

// One run row as the API and the verification leave it.
struct Row {
    std::string id, player;
    const char* state;
    long long score, issuedMs, uploadedMs; // uploadedMs 0: never uploaded
    int replayBytes = 1;
    const char* address = "10.0.0.1";
};

void Put(ScoreStore& store, const Row& r) {
    RunRecord run;
    snprintf(run.id, sizeof run.id, "%s", r.id.c_str());
    snprintf(run.player, sizeof run.player, "%s", r.player.c_str());
    snprintf(run.name, sizeof run.name, "%s", r.player.c_str());
    snprintf(run.address, sizeof run.address, "%s", r.address);
    run.difficulty = 2;
    run.issuedMs = r.issuedMs;
    ASSERT_EQ(RunInsert(store, run), 1) << store.error;
    if (!r.uploadedMs) return;
    std::string replay((size_t)r.replayBytes, 'r');
    ASSERT_EQ(RunAttachReplay(store, run.id, replay.data(), (int)replay.size(), r.uploadedMs), 1);
    if (!strcmp(r.state, "queued")) return;
    snprintf(run.state, sizeof run.state, "%s", r.state);
    run.score = r.score;
    ASSERT_EQ(RunFinish(store, run), 1) << store.error;
}

// count verified runs of distinct players, old, each with a recording, in one transaction
// per PRUNE_BATCH: scores base to base+count-1, spread over the ids.
void Fill(ScoreStore& store, int count, long long base, long long ageMs) {
    std::vector<std::string> ids(count), players(count);
    std::vector<SqlArg> args((size_t)count * 5);
    std::vector<SqlStep> steps(count);
    for (int i = 0; i < count; i++) {
        char id[RUN_ID_CHARS], player[RUN_PLAYER_CHARS];
        snprintf(id, sizeof id, "f%015d", i);
        snprintf(player, sizeof player, "FILL%c%c%c", 'A' + i / 676, 'A' + i / 26 % 26,
                 'A' + i % 26);
        ids[i] = id;
        players[i] = player;
    }
    for (int i = 0; i < count; i++) {
        SqlArg* a = &args[(size_t)i * 5];
        a[0] = SqlText(ids[i].c_str());
        a[1] = SqlText(players[i].c_str());
        a[2] = SqlInt(T0 - ageMs);
        a[3] = SqlInt(base + (i * 7) % count); // Kept and deleted rows interleave by id
        a[4] = SqlBlob("fill", 4);
        steps[i] = {"INSERT INTO runs(id, player, name, difficulty, seed, game_version,"
                    " sim_version, address, issued_ms, uploaded_ms, state, score, replay)"
                    " VALUES($1, $2, $2, 2, 1, 1, 1, '10.0.0.9', $3, $3, 'verified', $4, $5)",
                    a, 5};
    }
    for (int at = 0; at < count; at += PRUNE_BATCH) {
        int n = count - at < PRUNE_BATCH ? count - at : PRUNE_BATCH;
        ASSERT_EQ(StoreWriteAll(store, &steps[at], n), 1) << store.error;
    }
}

long long Count(ScoreStore& store, const char* sql) {
    struct N {
        long long n = -1;
    } c;
    StoreQuery(
        store, sql, nullptr, 0,
        [](void* u, int n, const char* const* v, const int*) {
            if (n > 0 && v[0]) ((N*)u)->n = strtoll(v[0], nullptr, 10);
        },
        &c);
    return c.n;
}

// The board holds 1,100 other players (ranks 2 to 1,101, all 40 days old), so a run ranks
// in the top (kept recording), within the record (kept row) or nowhere.
void PruneCases(const std::string& where, const char* durableSql) {
    Store st(where);
    ScoreStore& s = *st.s;
    const long long old = T0 - 40 * DAY;
    const struct {
        Row run;
        int recording, row; // Still there after pruning
        const char* what;
    } cases[] = {
        {{"00000000000000a1", "AAA", "verified", 9000, old, old}, 1, 1, "top of the board, old"},
        {{"00000000000000a2", "AAA", "verified", 5000, old, old}, 0, 0, "a best's second run"},
        {{"00000000000000a3", "AAA", "verified", 4000, T0 - 2 * DAY, T0 - 2 * DAY},
         0,
         1,
         "not a best, within the retention"},
        {{"00000000000000a4", "AAA", "rejected", 0, T0 - 2 * DAY, T0 - 36 * HOUR},
         0,
         1,
         "rejected a day and a half ago"},
        {{"00000000000000a5", "AAA", "rejected", 0, T0 - 2 * HOUR, T0 - HOUR},
         1,
         1,
         "rejected an hour ago"},
        {{"00000000000000b1", "FRESHB", "verified", 0, T0 - 2 * DAY, T0 - 2 * DAY},
         0,
         1,
         "a fresh player's score 0, ranked nowhere, recent"},
        {{"00000000000000b2", "FRESHC", "verified", 0, old, old},
         0,
         0,
         "a fresh player's score 0, ranked nowhere, old"},
        {{"00000000000000c1", "CCC", "issued", 0, T0 - 36 * HOUR, 0},
         0,
         0,
         "issued a day and a half ago, never uploaded"},
        {{"00000000000000c2", "CCC", "issued", 0, T0 - HOUR, 0}, 0, 1, "issued an hour ago"},
        {{"00000000000000d1", "DDD", "queued", 0, old, old}, 1, 1, "waiting for a worker"},
        {{"00000000000000e1", "EEE", "unverifiable", 0, old, old}, 0, 0, "unverifiable, old"},
    };
    for (const auto& c : cases) Put(s, c.run);
    Fill(s, 1100, 1000, 40 * DAY);
    RunStamp stamp;
    stamp.update = 60;
    for (const auto& c : cases) ASSERT_EQ(RunStampAdd(s, c.run.id.c_str(), stamp), 1) << c.what;

    PruneReport report;
    ASSERT_EQ(RunsPrune(s, T0, RUN_KEEP_DAYS, &report), 1) << s.error;
    // Pruning commits without waiting for the disk; every later write waits again.
    EXPECT_EQ(Count(s, durableSql), 2) << "the store is left committing without the disk";
    std::unique_ptr<RunStamps> stamps(new RunStamps());
    for (const auto& c : cases) {
        std::string data;
        RunRecord run;
        EXPECT_EQ(RunFind(s, c.run.id.c_str(), run), c.row) << c.what;
        EXPECT_EQ(RunReplay(s, c.run.id.c_str(), data), c.recording) << c.what;
        EXPECT_EQ(RunStampsLoad(s, c.run.id.c_str(), *stamps), c.row) << c.what << ": stamps";
    }
    // The filling players: ranks 2 to 100 keep their recordings, 2 to 1,000 their rows.
    EXPECT_EQ(Count(s, "SELECT COUNT(*) FROM runs WHERE id LIKE 'f%' AND replay IS NOT NULL"),
              RUN_KEEP_TOP - 1);
    EXPECT_EQ(Count(s, "SELECT COUNT(*) FROM runs WHERE id LIKE 'f%'"), RUN_KEEP_RANKED - 1);
    // Rows kept and deleted in more than one page each.
    EXPECT_EQ(report.rows, 1100 - (RUN_KEEP_RANKED - 1) + 4);
    EXPECT_EQ(report.recordings, 1100 - (RUN_KEEP_TOP - 1) + 6);
    // The board still ranks the same players first.
    BoardEntry top[3];
    ASSERT_EQ(RunBoard(s, 2, 3, top, 3), 3);
    EXPECT_STREQ(top[0].id, "00000000000000a1");
    EXPECT_EQ(top[1].score, 2099);
    // A second pruning at the same time finds nothing more.
    ASSERT_EQ(RunsPrune(s, T0, RUN_KEEP_DAYS, &report), 1) << s.error;
    EXPECT_EQ(report.rows, 0);
    EXPECT_EQ(report.recordings, 0);
    // A shorter retention: the runs of two days ago go, the board's record stays.
    ASSERT_EQ(RunsPrune(s, T0, 1, &report), 1) << s.error;
    RunRecord run;
    EXPECT_EQ(RunFind(s, "00000000000000a3", run), 0);
    EXPECT_EQ(RunFind(s, "00000000000000b1", run), 0);
    EXPECT_EQ(RunFind(s, "00000000000000a1", run), 1);
    EXPECT_EQ(Count(s, "SELECT COUNT(*) FROM runs WHERE id LIKE 'f%'"), RUN_KEEP_RANKED - 1);
}

// A store made before the pruning's indexes gains them when it is opened.
void IndexCases(const std::string& where, const char* lookup) {
    const char* const indexes[] = {"runs_recorded", "runs_issued", "runs_age", "runs_uploads"};
    {
        Store st(where);
        for (const char* name : indexes) {
            std::string drop = std::string("DROP INDEX ") + name;
            EXPECT_GE(StoreQuery(*st.s, drop.c_str(), nullptr, 0, nullptr, nullptr), 0)
                << st.s->error;
            SqlArg a[] = {SqlText(name)};
            EXPECT_EQ(StoreQuery(*st.s, lookup, a, 1, nullptr, nullptr), 0) << name;
        }
    }
    Store st(where);
    for (const char* name : indexes) {
        SqlArg a[] = {SqlText(name)};
        EXPECT_EQ(StoreQuery(*st.s, lookup, a, 1, nullptr, nullptr), 1) << name;
    }
}

// Uploads per address over a day, against a quota of 1,000 bytes.
void QuotaCases(const std::string& where) {
    Store st(where);
    ScoreStore& s = *st.s;
    Api api;
    api.store = &s;
    api.uploadQuota = 1000;
    char player[RUN_PLAYER_CHARS], key[PLAYER_KEY_CHARS], hash[PLAYER_HASH_CHARS];
    ASSERT_EQ(PlayerNew(player, key), 1);
    PlayerKeyHash(key, hash);
    ASSERT_EQ(PlayerInsert(s, player, hash, "", T0), 1) << s.error;
    std::string auth = std::string("Bearer ") + key;
    // Uploaded before: 600 bytes from .1 an hour ago; 900 from .2 25 hours ago.
    Put(s, {"0000000000000001", player, "verified", 10, T0 - 2 * HOUR, T0 - HOUR, 600, "10.0.0.1"});
    Put(s, {"0000000000000002", player, "verified", 10, T0 - DAY - 2 * HOUR, T0 - DAY - HOUR, 900,
            "10.0.0.2"});
    EXPECT_EQ(RunsUploadedSince(s, "10.0.0.1", T0 - RUN_KEEP_MS), 600);
    EXPECT_EQ(RunsUploadedSince(s, "10.0.0.2", T0 - RUN_KEEP_MS), 0);
    // Each run is issued to one address and uploaded from another: the quota is the
    // issuing address's.
    const struct {
        const char* issuedTo;
        int bytes, status;
        const char* what;
    } cases[] = {
        {"10.0.0.1", 300, 202, "within the quota"},
        {"10.0.0.1", 200, 429, "600 + 300 + 200 is beyond it"},
        {"10.0.0.1", 100, 202, "exactly the quota"},
        {"10.0.0.1", 1, 429, "one byte more"},
        {"10.0.0.3", 1000, 202, "another address"},
        {"10.0.0.2", 1000, 202, "what was uploaded a day ago no longer counts"},
    };
    int n = 0;
    for (const auto& c : cases) {
        char id[RUN_ID_CHARS];
        snprintf(id, sizeof id, "00000000000001%02x", n++);
        Put(s, {id, player, "issued", 0, T0 - 10 * 60000, 0, 0, c.issuedTo});
        RunStamp fin;
        fin.update = 100;
        fin.final = 1;
        ASSERT_EQ(RunStampAdd(s, id, fin), 1);
        std::string target = std::string("/api/v1/runs/") + id + "/replay";
        // The head alone is refused from its Content-Length, before the body is read.
        ApiReply head;
        EXPECT_EQ(ApiHeadCheck(api, "POST", target, auth.c_str(), head, c.bytes, T0),
                  c.status == 429)
            << c.what;
        if (c.status == 429) {
            EXPECT_EQ(head.status, 429) << c.what;
        }
        ApiReply r;
        ApiAnswer(api, "POST", target, std::string((size_t)c.bytes, 'u'), "10.7.7.7", T0, r,
                  auth.c_str());
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    // A quota of 0 is none.
    api.uploadQuota = 0;
    ApiReply head;
    char id[RUN_ID_CHARS] = "00000000000002aa";
    Put(s, {id, player, "issued", 0, T0 - 10 * 60000, 0, 0, "10.0.0.1"});
    RunStamp fin;
    fin.update = 100;
    fin.final = 1;
    ASSERT_EQ(RunStampAdd(s, id, fin), 1);
    EXPECT_EQ(ApiHeadCheck(api, "POST", std::string("/api/v1/runs/") + id + "/replay", auth.c_str(),
                           head, 100000, T0),
              0)
        << head.body;
}

// Two uploads of runs issued to one address arrive at once, and only one fits: the quota,
// or the queue's place for that address. The window between an upload's checks and its
// recording being stored is held open. They race on one server's two API threads, then on
// two servers (an Api and a store connection each) sharing the store.
void UploadRaceCases(const std::string& where) {
    Store st(where), other(where);
    ScoreStore& s = *st.s;
    char player[RUN_PLAYER_CHARS], key[PLAYER_KEY_CHARS], hash[PLAYER_HASH_CHARS];
    ASSERT_EQ(PlayerNew(player, key), 1);
    PlayerKeyHash(key, hash);
    ASSERT_EQ(PlayerInsert(s, player, hash, "", T0), 1) << s.error;
    const std::string auth = std::string("Bearer ") + key;
    const struct {
        long long quota;
        int queuePerAddress, bytes;
        const char* address;
        const char* refusal;
        int servers;
    } cases[] = {
        {1000, 20, 600, "10.0.0.8", "quota", 1},                // 600 + 600 is beyond 1,000 bytes
        {0, 1, 100, "10.0.0.9", "too many uploads waiting", 1}, // One place in the queue
        {1000, 20, 600, "10.0.1.8", "quota", 2},
        {0, 1, 100, "10.0.1.9", "too many uploads waiting", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        Api api[2];
        for (int i = 0; i < 2; i++) {
            api[i].store = c.servers == 2 && i == 1 ? other.s.get() : &s;
            api[i].uploadQuota = c.quota;
            api[i].queuePerAddress = c.queuePerAddress;
            api[i].uploadChecked = [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            };
        }
        std::string targets[2];
        for (std::string& target : targets) {
            char id[RUN_ID_CHARS];
            snprintf(id, sizeof id, "00000000000003%02x", n++ & 0xff);
            Put(s, {id, player, "issued", 0, T0 - 10 * 60000, 0, 0, c.address});
            RunStamp fin;
            fin.update = 100;
            fin.final = 1;
            ASSERT_EQ(RunStampAdd(s, id, fin), 1);
            target = std::string("/api/v1/runs/") + id + "/replay";
        }
        ApiReply r[2];
        std::thread a([&] {
            ApiAnswer(api[0], "POST", targets[0], std::string(c.bytes, 'u'), c.address, T0, r[0],
                      auth.c_str());
        });
        ApiAnswer(api[c.servers - 1], "POST", targets[1], std::string(c.bytes, 'u'), c.address, T0,
                  r[1], auth.c_str());
        a.join();
        int accepted = (r[0].status == 202) + (r[1].status == 202);
        int refused = (r[0].status == 429) + (r[1].status == 429);
        const std::string what = std::string(c.refusal) + (c.servers > 1 ? ", two servers" : "");
        EXPECT_EQ(accepted, 1) << what << ": " << r[0].body << " / " << r[1].body;
        EXPECT_EQ(refused, 1) << what;
        EXPECT_NE((r[0].body + r[1].body).find(c.refusal), std::string::npos) << what;
    }
}

const char* const LITE_INDEX = "SELECT name FROM sqlite_master WHERE type = 'index' AND name = $1";
const char* const PG_INDEX = "SELECT indexname FROM pg_indexes WHERE indexname = $1";
// 2 when the connection's commits wait for the disk (SQLite's FULL is 2).
const char* const LITE_DURABLE = "PRAGMA synchronous";
const char* const PG_DURABLE =
    "SELECT CASE WHEN current_setting('synchronous_commit') = 'on' THEN 2 ELSE 0 END";

} // namespace

TEST(PruneSqlite, KeepsTheRecordAndDeletesTheRest) {
    PruneCases(TempPath("prune.sqlite"), LITE_DURABLE);
}

TEST(PruneSqlite, AnOlderStoreGainsTheIndexes) {
    IndexCases(TempPath("prune_index.sqlite"), LITE_INDEX);
}

TEST(PruneSqlite, UploadQuotaPerAddress) { QuotaCases(TempPath("prune_quota.sqlite")); }
TEST(PruneSqlite, UploadsAtOnceTakeOnePlace) { UploadRaceCases(TempPath("prune_race.sqlite")); }

// The behaviours above on PostgreSQL, one server started for all of them.
TEST(PrunePostgres, EveryBehaviourAbove) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("verified"));
    ASSERT_TRUE(pg.CreateDatabase("keys"));
    ASSERT_TRUE(pg.CreateDatabase("workers"));
    ASSERT_TRUE(pg.CreateDatabase("races"));
    PruneCases(pg.Url("verified"), PG_DURABLE);
    IndexCases(pg.Url("keys"), PG_INDEX);
    QuotaCases(pg.Url("workers"));
    UploadRaceCases(pg.Url("races"));
}
