// The read cache renewed by every writer, on real servers: a run's state, its board and
// the board page are read (and so cached) before each change, and after it every server
// must show the change within the cache's bound: an upload and a verdict (made by a real
// worker), a name hidden and a player removed by the operator's command (another process).
// On SQLite one server; on PostgreSQL two servers on one database, the change made through
// the first. A score of the exchange entering its top five shows on the page too, within
// the page's bound for the exchange boards.
#include "../server/server_support.h"
#include "../sim/sim_support.h"
#include "read_cache.h"
#include "stamp_support.h"

#include "Simulation.h"

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using nlohmann::json;
using namespace scoretest;

namespace {

std::string Call(int port, const std::string& method, const std::string& path,
                 const std::string& body = "", const std::string& extra = "") {
    std::string head =
        method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra;
    if (method == "POST")
        head += "Content-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n";
    return RawExchange(port, head + "\r\n" + body);
}

json JsonOf(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return json::parse(at == std::string::npos ? "" : reply.substr(at + 4), nullptr, false);
}

std::string EtagOf(const std::string& reply) {
    size_t at = reply.find("ETag: ");
    return at == std::string::npos ? "" : reply.substr(at + 6, reply.find("\r\n", at) - at - 6);
}

int Admin(const std::string& db, const std::string& command) {
    std::string cmd =
        std::string(COBALT_SCORES_BIN) + " admin --db " + db + " " + command + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A registered player and the ID words its recordings carry.
struct Player {
    std::string id, bearer;
    int32_t words[3] = {};
};

Player Register(int port) {
    Player p;
    json j = JsonOf(Call(port, "POST", "/api/v1/players", "{}"));
    if (!j.contains("player") || !j.contains("key")) return p;
    p.id = j["player"].get<std::string>();
    p.bearer = "Authorization: Bearer " + j["key"].get<std::string>() + "\r\n";
    std::string padded = p.id;
    padded.resize(18, ' ');
    static MyGame* g = new MyGame(); // Reachable to the end: not a leak
    for (int i = 0; i < 3; i++) p.words[i] = g->SixDigitString(padded.substr(6 * (size_t)i, 6));
    return p;
}

// A short bot game on a run issued to p, its final stamp sent at once (a game this short
// may be stamped straight after its issue): the run's ID and its recording.
std::pair<std::string, std::string> Played(int port, const Player& p, const char* name) {
    json req = {{"player", p.id}, {"name", name},      {"difficulty", 2},
                {"game", 571},    {"game_version", 1}, {"sim_version", SIM_VERSION}};
    json run = JsonOf(Call(port, "POST", "/api/v1/runs", req.dump(), p.bearer));
    if (!run.contains("run")) return {"", ""};
    std::string id = run["run"];
    sim::Recording r = sim::Record(run["seed"].get<int>(), 2, 150, 3);
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = p.words[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    for (const stamps::Planned& s : stamps::Of(r))
        EXPECT_EQ(
            StatusOf(Call(port, "POST", "/api/v1/runs/" + id + "/stamps", s.body.dump(), p.bearer)),
            201);
    return {id, std::string(r.File.begin(), r.File.end())};
}

// Polls target on port until shows(reply); the ms from since until the request that showed
// it was sent, or -1. A reply to a request sent more than READ_STALE_MS after since that
// does not show it is a failure: the change was committed before since.
long long ShownWithin(int port, const std::string& target,
                      const std::function<bool(const std::string&)>& shows, long long since,
                      const std::string& what, long long bound = READ_STALE_MS) {
    for (;;) {
        long long sent = NowMs();
        std::string reply = Call(port, "GET", target);
        if (shows(reply)) return sent - since;
        if (sent - since > bound) {
            ADD_FAILURE() << what << ": stale " << sent - since << " ms after the change on port "
                          << port << ": " << reply;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::function<bool(const std::string&)> Has(const std::string& text, int status = 200) {
    return [text, status](const std::string& r) {
        return StatusOf(r) == status && r.find(text) != std::string::npos;
    };
}
std::function<bool(const std::string&)> Lacks(const std::string& text) {
    return [text](const std::string& r) {
        return StatusOf(r) == 200 && r.find(text) == std::string::npos;
    };
}

typedef std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> Checks;

// Every server reads the targets, so that its cache holds them.
void Prime(const std::vector<ServerProcess*>& servers, const Checks& checks) {
    for (ServerProcess* s : servers)
        for (const auto& c : checks) Call(s->port, "GET", c.first);
}

// Every server shows the change committed before since, within the bound: the longest wait.
long long EveryServerShows(const std::vector<ServerProcess*>& servers, const std::string& what,
                           const Checks& checks, long long since, long long bound = READ_STALE_MS) {
    long long longest = 0;
    for (ServerProcess* s : servers)
        for (const auto& c : checks) {
            long long ms =
                ShownWithin(s->port, c.first, c.second, since, what + " " + c.first, bound);
            if (ms > longest) longest = ms;
        }
    return longest;
}

// A change by the operator's command on every server, cached reads primed before it.
long long AdminShows(const std::vector<ServerProcess*>& servers, const std::string& db,
                     const std::string& command, const Checks& checks) {
    Prime(servers, checks);
    EXPECT_EQ(Admin(db, command), 0) << command;
    return EveryServerShows(servers, command, checks, NowMs());
}

void Renewal(const std::string& db, int servers) {
    std::vector<std::unique_ptr<ServerProcess>> own;
    std::vector<ServerProcess*> all;
    for (int i = 0; i < servers; i++) {
        own.emplace_back(new ServerProcess());
        ASSERT_TRUE(own.back()->Start(db, {"--rate", "0", "--workers", "1"})) << own.back()->log;
        all.push_back(own.back().get());
    }
    const int A = all[0]->port;
    Player p = Register(A);
    ASSERT_FALSE(p.id.empty());
    auto [id, recording] = Played(A, p, "Ann");
    ASSERT_FALSE(id.empty());
    const std::string state = "/api/v1/runs/" + id, board = "/api/v1/boards/normal?limit=10";
    std::string page = Call(A, "GET", "/"), etag = EtagOf(page);
    ASSERT_FALSE(etag.empty()) << page;

    const Checks verdict = {{state, Has("\"verified\"")}, {board, Has(id)}, {"/", Has(id)}};
    Prime(all, verdict);
    // The upload: this server's next read of the run no longer says "issued".
    EXPECT_NE(Call(A, "GET", state).find("\"issued\""), std::string::npos);
    EXPECT_EQ(StatusOf(Call(A, "POST", state + "/replay", recording, p.bearer)), 202);
    EXPECT_EQ(Call(A, "GET", state).find("\"issued\""), std::string::npos);
    // The verdict, by a worker of whichever server claims the run first.
    long long since = NowMs();
    while (Call(A, "GET", state).find("\"verified\"") == std::string::npos &&
           NowMs() - since < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long long verified = EveryServerShows(all, "verdict", verdict, NowMs());
    // The page changed: its old validator gets the page again, the new one a 304.
    std::string now = Call(A, "GET", "/", "", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(StatusOf(now), 200);
    EXPECT_EQ(StatusOf(Call(A, "GET", "/", "", "If-None-Match: " + EtagOf(now) + "\r\n")), 304);

    // A score entering the exchange's top five, sent to the first server: the page's
    // exchange boards on every server, within their own bound.
    const int best[3] = {4321, 0, 0};
    Prime(all, {{"/", Has("Exchanger")}});
    EXPECT_EQ(
        StatusOf(Call(A, "GET", Target(PlainMessage("EXCHANGER", "Exchanger   ", best, best)))),
        200);
    // The page's age counts from its store read, before this; a request's round trip more.
    long long exchanged = EveryServerShows(all, "exchange score", {{"/", Has("Exchanger")}},
                                           NowMs(), READ_TOP_MS + READ_CHECK_MS);

    long long hidden = AdminShows(all, db, "hide-name " + p.id,
                                  {{board, Has("\"Hidden\"")},
                                   {board, Lacks("Ann")},
                                   {"/", Has("Hidden")},
                                   {"/", Lacks("Ann")}});
    long long removed =
        AdminShows(all, db, "remove-player " + p.id,
                   {{state, Has("no such run", 404)}, {board, Lacks(id)}, {"/", Lacks(id)}});
    printf("longest wait on %d server(s) after a verdict %lld ms, an exchange score %lld ms"
           " (bound %d ms), a hidden name %lld ms, a removed player %lld ms (bound %d ms)\n",
           servers, verified, exchanged, (int)READ_TOP_MS, hidden, removed, (int)READ_STALE_MS);
}

} // namespace

TEST(ReadCacheRenewal, EveryWriterSqlite) { Renewal(TempPath("renewal.sqlite"), 1); }

TEST(ReadCacheRenewal, EveryWriterTwoServersOnePostgres) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("renewal"));
    Renewal(pg.Url("renewal"), 2);
}
