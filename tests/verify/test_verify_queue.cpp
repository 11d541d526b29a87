// The verification queue's order on both stores, and the frame checks the server makes
// before it starts a worker.
#include "../server/server_support.h"
#include "runs.h"
#include "verify.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace scoretest;

namespace {

// [SECTION] Frames before a worker

// A frame the live game can make: no input, an 800 x 600 canvas.
ReplayFrame Plain() {
    ReplayFrame f = {};
    f.CanvasW = 800.0f;
    f.CanvasH = 600.0f;
    f.ViewScale = 2.0f / 800.0f;
    return f;
}

// FramesHold on frames coded as the game codes them, with a header claiming `updates`.
const char* Hold(const std::vector<ReplayFrame>& frames, uint32_t updates) {
    static unsigned char coded[1 << 16];
    ReplayEncoder e;
    e.Begin(coded, sizeof coded);
    for (const ReplayFrame& f : frames) e.Add(f);
    e.Finish();
    EXPECT_EQ(e.Overflow, 0);
    ReplayData d;
    d.Header.Updates = updates;
    d.Raw = coded; // Not released: the buffer is static
    d.RawBytes = e.Len;
    return FramesHold(d);
}

// frames plain frames with flags set at the given updates (from 1).
std::vector<ReplayFrame> With(int frames, uint8_t flags, std::vector<int> at) {
    std::vector<ReplayFrame> v((size_t)frames, Plain());
    for (int u : at) v[(size_t)u - 1].Flags |= flags;
    return v;
}

TEST(VerifyFrames, CheckedBeforeAnyWorker) {
    const int pausesAllowed = WORKER_PAUSES_MAX - 1;
    std::vector<int> allowedLosses, oneTooMany;
    for (int i = 0; i < pausesAllowed; i++) allowedLosses.push_back(100 + 700 * i);
    oneTooMany = allowedLosses;
    oneTooMany.push_back(100 + 700 * pausesAllowed);
    std::vector<ReplayFrame> bad = With(10, 0, {});
    bad[4].CanvasW = -1.0f; // No game has a canvas of negative width
    const struct {
        const char* what;
        std::vector<ReplayFrame> frames;
        int updates; // -1: as many as the frames
        const char* why;
    } cases[] = {
        {"plain play", With(300, 0, {}), -1, nullptr},
        {"no update at all", {}, 0, nullptr},
        {"fewer frames than updates", With(300, 0, {}), 301, "frames"},
        {"more frames than updates", With(300, 0, {}), 299, "frames"},
        {"a frame out of range", bad, -1, "frames"},
        {"an overlay at update 1", With(300, FRAME_OVERLAY, {1}), -1, "start"},
        {"an overlay at update 2", With(300, FRAME_OVERLAY, {2}), -1, "start"},
        {"an overlay from update 3", With(300, FRAME_OVERLAY, {3, 4, 5}), -1, nullptr},
        {"focus lost at update 1", With(300, FRAME_FOCUS_LOST, {1}), -1, "start"},
        {"focus lost at update 2", With(300, FRAME_FOCUS_LOST, {2}), -1, nullptr},
        {"focus lost as often as pauses are allowed", With(5000, FRAME_FOCUS_LOST, allowedLosses),
         -1, nullptr},
        {"focus lost once more", With(5000, FRAME_FOCUS_LOST, oneTooMany), -1, "pauses"},
    };
    for (const auto& c : cases) {
        uint32_t updates = c.updates < 0 ? (uint32_t)c.frames.size() : (uint32_t)c.updates;
        const char* why = Hold(c.frames, updates);
        EXPECT_STREQ(why ? why : "(none)", c.why ? c.why : "(none)") << c.what;
    }
}

// Every recording of the corpus (real games: pauses, options from the pause menu, lost
// focus, a quit from the pause menu) passes the frame checks: they refuse only what the
// live game cannot record.
TEST(VerifyFrames, RealGamesPass) {
    std::string dir = __FILE__;
    dir = dir.substr(0, dir.rfind('/')) + "/../replays/";
    std::ifstream manifest(dir + "MANIFEST");
    std::string name, rest;
    int files = 0;
    while (manifest >> name && std::getline(manifest, rest)) {
        std::ifstream in(dir + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ReplayData d;
        char why[REPLAY_REASON_CHARS] = {};
        ASSERT_EQ(
            ReplayRead((const unsigned char*)bytes.data(), bytes.size(), 0, 0, d, why, sizeof why),
            REPLAY_OK)
            << name << ": " << why;
        const char* held = FramesHold(d);
        EXPECT_EQ(held, nullptr) << name << ": " << held;
        d.Release();
        files++;
    }
    EXPECT_GE(files, 20);
}

// [SECTION] Queue order

// A queued run of player from address, uploaded at ms.
void Queue(ScoreStore& s, const char* id, const char* address, const char* player, long long ms) {
    RunRecord r;
    snprintf(r.id, sizeof r.id, "%s", id);
    snprintf(r.player, sizeof r.player, "%s", player);
    snprintf(r.name, sizeof r.name, "N");
    snprintf(r.address, sizeof r.address, "%s", address);
    r.difficulty = 2;
    r.issuedMs = 1;
    ASSERT_EQ(RunInsert(s, r), 1) << s.error;
    ASSERT_EQ(RunAttachReplay(s, id, "x", 1, ms), 1) << s.error;
}

const long long LEASE = 1LL << 60; // Claims that outlive every test

std::vector<std::string> ClaimAll(ScoreStore& s) {
    std::vector<std::string> order;
    RunRecord r;
    std::string replay;
    int got;
    while ((got = RunClaim(s, r, replay, LEASE)) == 1) {
        order.push_back(r.id);
        snprintf(r.state, sizeof r.state, "rejected"); // Done with: no longer waiting
        EXPECT_EQ(RunFinish(s, r), 1);
    }
    EXPECT_EQ(got, 0) << s.error;
    return order;
}

// Round robin: each claim takes the address served least recently, then its player served
// least recently, then its oldest upload; a run uploaded while others wait joins the turn.
void ClaimOrder(const std::string& where) {
    std::unique_ptr<ScoreStore> s(new ScoreStore());
    ASSERT_EQ(StoreOpen(*s, where.c_str()), 1) << s->error;
    EXPECT_EQ(RunTurnsPrune(*s), 0) << s->error; // Before any claim: nothing kept yet
    Queue(*s, "00000000000000a1", "10.0.0.1", "PP", 1);
    Queue(*s, "00000000000000a2", "10.0.0.1", "PP", 2);
    Queue(*s, "00000000000000a3", "10.0.0.1", "QQ", 3);
    Queue(*s, "00000000000000b1", "10.0.0.2", "RR", 4);
    Queue(*s, "00000000000000b2", "10.0.0.2", "RR", 5);
    Queue(*s, "00000000000000c1", "10.0.0.3", "SS", 6);
    const std::vector<std::string> first = {"00000000000000a1", "00000000000000b1",
                                            "00000000000000c1", "00000000000000a3",
                                            "00000000000000b2", "00000000000000a2"};
    EXPECT_EQ(ClaimAll(*s), first);
    // Served last: 10.0.0.1 (a2), before it 10.0.0.2, then 10.0.0.3. New uploads, the
    // busiest address's first, are taken least recently served first.
    Queue(*s, "00000000000000a4", "10.0.0.1", "PP", 10);
    Queue(*s, "00000000000000b3", "10.0.0.2", "RR", 11);
    Queue(*s, "00000000000000c2", "10.0.0.3", "SS", 12);
    Queue(*s, "00000000000000d1", "10.0.0.4", "TT", 13);
    const std::vector<std::string> second = {"00000000000000d1", "00000000000000c2",
                                             "00000000000000b3", "00000000000000a4"};
    EXPECT_EQ(ClaimAll(*s), second);
    // A run put back (no worker started) is claimed again; no run is claimed twice.
    Queue(*s, "00000000000000e1", "10.0.0.5", "UU", 20);
    RunRecord r;
    std::string replay;
    ASSERT_EQ(RunClaim(*s, r, replay, LEASE), 1);
    EXPECT_EQ(RunClaim(*s, r, replay, LEASE), 0);
    EXPECT_EQ(RunRelease(*s, "00000000000000e1"), 1);
    EXPECT_EQ(RunRelease(*s, "00000000000000e1"), 0); // Queued already: not "verifying"
    EXPECT_EQ(RunsQueuedBy(*s, "10.0.0.5"), 1);
    EXPECT_EQ(ClaimAll(*s), std::vector<std::string>{"00000000000000e1"});
    // Turns of who has nothing waiting are forgotten: 10.0.0.1, served last of the first
    // four, then counts as never served again and goes before 10.0.0.2, whose run waits.
    Queue(*s, "00000000000000b4", "10.0.0.2", "RR", 30);
    EXPECT_GE(RunTurnsPrune(*s), 8); // Four addresses and four players at least, not RR's
    Queue(*s, "00000000000000a5", "10.0.0.1", "PP", 31);
    const std::vector<std::string> third = {"00000000000000a5", "00000000000000b4"};
    EXPECT_EQ(ClaimAll(*s), third);
    StoreClose(*s);
}

const char* StateOf(ScoreStore& s, const char* id) {
    static RunRecord r;
    return RunFind(s, id, r) == 1 ? r.state : "?";
}

// Two servers on one store: a run the first has claimed stays its own until the claim
// expires, then the second takes it up; a run left "verifying" by a server from before
// claims had an end goes back at once. A store made before the lease column gains it.
void ClaimLease(const std::string& where) {
    std::unique_ptr<ScoreStore> a(new ScoreStore()), b(new ScoreStore());
    ASSERT_EQ(StoreOpen(*a, where.c_str()), 1) << a->error;
    ASSERT_GE(StoreQuery(*a, "ALTER TABLE runs DROP COLUMN lease_ms", nullptr, 0, nullptr, nullptr),
              0)
        << a->error;
    StoreClose(*a);
    ASSERT_EQ(StoreOpen(*a, where.c_str()), 1) << a->error; // Gains it again
    ASSERT_EQ(StoreOpen(*b, where.c_str()), 1) << b->error;
    Queue(*a, "00000000000000f1", "10.0.0.1", "PP", 1);
    RunRecord r;
    std::string replay;
    ASSERT_EQ(RunClaim(*a, r, replay, 1000), 1) << a->error;
    EXPECT_EQ(RunsRequeue(*b, 999), 0) << "a claim still held is taken from its server";
    EXPECT_STREQ(StateOf(*b, "00000000000000f1"), "verifying");
    EXPECT_EQ(RunClaim(*b, r, replay, 5000), 0);
    EXPECT_EQ(RunsRequeue(*b, 1001), 1) << b->error;
    ASSERT_EQ(RunClaim(*b, r, replay, 5000), 1) << b->error;
    EXPECT_STREQ(r.id, "00000000000000f1");
    ASSERT_GE(StoreQuery(*b, "UPDATE runs SET lease_ms = NULL", nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(RunsRequeue(*a, 0), 1) << "a claim with no end is a stopped server's";
    EXPECT_STREQ(StateOf(*a, "00000000000000f1"), "queued");
    StoreClose(*b);
    StoreClose(*a);
}

} // namespace

TEST(VerifyQueue, ClaimLeaseSqlite) { ClaimLease(TempPath("lease.sqlite")); }

TEST(VerifyQueue, ClaimLeasePostgres) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("lease"));
    ClaimLease(pg.Url("lease"));
}

TEST(VerifyQueue, ClaimOrderSqlite) { ClaimOrder(TempPath("queue.sqlite")); }

TEST(VerifyQueue, ClaimOrderPostgres) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("queue"));
    ClaimOrder(pg.Url("queue"));
}

