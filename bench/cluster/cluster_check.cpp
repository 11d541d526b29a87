// Counts what the servers acknowledged and the store no longer holds, and the runs that
// are stuck, after a load (cluster_load) and its faults.
//   cluster_check [--before WALL_MS] DUMP_DIR LOG...
// DUMP_DIR holds the store's rows as tab-separated text, as cluster.sh dumps them with
// psql or sqlite3:
//   scores.tsv   player, board, best        players.tsv  player
//   runs.tsv     id, state, has_recording   stamps.tsv   run, update
// A score is missing when the store's best for its player and board is below the highest
// best acknowledged; a player, run or stamp when its row is gone; an upload when its run
// has no recording or is "issued" again. A verdict changed when the run's state is not
// the one its client read. A run is stuck when it is "queued" or "verifying" now (the
// caller checks once the longest a claim may hold has passed). Prints one line per kind
// and the first few missing items; exits 1 when anything is missing, changed or stuck.
// With --before (a backup's check: taken at WALL_MS), only the writes acknowledged before
// then are looked for, and verdicts and stuck runs are not judged.
#include "cluster_log.h"

#include <cstdio>        // Required for: printf(), fopen()
#include <cstdlib>       // Required for: atoll()
#include <cstring>       // Required for: strcmp()
#include <fstream>       // Required for: std::ifstream
#include <map>           // Required for: std::map
#include <set>           // Required for: std::set
#include <sstream>       // Required for: std::istringstream
#include <string>        // Required for: std::string
#include <unordered_map> // Required for: std::unordered_map
#include <unordered_set> // Required for: std::unordered_set

namespace {

enum {
    SHOWN_MAX = 10, // Missing items printed per kind
};

struct Store {
    std::unordered_map<std::string, long long> best; // "player board" -> best
    std::unordered_set<std::string> players, stamps; // stamps: "run update"
    std::unordered_map<std::string, std::string> state;
    std::unordered_set<std::string> recorded; // Runs holding a recording
};

// Calls fn with the tab-separated fields of every line of path; 0 when it cannot be read.
template <typename Fn> int EachRow(const std::string& path, Fn fn) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "cluster_check: cannot read %s\n", path.c_str());
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::string f[3];
        std::istringstream fields(line);
        for (int i = 0; i < 3 && std::getline(fields, f[i], '\t'); i++) {
        }
        fn(f);
    }
    return 1;
}

int LoadStore(const std::string& dir, Store& s) {
    return EachRow(dir + "/scores.tsv",
                   [&](std::string* f) { s.best[f[0] + " " + f[1]] = atoll(f[2].c_str()); }) &&
           EachRow(dir + "/players.tsv", [&](std::string* f) { s.players.insert(f[0]); }) &&
           EachRow(dir + "/stamps.tsv",
                   [&](std::string* f) { s.stamps.insert(f[0] + " " + f[1]); }) &&
           EachRow(dir + "/runs.tsv", [&](std::string* f) {
               s.state[f[0]] = f[1];
               if (f[2] == "1") s.recorded.insert(f[0]);
           });
}

struct Tally {
    long long acked[LOG_KINDS] = {}, missing[LOG_KINDS] = {};
    int shown[LOG_KINDS] = {};
    long long changed = 0, stuckAcked = 0, unanswered = 0, scoreWrites = 0;
    std::map<std::string, long long> bestAcked; // "player board" -> highest best acked
    std::set<std::string> seen[LOG_KINDS];      // Each acknowledged item once
};

void Missing(Tally& t, int kind, const std::string& what) {
    t.missing[kind]++;
    if (t.shown[kind]++ < SHOWN_MAX) printf("missing %s %s\n", LOG_KIND_NAMES[kind], what.c_str());
}

int Busy(const std::string& state) { return state == "queued" || state == "verifying"; }

