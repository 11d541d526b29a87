// Pruning of the verified runs; see prune.h.
//
// First each board is walked in its own order (score down, then the earlier issue, then
// the id: the order RunBoard ranks by), a page at a time, to find its first
// RUN_KEEP_RANKED entries: the first run met of each player is that player's best. Those
// ids go in a table held in memory for this pruning. Then three walks, each over an index
// in key order (the key of the page's last row starts the next page, so kept rows are
// never read twice): recordings older than a day, runs issued a day ago and never uploaded,
// and rows older than the retention. Each page is one statement; what it deletes is one
// transaction of single-row statements by primary key.
#include "prune.h"

#include <chrono>  // Required for: std::chrono
#include <climits> // Required for: LLONG_MAX, LLONG_MIN
#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: strtoll()
#include <cstring> // Required for: strcmp(), memset()
#include <memory>  // Required for: std::unique_ptr

namespace {

enum {
    KEEP_ROW = 1,       // The row outlives the retention
    KEEP_RECORDING = 2, // The recording is kept for good
    DAY_MS = 86400000,
};

static_assert(PRUNE_KEPT_MAX >= 2 * 3 * RUN_KEEP_RANKED, "the kept table stays half empty");
static_assert((int)RUN_KEEP_TOP <= (int)RUN_KEEP_RANKED, "a kept recording's row is kept too");

// Fixed-capacity set of short keys (run ids or player IDs) by open addressing; never more
// than half full, so a probe always ends.
struct KeySet {
    char key[PRUNE_KEPT_MAX][RUN_PLAYER_CHARS];
    unsigned char mark[PRUNE_KEPT_MAX]; // 0: free slot
    int count = 0;

    void Clear() {
        memset(mark, 0, sizeof mark);
        count = 0;
    }
    int Slot(const char* k) const {
        unsigned h = 2166136261u; // FNV-1a
        for (const char* p = k; *p; p++) h = (h ^ (unsigned char)*p) * 16777619u;
        int i = (int)(h & (PRUNE_KEPT_MAX - 1));
        while (mark[i] && strcmp(key[i], k) != 0) i = (i + 1) & (PRUNE_KEPT_MAX - 1);
        return i;
    }
    int Mark(const char* k) const {
        int i = Slot(k);
        return mark[i];
    }
    // 1 when k is new (stored with m), 0 when held already or the set is half full.
    int Put(const char* k, unsigned char m) {
        int i = Slot(k);
        if (mark[i] || count >= PRUNE_KEPT_MAX / 2) return 0;
        snprintf(key[i], sizeof key[i], "%s", k);
        mark[i] = m;
        count++;
        return 1;
    }
};
static_assert((PRUNE_KEPT_MAX & (PRUNE_KEPT_MAX - 1)) == 0, "a power of two");

// One row of a page: a board entry (player, score) or a run to look at (state, ms).
struct PageRow {
    char id[RUN_ID_CHARS];
    char player[RUN_PLAYER_CHARS];
    char state[RUN_STATE_CHARS];
    long long score, ms;
};

struct Pruner {
    ScoreStore* store = nullptr;
    PruneReport report;
    KeySet kept, players;
    PageRow page[PRUNE_BATCH];
    int count = 0;
    SqlArg args[PRUNE_BATCH][2];
    SqlStep steps[2 * PRUNE_BATCH];
};

void Copy(char* out, size_t cap, const char* v) { snprintf(out, cap, "%s", v ? v : ""); }
long long Number(const char* v) { return v ? strtoll(v, nullptr, 10) : 0; }

// Columns: id, then player, score, ms for a board page or ms, state for a walk.
void TakeRow(void* user, int columns, const char* const* v, const int*) {
    Pruner& p = *(Pruner*)user;
    if (p.count >= PRUNE_BATCH || columns < 3) return;
    PageRow& r = p.page[p.count++];
    Copy(r.id, sizeof r.id, v[0]);
    r.player[0] = r.state[0] = 0;
    r.score = 0;
    if (columns == 4) {
        Copy(r.player, sizeof r.player, v[1]);
        r.score = Number(v[2]);
        r.ms = Number(v[3]);
    } else {
        r.ms = Number(v[1]);
        Copy(r.state, sizeof r.state, v[2]);
    }
}

void Timed(Pruner& p, std::chrono::steady_clock::time_point start) {
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    if (us > p.report.longestUs) p.report.longestUs = us;
    p.report.statements++;
}

// One page into p.page: the count, or -1.
int ReadPage(Pruner& p, const char* sql, const SqlArg* args, int n) {
    p.count = 0;
    auto start = std::chrono::steady_clock::now();
    long long rows = StoreQuery(*p.store, sql, args, n, TakeRow, &p);
    Timed(p, start);
    return rows < 0 ? -1 : p.count;
}

int WritePage(Pruner& p, int steps) {
    if (steps == 0) return 1;
    auto start = std::chrono::steady_clock::now();
    int ok = StoreWriteAll(*p.store, p.steps, steps);
    Timed(p, start);
    return ok;
}

// A board's first RUN_KEEP_RANKED entries into p.kept; 1, or -1.
int MarkBoard(Pruner& p, int difficulty) {
    const char* sql = "SELECT id, player, score, issued_ms FROM runs WHERE difficulty = $1"
                      " AND state = 'verified' AND score <= $2 AND (score < $2 OR issued_ms > $3"
                      " OR (issued_ms = $3 AND id > $4)) ORDER BY score DESC, issued_ms, id"
                      " LIMIT $5";
    long long score = LLONG_MAX, issued = LLONG_MIN;
    char after[RUN_ID_CHARS] = "";
    int rank = 0;
    p.players.Clear();
    for (;;) {
        SqlArg a[] = {SqlInt(difficulty), SqlInt(score), SqlInt(issued), SqlText(after),
                      SqlInt(PRUNE_BATCH)};
        int n = ReadPage(p, sql, a, 5);
        if (n < 0) return -1;
        for (int i = 0; i < n; i++) {
            const PageRow& r = p.page[i];
            if (!p.players.Put(r.player, 1)) continue; // Not this player's best
            rank++;
            p.kept.Put(r.id, rank <= RUN_KEEP_TOP ? KEEP_ROW | KEEP_RECORDING : KEEP_ROW);
            if (rank >= RUN_KEEP_RANKED) return 1;
        }
        if (n < PRUNE_BATCH) return 1;
        score = p.page[n - 1].score;
        issued = p.page[n - 1].ms;
        Copy(after, sizeof after, p.page[n - 1].id);
    }
}

int Busy(const PageRow& r) { return !strcmp(r.state, "queued") || !strcmp(r.state, "verifying"); }

// What a walk does to one row of its page: adds the row's statements to p.steps from
// index s, returns the new end (s when the row stays).
typedef int (*RowFn)(Pruner& p, int i, int s);

int DropRecording(Pruner& p, int i, int s) {
    const PageRow& r = p.page[i];
    if (Busy(r) || (p.kept.Mark(r.id) & KEEP_RECORDING)) return s;
    p.args[i][0] = SqlText(r.id);
    p.steps[s] = {"UPDATE runs SET replay = NULL WHERE id = $1"
                  " AND state NOT IN ('queued', 'verifying')",
                  p.args[i], 1};
    p.report.recordings++;
    return s + 1;
}

// The row goes only in the state it was read in (an upload in between keeps it); its
// stamps go with it.
int DropRow(Pruner& p, int i, int s) {
    const PageRow& r = p.page[i];
    if (Busy(r) || (p.kept.Mark(r.id) & KEEP_ROW)) return s;
    p.args[i][0] = SqlText(r.id);
    p.args[i][1] = SqlText(r.state);
    p.steps[s] = {"DELETE FROM runs WHERE id = $1 AND state = $2", p.args[i], 2};
    p.steps[s + 1] = {"DELETE FROM run_stamps WHERE run = $1"
                      " AND NOT EXISTS(SELECT 1 FROM runs WHERE id = $1)",
                      p.args[i], 1};
    p.report.rows++;
    return s + 2;
}

// Walks the rows a page statement selects before a time, in (time, id) order. The page
// statement takes $1 the bound, $2 and $3 the last row's time and id, $4 the page size,
// and returns id, time, state.
int Walk(Pruner& p, const char* sql, long long before, RowFn fn) {
    long long ms = LLONG_MIN;
    char after[RUN_ID_CHARS] = "";
    for (;;) {
        SqlArg a[] = {SqlInt(before), SqlInt(ms), SqlText(after), SqlInt(PRUNE_BATCH)};
        int n = ReadPage(p, sql, a, 4);
        if (n < 0) return -1;
        int steps = 0;
        for (int i = 0; i < n; i++) steps = fn(p, i, steps);
        if (!WritePage(p, steps)) return -1;
        if (n < PRUNE_BATCH) return 1;
        ms = p.page[n - 1].ms;
        Copy(after, sizeof after, p.page[n - 1].id);
    }
}

} // namespace

