// The score store: one table of cases run against both back ends, SQLite in a file and a
// real PostgreSQL started by the test in a temporary folder as a non-root user. The
// PostgreSQL run ends with a real cobalt-scores process serving from that database.
#include "server_support.h"
#include "store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace scoretest;

namespace {

// The numbers come in pairs, best then latest, one pair for each board. Boards left out stay at 0,
// which the store treats as no score.
ScoreMessage Msg(const char* id, const char* name, int b1, int l1, int b2 = 0, int l2 = 0,
                 int b3 = 0, int l3 = 0) {
    ScoreMessage m;
    memset(&m, 0, sizeof m);
    // snprintf cuts the text to the field and ends it with a zero. Passing it through "%s" keeps a
    // percent sign in a name from being read as a format.
    snprintf(m.id, sizeof m.id, "%s", id);
    snprintf(m.name, sizeof m.name, "%s", name);
    int best[3] = {b1, b2, b3}, latest[3] = {l1, l2, l3};
    for (int b = 0; b < 3; b++) {
        m.best[b] = best[b];
        m.latest[b] = latest[b];
    }
    return m;
}

// EXPECT is used because googletest's ASSERT macros return without a value and so do not compile
// in a function that returns one.
TopTable Top(ScoreStore& s) {
    TopTable t;
    EXPECT_EQ(StoreTop(s, t), 1) << s.error;
    return t;
}

// at orders the saves in time. The cases pass small made-up numbers, so ties do not depend on the
// real clock.
void Save(ScoreStore& s, const ScoreMessage& m, long long at) {
    EXPECT_EQ(StoreSave(s, m, at), 1) << s.error;
}

// The cases: each gets a fresh, empty store; reopen closes and opens the same store.
struct StoreCase {
    const char* name;
    // A plain function pointer, so the lambdas in CASES cannot capture anything: a case works only
    // with the store and the address it is given.
    void (*run)(ScoreStore& s, const std::string& where);
};

void Reopen(ScoreStore& s, const std::string& where) {
    StoreClose(s);
    ASSERT_EQ(StoreOpen(s, where.c_str()), 1) << s.error;
}

const StoreCase CASES[] = {
    {"empty store has empty boards",
     [](ScoreStore& s, const std::string&) {
         TopTable t = Top(s);
         for (int b = 0; b < 3; b++) EXPECT_EQ(t.count[b], 0);
     }},
    {"boards without a score are not stored",
     [](ScoreStore& s, const std::string&) {
         // The middle pair is 0, 0, so board 1 must stay empty while boards 0 and 2 each gain an
         // entry from the same message.
         Save(s, Msg("ANN", "Ann         ", 500, 1, 0, 0, 70, 70), 1);
         TopTable t = Top(s);
         EXPECT_EQ(t.count[0], 1);
         EXPECT_EQ(t.count[1], 0);
         EXPECT_EQ(t.count[2], 1);
         EXPECT_STREQ(t.entry[0][0].name, "Ann         ");
         EXPECT_EQ(t.entry[0][0].best, 500);
         EXPECT_EQ(t.entry[0][0].latest, 1);
         EXPECT_EQ(t.entry[2][0].best, 70);
     }},
    {"best is kept, latest and name follow the last message",
     [](ScoreStore& s, const std::string&) {
         Save(s, Msg("ANN", "Ann         ", 900, 900), 1);
         Save(s, Msg("ANN", "Annie       ", 300, 300), 2); // Local table was cleared
         TopTable t = Top(s);
         ASSERT_EQ(t.count[0], 1);
         EXPECT_EQ(t.entry[0][0].best, 900);
         EXPECT_EQ(t.entry[0][0].latest, 300);
         EXPECT_STREQ(t.entry[0][0].name, "Annie       ");
     }},
    {"top five best first, ties to the earlier score",
     [](ScoreStore& s, const std::string&) {
         const char* ids[7] = {"A", "B", "C", "D", "E", "F", "G"};
         int best[7] = {10, 70, 30, 70, 50, 5, 2000000000};
         // The saves carry times 100 to 106. B and D share a best of 70, at 101 and 103, so B
         // ranks first. The order is G, B, D, E, C, and A with 10 and F with 5 drop out of the
         // five.
         for (int i = 0; i < 7; i++) Save(s, Msg(ids[i], "Player      ", best[i], 1), 100 + i);
         Save(s, Msg("B", "Player      ", 70, 1), 500); // Same best again: keeps its place
         // Only the name changes here, which lets the checks below tell D's 70 from B's.
         Save(s, Msg("D", "Late        ", 70, 1), 600);
         TopTable t = Top(s);
         ASSERT_EQ(t.count[0], 5);
         int want[5] = {2000000000, 70, 70, 50, 30};
         for (int i = 0; i < 5; i++) EXPECT_EQ(t.entry[0][i].best, want[i]) << i;
         EXPECT_STREQ(t.entry[0][1].name, "Player      "); // B reached 70 before D
         EXPECT_STREQ(t.entry[0][2].name, "Late        ");
     }},
    {"text is data, never SQL",
     [](ScoreStore& s, const std::string&) {
         // Pasted into a statement, this name would close the quoted text. The second save and the
         // two entries read back show that the table is still whole.
         Save(s, Msg("Q", "');DROP--'\"x", 40, 40), 1);
         Save(s, Msg("R", "Robert      ", 30, 30), 2);
         TopTable t = Top(s);
         ASSERT_EQ(t.count[0], 2);
         EXPECT_STREQ(t.entry[0][0].name, "');DROP--'\"x");
     }},
    {"scores survive closing the store",
     [](ScoreStore& s, const std::string& where) {
         Save(s, Msg("KEPT", "Keeper      ", 1234, 12, 5, 5), 1);
         Reopen(s, where);
         TopTable t = Top(s);
         ASSERT_EQ(t.count[0], 1);
         EXPECT_EQ(t.entry[0][0].best, 1234);
         EXPECT_EQ(t.entry[1][0].best, 5);
     }},
    {"exchange saves then reads in one step",
     [](ScoreStore& s, const std::string&) {
         ScoreMessage m = Msg("X", "Xavier      ", 88, 8);
         TopTable t;
         ASSERT_EQ(StoreExchange(s, &m, 1, t), 1) << s.error;
         EXPECT_EQ(t.entry[0][0].best, 88);
         // With no message the call only reads, so the count stays at 1.
         ASSERT_EQ(StoreExchange(s, nullptr, 2, t), 1) << s.error;
         EXPECT_EQ(t.count[0], 1);
     }},
};

// Both back ends go through this loop, so a case added to CASES runs on each of them. freshStore
// gets the case number and must return the address of an empty store, a different one each time,
// or scores would leak between cases.
void RunCases(const std::function<std::string(int)>& freshStore) {
    int n = (int)(sizeof CASES / sizeof CASES[0]);
    for (int i = 0; i < n; i++) {
        SCOPED_TRACE(CASES[i].name);
        std::string where = freshStore(i);
        std::unique_ptr<ScoreStore> s(new ScoreStore());
        // Leaves the function on failure, so the remaining cases are skipped; the unique_ptr still
        // frees the store.
        ASSERT_EQ(StoreOpen(*s, where.c_str()), 1) << s->error;
        CASES[i].run(*s, where);
        StoreClose(*s);
    }
}

} // namespace

