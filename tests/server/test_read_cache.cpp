// The read cache (server/read_cache.h): its replies are the store's, byte for byte, for
// every board limit, the page and run states; a run's slot never answers for another run;
// a real server's cached replies keep the headers and the 304 of the uncached ones; and a
// PostgreSQL restarted under the listening connection leaves no stale reply behind.
#include "server_support.h"

#include "api.h"
#include "read_cache.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace scoretest;

namespace {

// A store with the cache on it, in this process; the API answers the uncached way.
struct Cached {
    std::unique_ptr<ScoreStore> store{new ScoreStore()};
    std::unique_ptr<ReadCache> cache{new ReadCache()};
    std::unique_ptr<Api> api{new Api()};
    explicit Cached(const std::string& where) {
        EXPECT_EQ(StoreOpen(*store, where.c_str()), 1) << store->error;
        api->store = store.get();
        EXPECT_EQ(ReadCacheStart(*cache, *store), 1);
        for (int i = 0; i < 100 && !ReadCacheInStep(*cache); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ReadCacheInStep(*cache));
    }
    ~Cached() {
        ReadCacheStop(*cache);
        StoreClose(*store);
    }
    ApiReply Uncached(const std::string& target, const char* validator = nullptr) {
        ApiReply r;
        ApiAnswer(*api, "GET", target, "", "10.0.0.1", 0, r, nullptr, validator);
        return r;
    }
    ApiReply Served(const std::string& target, const char* validator = nullptr) {
        ApiReply r;
        EXPECT_EQ(ReadCacheServe(*cache, "GET", target, validator, r), 1) << target;
        return r;
    }
    // The event thread's look-up: the body, or "<miss>".
    std::string Hit(const std::string& target, ReadHit& hit, const char* validator = nullptr) {
        static char body[READ_PAGE_CHARS];
        if (!ReadCacheAnswer(*cache, "GET", target, validator, hit, body, (int)sizeof body))
            return "<miss>";
        return std::string(body, (size_t)hit.len);
    }
};

std::string PlayerOf(int i) {
    char player[RUN_PLAYER_CHARS];
    snprintf(player, sizeof player, "P%c%c", 'A' + i % 26, 'A' + (i / 3) % 26);
    return player;
}

std::string IdOf(int i) {
    char id[RUN_ID_CHARS];
    snprintf(id, sizeof id, "%016x", (unsigned)i * 2654435761u);
    return id;
}

// Runs in one transaction: verified on boards 1..3 by players P0.. (some players twice,
// so a board keeps each player's best), names some HTML and JSON would have to escape.
void AddRuns(ScoreStore& store, int n, const char* state) {
    std::vector<RunRecord> runs((size_t)n);
    std::vector<std::array<SqlArg, 7>> args((size_t)n);
    std::vector<SqlStep> steps((size_t)n);
    static const char* const NAMES[] = {"Ann", "B\"o<b>", "C\\d & e", "Dee"};
    for (int i = 0; i < n; i++) {
        RunRecord& r = runs[(size_t)i];
        snprintf(r.id, sizeof r.id, "%s", IdOf(i).c_str());
        snprintf(r.player, sizeof r.player, "%s", PlayerOf(i).c_str());
        snprintf(r.name, sizeof r.name, "%s %d", NAMES[i % 4], i);
        args[(size_t)i] = {SqlText(r.id),     SqlText(r.player), SqlText(r.name),
                           SqlInt(1 + i % 3), SqlInt(1000 + i),  SqlInt((i * 37) % 5000),
                           SqlText(state)};
        steps[(size_t)i] = {"INSERT INTO runs(id, player, name, difficulty, seed, game_version,"
                            " sim_version, address, issued_ms, state, score, played_ms)"
                            " VALUES($1, $2, $3, $4, 0, 1, 1, 'x', $5, $7, $6, 61000)",
                            args[(size_t)i].data(), 7};
    }
    ASSERT_EQ(StoreWriteAll(store, steps.data(), n), 1) << store.error;
}

} // namespace

