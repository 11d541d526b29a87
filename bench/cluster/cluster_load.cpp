// Honest clients of the score servers, for the cluster's fault tests and benchmark,
// loopback only, bounded in time. Every write the servers acknowledge and every verdict
// seen goes into the log, a line each (cluster_log.h), for cluster_check to look for in
// the store afterwards.
//   cluster_load run PORT SECONDS CLIENTS LOG [UPDATES_LO UPDATES_HI] [DRAIN_S] [PACE_MS]
//     CLIENTS players, each a thread with its own source address (127.0.0.20 on): it
//     registers, then plays runs back to back (UPDATES_LO..UPDATES_HI updates, 600..1800 by
//     default, made by the simulation's bot with the issued seed), sends each stamp once
//     its play time has passed and uploads the recording; while a run is played it writes
//     exchange scores, reads the boards and the board page and asks for its uploaded runs'
//     verdicts, one request every PACE_MS (20). No run starts after SECONDS, or once the
//     file LOG.stop exists; then each waits up to DRAIN_S (120) for its verdicts. Runs of at most
//     QUICK_UPDATES updates need no wait: their stamps may go at once (the benchmark's verification
//     load).
//   cluster_load free-port
//     prints a loopback port free at that moment (for servers that restart on one port).
//   cluster_load probe PORT TIMEOUT_MS LOG
//     an exchange write every PROBE_EVERY_MS from 127.0.0.2 until one is acknowledged;
//     prints the milliseconds that took ("-1" when none was by TIMEOUT_MS).
// A failed request (no reply, 502, 503, 504, 429) is tried again after a pause, as the game
// does; one that was answered with anything else is not.
#include "cluster_log.h"
#include "http_client.h"

#include "../../tests/verify/stamp_support.h"
#include "ScoreKeyword.h"
#include "message.h"
#include "textcodec.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>  // Required for: htonl(), ntohs()
#include <netinet/in.h> // Required for: sockaddr_in
#include <sys/socket.h> // Required for: socket(), bind(), getsockname()
#include <unistd.h>     // Required for: close()

#include <atomic>  // Required for: std::atomic
#include <cstdio>  // Required for: printf(), snprintf()
#include <cstdlib> // Required for: atoi()
#include <cstring> // Required for: strcmp()
#include <mutex>   // Required for: std::mutex
#include <random>  // Required for: std::mt19937
#include <string>  // Required for: std::string
#include <thread>  // Required for: std::thread
#include <vector>  // Required for: std::vector

using nlohmann::json;