TEST(ScoreStoreSqlite, EveryCase) {
    RunCases(
        [](int i) { return TempPath(("store_case" + std::to_string(i) + ".sqlite").c_str()); });
}

TEST(ScoreStoreSqlite, UnusableFileIsReported) {
    std::unique_ptr<ScoreStore> s(new ScoreStore());
    // SQLite can create a missing file but not a missing folder, so opening has to fail.
    EXPECT_EQ(StoreOpen(*s, "/nonexistent-folder/x.sqlite"), -1);
    EXPECT_NE(std::string(s->error).find("sqlite"), std::string::npos);
    // SQLite itself takes an empty name as a private temporary database, deleted on closing, so
    // the store has to refuse it.
    EXPECT_EQ(StoreOpen(*s, ""), -1);
}

TEST(ScoreStorePostgres, EveryCaseAndAServerOnIt) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    RunCases([&pg](int i) {
        std::string db = "case" + std::to_string(i);
        // Each case gets its own database on the one server. EXPECT is used since the lambda
        // returns a string.
        EXPECT_TRUE(pg.CreateDatabase(db));
        return pg.Url(db);
    });
    // Two stateless servers on one database see each other's scores.
    ASSERT_TRUE(pg.CreateDatabase("served"));
    ServerProcess a, b;
    ASSERT_TRUE(a.Start(pg.Url("served"), {"--rate", "0"})) << a.log;
    ASSERT_TRUE(b.Start(pg.Url("served"), {"--rate", "0"})) << b.log;
    int best[3] = {640, 0, 0}, latest[3] = {640, 0, 0};
    // The score goes in through server a and is read back through b while both are running, so it
    // can only have travelled by way of the database.
    EXPECT_EQ(StatusOf(Get(a.port, Target(PlainMessage("PGA", "Pat         ", best, latest)))),
              200);
    std::string body = BodyOf(Get(b.port, "/Scores.php"));
    EXPECT_EQ(Field(body, 3), "Pat         ");
    EXPECT_EQ(Field(body, 4), "640");
    EXPECT_EQ(a.Stop(SIGTERM), 0);
    EXPECT_EQ(b.Stop(SIGTERM), 0);
}

// Several servers started at once on a database that has no tables yet (a host's units
// all start together): every one creates or finds the tables, none fails on the others'.
TEST(ScoreStorePostgres, StoresOpenedTogetherOnAFreshDatabaseAllOpen) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    enum { TOGETHER = 6 };
    for (int round = 0; round < 3; round++) {
        std::string db = "together" + std::to_string(round);
        ASSERT_TRUE(pg.CreateDatabase(db));
        std::string url = pg.Url(db);
        std::unique_ptr<ScoreStore> stores[TOGETHER];
        int opened[TOGETHER] = {};
        std::atomic<int> ready(0);
        std::vector<std::thread> threads;
        for (int i = 0; i < TOGETHER; i++) {
            stores[i].reset(new ScoreStore());
            threads.emplace_back([&, i] {
                ready++;
                while (ready < TOGETHER) std::this_thread::yield();
                opened[i] = StoreOpen(*stores[i], url.c_str());
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < TOGETHER; i++) {
            EXPECT_EQ(opened[i], 1)
                << "round " << round << ", store " << i << ": " << stores[i]->error;
            StoreClose(*stores[i]);
        }
    }
}

TEST(ScoreStorePostgres, UnreachableDatabaseIsReported) {
    std::unique_ptr<ScoreStore> s(new ScoreStore());
    // The test starts no database on this port, so the connection itself fails, and the error must
    // name the back end.
    std::string url = "postgresql://cobalt@127.0.0.1:" + std::to_string(FreePort()) + "/none";
    EXPECT_EQ(StoreOpen(*s, url.c_str()), -1);
    EXPECT_NE(std::string(s->error).find("postgresql"), std::string::npos);
}
