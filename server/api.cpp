// The verified runs' requests; see api.h. Replies are JSON built by nlohmann-json (never
// by printf), and every field of a request is checked for its type before it is read: the
// library's throwing accessors are never reached with a wrong type.
#include "api.h"

#include "ReplayFile.h"
#include "message.h"

#include <nlohmann/json.hpp>

#include <cstdio>       // Required for: snprintf()
#include <cstdlib>      // Required for: strtoull()
#include <cstring>      // Required for: strcmp(), strncmp()
#include <sys/random.h> // Required for: getrandom()

using nlohmann::json;

namespace {

const char* const PREFIX = "/api/v1/";
const char* const HEALTH_PATH = "/healthz";
const char* const METRICS_PATH = "/metrics";
enum {
    RUN_REQUEST_MAX = 4096,       // A run request is about 150 bytes
    STAMP_REQUEST_MAX = 256,      // A stamp is about 70 bytes
    PLAYER_REQUEST_MAX = 1024,    // A registration is "{}" or a name
    PLAYER_TRIES = 4,             // Fresh IDs tried when one is held already
    OPEN_RUNS_WINDOW_MS = 600000, // Unfinished runs counted over this long
    VALUE_MAX = 1000000,          // Versions and game numbers
};

void Reply(ApiReply& out, int status, const json& j) {
    out.status = status;
    out.type = "application/json";
    out.body = j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void Error(ApiReply& out, int status, const char* message) {
    Reply(out, status, {{"error", message}});
}

void Unauthorized(ApiReply& out, const char* message) {
    Error(out, 401, message);
    out.authenticate = "Bearer";
}

// 0 when the request's key is the player's, else the reply (401, or 503) is in out.
int KeyRefused(Api& api, const char* player, const char* authorization, ApiReply& out) {
    char key[PLAYER_KEY_CHARS];
    if (!PlayerBearer(authorization, key)) {
        Unauthorized(out, "a player key is needed (Authorization: Bearer KEY)");
        return 1;
    }
    int ok = PlayerCheckKey(*api.store, player, key);
    if (ok < 0) Error(out, 503, "store unavailable");
    if (ok == 0) Unauthorized(out, "not this player's key");
    return ok != 1;
}

// The path without its query, and the query.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

int IsRunId(const std::string& s) { return RunIdValid(s.data(), s.size()); }

int Random(void* out, size_t n) { return getrandom(out, n, 0) == (ssize_t)n; }

// An integer field in [lo, hi]; 0 when missing or of another type.
int IntField(const json& j, const char* key, long long lo, long long hi, long long& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return 0;
    long long v = it->get<long long>();
    if (v < lo || v > hi) return 0;
    out = v;
    return 1;
}

int TextField(const json& j, const char* key, int maxLen, char* out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return 0;
    const std::string& s = it->get_ref<const std::string&>();
    if (s.empty() || (int)s.size() > maxLen) return 0;
    snprintf(out, (size_t)maxLen + 1, "%s", s.c_str());
    return 1;
}

int ValidPlayer(const char* p) {
    for (; *p; p++)
        if (*p < 'A' || *p > 'Z') return 0;
    return 1;
}

// Any printable ASCII: names are escaped wherever they are shown.
int ValidName(const char* n) {
    int shown = 0;
    for (; *n; n++) {
        if (*n < 32 || *n > 126) return 0;
        shown |= *n != ' ';
    }
    return shown;
}

// Reads a run request into run; the reason, or null when it is sound.
const char* ReadRunRequest(const std::string& body, RunRecord& run) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return "not a JSON object";
    long long difficulty = 0, game = 0, gameVersion = 0, simVersion = 0;
    if (!TextField(j, "player", RUN_PLAYER_CHARS - 1, run.player) || !ValidPlayer(run.player))
        return "player: 1 to 18 letters A-Z";
    if (!TextField(j, "name", RUN_NAME_CHARS - 1, run.name) || !ValidName(run.name))
        return "name: 1 to 32 printable characters";
    if (!IntField(j, "difficulty", 1, 3, difficulty)) return "difficulty: 1, 2 or 3";
    if (!IntField(j, "game", SCORE_GAME, SCORE_GAME, game)) return "game: not this game";
    if (!IntField(j, "game_version", 0, VALUE_MAX, gameVersion) ||
        !IntField(j, "sim_version", 0, VALUE_MAX, simVersion))
        return "game_version, sim_version: whole numbers";
    run.difficulty = (int)difficulty;
    run.gameVersion = (int)gameVersion;
    run.simVersion = (int)simVersion;
    return nullptr;
}

// A registration: the body is empty, {} or {"name": NAME}.
void Register(Api& api, const std::string& body, const char* address, long long nowMs,
              ApiReply& out) {
    char name[RUN_NAME_CHARS] = {};
    if (!body.empty()) {
        json j = json::parse(body, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return Error(out, 400, "not a JSON object");
        if (j.contains("name") &&
            (!TextField(j, "name", RUN_NAME_CHARS - 1, name) || !ValidName(name)))
            return Error(out, 400, "name: 1 to 32 printable characters");
    }
    if (!RateAllow(api.playerLimit, address, nowMs)) return Error(out, 429, "too many players");
    char player[RUN_PLAYER_CHARS], key[PLAYER_KEY_CHARS], hash[PLAYER_HASH_CHARS];
    for (int i = 0; i < PLAYER_TRIES; i++) {
        // Not stored below: the name became another's meanwhile, or (all but never) the
        // fresh ID was held; asked again.
        int held = name[0] ? PlayerNameHeld(*api.store, name) : 0;
        if (held < 0) return Error(out, 503, "store unavailable");
        if (held) return Error(out, 409, "name taken");
        if (!PlayerNew(player, key)) return Error(out, 503, "no random numbers");
        PlayerKeyHash(key, hash);
        int stored = PlayerInsert(*api.store, player, hash, name, nowMs);
        if (stored < 0) return Error(out, 503, "store unavailable");
        if (stored) return Reply(out, 201, {{"player", player}, {"key", key}});
    }
    Error(out, 503, "no free player ID");
}

void IssueRun(Api& api, const std::string& body, const char* address, long long nowMs,
              const char* authorization, ApiReply& out) {
    RunRecord run;
    if (const char* why = ReadRunRequest(body, run)) return Error(out, 400, why);
    if (KeyRefused(api, run.player, authorization, out)) return;
    if (!RateAllow(api.runLimit, address, nowMs)) return Error(out, 429, "too many runs");
    int named = PlayerClaimName(*api.store, run.player, run.name);
    if (named < 0) return Error(out, 503, "store unavailable");
    if (!named) return Error(out, 409, "name taken");
    int open = RunsOpenSince(*api.store, address, nowMs - OPEN_RUNS_WINDOW_MS);
    if (open < 0) return Error(out, 503, "store unavailable");
    if (open >= api.openRunsMax) return Error(out, 429, "too many unfinished runs");
    unsigned char id[8];
    uint32_t seed = 0;
    if (!Random(id, sizeof id) || !Random(&seed, sizeof seed))
        return Error(out, 503, "no random numbers");
    for (int i = 0; i < 8; i++) snprintf(run.id + 2 * i, 3, "%02x", id[i]);
    run.seed = seed & 0x7fffffff; // The game's generator wants a non-negative seed
    snprintf(run.address, sizeof run.address, "%s", address);
    run.issuedMs = nowMs;
    if (RunInsert(*api.store, run) != 1) return Error(out, 503, "store unavailable");
    Reply(out, 201, {{"run", run.id}, {"seed", run.seed}});
}

// 0 when the run exists and the key is its player's; else the refusal is in out.
int RunRefused(Api& api, const std::string& id, const char* authorization, RunRecord& run,
               ApiReply& out) {
    int found = RunFind(*api.store, id.c_str(), run);
    if (found < 0) Error(out, 503, "store unavailable");
    if (found == 0) Error(out, 404, "no such run");
    return found != 1 || KeyRefused(api, run.player, authorization, out);
}

// The run's stamps, kept per thread: a full set is ~90 KB.
RunStamps& StampsOf(Api& api, const std::string& id, int& n) {
    static thread_local RunStamps stamps;
    n = RunStampsLoad(*api.store, id.c_str(), stamps);
    return stamps;
}

// 0 when the upload may be read: its run exists, the key is its player's and the run's
// final stamp came in; else the refusal is in out.
int UploadRefused(Api& api, const std::string& id, const char* authorization, RunRecord& run,
                  ApiReply& out) {
    if (RunRefused(api, id, authorization, run, out)) return 1;
    int n = 0;
    const RunStamps& s = StampsOf(api, id, n);
    if (n < 0) Error(out, 503, "store unavailable");
    if (n >= 0 && (n == 0 || !s.at[n - 1].final)) Error(out, 409, "no final stamp");
    return n <= 0 || !s.at[n - 1].final;
}

// 16 lowercase hex digits into out.
int HashField(const json& j, uint64_t& out) {
    auto it = j.find("hash");
    if (it == j.end() || !it->is_string()) return 0;
    const std::string& s = it->get_ref<const std::string&>();
    if (s.size() != 16) return 0;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    out = strtoull(s.c_str(), nullptr, 16);
    return 1;
}

// Reads a stamp; the reason, or null when it is sound.
const char* ReadStamp(const std::string& body, RunStamp& t) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return "not a JSON object";
    if (!IntField(j, "update", 1, REPLAY_MAX_UPDATES, t.update))
        return "update: a whole number of updates";
    if (!HashField(j, t.hash)) return "hash: 16 lowercase hex digits";
    auto fin = j.find("final");
    if (fin != j.end() && !fin->is_boolean()) return "final: true or false";
    t.final = fin != j.end() && fin->get<bool>();
    if (t.final && !IntField(j, "score", 0, 2147483647, t.score)) return "score: a whole number";
    if (!t.final && j.contains("score")) return "score: only on the final stamp";
    return nullptr;
}

// Why a sound stamp does not follow the run's stamps so far, or null.
const char* StampOutOfTurn(const RunStamps& s, int n, const RunStamp& t) {
    if (n > 0 && s.at[n - 1].final) return "the run has ended";
    if (n > 0 && t.update <= s.at[n - 1].update) return "update: not after the last stamp";
    if (!t.final && t.update % REPLAY_CHECKPOINT_UPDATES != 0)
        return "update: a progress stamp falls on a checkpoint (a multiple of 60)";
    if (n >= RUN_STAMPS_MAX - (t.final ? 0 : 1)) return "too many stamps";
    return nullptr;
}

void Stamp(Api& api, const std::string& id, const std::string& body, long long nowMs,
           const char* authorization, ApiReply& out) {
    RunRecord run;
    if (RunRefused(api, id, authorization, run, out)) return;
    RunStamp t;
    if (const char* why = ReadStamp(body, t)) return Error(out, 400, why);
    t.arrivedMs = nowMs; // The server's clock alone times a stamp
    int n = 0;
    const RunStamps& s = StampsOf(api, id, n);
    if (n < 0) return Error(out, 503, "store unavailable");
    if (const char* why = StampOutOfTurn(s, n, t)) return Error(out, 409, why);
    int stored = RunStampAdd(*api.store, id.c_str(), t);
    if (stored < 0) return Error(out, 503, "store unavailable");
    if (!stored) return Error(out, 409, "update: not after the last stamp");
    Reply(out, 201, {{"stamps", n + 1}});
}

// 0 when bytes more of recordings for run fit the quota of the address the run was issued
// to (the recordings of its runs uploaded over the last RUN_KEEP_MS, which pruning never
// deletes sooner); else the refusal (429, or 503) is in out. Counted by the issuing
// address, so uploading from elsewhere escapes nothing.
int QuotaRefused(Api& api, const RunRecord& run, long long bytes, long long nowMs, ApiReply& out) {
    if (api.uploadQuota <= 0) return 0;
    long long used = RunsUploadedSince(*api.store, run.address, nowMs - RUN_KEEP_MS);
    if (used < 0) Error(out, 503, "store unavailable");
    if (used >= 0 && used + bytes > api.uploadQuota)
        Error(out, 429, "upload quota of this address used up for today");
    return used < 0 || used + bytes > api.uploadQuota;
}

// The quota, then the queue: one address cannot fill the workers' queue (fairness orders
// what waits, this bounds it). 1 with the refusal in out.
int LimitRefused(Api& api, const RunRecord& run, long long bytes, long long nowMs, ApiReply& out) {
    if (QuotaRefused(api, run, bytes, nowMs, out)) return 1;
    int waiting = RunsQueuedBy(*api.store, run.address);
    if (waiting < 0) Error(out, 503, "store unavailable");
    if (waiting >= api.queuePerAddress) Error(out, 429, "too many uploads waiting");
    return waiting < 0 || waiting >= api.queuePerAddress;
}

// A recording that passed the checks and was not stored: another upload (on this server or
// another sharing the store) took the run, or the address's last place, meanwhile.
void NotStored(Api& api, const std::string& id, long long bytes, long long nowMs, ApiReply& out) {
    RunRecord now;
    int found = RunFind(*api.store, id.c_str(), now);
    if (found < 0) return Error(out, 503, "store unavailable");
    if (!found || RunStateOf(now.state) != RUN_ISSUED) return Error(out, 409, "already uploaded");
    if (LimitRefused(api, now, bytes, nowMs, out)) return;
    // The place was freed again before this second look: answered as a full queue.
    Error(out, 429, "too many uploads waiting");
}

// The checks are made twice: first here, for the refusal's reason, then by the statement
// that stores the recording, which alone is exact when uploads race.
void Upload(Api& api, const std::string& id, const std::string& body, long long nowMs,
            const char* authorization, ApiReply& out) {
    RunRecord run;
    if (UploadRefused(api, id, authorization, run, out)) return;
    if ((int)body.size() > api.uploadMax) return Error(out, 413, "recording too large");
    if (body.empty()) return Error(out, 400, "no recording");
    if (RunStateOf(run.state) != RUN_ISSUED) return Error(out, 409, "already uploaded");
    long long bytes = (long long)body.size();
    if (LimitRefused(api, run, bytes, nowMs, out)) return;
    if (api.uploadChecked) api.uploadChecked();
    const UploadLimits limits = {run.address, nowMs - RUN_KEEP_MS, api.uploadQuota,
                                 api.queuePerAddress};
    int queued =
        RunAttachReplayWithin(*api.store, id.c_str(), body.data(), (int)body.size(), nowMs, limits);
    if (queued < 0) return Error(out, 503, "store unavailable");
    if (!queued) return NotStored(api, id, bytes, nowMs, out);
    if (api.pool) PoolWake(*api.pool);
    Reply(out, 202, {{"run", id}, {"state", RUN_STATE_NAMES[RUN_QUEUED]}});
}

void RunState(Api& api, const std::string& id, ApiReply& out) {
    RunRecord run;
    int found = RunFind(*api.store, id.c_str(), run);
    if (found < 0) return Error(out, 503, "store unavailable");
    if (!found) return Error(out, 404, "no such run");
    out.status = 200;
    out.type = "application/json";
    ApiRunStateJson(run, out.body);
}

void RunRecording(Api& api, const std::string& id, ApiReply& out) {
    std::string data;
    int found = RunReplay(*api.store, id.c_str(), data);
    if (found < 0) return Error(out, 503, "store unavailable");
    if (!found) return Error(out, 404, "no recording kept for this run");
    ReplayBlankPlayer((unsigned char*)&data[0], data.size());
    out.status = 200;
    out.type = "application/octet-stream";
    out.body.swap(data);
    out.disposition = "attachment; filename=\"" + id + ".replay\"";
}

void Board(Api& api, const std::string& name, const std::string& target, ApiReply& out) {
    int difficulty = ApiBoardOf(name);
    if (!difficulty) return Error(out, 404, "boards are easy, normal and hard");
    int limit = ApiLimitOf(target);
    if (limit < 0) return Error(out, 400, "limit: 1 to 100");
    static thread_local BoardEntry rows[BOARD_LIMIT_MAX];
    int n = RunBoard(*api.store, difficulty, limit, rows, BOARD_LIMIT_MAX);
    if (n < 0) return Error(out, 503, "store unavailable");
    out.status = 200;
    out.type = "application/json";
    ApiBoardJson(difficulty, rows, n, out.body, nullptr);
    out.body += "]}";
}

// For a load balancer: ready (200) while the store answers, else 503. The store's own
// error stays in the log: it may name hosts and users.
void Health(Api& api, ApiReply& out) {
    int up = StoreQuery(*api.store, "SELECT 1", nullptr, 0, nullptr, nullptr) >= 0;
    Reply(out, up ? 200 : 503, {{"ready", up != 0}, {"store", up ? "ok" : "unavailable"}});
}

// Read on an API thread: the verification queue's depth is the store's, shared by every
// server. Any other address than the operator's is told there is nothing here.
void Metrics(Api& api, const char* address, ApiReply& out) {
    if (!api.metricsFrom[0] || !address || strcmp(address, api.metricsFrom) != 0)
        return Error(out, 404, "not found");
    MetricGauges g;
    if (api.frontGauges) api.frontGauges(g);
    RunsWaiting(*api.store, g.runsQueued, g.runsVerifying); // Left out when it fails
    out.status = 200;
    out.type = "text/plain; version=0.0.4; charset=utf-8";
    MetricsText(g, out.body);
}

} // namespace