namespace {

enum {
    CLIENTS_MAX = 200,           // Players at once (source addresses 127.0.0.20..219)
    FIRST_HOST = 20,             // Source address of the first player
    PROBE_HOST = 2,              // Source address of the probe
    PROBE_EVERY_MS = 10,         // The probe's writes, this often
    EXCHANGE_IDS = 8,            // Exchange players each client raises the scores of
    FRESH_ID_LETTERS = 12,       // ID of an exchange player written once: Y, nonce, client, count
    REQUEST_TIMEOUT_MS = 5000,   // A request not answered by then failed
    RETRY_PAUSE_MS = 100,        // Before a failed request is tried again
    GIVE_UP_MS = 30000,          // A registration, issue or upload tried this long at most
    POLL_EVERY_MS = 500,         // A pending run's state asked this often
    QUICK_UPDATES = 150,         // Runs this short may be stamped at once (under the slack)
    STAMP_SLOW_SLACK_MS = 15000, // The server's allowance for a late stamp, and its factor
    STAMP_SLOW_PERCENT = 125,
    HTTP_STATUS_SLOTS = 600, // Replies counted by status 0..599
};

struct Settings {
    int port = 0, seconds = 0, clients = 0;
    int updatesLo = 600, updatesHi = 1800, drainS = 120, paceMs = 20;
    long long endMs = 0;   // Steady clock: no run starts after this
    long long drainMs = 0; // ... and no verdict is waited for after this
};

struct Counts {
    std::atomic<long long> acked[LOG_KINDS] = {}; // By log kind
    std::atomic<long long> reads{0}, failedTries{0}, refused{0};
    std::atomic<long long> verdicts[4] = {}; // verified, rejected, unverifiable, other
    std::atomic<long long> status[HTTP_STATUS_SLOTS] = {}; // Replies by status, 0: none
};

Counts counts;
std::mutex simLock; // The simulation is one game at a time

const signed char* Table() {
    static signed char table[SCRAMBLE_TABLE];
    static int built = ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    (void)built;
    return table;
}

// The exchange's request target for a player's bests (the game's message, scrambled and
// escaped); latest scores are half the bests.
std::string ExchangeTarget(const char* id, const char* name, const int best[3]) {
    char plain[256];
    int len = snprintf(plain, sizeof plain, "%s{%s{0571{0001{0000{%d{%d{%d{%d{%d{%d{KIVO{", id,
                       name, best[0], best[0] / 2, best[1], best[1] / 2, best[2], best[2] / 2);
    char scrambled[256], wire[256 * ESCAPE_CODE_CHARS];
    ScrambleChars(Table(), plain, scrambled, len);
    scrambled[len] = 0;
    EscapeText(scrambled, wire, (int)sizeof wire);
    return std::string("/Scores.php?Game=0571&Score=") + wire;
}

// Letters only: n in base 26 after a prefix, six letters in all.
void LetterId(char prefix, int n, char (&out)[8]) {
    out[0] = prefix;
    for (int k = 1; k < 6; k++, n /= 26) out[k] = (char)('A' + n % 26);
    out[6] = 0;
}

// HttpDo, with the reply's status counted.
int Ask(HttpConn& conn, const char* method, const std::string& target, const std::string& headers,
        const std::string& body, HttpReply& r, int timeoutMs);

int Retryable(int status) {
    return status == 0 || status == 429 || status == 502 || status == 503 || status == 504;
}

struct Pending {
    std::string id;
    long long nextPollMs = 0;
};

struct Client {
    int index = 0;
    HttpConn conn;
    std::mt19937 rng;
    std::string player, key, name;
    char exchangeId[EXCHANGE_IDS][8] = {};
    int best[EXCHANGE_IDS][3] = {};
    int nextExchange = 0;
    unsigned nonce = 0; // This load's own, so two loads on one store write different players
    int freshCount = 0; // Exchange players written once so far
    std::vector<Pending> pending;
    long long nextSideMs = 0;
};

const Settings* cfg = nullptr;
std::string stopFile; // Its presence ends the load early

// 1 while runs may start.
int Running() { return HttpNowMs() < cfg->endMs && access(stopFile.c_str(), F_OK) != 0; }
const char* const JSON_HEADERS = "Content-Type: application/json\r\n";

std::string Auth(const Client& c, const char* type) {
    return std::string("Content-Type: ") + type + "\r\nAuthorization: Bearer " + c.key + "\r\n";
}

// Tries until answered with other than a failure, or until giveUpMs (steady clock).
int Attempt(Client& c, const char* method, const std::string& target, const std::string& headers,
            const std::string& body, HttpReply& r, long long giveUpMs) {
    for (;;) {
        int status = Ask(c.conn, method, target, headers, body, r, REQUEST_TIMEOUT_MS);
        if (!Retryable(status) || HttpNowMs() + RETRY_PAUSE_MS > giveUpMs) return status;
        counts.failedTries++;
        std::this_thread::sleep_for(std::chrono::milliseconds(RETRY_PAUSE_MS));
    }
}

int Ask(HttpConn& conn, const char* method, const std::string& target, const std::string& headers,
        const std::string& body, HttpReply& r, int timeoutMs) {
    int status = HttpDo(conn, method, target, headers, body, r, timeoutMs);
    counts.status[status >= 0 && status < HTTP_STATUS_SLOTS ? status : 0]++;
    return status;
}

void Acked(int kind, const std::string& fields) {
    counts.acked[kind]++;
    LogLine(kind, fields);
}

// Letters only: n in base 26, len letters, into out.
void Letters(unsigned n, int len, char* out) {
    for (int k = 0; k < len; k++, n /= 26) out[k] = (char)('A' + n % 26);
}

// One exchange write: half the time a player never written before (so every such write
// is looked for alone: a later one cannot cover its loss), else a new best on one board of
// one of the client's own players.
void WriteScore(Client& c) {
    int fresh = c.rng() % 2, who = c.nextExchange++ % EXCHANGE_IDS, board = (int)(c.rng() % 3);
    int freshBest[3] = {};
    char freshId[FRESH_ID_LETTERS + 1] = {};
    int* best = c.best[who];
    const char* id = c.exchangeId[who];
    if (fresh) {
        freshId[0] = 'Y';
        Letters(c.nonce, 3, freshId + 1);
        Letters((unsigned)c.index, 2, freshId + 4);
        Letters((unsigned)c.freshCount++, FRESH_ID_LETTERS - 6, freshId + 6);
        best = freshBest;
        id = freshId;
    }
    best[board] += 1 + (int)(c.rng() % 50);
    char name[32]; // Exactly SCORE_NAME_CHARS: "Load NNN-NNN"
    snprintf(name, sizeof name, "Load %03d-%03d", c.index % 1000, fresh ? 999 : who % 1000);
    name[SCORE_NAME_CHARS] = 0;
    HttpReply r;
    int status = Ask(c.conn, "GET", ExchangeTarget(id, name, best), "", "", r, REQUEST_TIMEOUT_MS);
    if (status != 200) {
        counts.failedTries++;
        return;
    }
    for (int b = 0; b < 3; b++)
        if (best[b] > 0)
            Acked(LOG_SCORE,
                  std::string(id) + " " + std::to_string(b + 1) + " " + std::to_string(best[b]));
}

// The state of a pending run; logs and drops it once it has a verdict.
void Poll(Client& c, size_t i) {
    HttpReply r;
    int status =
        Ask(c.conn, "GET", "/api/v1/runs/" + c.pending[i].id, "", "", r, REQUEST_TIMEOUT_MS);
    c.pending[i].nextPollMs = HttpNowMs() + POLL_EVERY_MS;
    if (status != 200) {
        counts.failedTries++;
        return;
    }
    json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j.contains("state") || !j["state"].is_string()) return;
    std::string state = j["state"].get<std::string>();
    int kind = state == "verified" ? 0 : state == "rejected" ? 1 : state == "unverifiable" ? 2 : -1;
    if (kind < 0 && (state == "queued" || state == "issued")) return;
    counts.verdicts[kind < 0 ? 3 : kind]++;
    LogLine(LOG_VERDICT, c.pending[i].id + " " + state);
    c.pending.erase(c.pending.begin() + (long)i);
}

