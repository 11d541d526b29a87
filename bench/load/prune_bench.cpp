// Pruning of the verified runs on SQLite, the way the pool runs it every hour: the total
// time and the longest single hold of the store, on stores of N runs made alike (the same
// players, scores, states and ages for a given N). The pruning before the paged one (one
// statement counting a board's top once per row) is run beside it where it ends in
// reasonable time. The first pruning of a store never pruned is the worst case; the one an
// hour later is what the pool pays every hour after.
//   prune_bench [--old-max N] N...     e.g. prune_bench 4000 8000 1000000
// Stores go in $TMPDIR (or /tmp) and are deleted after.
#include "prune.h"

#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: unlink(), getpid()

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const long long NOW = 1765800000000LL;
const long long DAY = 86400000LL;
enum { RUNS_PER_PLAYER = 10, RECORDING_BYTES = 100, AGE_DAYS = 60 };

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// n runs in one statement: a tenth issued and never uploaded, a tenth rejected, the rest
// verified; ages spread over AGE_DAYS; RUNS_PER_PLAYER runs per player on average.
int Fill(ScoreStore& s, long long n) {
    SqlArg a[] = {SqlInt(n), SqlInt(n / RUNS_PER_PLAYER + 1), SqlInt(NOW), SqlInt(AGE_DAYS * DAY),
                  SqlInt(RECORDING_BYTES)};
    const char* sql =
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < $1 - 1)"
        " INSERT INTO runs(id, player, name, difficulty, seed, game_version, sim_version,"
        " address, issued_ms, uploaded_ms, state, score, updates, played_ms, reason, replay)"
        " SELECT printf('%016x', i), 'P' || ((i * 7919) % $2), 'Name', 1 + i % 3, i, 1, 1,"
        " '10.0.' || (i % 250) || '.1', $3 - (i * 2654435761) % $4,"
        " CASE WHEN i % 10 = 0 THEN NULL ELSE $3 - (i * 2654435761) % $4 + 600000 END,"
        " CASE i % 10 WHEN 0 THEN 'issued' WHEN 1 THEN 'rejected' ELSE 'verified' END,"
        " CASE WHEN i % 10 < 2 THEN 0 ELSE (i * 40503) % 100000 END, 0, 0, '',"
        " CASE WHEN i % 10 = 0 THEN NULL ELSE zeroblob($5) END FROM k";
    return StoreQuery(s, sql, a, 5, nullptr, nullptr) == n;
}

long long Count(ScoreStore& s, const char* sql) {
    long long n = -1;
    StoreQuery(
        s, sql, nullptr, 0,
        [](void* u, int c, const char* const* v, const int*) {
            if (c > 0 && v[0]) *(long long*)u = strtoll(v[0], nullptr, 10);
        },
        &n);
    return n;
}

// The pruning as it was: three statements, each holding the store for its whole run.
double OldPrune(ScoreStore& s, double& longest) {
    const char* best =
        " r.state = 'verified' AND NOT EXISTS(SELECT 1 FROM runs o WHERE o.state = 'verified'"
        " AND o.difficulty = r.difficulty AND o.player = r.player AND (o.score > r.score"
        " OR (o.score = r.score AND (o.issued_ms < r.issued_ms"
        " OR (o.issued_ms = r.issued_ms AND o.id < r.id)))))";
    long long dayAgo = NOW - DAY;
    std::string keep = std::string("SELECT r.id FROM runs r WHERE") + best +
                       " UNION SELECT t.id FROM runs t WHERE t.state = 'verified' AND (SELECT"
                       " COUNT(*) FROM runs u WHERE u.state = 'verified' AND u.difficulty ="
                       " t.difficulty AND (u.score > t.score OR (u.score = t.score AND"
                       " u.issued_ms < t.issued_ms))) < $2";
    std::string drop = "UPDATE runs SET replay = NULL WHERE replay IS NOT NULL AND uploaded_ms < $1"
                       " AND state NOT IN ('queued', 'verifying') AND id NOT IN (" +
                       keep + ")";
    SqlArg a[] = {SqlInt(dayAgo), SqlInt(RUN_KEEP_TOP)};
    SqlArg b[] = {SqlInt(dayAgo)};
    const struct {
        const char* sql;
        const SqlArg* args;
        int n;
    } steps[] = {
        {drop.c_str(), a, 2},
        {"DELETE FROM runs WHERE state = 'issued' AND issued_ms < $1", b, 1},
        {"DELETE FROM run_stamps WHERE NOT EXISTS(SELECT 1 FROM runs r"
         " WHERE r.id = run_stamps.run)",
         nullptr, 0},
    };
    auto all = std::chrono::steady_clock::now();
    longest = 0;
    for (const auto& st : steps) {
        auto t = std::chrono::steady_clock::now();
        if (StoreQuery(s, st.sql, st.args, st.n, nullptr, nullptr) < 0)
            fprintf(stderr, "old pruning: %s\n", s.error);
        double d = Since(t);
        if (d > longest) longest = d;
    }
    return Since(all);
}