int ApiBoardOf(const std::string& name) {
    for (int d = 1; d <= 3; d++)
        if (name == DIFFICULTY_KEYS[d]) return d;
    return 0;
}

int ApiLimitOf(const std::string& target) {
    size_t q = target.find('?');
    if (q == std::string::npos) return BOARD_LIMIT_DEFAULT;
    std::string query = target.substr(q + 1);
    if (query.compare(0, 6, "limit=") != 0 || query.size() < 7 || query.size() > 9) return -1;
    int v = 0;
    for (size_t i = 6; i < query.size(); i++) {
        if (query[i] < '0' || query[i] > '9') return -1;
        v = v * 10 + (query[i] - '0');
    }
    return v >= 1 && v <= BOARD_LIMIT_MAX ? v : -1;
}

// Each entry is dumped alone and joined, so that any first k of them are the reply of a
// limit k (the object's keys in the library's order, as one dump of the whole would have).
void ApiBoardJson(int difficulty, const BoardEntry* rows, int n, std::string& out, int* ends) {
    out = "{\"board\":";
    out += json(DIFFICULTY_KEYS[difficulty & 3]).dump();
    out += ",\"entries\":[";
    if (ends) ends[0] = (int)out.size();
    for (int i = 0; i < n; i++) {
        if (i > 0) out += ',';
        out += json({{"rank", i + 1},
                     {"name", rows[i].name},
                     {"score", rows[i].score},
                     {"run", rows[i].id},
                     {"seconds", rows[i].playedMs / 1000},
                     {"date", rows[i].issuedMs / 1000}})
                   .dump(-1, ' ', false, json::error_handler_t::replace);
        if (ends) ends[i + 1] = (int)out.size();
    }
}