void Read(Client& c, const char* target) {
    HttpReply r;
    if (Ask(c.conn, "GET", target, "", "", r, REQUEST_TIMEOUT_MS) == 200)
        counts.reads++;
    else
        counts.failedTries++;
}

// One request of the side work, or a nap until the next is due; never past untilMs.
void Side(Client& c, long long untilMs, int writes) {
    long long now = HttpNowMs();
    if (now < c.nextSideMs) {
        long long wake = c.nextSideMs < untilMs ? c.nextSideMs : untilMs;
        if (wake > now) std::this_thread::sleep_for(std::chrono::milliseconds(wake - now));
        return;
    }
    c.nextSideMs = now + cfg->paceMs;
    for (size_t i = 0; i < c.pending.size(); i++)
        if (c.pending[i].nextPollMs <= now) return Poll(c, i);
    if (!writes) return;
    int pick = (int)(c.rng() % 10);
    if (pick < 6) return WriteScore(c);
    if (pick < 9) return Read(c, "/api/v1/boards/normal?limit=10");
    Read(c, "/");
}

// Side work until the steady clock reaches untilMs.
void SideUntil(Client& c, long long untilMs, int writes = 1) {
    while (HttpNowMs() < untilMs) Side(c, untilMs, writes);
}

int Register(Client& c) {
    HttpReply r;
    if (Attempt(c, "POST", "/api/v1/players", JSON_HEADERS, "{}", r, HttpNowMs() + GIVE_UP_MS) !=
        201)
        return 0;
    json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j["player"].is_string() || !j["key"].is_string()) return 0;
    c.player = j["player"].get<std::string>();
    c.key = j["key"].get<std::string>();
    Acked(LOG_PLAYER, c.player);
    return 1;
}

// The three ID words of the player, as the game keeps them.
void IdWords(const std::string& player, int32_t (&words)[3]) {
    static MyGame* g = new MyGame(); // Under simLock; reachable to the end
    std::string id = player;
    id.resize(18, ' ');
    for (int i = 0; i < 3; i++) words[i] = g->SixDigitString(id.substr(6 * (size_t)i, 6));
}