// Every limit of every board, the default, the page (its ETag and its 304) and a run's
// state: the cache's reply, on the API thread and then on the event thread, is the one the
// API makes without it.
TEST(ReadCache, RepliesAreTheStoresByteForByte) {
    Cached c(TempPath("read_same.sqlite"));
    AddRuns(*c.store, 150, "verified");
    ASSERT_EQ(RunsHidePlayer(*c.store, PlayerOf(135).c_str()), 1); // Easy's first: 4995
    for (const char* board : {"easy", "normal", "hard"}) {
        std::string base = std::string("/api/v1/boards/") + board;
        for (int limit = 0; limit <= BOARD_LIMIT_MAX; limit++) {
            std::string target = limit ? base + "?limit=" + std::to_string(limit) : base;
            ApiReply want = c.Uncached(target);
            ASSERT_EQ(want.status, 200) << want.body;
            EXPECT_EQ(c.Served(target).body, want.body) << target;
            ReadHit hit;
            EXPECT_EQ(c.Hit(target, hit), want.body) << target;
        }
    }
    ApiReply page = c.Uncached("/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Hidden"), std::string::npos);
    EXPECT_EQ(c.Served("/").body, page.body);
    ReadHit hit;
    EXPECT_EQ(c.Hit("/", hit), page.body);
    EXPECT_STREQ(hit.etag, page.etag);
    EXPECT_EQ(hit.page, SITE_BOARD);
    ReadHit again;
    EXPECT_EQ(c.Hit("/", again, page.etag), "");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(c.Uncached("/", page.etag).status, 304);
    std::string run = "/api/v1/runs/" + IdOf(7);
    EXPECT_EQ(c.Served(run).body, c.Uncached(run).body);
    EXPECT_EQ(c.Hit(run, hit), c.Uncached(run).body);
    // Not reads the cache keeps: answered the usual way.
    for (const char* other : {"/api/v1/boards/normal?limit=0", "/api/v1/boards/nope",
                              "/api/v1/runs/0123456789ABCDEF", "/healthz"}) {
        ApiReply r;
        EXPECT_EQ(ReadCacheServe(*c.cache, "GET", other, nullptr, r), 0) << other;
    }
}

// More runs asked about than the table holds: each answer, from a slot or from the store,
// is that run's own, and no more states are held than slots.
TEST(ReadCache, RunStatesKeepToTheirSlots) {
    Cached c(TempPath("read_slots.sqlite"));
    const int RUNS = 2 * READ_RUN_SLOTS + 1;
    AddRuns(*c.store, RUNS, "issued");
    for (int i = 0; i < RUNS; i++) {
        std::string target = "/api/v1/runs/" + IdOf(i);
        EXPECT_NE(c.Served(target).body.find(IdOf(i)), std::string::npos) << target;
    }
    int held = 0;
    for (int i = 0; i < RUNS; i++) {
        ReadHit hit;
        std::string body = c.Hit("/api/v1/runs/" + IdOf(i), hit);
        if (body == "<miss>") continue;
        held++;
        EXPECT_NE(body.find("\"run\":\"" + IdOf(i) + "\""), std::string::npos) << body;
    }
    EXPECT_GT(held, READ_RUN_SLOTS / 2); // The later of two runs sharing a slot is held
    EXPECT_LE(held, READ_RUN_SLOTS);
}

namespace {

// The header lines of a reply but its Date, in order.
std::string HeadersOf(const std::string& reply) {
    std::string head = reply.substr(0, reply.find("\r\n\r\n")), out;
    for (size_t at = 0; at < head.size();) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(at, end - at);
        if (line.compare(0, 5, "Date:") != 0) out += line + "\n";
        at = end + 2;
    }
    return out;
}

std::string GetWith(int port, const std::string& target, const std::string& extra) {
    return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
                                 "Connection: close\r\n\r\n");
}

double CacheHits(int port) {
    std::string m = Get(port, "/metrics");
    size_t at = m.find("\ncobalt_read_cache_hits_total ");
    return at == std::string::npos ? -1 : strtod(m.c_str() + at + 30, nullptr);
}

} // namespace