void ApiRunStateJson(const RunRecord& run, std::string& out) {
    // A run being verified is still waiting, as far as its player can tell.
    int state = RunStateOf(run.state);
    if (state == RUN_VERIFYING) state = RUN_QUEUED;
    json j = {{"run", run.id},
              {"state", state < 0 ? run.state : RUN_STATE_NAMES[state]},
              {"difficulty", DIFFICULTY_KEYS[run.difficulty & 3]}};
    if (state == RUN_VERIFIED) j["score"] = run.score;
    if (state == RUN_REJECTED || state == RUN_UNVERIFIABLE) j["reason"] = run.reason;
    out = j.dump(-1, ' ', false, json::error_handler_t::replace);
}

int ApiPath(const std::string& target) {
    std::string path = PathOf(target);
    return path == "/" || path == HEALTH_PATH || path == METRICS_PATH ||
           path.compare(0, strlen(PREFIX), PREFIX) == 0;
}

int ApiBodyCap(const Api& api, const char* method, const std::string& target) {
    if (strcmp(method, "POST") != 0) return 0;
    std::string path = PathOf(target);
    if (path == "/api/v1/runs") return RUN_REQUEST_MAX;
    if (path == "/api/v1/players") return PLAYER_REQUEST_MAX;
    if (path.size() > 7 && path.compare(path.size() - 7, 7, "/stamps") == 0)
        return STAMP_REQUEST_MAX;
    size_t tail = path.size() - 7;
    if (path.size() > 7 && path.compare(tail, 7, "/replay") == 0) return api.uploadMax;
    return 0;
}