sim::Recording Record(const Client& c, long long seed, int difficulty, int updates, uint32_t bot) {
    std::lock_guard<std::mutex> hold(simLock);
    sim::Recording r = sim::Record((int)seed, difficulty, (uint32_t)updates, bot);
    int32_t words[3];
    IdWords(c.player, words);
    for (int i = 0; i < 3; i++) r.Header.PlayerId[i] = words[i];
    r.File = sim::Pack(r.Header, r.Frames, r.Checkpoints);
    return r;
}

// Issues a run; its ID and seed, or 0.
int Issue(Client& c, int difficulty, std::string& id, long long& seed) {
    json body = {{"player", c.player}, {"name", c.name},    {"difficulty", difficulty},
                 {"game", SCORE_GAME}, {"game_version", 1}, {"sim_version", SIM_VERSION}};
    HttpReply r;
    if (Attempt(c, "POST", "/api/v1/runs", Auth(c, "application/json"), body.dump(), r,
                HttpNowMs() + GIVE_UP_MS) != 201)
        return 0;
    json j = json::parse(r.body, nullptr, false);
    if (!j.is_object() || !j["run"].is_string() || !j["seed"].is_number_integer()) return 0;
    id = j["run"].get<std::string>();
    seed = j["seed"].get<long long>();
    Acked(LOG_RUN, id);
    return 1;
}

// Sends the stamps at play pace (side work in between) and uploads: 1 once uploaded.
int PlayAndUpload(Client& c, const std::string& id, const sim::Recording& r, long long issuedMs) {
    long long slowLimit = issuedMs +
                          (long long)r.Header.Updates * 1000 / 60 * STAMP_SLOW_PERCENT / 100 +
                          STAMP_SLOW_SLACK_MS;
    int quick = r.Header.Updates <= QUICK_UPDATES;
    for (const stamps::Planned& p : stamps::Of(r)) {
        if (!quick) SideUntil(c, issuedMs + p.update * 1000 / 60);
        HttpReply reply;
        int status = Attempt(c, "POST", "/api/v1/runs/" + id + "/stamps",
                             Auth(c, "application/json"), p.body.dump(), reply, slowLimit);
        if (status == 201) Acked(LOG_STAMP, id + " " + std::to_string(p.update));
        if (status != 201 && status != 409) return 0; // 409: an earlier try was stored
    }
    std::string file(r.File.begin(), r.File.end());
    HttpReply reply;
    int status =
        Attempt(c, "POST", "/api/v1/runs/" + id + "/replay", Auth(c, "application/octet-stream"),
                file, reply, HttpNowMs() + GIVE_UP_MS);
    if (status == 202) Acked(LOG_UPLOAD, id);
    if (status != 202 && status != 409) return 0; // 409: an earlier try was stored
    c.pending.push_back({id, HttpNowMs() + POLL_EVERY_MS});
    return 1;
}

void PlayOneRun(Client& c) {
    int difficulty = 1 + (int)(c.rng() % 3);
    int updates = cfg->updatesLo + (int)(c.rng() % (unsigned)(cfg->updatesHi - cfg->updatesLo + 1));
    std::string id;
    long long seed = 0, issuedMs = HttpNowMs();
    if (!Issue(c, difficulty, id, seed)) {
        counts.refused++;
        SideUntil(c, HttpNowMs() + 1000);
        return;
    }
    sim::Recording r = Record(c, seed, difficulty, updates, (uint32_t)c.rng());
    if (!PlayAndUpload(c, id, r, issuedMs)) counts.refused++;
}

void ClientMain(int index, unsigned nonce) {
    Client c;
    c.index = index;
    c.conn.port = cfg->port;
    c.conn.host = FIRST_HOST + index;
    c.rng.seed(nonce * 7919u + (unsigned)index);
    c.nonce = nonce;
    char name[32];
    snprintf(name, sizeof name, "L%05u-%03d", nonce % 100000, index);
    c.name = name;
    for (int k = 0; k < EXCHANGE_IDS; k++)
        LetterId('X', (int)(nonce % 4000) * CLIENTS_MAX * EXCHANGE_IDS + index * EXCHANGE_IDS + k,
                 c.exchangeId[k]);
    while (!Register(c) && Running()) counts.refused++;
    while (!c.player.empty() && Running()) PlayOneRun(c);
    while (!c.pending.empty() && HttpNowMs() < cfg->drainMs) SideUntil(c, HttpNowMs() + 100, 0);
    for (const Pending& p : c.pending) LogLine(LOG_UNANSWERED, p.id);
    HttpClose(c.conn);
}