// On the real server: the first read of each (from the store), the second (copied from the
// cache) and the third (the reply the second built, kept) are the same reply, headers and
// all; the page's 304 from the cache is the one a fresh server sends.
TEST(ReadCacheServer, CachedRepliesKeepTheirHeaders) {
    std::string db = TempPath("read_headers.sqlite");
    {
        Cached seed(db);
        AddRuns(*seed.store, 12, "verified");
    }
    ServerProcess s;
    ASSERT_TRUE(s.Start(db, {"--rate", "0"})) << s.log;
    const std::string targets[] = {"/", "/api/v1/boards/normal?limit=3", "/api/v1/boards/hard",
                                   "/api/v1/runs/" + IdOf(4)};
    for (const std::string& target : targets) {
        std::string first = Get(s.port, target);
        double hits = CacheHits(s.port);
        // The second is copied from the cache; the page's and boards' third is the reply
        // the second built, sent again.
        for (int i = 0; i < 2; i++) {
            std::string again = Get(s.port, target);
            EXPECT_EQ(HeadersOf(again), HeadersOf(first)) << target;
            EXPECT_EQ(again.substr(again.find("\r\n\r\n")), first.substr(first.find("\r\n\r\n")));
        }
        EXPECT_EQ(CacheHits(s.port) - hits, 2) << target << ": not answered from the cache";
        EXPECT_EQ(StatusOf(first), 200) << first;
    }
    std::string page = Get(s.port, "/");
    size_t at = page.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << page;
    std::string etag = page.substr(at + 6, page.find("\r\n", at) - at - 6);
    double hits = CacheHits(s.port);
    std::string cached = GetWith(s.port, "/", "If-None-Match: " + etag + "\r\n");
    std::string again = GetWith(s.port, "/", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(CacheHits(s.port) - hits, 2);
    EXPECT_EQ(StatusOf(cached), 304) << cached;
    EXPECT_EQ(HeadersOf(again), HeadersOf(cached));
    ASSERT_EQ(s.Stop(SIGTERM), 0);
    ServerProcess fresh;
    ASSERT_TRUE(fresh.Start(db, {"--rate", "0"})) << fresh.log;
    std::string uncached = GetWith(fresh.port, "/", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(StatusOf(uncached), 304) << uncached;
    EXPECT_EQ(HeadersOf(cached), HeadersOf(uncached));
    EXPECT_NE(HeadersOf(cached).find("ETag: " + etag), std::string::npos) << cached;
}

namespace {

int Sql(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    int ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return ok;
}

} // namespace

// A change whose notification is never sent (triggers off for that session) stays unseen
// while the listening connection lives; PostgreSQL restarted under it, the cache answers
// nothing until it listens again, and then nothing from before: every reply shows the
// change.
TEST(ReadCacheServer, PostgresRestartedUnderTheListener) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("restart"));
    ServerProcess s;
    ASSERT_TRUE(s.Start(pg.Url("restart"), {"--rate", "0"})) << s.log;
    ASSERT_TRUE(Sql(pg.Url("restart"),
                    "INSERT INTO runs(id, player, name, difficulty, seed, game_version,"
                    " sim_version, address, issued_ms, state, score, played_ms) VALUES"
                    " ('00000000000000aa', 'PA', 'Ann', 2, 0, 1, 1, 'x', 1, 'verified', 9, 1)"));
    const std::string board = "/api/v1/boards/normal";
    auto shows = [&](const char* name) {
        for (int i = 0; i < 100; i++) {
            std::string r = Get(s.port, board);
            if (r.find(name) != std::string::npos) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string("<never>");
    };
    ASSERT_NE(shows("\"Ann\""), "<never>"); // Notified: the insert shows
    ASSERT_TRUE(Sql(pg.Url("restart"), "SET session_replication_role = replica;"
                                       " UPDATE runs SET name = 'Bob'"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * READ_CHECK_MS));
    EXPECT_NE(Get(s.port, board).find("\"Ann\""), std::string::npos) << "the cache was not used";
    ASSERT_TRUE(pg.Halt());
    long long halted = NowMs();
    std::string down;
    while (NowMs() - halted < 5000 && StatusOf(down = Get(s.port, board)) == 200) {
        EXPECT_LE(NowMs() - halted, READ_STALE_MS) << "answered from the cache without a store";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(StatusOf(down), 503) << down;
    ASSERT_TRUE(pg.Resume());
    long long resumed = NowMs();
    int served = 0;
    while (NowMs() - resumed < 3000) {
        std::string r = Get(s.port, board);
        if (StatusOf(r) != 200) continue;
        served++;
        EXPECT_EQ(r.find("\"Ann\""), std::string::npos) << "stale after the restart: " << r;
        EXPECT_NE(r.find("\"Bob\""), std::string::npos) << r;
    }
    EXPECT_GT(served, 0);
    std::string m = Get(s.port, "/metrics");
    EXPECT_NE(m.find("\ncobalt_read_cache_in_step 1"), std::string::npos) << "not listening again";
}
