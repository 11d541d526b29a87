// Pruning of the verified runs; see prune.h.
//
// First each board is walked in its own order (score down, then the earlier issue, then
// the id: the order RunBoard ranks by), a page at a time, to find its first
// RUN_KEEP_RANKED entries: the first run met of each player is that player's best. Those
// ids go in a table held in memory for this pruning. Then three walks, each over an index
// in key order (the key of the page's last row starts the next page, so kept rows are
// never read twice): recordings older than a day, runs issued a day ago and never uploaded,
// and rows older than the retention. Each page is one statement; what it changes goes in
// statements over the key ranges between its kept rows (see PlanPage).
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
    SqlArg args[PRUNE_BATCH + 1][4];      // Per range: from (ms, id), to (ms, id)
    SqlStep steps[2 * (PRUNE_BATCH + 1)]; // At most two statements per range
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

// The page's statements in transactions of at most PRUNE_WRITE_STEPS: deleting 500 rows
// (8 indexes each) at once held SQLite for 150 ms and more on a busy machine.
int WritePage(Pruner& p, int steps) {
    for (int at = 0; at < steps; at += PRUNE_WRITE_STEPS) {
        int n = steps - at < PRUNE_WRITE_STEPS ? steps - at : PRUNE_WRITE_STEPS;
        auto start = std::chrono::steady_clock::now();
        int ok = StoreWriteAll(*p.store, p.steps + at, n, 0) == 1; // Redone when lost
        Timed(p, start);
        if (!ok) return 0;
    }
    return 1;
}

// A board's first RUN_KEEP_RANKED entries into p.kept; 1, or -1.
int MarkBoard(Pruner& p, int difficulty) {
    const char* sql =
        "SELECT id, player, score, issued_ms FROM runs WHERE difficulty = $1"
        " AND state = " SQL_VERIFIED " AND score <= $2 AND (score < $2 OR issued_ms > $3"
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

int Busy(const PageRow& r) {
    int state = RunStateOf(r.state);
    return state == RUN_QUEUED || state == RUN_VERIFYING;
}

// One walk: the rows its condition selects before a time (the condition's $1), in (time,
// id) order by the index on col. Each page's rows that are not kept are changed by
// statements over key ranges ((time, id) above $1, $2 and up to $3, $4), one range between
// two kept rows, so a page of 500 rows costs a few statements rather than one per row.
// The ranges are row values, so both ends bound the index search: with the time's own
// bounds the planner took the walk's cut-off as the upper end and read every row from the
// range to the cut-off, which made a first pruning of a large store quadratic.
struct WalkPlan {
    const char* col;       // "uploaded_ms" or "issued_ms"
    const char* condition; // Rows the walk changes (besides their age)
    int keep;              // The kept mark that spares a row
    int rows;              // 1: deletes the rows and their stamps; 0: their recordings
    long long* counted;    // Report field counting the rows changed
};

// A range's rows lie within a page read before the cut-off, so it needs no cut-off of its
// own (one inserted meanwhile is younger than the range's upper end).
std::string Range(const WalkPlan& w) {
    std::string key = std::string("(") + w.col + ", id)";
    return " AND " + key + " > ($1, $2) AND " + key + " <= ($3, $4)";
}

// Adds the statements of the range (lo, hi] of the page (row indexes; lo -1 for the
// cursor) to p.steps from s; returns the new end.
int AddRange(Pruner& p, const std::string* acts, const SqlArg& loMs, const SqlArg& loId, int hi,
             int s, int& ranges) {
    SqlArg* a = p.args[ranges++];
    a[0] = loMs;
    a[1] = loId;
    a[2] = SqlInt(p.page[hi].ms);
    a[3] = SqlText(p.page[hi].id);
    for (int k = 0; k < 2 && !acts[k].empty(); k++) p.steps[s++] = {acts[k].c_str(), a, 4};
    return s;
}

// The page's statements: a range over each run of rows between kept ones.
int PlanPage(Pruner& p, const WalkPlan& w, const std::string* acts, long long cursorMs,
             const char* cursorId, int n) {
    int s = 0, ranges = 0, from = -1; // from: the row the open range starts after
    for (int i = 0; i <= n; i++) {
        int kept = i < n && (p.kept.Mark(p.page[i].id) & w.keep);
        if (i < n && !kept) {
            if (!Busy(p.page[i])) (*w.counted)++;
            if (i - from < PRUNE_WRITE_ROWS) continue;
            s = AddRange(p, acts, from < 0 ? SqlInt(cursorMs) : SqlInt(p.page[from].ms),
                         from < 0 ? SqlText(cursorId) : SqlText(p.page[from].id), i, s, ranges);
            from = i; // A range holds at most PRUNE_WRITE_ROWS rows
            continue;
        }
        if (i - 1 > from) { // Rows from + 1 .. i - 1 are changed
            SqlArg loMs = from < 0 ? SqlInt(cursorMs) : SqlInt(p.page[from].ms);
            SqlArg loId = from < 0 ? SqlText(cursorId) : SqlText(p.page[from].id);
            s = AddRange(p, acts, loMs, loId, i - 1, s, ranges);
        }
        from = i;
    }
    return s;
}

// The page statement of a walk selects id, time, state.
int Walk(Pruner& p, const WalkPlan& w, long long before) {
    std::string c = w.col, cond = std::string(" WHERE ") + w.condition;
    std::string page = "SELECT id, " + c + ", state FROM runs" + cond + " AND " + c +
                       " < $1 AND (" + c + ", id) > ($2, $3) ORDER BY " + c + ", id LIMIT $4";
    std::string acts[2]; // The stamps go first: their statement finds its runs by the range
    if (w.rows) {
        acts[0] =
            "DELETE FROM run_stamps WHERE run IN (SELECT id FROM runs" + cond + Range(w) + ")";
        acts[1] = "DELETE FROM runs" + cond + Range(w);
    } else {
        acts[0] = "UPDATE runs SET replay = NULL" + cond + Range(w);
    }
    long long ms = LLONG_MIN;
    char after[RUN_ID_CHARS] = "";
    for (;;) {
        SqlArg a[] = {SqlInt(before), SqlInt(ms), SqlText(after), SqlInt(PRUNE_BATCH)};
        int n = ReadPage(p, page.c_str(), a, 4);
        if (n < 0) return -1;
        if (!WritePage(p, PlanPage(p, w, acts, ms, after, n))) return -1;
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
    const WalkPlan recordings = {"uploaded_ms", "replay IS NOT NULL AND state NOT IN " SQL_BUSY,
                                 KEEP_RECORDING, 0, &p->report.recordings};
    const WalkPlan unsent = {"issued_ms", "state = " SQL_ISSUED, KEEP_ROW, 1, &p->report.rows};
    const WalkPlan old = {"issued_ms", "state NOT IN " SQL_BUSY, KEEP_ROW, 1, &p->report.rows};
    if (ok > 0) ok = Walk(*p, recordings, nowMs - RUN_KEEP_MS);
    if (ok > 0) ok = Walk(*p, unsent, nowMs - DAY_MS);
    if (ok > 0) ok = Walk(*p, old, nowMs - (long long)keepRunsDays * DAY_MS);
    if (report) *report = p->report;
    return ok > 0 ? 1 : -1;
}
