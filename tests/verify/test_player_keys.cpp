// Player keys: registration, the Bearer key on run requests and uploads, names held by one
// keyed player, and a real server refusing an upload with another player's key from its
// head, before its body. The API cases run on SQLite and on a private PostgreSQL.
#include "../server/server_support.h"
#include "api.h"

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <set>

using nlohmann::json;
using namespace scoretest;

namespace {

// Every request made through Api1 is answered at this one instant, so no time passes between
// cases: a stamp's arrival time must equal T0, and registrations counted against a rate all fall
// together.
const long long T0 = 1765800000000LL;

// The key in clear text exists only here, in what the registration replied, since the store holds
// just its hash. Both strings are empty when the reply could not be read.
struct Keyed {
    std::string player, key;
};

// Calls the API's functions directly on a store of its own, without HTTP. The Api borrows the
// store by raw pointer, so the store is declared first and its object is freed after the Api's.
struct Api1 {
    std::unique_ptr<ScoreStore> store{new ScoreStore()};
    std::unique_ptr<Api> api{new Api()};
    // A constructor cannot use ASSERT, which returns from the function, so a failed open is
    // reported with the store's error and construction goes on.
    explicit Api1(const std::string& where) {
        EXPECT_EQ(StoreOpen(*store, where.c_str()), 1) << store->error;
        api->store = store.get();
        ApiRunRate(*api, 0);
    }
    ~Api1() { StoreClose(*store); }
    // A null auth means the request has no Authorization header, while "" is a header with nothing
    // in it; the cases test the two apart. The address matters for the registration limit.
    ApiReply Call(const char* method, const std::string& target, const std::string& body,
                  const char* auth = nullptr, const char* address = "10.0.0.1") {
        ApiReply r;
        ApiAnswer(*api, method, target, body, address, T0, r, auth);
        return r;
    }
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, which is
    // tested first because it cannot be indexed. A missing field reads as null and so fails
    // is_string.
    Keyed Register(const std::string& body = "{}", const char* address = "10.0.0.1") {
        ApiReply r = Call("POST", "/api/v1/players", body, nullptr, address);
        EXPECT_EQ(r.status, 201) << r.body;
        json j = json::parse(r.body, nullptr, false);
        if (j.is_discarded() || !j["player"].is_string() || !j["key"].is_string()) return {};
        return {j["player"].get<std::string>(), j["key"].get<std::string>()};
    }
    // Only the player, the name and the header vary between calls, so a difference in status comes
    // from one of these or from what earlier cases left in the store.
    ApiReply Run(const std::string& player, const std::string& name, const char* auth) {
        json req = {{"player", player}, {"name", name},      {"difficulty", 2},
                    {"game", 571},      {"game_version", 1}, {"sim_version", 1}};
        return Call("POST", "/api/v1/runs", req.dump(), auth);
    }
    // Reads the column straight from the database, since no reply carries it. The row callback is
    // a plain function pointer and cannot capture, so the result string travels through its void
    // pointer. An unknown player or a null column gives "".
    std::string StoredHash(const std::string& player) {
        SqlArg a[] = {SqlText(player.c_str())};
        std::string hash;
        StoreQuery(
            *store, "SELECT key_hash FROM players WHERE player = $1", a, 1,
            [](void* u, int n, const char* const* v, const int*) {
                if (n > 0 && v[0]) *(std::string*)u = v[0];
            },
            &hash);
        return hash;
    }
};

int Letters(const std::string& s) {
    if (s.size() != 18) return 0;
    for (char c : s)
        if (c < 'A' || c > 'Z') return 0;
    return 1;
}

// Lower case only, on purpose: the API must refuse the same key written in capitals, so a key
// issued with capitals would fail here.
int Hex64(const std::string& s) {
    if (s.size() != 64) return 0;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return 1;
}

// Gives "" for a refusal or an unreadable reply, which the caller catches by checking the length
// of the ID.
std::string RunOf(const ApiReply& r) {
    json j = json::parse(r.body, nullptr, false);
    return !j.is_discarded() && j["run"].is_string() ? j["run"].get<std::string>() : "";
}

// One long sequence on one store, where later blocks rely on earlier ones: the run is stamped
// before its upload is accepted, names are taken and freed in turn, the registration limit is set
// once the ordinary registrations are done, and A is removed last.
void KeyCases(const std::string& where) {
    Api1 b(where);
    // Registration: fresh IDs and keys; a proposed player is ignored; only a hash is kept.
    const Keyed A = b.Register("{\"name\":\"Ann\"}");
    const Keyed B = b.Register("");
    // C proposes the ID that A already has. Had it been honoured, the set of IDs below would hold
    // two entries instead of three.
    const Keyed C = b.Register("{\"player\":\"" + A.player + "\"}");
    std::set<std::string> ids = {A.player, B.player, C.player}, keys = {A.key, B.key, C.key};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(keys.size(), 3u);
    for (const Keyed& k : {A, B, C}) {
        EXPECT_TRUE(Letters(k.player)) << k.player;
        EXPECT_TRUE(Hex64(k.key)) << k.key;
        std::string stored = b.StoredHash(k.player);
        unsigned char h[32];
        // The hash is taken over the 64 characters of the key's text, not over the 32 bytes they
        // spell, and without a hashing key. Its 32 bytes become 64 hex digits, plus the terminator
        // in hex[65].
        crypto_generichash(h, sizeof h, (const unsigned char*)k.key.data(), k.key.size(), nullptr,
                           0);
        char hex[65];
        sodium_bin2hex(hex, sizeof hex, h, sizeof h);
        EXPECT_EQ(stored, hex); // BLAKE2b of the key, not the key
        EXPECT_NE(stored, k.key);
    }

    // Run requests: the key must be the player's own. NONE sends no header at all.
    const std::string NONE = "<none>";
    const std::string bearerA = "Bearer " + A.key, bearerB = "Bearer " + B.key;
    std::string upperKey = bearerA;
    // Starts at 7, the length of "Bearer ", so that only the key changes case. The scheme itself
    // may be in any case, as the last row of the table shows.
    for (size_t i = 7; i < upperKey.size(); i++)
        upperKey[i] = (char)toupper((unsigned char)upperKey[i]);
    // The refused rows each depart in one respect from the accepted "the player's key". The key of
    // 64 letters a has the right form and fails only because it is not A's. An unregistered player
    // gets 401 like a wrong key, so the reply does not tell the two apart by status.
    const struct {
        const char* what;
        std::string player, auth;
        int status;
    } runs[] = {
        {"no key", A.player, NONE, 401},
        {"empty header", A.player, "", 401},
        {"another scheme", A.player, "Basic " + A.key, 401},
        {"key cut short", A.player, bearerA.substr(0, bearerA.size() - 1), 401},
        {"key one longer", A.player, bearerA + "0", 401},
        {"key in upper case", A.player, upperKey, 401},
        {"a wrong key", A.player, "Bearer " + std::string(64, 'a'), 401},
        {"another player's key", A.player, bearerB, 401},
        {"an unregistered player", "QQQQQQ", bearerA, 401},
        {"the player's key", A.player, bearerA, 201},
        {"scheme in lower case", A.player, "bearer " + A.key, 201},
    };
    for (const auto& c : runs) {
        ApiReply r = b.Run(c.player, "Ann", c.auth == NONE ? nullptr : c.auth.c_str());
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        if (c.status == 401) {
            // HTTP wants a 401 to name the scheme to use, so each refusal must carry it, whatever
            // was wrong with the key.
            EXPECT_STREQ(r.authenticate ? r.authenticate : "", "Bearer") << c.what;
            json j = json::parse(r.body, nullptr, false);
            EXPECT_TRUE(!j.is_discarded() && j["error"].is_string()) << c.what << r.body;
        }
    }

    // Uploads: checked from the head against the run's player.
    std::string run = RunOf(b.Run(A.player, "Ann", bearerA.c_str()));
    // Stops here on failure, because the targets below are built from this ID.
    ASSERT_EQ(run.size(), 16u);
    const std::string up = "/api/v1/runs/" + run + "/replay";
    // ApiHeadCheck returns 1 when it refuses, with the reply filled in, and 0 when the request may
    // go on. The key is judged before the stamps: B gets 401 on a run that would give A 409. The
    // last target is not an upload, so it passes without a key.
    const struct {
        const char* what;
        std::string target;
        const char* auth;
        int refused, status;
    } heads[] = {
        {"B's key on A's run", up, bearerB.c_str(), 1, 401},
        {"no key", up, nullptr, 1, 401},
        {"an unknown run", "/api/v1/runs/0123456789abcdef/replay", bearerA.c_str(), 1, 404},
        {"A's key before the final stamp", up, bearerA.c_str(), 1, 409},
        {"a read of the run", "/api/v1/runs/" + run, nullptr, 0, 0},
    };
    for (const auto& c : heads) {
        ApiReply r;
        EXPECT_EQ(ApiHeadCheck(*b.api, "POST", c.target, c.auth, r), c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        }
    }
    // The same refusal must come from the full answer, not only from the head check.
    ApiReply early = b.Call("POST", up, "recording", bearerA.c_str());
    EXPECT_EQ(early.status, 409);
    EXPECT_EQ(early.body, "{\"error\":\"no final stamp\"}");

    // Stamps on A's run, in this order: the key, every field's type, then their order.
    const std::string st = "/api/v1/runs/" + run + "/stamps", H = "\"0123456789abcdef\"";
    // The rows share one run, so their order is part of the test. Update 90 is refused as it is no
    // multiple of 60. After 1800 is stored, 1800 and 1740 come too late, though both are
    // multiples. The final stamp may fall anywhere: 2000 is not a multiple of 60. Once it is
    // stored, even the later 2400 and 2100 are refused.
    const struct {
        const char* what;
        const char* method;
        std::string target, body;
        const char* auth;
        int status;
    } stamps[] = {
        {"no key", "POST", st, "{\"update\":60,\"hash\":" + H + "}", nullptr, 401},
        {"B's key", "POST", st, "{\"update\":60,\"hash\":" + H + "}", bearerB.c_str(), 401},
        {"an unknown run", "POST", "/api/v1/runs/0123456789abcdef/stamps",
         "{\"update\":60,\"hash\":" + H + "}", bearerA.c_str(), 404},
        {"a read", "GET", st, "", bearerA.c_str(), 405},
        {"not JSON", "POST", st, "update=60", bearerA.c_str(), 400},
        {"an array", "POST", st, "[60]", bearerA.c_str(), 400},
        {"update as text", "POST", st, "{\"update\":\"60\",\"hash\":" + H + "}", bearerA.c_str(),
         400},
        {"update 0", "POST", st, "{\"update\":0,\"hash\":" + H + "}", bearerA.c_str(), 400},
        {"update a fraction", "POST", st, "{\"update\":60.5,\"hash\":" + H + "}", bearerA.c_str(),
         400},
        {"hash in capitals", "POST", st, "{\"update\":60,\"hash\":\"0123456789ABCDEF\"}",
         bearerA.c_str(), 400},
        {"hash too short", "POST", st, "{\"update\":60,\"hash\":\"0123\"}", bearerA.c_str(), 400},
        {"hash a number", "POST", st, "{\"update\":60,\"hash\":123}", bearerA.c_str(), 400},
        {"final not a boolean", "POST", st,
         "{\"update\":120,\"hash\":" + H + ",\"score\":5,\"final\":1}", bearerA.c_str(), 400},
        {"final without a score", "POST", st, "{\"update\":120,\"hash\":" + H + ",\"final\":true}",
         bearerA.c_str(), 400},
        {"a score on a progress stamp", "POST", st,
         "{\"update\":120,\"hash\":" + H + ",\"score\":5}", bearerA.c_str(), 400},
        {"progress off a checkpoint", "POST", st, "{\"update\":90,\"hash\":" + H + "}",
         bearerA.c_str(), 409},
        {"progress", "POST", st, "{\"update\":1800,\"hash\":" + H + "}", bearerA.c_str(), 201},
        {"the same update again", "POST", st, "{\"update\":1800,\"hash\":" + H + "}",
         bearerA.c_str(), 409},
        {"an earlier update", "POST", st, "{\"update\":1740,\"hash\":" + H + "}", bearerA.c_str(),
         409},
        {"final", "POST", st, "{\"update\":2000,\"hash\":" + H + ",\"score\":5,\"final\":true}",
         bearerA.c_str(), 201},
        {"progress after the final", "POST", st, "{\"update\":2400,\"hash\":" + H + "}",
         bearerA.c_str(), 409},
        {"a second final", "POST", st,
         "{\"update\":2100,\"hash\":" + H + ",\"score\":5,\"final\":true}", bearerA.c_str(), 409},
    };
    int stored = 0;
    for (const auto& c : stamps) {
        ApiReply r = b.Call(c.method, c.target, c.body, c.auth);
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        json j = json::parse(r.body, nullptr, false);
        if (c.status == 201) {
            // The reply counts the run's stamps so far: 1 after the progress stamp, 2 after the
            // final one. A reply without the count reads as -1 and fails.
            EXPECT_EQ(j.value("stamps", -1), ++stored) << c.what << " " << r.body;
        } else {
            EXPECT_TRUE(!j.is_discarded() && j["error"].is_string()) << c.what << r.body;
        }
    }
    RunStamps* kept = new RunStamps();
    // Exactly the two accepted stamps are stored, so none of the refused requests left anything
    // behind.
    EXPECT_EQ(RunStampsLoad(*b.store, run.c_str(), *kept), 2);
    EXPECT_EQ(kept->at[0].update, 1800);
    EXPECT_EQ(kept->at[0].hash, 0x0123456789abcdefull);
    EXPECT_EQ(kept->at[0].arrivedMs, T0); // The server's clock
    EXPECT_TRUE(kept->at[1].final && kept->at[1].score == 5 && kept->at[1].update == 2000);
    delete kept;
    ApiReply head;
    // The head that got 409 before now passes, as the final stamp is in the store.
    EXPECT_EQ(ApiHeadCheck(*b.api, "POST", up, bearerA.c_str(), head), 0) << head.body;
    // B is tried before A uploads, so this 401 is due to the key and not to a recording already
    // being there.
    EXPECT_EQ(b.Call("POST", up, "recording", bearerB.c_str()).status, 401);
    // The content is not judged at this point: bytes that are no recording are still taken with
    // 202.
    EXPECT_EQ(b.Call("POST", up, "not a recording", bearerA.c_str()).status, 202);
    EXPECT_EQ(b.Call("GET", "/api/v1/runs/" + run, "").status, 200); // Reading stays public

    // Names: one keyed player each, compared trimmed and regardless of case.
    const struct {
        const char* what;
        const Keyed* who;
        const char* name;
        int status;
    } names[] = {
        {"A's own name", &A, "Ann", 201},
        {"A's name by B", &B, "Ann", 409},
        {"in other case, padded", &B, "  aNN ", 409},
        {"a free name", &B, "Bea", 201},
        {"A renames itself", &A, "ANN the first", 201},
        {"A's old name is free", &C, "ann", 201},
        {"B's name by A", &A, "bea", 409},
    };
    // Each accepted run request also sets the player's name, so the rows build on each other. A
    // holds "Ann" from its registration until it becomes "ANN the first"; only then can C take
    // "ann". "  aNN " trimmed and without case is the same name as "Ann".
    for (const auto& c : names) {
        std::string auth = "Bearer " + c.who->key;
        ApiReply r = b.Run(c.who->player, c.name, auth.c_str());
        EXPECT_EQ(r.status, c.status) << c.what << " " << r.body;
        if (c.status == 409) {
            EXPECT_EQ(r.body, "{\"error\":\"name taken\"}") << c.what;
        }
    }
    // Registration obeys the same rule as run requests: B holds "Bea" by now.
    EXPECT_EQ(b.Call("POST", "/api/v1/players", "{\"name\":\" BEA\"}").status, 409);

    // Bad registrations: a clear 400 each, nothing stored.
    const std::string bad[] = {"[]",
                               "{\"name\":5}",
                               "{\"name\":\"\"}",
                               "{\"name\":\"   \"}",
                               "not json",
                               "{\"name\":\"" + std::string(33, 'x') + "\"}"};
    // An entirely empty body is not among these, since B registered with one. A name may be left
    // out, but one that is given must be text, not blank, and shorter than these 33 characters.
    for (const std::string& body : bad) {
        ApiReply r = b.Call("POST", "/api/v1/players", body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
    }
    EXPECT_EQ(b.Call("GET", "/api/v1/players", "").status, 405);

    // Registrations per address are limited; another address is not held up.
    ApiPlayerRate(*b.api, 2);
    int made = 0;
    // The address is new, so earlier registrations do not count against it. With a limit of 2, the
    // first two of the four succeed and add 1 each; the others add 0.
    for (int i = 0; i < 4; i++)
        made += b.Call("POST", "/api/v1/players", "{}", nullptr, "10.7.7.7").status == 201;
    EXPECT_EQ(made, 2);
    EXPECT_EQ(b.Call("POST", "/api/v1/players", "{}", nullptr, "10.7.7.8").status, 201);

    // Rows of an unkeyed player stay; its ID is never handed out; removal takes the key.
    RunRecord old;
    snprintf(old.id, sizeof old.id, "00000000000000ff");
    snprintf(old.player, sizeof old.player, "OLDPLAYER");
    snprintf(old.name, sizeof old.name, "Old");
    old.difficulty = 1;
    // Written straight to the store, past the API, which gives a run whose player was never
    // registered and has no key.
    ASSERT_EQ(RunInsert(*b.store, old), 1);
    // A's key is valid, but not for this player.
    EXPECT_EQ(b.Run("OLDPLAYER", "Old", bearerA.c_str()).status, 401);
    // Returns 0 because a run already carries this ID, even though no registered player does.
    // Otherwise a new player could be given the old one's runs.
    EXPECT_EQ(PlayerInsert(*b.store, "OLDPLAYER", "00", "", T0), 0);
    RunRecord still;
    EXPECT_EQ(RunFind(*b.store, old.id, still), 1);
    // The 1 reports success and is not a number of runs: A has been issued five by now.
    EXPECT_EQ(RunsRemovePlayer(*b.store, A.player.c_str()), 1);
    EXPECT_EQ(b.Run(A.player, "Ann", bearerA.c_str()).status, 401);
}

// A raw HTTP request to the server, Connection: close.
std::string Post(int port, const std::string& path, const std::string& body,
                 const std::string& auth = "") {
    // Takes the bare key and adds the scheme itself, unlike Api1::Call, which takes the whole
    // header value. Content-Length is counted from the body, so the server knows where the request
    // ends.
    std::string req =
        "POST " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
        (auth.empty() ? "" : "Authorization: Bearer " + auth + "\r\n") +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    return RawExchange(port, req);
}

// The body starts after the first blank line, 4 characters past where it is found. A response
// without one is parsed as "" and comes out discarded.
json JsonOf(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return json::parse(at == std::string::npos ? "" : response.substr(at + 4), nullptr, false);
}

} // namespace

TEST(PlayerKeysSqlite, EveryCase) { KeyCases(TempPath("keys.sqlite")); }

// The same cases as on SQLite; only the location given to StoreOpen differs, a database URL in
// place of a file path.
TEST(PlayerKeysPostgres, EveryCase) {
    TempPostgres pg;
    ASSERT_TRUE(pg.up) << "PostgreSQL did not start in " << pg.dir;
    ASSERT_TRUE(pg.CreateDatabase("verified"));
    KeyCases(pg.Url("verified"));
}

// Over HTTP: a head announcing a large upload with B's key on A's run is answered 401 at
// once, although its body never comes, and with A's key 409 before the run's final stamp;
// after it the same head waits for the body.
TEST(PlayerKeysServer, UploadRefusedFromItsHead) {
    ServerProcess s;
    ASSERT_EQ(s.Start(TempPath("keys_http.sqlite")), 1) << s.log;
    json a = JsonOf(Post(s.port, "/api/v1/players", "{}"));
    json b = JsonOf(Post(s.port, "/api/v1/players", "{}"));
    ASSERT_TRUE(a["key"].is_string() && b["key"].is_string()) << a << b;
    std::string keyA = a["key"], keyB = b["key"];
    json req = {{"player", a["player"]}, {"name", "Ann"},     {"difficulty", 2},
                {"game", 571},           {"game_version", 1}, {"sim_version", 1}};
    std::string issued = Post(s.port, "/api/v1/runs", req.dump(), keyA);
    ASSERT_EQ(StatusOf(issued), 201) << issued;
    EXPECT_EQ(StatusOf(Post(s.port, "/api/v1/runs", req.dump())), 401);
    std::string run = JsonOf(issued)["run"];
    // Announces 100000 bytes and sends none of them, so any answer must have been decided from the
    // head alone.
    auto head = [&](const std::string& key) {
        return "POST /api/v1/runs/" + run +
               "/replay HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + key +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n";
    };
    std::string refused = RawExchange(s.port, head(keyB), 3000);
    EXPECT_EQ(StatusOf(refused), 401) << refused;
    EXPECT_NE(refused.find("WWW-Authenticate: Bearer"), std::string::npos) << refused;
    std::string unstamped = RawExchange(s.port, head(keyA), 3000); // No final stamp yet
    EXPECT_EQ(StatusOf(unstamped), 409) << unstamped;
    EXPECT_NE(unstamped.find("no final stamp"), std::string::npos) << unstamped;
    // A final stamp needs no progress stamps before it: this is the run's first.
    std::string final = "{\"update\":600,\"hash\":\"00000000000000ff\",\"score\":0,\"final\":true}";
    std::string stamped = Post(s.port, "/api/v1/runs/" + run + "/stamps", final, keyA);
    EXPECT_EQ(StatusOf(stamped), 201) << stamped;
    std::string waiting = RawExchange(s.port, head(keyA), 1000);
    // Status 0 means that no response came within the wait, which is what shows that the head was
    // accepted.
    EXPECT_EQ(StatusOf(waiting), 0) << waiting; // Still reading the body when we give up
    // The server must still exit with 0 on SIGTERM after a client left in the middle of an upload.
    EXPECT_EQ(s.Stop(SIGTERM), 0);
}