// Claimers at once on PostgreSQL (servers, or one server's pool threads): a run another
// claimer holds locked in the middle of its claim is passed over for the next in turn, at
// once, rather than waited for and then lost (the loser slept with runs still waiting).
TEST(VerifyQueue, ClaimPassesOverARunBeingClaimedPostgres) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("skip"));
    std::unique_ptr<ScoreStore> s(new ScoreStore());
    ASSERT_EQ(StoreOpen(*s, pg.Url("skip").c_str()), 1) << s->error;
    Queue(*s, "00000000000000c1", "10.0.0.1", "PP", 1); // First in turn
    Queue(*s, "00000000000000c2", "10.0.0.2", "QQ", 2);
    PGconn* other = PQconnectdb(pg.Url("skip").c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    PQclear(PQexec(other, "BEGIN"));
    PGresult* held = PQexec(other, "SELECT 1 FROM runs WHERE id = '00000000000000c1' FOR UPDATE");
    ASSERT_EQ(PQresultStatus(held), PGRES_TUPLES_OK) << PQerrorMessage(other);
    PQclear(held);
    // The other claimer lets go once this claim returned, or after 5 s: a claim that waits
    // for its lock gets the first run then.
    std::atomic<int> claimed{0};
    std::thread other_claim([&] {
        for (int i = 0; i < 500 && !claimed; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PQclear(PQexec(other, "ROLLBACK"));
    });
    RunRecord r;
    std::string replay;
    int got = RunClaim(*s, r, replay, LEASE);
    claimed = 1;
    other_claim.join();
    PQfinish(other);
    ASSERT_EQ(got, 1) << s->error;
    EXPECT_STREQ(r.id, "00000000000000c2") << "the claim waited for another claimer's run";
    EXPECT_STREQ(r.state, "verifying");
    ASSERT_EQ(RunClaim(*s, r, replay, LEASE), 1) << s->error;
    EXPECT_STREQ(r.id, "00000000000000c1");
    EXPECT_EQ(RunClaim(*s, r, replay, LEASE), 0);
    StoreClose(*s);
}