int RunLoad(int argc, char** argv) {
    static Settings s;
    s.port = atoi(argv[2]);
    s.seconds = atoi(argv[3]);
    s.clients = atoi(argv[4]);
    if (argc > 7) s.updatesLo = atoi(argv[6]), s.updatesHi = atoi(argv[7]);
    if (argc > 8) s.drainS = atoi(argv[8]);
    if (argc > 9) s.paceMs = atoi(argv[9]);
    if (s.clients < 1 || s.clients > CLIENTS_MAX || s.updatesLo < 1 || s.updatesHi < s.updatesLo ||
        s.seconds < 1 || s.paceMs < 1) {
        fprintf(stderr, "cluster_load run: bad arguments\n");
        return 2;
    }
    if (!LogOpen(argv[5])) return 1;
    stopFile = std::string(argv[5]) + ".stop";
    long long startMs = HttpNowMs();
    s.endMs = startMs + s.seconds * 1000LL;
    s.drainMs = s.endMs + s.drainS * 1000LL;
    cfg = &s;
    unsigned nonce = (unsigned)(WallNowMs() / 1000 % 1000000);
    std::vector<std::thread> threads;
    for (int i = 0; i < s.clients; i++) threads.emplace_back(ClientMain, i, nonce);
    for (std::thread& t : threads) t.join();
    LogClose();
    double secs = (double)(HttpNowMs() - startMs) / 1000.0; // The load and the drain
    long long writes = 0;
    for (int k = LOG_SCORE; k <= LOG_UPLOAD; k++) writes += counts.acked[k];
    printf("acked scores %lld players %lld runs %lld stamps %lld uploads %lld\n",
           (long long)counts.acked[LOG_SCORE], (long long)counts.acked[LOG_PLAYER],
           (long long)counts.acked[LOG_RUN], (long long)counts.acked[LOG_STAMP],
           (long long)counts.acked[LOG_UPLOAD]);
    printf("verdicts verified %lld rejected %lld unverifiable %lld other %lld\n",
           (long long)counts.verdicts[0], (long long)counts.verdicts[1],
           (long long)counts.verdicts[2], (long long)counts.verdicts[3]);
    printf("reads %lld failed_tries %lld refused %lld\n", (long long)counts.reads,
           (long long)counts.failedTries, (long long)counts.refused);
    printf("statuses");
    for (int k = 0; k < HTTP_STATUS_SLOTS; k++)
        if (counts.status[k]) printf(" %d:%lld", k, (long long)counts.status[k]);
    printf("\n");
    printf("per_second reads %.1f writes %.1f over %.1f s\n", (double)counts.reads / secs,
           (double)writes / secs, secs);
    return 0;
}

int RunProbe(char** argv) {
    static Settings s;
    s.port = atoi(argv[2]);
    cfg = &s;
    int timeoutMs = atoi(argv[3]);
    if (!LogOpen(argv[4])) return 1;
    Client c;
    c.conn.port = s.port;
    c.conn.host = PROBE_HOST;
    c.rng.seed((unsigned)WallNowMs());
    c.nonce = (unsigned)(WallNowMs() % 17576);
    c.index = 26 * 26 - 1; // Its fresh players apart from every load client's
    LetterId('Q', (int)(WallNowMs() % 10000000), c.exchangeId[0]);
    long long start = HttpNowMs(), took = -1;
    while (HttpNowMs() - start < timeoutMs) {
        long long before = counts.acked[LOG_SCORE];
        WriteScore(c);
        c.nextExchange = 0; // One player: its bests rise with each write
        if (counts.acked[LOG_SCORE] > before) {
            took = HttpNowMs() - start;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(PROBE_EVERY_MS));
    }
    HttpClose(c.conn);
    LogClose();
    printf("%lld\n", took);
    return 0;
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &len)) {
        perror("cluster_load free-port");
        return 1;
    }
    close(fd);
    printf("%d\n", ntohs(a.sin_port));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "free-port")) return FreePort();
    if (argc >= 6 && !strcmp(argv[1], "run")) return RunLoad(argc, argv);
    if (argc == 5 && !strcmp(argv[1], "probe")) return RunProbe(argv);
    fprintf(stderr, "usage: cluster_load run PORT SECONDS CLIENTS LOG [LO HI] [DRAIN_S] [PACE_MS]\n"
                    "       cluster_load probe PORT TIMEOUT_MS LOG\n");
    return 2;
}