int RunsPrune(ScoreStore& store, long long nowMs, int keepRunsDays, PruneReport* report) {
    std::unique_ptr<Pruner> p(new Pruner); // ~190 KB, once an hour
    p->store = &store;
    p->kept.Clear();
    int ok = 1;
    for (int d = 1; d <= 3 && ok > 0; d++) ok = MarkBoard(*p, d);
    // Recordings: the partial index holds only rows that still have one.
    if (ok > 0)
        ok = Walk(*p,
                  "SELECT id, uploaded_ms, state FROM runs WHERE replay IS NOT NULL"
                  " AND uploaded_ms < $1 AND uploaded_ms >= $2 AND (uploaded_ms > $2 OR id > $3)"
                  " ORDER BY uploaded_ms, id LIMIT $4",
                  nowMs - RUN_KEEP_MS, DropRecording);
    if (ok > 0)
        ok = Walk(*p,
                  "SELECT id, issued_ms, state FROM runs WHERE state = 'issued'"
                  " AND issued_ms < $1 AND issued_ms >= $2 AND (issued_ms > $2 OR id > $3)"
                  " ORDER BY issued_ms, id LIMIT $4",
                  nowMs - DAY_MS, DropRow);
    if (ok > 0)
        ok = Walk(*p,
                  "SELECT id, issued_ms, state FROM runs WHERE issued_ms < $1"
                  " AND issued_ms >= $2 AND (issued_ms > $2 OR id > $3)"
                  " ORDER BY issued_ms, id LIMIT $4",
                  nowMs - (long long)keepRunsDays * DAY_MS, DropRow);
    if (report) *report = p->report;
    return ok > 0 ? 1 : -1;
}