void ApiRunRate(Api& api, double perMinute) {
    api.runLimit.perSecond = perMinute / 60.0;
    api.runLimit.burst = perMinute > 1 ? perMinute : 1;
}

void ApiPlayerRate(Api& api, double perHour) {
    api.playerLimit.perSecond = perHour / 3600.0;
    api.playerLimit.burst = perHour > 1 ? perHour : 1;
}

int ApiHeadCheck(Api& api, const char* method, const std::string& target, const char* authorization,
                 ApiReply& out, long long length, long long nowMs) {
    out = ApiReply{};
    std::string path = PathOf(target), id;
    if (strcmp(method, "POST") != 0 || path.compare(0, strlen(PREFIX), PREFIX) != 0) return 0;
    std::string rest = path.substr(strlen(PREFIX));
    // "runs/ID/replay" and "runs/ID/stamps": the run, its key and (an upload) its state are
    // known before the body. Other requests name their player inside the body.
    if (rest.size() != 5 + RUN_ID_CHARS - 1 + 7 || rest.compare(0, 5, "runs/") != 0) return 0;
    std::string tail = rest.substr(rest.size() - 7);
    if (tail != "/replay" && tail != "/stamps") return 0;
    id = rest.substr(5, RUN_ID_CHARS - 1);
    if (!IsRunId(id)) return 0;
    RunRecord run;
    if (tail == "/stamps") return RunRefused(api, id, authorization, run, out);
    if (UploadRefused(api, id, authorization, run, out)) return 1;
    if (RunStateOf(run.state) != RUN_ISSUED) {
        Error(out, 409, "already uploaded");
        return 1;
    }
    return length > 0 && QuotaRefused(api, run, length, nowMs, out);
}