std::string StorePath(const char* what, long long n) {
    const char* dir = getenv("TMPDIR");
    char path[512];
    snprintf(path, sizeof path, "%s/prune_bench_%d_%s_%lld.sqlite", dir && dir[0] ? dir : "/tmp",
             (int)getpid(), what, n);
    return path;
}

void Remove(const std::string& path) {
    unlink(path.c_str());
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
}

// A fresh store of n runs; 0 when it cannot be made.
int Make(ScoreStore& s, const std::string& path, long long n, double& seconds) {
    Remove(path);
    if (StoreOpen(s, path.c_str()) < 0) return fprintf(stderr, "%s\n", s.error), 0;
    auto t = std::chrono::steady_clock::now();
    if (!Fill(s, n)) return fprintf(stderr, "fill: %s\n", s.error), 0;
    seconds = Since(t);
    return 1;
}

void Measure(long long n, long long oldMax) {
    double filled = 0;
    std::string path = StorePath("new", n);
    {
        ScoreStore s;
        if (!Make(s, path, n, filled)) return;
        StoreQuery(s, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, 0, nullptr, nullptr);
        struct stat st = {};
        stat(path.c_str(), &st);
        long long recordings = Count(s, "SELECT COUNT(*) FROM runs WHERE replay IS NOT NULL");
        auto t = std::chrono::steady_clock::now();
        PruneReport r;
        int ok = RunsPrune(s, NOW, RUN_KEEP_DAYS, &r);
        double total = Since(t);
        printf("%9lld runs  new: %8.3f s total, longest hold %7.2f ms, %6d statements;"
               " %lld of %lld recordings and %lld rows deleted%s\n",
               n, total, r.longestUs / 1000.0, r.statements, r.recordings, recordings, r.rows,
               ok == 1 ? "" : " (FAILED)");
        printf("%9s       store made in %.1f s, %.1f MB before pruning (%d-byte recordings)\n", "",
               filled, st.st_size / 1e6, (int)RECORDING_BYTES);
        // The next hour's pruning of the same store: what the pool pays every hour after.
        t = std::chrono::steady_clock::now();
        ok = RunsPrune(s, NOW + 3600000, RUN_KEEP_DAYS, &r);
        printf("%9s       an hour later: %.3f s, longest hold %.2f ms, %d statements%s\n", "",
               Since(t), r.longestUs / 1000.0, r.statements, ok == 1 ? "" : " (FAILED)");
        StoreClose(s);
        Remove(path);
    }
    if (n > oldMax) {
        printf("%9s       old: not run (above --old-max %lld)\n", "", oldMax);
        return;
    }
    path = StorePath("old", n);
    ScoreStore s;
    if (!Make(s, path, n, filled)) return;
    double longest = 0, total = OldPrune(s, longest);
    printf("%9s       old: %8.3f s total, longest hold %7.2f ms\n", "", total, longest * 1000);
    StoreClose(s);
    Remove(path);
}

} // namespace

int main(int argc, char** argv) {
    long long oldMax = 20000;
    int measured = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--old-max") && i + 1 < argc) {
            oldMax = atoll(argv[++i]);
            continue;
        }
        long long n = atoll(argv[i]);
        if (n <= 0) {
            fprintf(stderr, "usage: prune_bench [--old-max N] RUNS...\n");
            return 2;
        }
        Measure(n, oldMax);
        measured++;
    }
    if (!measured) fprintf(stderr, "usage: prune_bench [--old-max N] RUNS...\n");
    return measured ? 0 : 2;
}