void CheckLine(const Store& s, Tally& t, int kind, const std::string& a, const std::string& b,
               const std::string& c) {
    if (kind == LOG_SCORE) {
        t.scoreWrites++;
        long long& best = t.bestAcked[a + " " + b];
        if (atoll(c.c_str()) > best) best = atoll(c.c_str());
        return;
    }
    if (kind == LOG_UNANSWERED) {
        t.unanswered++;
        return;
    }
    std::string item = kind == LOG_STAMP || kind == LOG_VERDICT ? a + " " + b : a;
    if (!t.seen[kind].insert(item).second) return;
    t.acked[kind]++;
    auto st = s.state.find(a);
    if (kind == LOG_PLAYER && !s.players.count(a)) Missing(t, kind, a);
    if (kind == LOG_RUN && st == s.state.end()) Missing(t, kind, a);
    if (kind == LOG_STAMP && !s.stamps.count(item)) Missing(t, kind, item);
    if (kind == LOG_UPLOAD &&
        (st == s.state.end() || st->second == "issued" || !s.recorded.count(a)))
        Missing(t, kind, a);
    if (kind == LOG_UPLOAD && st != s.state.end() && Busy(st->second)) t.stuckAcked++;
    if (kind == LOG_VERDICT && (st == s.state.end() || st->second != b)) {
        t.changed++;
        printf("verdict changed %s: seen %s, stored %s\n", a.c_str(), b.c_str(),
               st == s.state.end() ? "nothing" : st->second.c_str());
    }
}

long long beforeMs = 0; // --before: writes acknowledged from then on are not looked for

int ReadLog(const char* path, const Store& s, Tally& t) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "cluster_check: cannot read %s\n", path);
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string ms, kind, a, b, c;
        w >> ms >> kind >> a >> b >> c;
        int k = LogKindOf(kind);
        if (beforeMs && (atoll(ms.c_str()) >= beforeMs || k >= LOG_VERDICT)) continue;
        if (k < 0) {
            fprintf(stderr, "cluster_check: %s: not a log line: %s\n", path, line.c_str());
            return 0;
        }
        CheckLine(s, t, k, a, b, c);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && !strcmp(argv[1], "--before")) beforeMs = atoll(argv[2]), first = 3;
    if (argc < first + 2) {
        fprintf(stderr, "usage: cluster_check [--before WALL_MS] DUMP_DIR LOG...\n");
        return 2;
    }
    Store s;
    if (!LoadStore(argv[first], s)) return 2;
    Tally t;
    for (int i = first + 1; i < argc; i++)
        if (!ReadLog(argv[i], s, t)) return 2;
    for (const auto& kv : t.bestAcked) {
        t.acked[LOG_SCORE]++;
        auto it = s.best.find(kv.first);
        if (it == s.best.end() || it->second < kv.second)
            Missing(t, LOG_SCORE,
                    kv.first + " best " + std::to_string(kv.second) + ", stored " +
                        (it == s.best.end() ? "none" : std::to_string(it->second)));
    }
    long long lost = 0, busy = 0;
    printf(
        "score values acknowledged %lld (a best per player and board), over %lld player-boards\n",
        t.scoreWrites, t.acked[LOG_SCORE]);
    for (int k = LOG_SCORE; k <= LOG_UPLOAD; k++) {
        printf("%s acknowledged %lld missing %lld\n", LOG_KIND_NAMES[k], t.acked[k], t.missing[k]);
        lost += t.missing[k];
    }
    for (const auto& kv : s.state) busy += !beforeMs && Busy(kv.second);
    if (beforeMs) t.stuckAcked = 0;
    printf("verdicts seen %lld changed %lld; uploads whose verdict was not seen %lld\n",
           t.acked[LOG_VERDICT], t.changed, t.unanswered);
    printf("stuck acknowledged %lld in_store %lld\n", t.stuckAcked, busy);
    printf("lost %lld\n", lost);
    return lost > 0 || t.changed > 0 || busy > 0 ? 1 : 0;
}