void ApiAnswer(Api& api, const char* method, const std::string& target, const std::string& body,
               const char* address, long long nowMs, ApiReply& out, const char* authorization,
               const char* ifNoneMatch) {
    out = ApiReply{};
    std::string path = PathOf(target);
    int get = !strcmp(method, "GET") || !strcmp(method, "HEAD"), post = !strcmp(method, "POST");
    if (path == HEALTH_PATH) return get ? Health(api, out) : Error(out, 405, "only GET");
    if (path == METRICS_PATH) return get ? Metrics(api, address, out) : Error(out, 405, "only GET");
    if (path == "/") {
        if (!get) return Error(out, 405, "only GET");
        out.status = 200;
        out.type = "text/html; charset=utf-8";
        out.page = SITE_BOARD;
        RenderBoardPage(*api.store, out.body);
        SiteEtag(out.body.data(), out.body.size(), nullptr, out.etag);
        if (SiteEtagMatches(ifNoneMatch, out.etag)) out.status = 304, out.body.clear();
        return;
    }
    std::string rest = path.substr(strlen(PREFIX)); // "runs", "runs/ID", "boards/easy", ...
    if (rest == "players")
        return post ? Register(api, body, address, nowMs, out) : Error(out, 405, "only POST");
    if (rest == "runs")
        return post ? IssueRun(api, body, address, nowMs, authorization, out)
                    : Error(out, 405, "only POST");
    if (rest.compare(0, 7, "boards/") == 0)
        return get ? Board(api, rest.substr(7), target, out) : Error(out, 405, "only GET");
    if (rest.compare(0, 5, "runs/") != 0) return Error(out, 404, "not found");
    std::string id = rest.substr(5, RUN_ID_CHARS - 1), tail = rest.substr(5 + id.size());
    if (!IsRunId(id)) return Error(out, 404, "no such run");
    if (tail.empty()) return get ? RunState(api, id, out) : Error(out, 405, "only GET");
    if (tail == "/stamps")
        return post ? Stamp(api, id, body, nowMs, authorization, out)
                    : Error(out, 405, "only POST");
    if (tail != "/replay") return Error(out, 404, "not found");
    if (post) return Upload(api, id, body, nowMs, authorization, out);
    return get ? RunRecording(api, id, out) : Error(out, 405, "GET or POST");
}
