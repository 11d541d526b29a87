// Run rows on either store, through plain bound statements (store_sql.cpp).
#include "runs.h"

#include "log.h"

#include <cinttypes> // Required for: PRIx64
#include <cstdio>    // Required for: snprintf()
#include <cstdlib>   // Required for: strtoll(), strtoull()
#include <cstring>   // Required for: strcmp()

namespace {

// Moves run rows through their life: inserted as issued, queued once a replay is attached,
// verifying while claimed, then given the outcome that RunFinish writes. The updates that attach,
// claim, release or requeue name the state they expect in their WHERE clause, so when two callers
// race, the loser changes no row and gets 0 instead of overwriting the other. Rows come back
// through callbacks that fill a small struct passed as the user pointer. Turn numbers in run_turns
// decide whose queued run is claimed next, and leases let runs left in verifying return to the
// queue.
const char* const RUN_COLUMNS =
    "id, player, name, difficulty, seed, game_version, sim_version, address, issued_ms,"
    " uploaded_ms, state, score, updates, played_ms, reason";
// Must equal the number of names in RUN_COLUMNS, whose order ReadRun relies on by index. A column
// added there needs this count, and a read at the matching index, changed with it.
enum { RUN_COLUMN_COUNT = 15 };

// Cuts text that doesn't fit and always terminates it: with cap 4, "abcdef" becomes "abc". A null
// column becomes an empty string.
void Copy(char* out, int cap, const char* v) { snprintf(out, (size_t)cap, "%s", v ? v : ""); }
// A null column reads as 0, so a run whose uploaded_ms was never set has uploadedMs 0.
long long Number(const char* v) { return v ? strtoll(v, nullptr, 10) : 0; }

void ReadRun(const char* const* v, RunRecord& r) {
    Copy(r.id, sizeof r.id, v[0]);
    Copy(r.player, sizeof r.player, v[1]);
    Copy(r.name, sizeof r.name, v[2]);
    r.difficulty = (int)Number(v[3]);
    r.seed = Number(v[4]);
    r.gameVersion = (int)Number(v[5]);
    r.simVersion = (int)Number(v[6]);
    Copy(r.address, sizeof r.address, v[7]);
    r.issuedMs = Number(v[8]);
    r.uploadedMs = Number(v[9]);
    Copy(r.state, sizeof r.state, v[10]);
    r.score = Number(v[11]);
    r.updates = Number(v[12]);
    r.playedMs = Number(v[13]);
    Copy(r.reason, sizeof r.reason, v[14]);
}

// What one query wants from TakeRun. The caller sets just the fields it needs, and the struct has
// to live until StoreQuery returns.
struct RunRows {
    RunRecord* one = nullptr; // First row only
    RunFn fn = nullptr;
    void* user = nullptr;
    std::string* blob = nullptr; // Set by a query of one blob column
};

void TakeRun(void* user, int columns, const char* const* v, const int* lens) {
    RunRows& rows = *(RunRows*)user;
    // The length comes from lens because a blob may hold zero bytes, where a plain C string copy
    // would stop.
    if (rows.blob && columns == 1 && v[0]) rows.blob->assign(v[0], (size_t)lens[0]);
    // A blob query has one column and ends here; ReadRun would index past the end of a row with
    // fewer than 15.
    if (columns < RUN_COLUMN_COUNT) return;
    RunRecord r;
    ReadRun(v, r);
    if (rows.one) *rows.one = r;
    // Cleared after the first row, so later rows can't overwrite the caller's record.
    rows.one = nullptr;
    if (rows.fn) rows.fn(rows.user, r);
}

// Folds a row count into the result used by most calls here: -1 for failure, 0 for no row, 1 for
// one or more. A count of 3 gives 1, so callers that need the number itself don't use it.
int AsResult(long long rows) { return rows < 0 ? -1 : rows > 0 ? 1 : 0; }

std::string Select(const char* tail) { return std::string("SELECT ") + RUN_COLUMNS + tail; }

} // namespace

int RunInsert(ScoreStore& store, const RunRecord& r) {
    SqlArg a[] = {SqlText(r.id),        SqlText(r.player),
                  SqlText(r.name),      SqlInt(r.difficulty),
                  SqlInt(r.seed),       SqlInt(r.gameVersion),
                  SqlInt(r.simVersion), SqlText(r.address),
                  SqlInt(r.issuedMs),   SqlText(RUN_STATE_NAMES[RUN_ISSUED])};
    const char* sql = "INSERT INTO runs(id, player, name, difficulty, seed, game_version,"
                      " sim_version, address, issued_ms, state)"
                      " VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
    return AsResult(StoreQuery(store, sql, a, 10, nullptr, nullptr));
}

int RunFind(ScoreStore& store, const char* id, RunRecord& out) {
    SqlArg a[] = {SqlText(id)};
    RunRows rows;
    // TakeRun writes to out only when a row arrives, so out keeps its old contents when the id is
    // unknown.
    rows.one = &out;
    std::string sql = Select(" FROM runs WHERE id = $1");
    return AsResult(StoreQuery(store, sql.c_str(), a, 1, TakeRun, &rows));
}

// The state condition makes the upload a one-time step: the first call stores the replay and
// queues the run, and a second finds it no longer issued, changes nothing and returns 0.
int RunAttachReplay(ScoreStore& store, const char* id, const void* data, int len, long long nowMs) {
    SqlArg a[] = {SqlBlob(data, len), SqlInt(nowMs), SqlText(id)};
    const char* sql = "UPDATE runs SET replay = $1, uploaded_ms = $2, state = " SQL_QUEUED
                      " WHERE id = $3 AND state = " SQL_ISSUED;
    return AsResult(StoreQuery(store, sql, a, 3, nullptr, nullptr));
}

// The limits are checked by the statement that stores the recording, in a transaction
// that first takes the address's lock: SQLite's writers take turns from BEGIN IMMEDIATE,
// and on PostgreSQL the lock (one per address hash, class 571002) is held to the commit,
// so the statement after it reads every upload committed by a server that held it before.
int RunAttachReplayWithin(ScoreStore& store, const char* id, const void* data, int len,
                          long long nowMs, const UploadLimits& limits) {
    SqlArg lock[] = {SqlText(limits.address)};
    SqlArg a[] = {SqlBlob(data, len),   SqlInt(nowMs),           SqlText(id),
                  SqlInt(limits.quota), SqlText(limits.address), SqlInt(limits.sinceMs),
                  SqlInt(len),          SqlInt(limits.queued)};
    const char* sql =
        "UPDATE runs SET replay = $1, uploaded_ms = $2, state = " SQL_QUEUED
        " WHERE id = $3 AND state = " SQL_ISSUED " AND (CAST($4 AS BIGINT) <= 0"
        " OR (SELECT COALESCE(SUM(LENGTH(replay)), 0) FROM runs WHERE address = $5"
        " AND uploaded_ms >= $6) + $7 <= CAST($4 AS BIGINT))"
        " AND (SELECT COUNT(*) FROM runs WHERE address = $5 AND state = " SQL_QUEUED ") < $8";
    const SqlStep steps[] = {{"SELECT pg_advisory_xact_lock(571002, hashtext($1))", lock, 1},
                             {sql, a, 8}};
    int pg = store.kind == STORE_POSTGRES;
    long long changed = 0;
    if (StoreWriteAll(store, steps + (pg ? 0 : 1), pg ? 2 : 1, 1, &changed) < 0) return -1;
    return changed > 0;
}

namespace {

// The queued run to take next: least recently served address, then player, then the
// oldest upload. Never served counts as served at 0. The turns are joined, not looked up
// row by row: with 1,000 runs waiting PostgreSQL took 25 ms for the look-ups and 1 ms for
// the join (run_turns holds who has a run waiting or was served since the hourly pruning).
const char* const NEXT_IN_TURN =
    " FROM runs r LEFT JOIN run_turns ta ON ta.who = 'a:' || r.address"
    " LEFT JOIN run_turns tp ON tp.who = 'p:' || r.player WHERE r.state = " SQL_QUEUED
    " ORDER BY COALESCE(ta.served, 0), COALESCE(tp.served, 0), r.uploaded_ms, r.id LIMIT 1";

// Marks the address and the player of a claimed run as served now: after every other.
int TakeTurn(ScoreStore& store, const RunRecord& run) {
    std::string a = std::string("a:") + run.address, p = std::string("p:") + run.player;
    // MAX without GROUP BY yields one row even on an empty table, so the first number is 1. With a
    // highest number of 7, the address gets 8 and the player, in the second statement, 9. The
    // WHERE that is always true keeps SQLite from reading ON CONFLICT as a join condition.
    const char* sql = "INSERT INTO run_turns(who, served) SELECT $1, COALESCE(MAX(served), 0) + 1"
                      " FROM run_turns WHERE 1 = 1"
                      " ON CONFLICT(who) DO UPDATE SET served = excluded.served";
    SqlArg first[] = {SqlText(a.c_str())}, second[] = {SqlText(p.c_str())};
    return StoreQuery(store, sql, first, 1, nullptr, nullptr) >= 0 &&
           StoreQuery(store, sql, second, 1, nullptr, nullptr) >= 0;
}

} // namespace

// The next run in turn is found and claimed in one statement. On PostgreSQL the servers
// (and this server's pool threads, each on a connection of its own) claim at once: each
// skips the runs another has locked and takes the next in turn, where finding first and
// claiming after made them all pick the same run, and the losers, having retried, slept
// with runs still waiting. SQLite has one connection, so one claim at a time.
int RunClaim(ScoreStore& store, RunRecord& run, std::string& replay, long long leaseUntilMs) {
    const char* lock = store.kind == STORE_POSTGRES ? " FOR UPDATE OF r SKIP LOCKED" : "";
    std::string sql = std::string("UPDATE runs SET state = " SQL_VERIFYING ", lease_ms = $1") +
                      " WHERE state = " SQL_QUEUED " AND id = (SELECT r.id" + NEXT_IN_TURN + lock +
                      ") RETURNING " + RUN_COLUMNS;
    SqlArg a[] = {SqlInt(leaseUntilMs)};
    RunRows rows;
    rows.one = &run;
    long long took = StoreQuery(store, sql.c_str(), a, 1, TakeRun, &rows);
    if (took <= 0) return (int)took; // None waits (or, on PostgreSQL, all are being taken)
    // A turn not recorded costs fairness only, never a run: the claim stands.
    if (!TakeTurn(store, run)) Log("run queue: turn not kept: %s", store.error);
    return RunReplay(store, run.id, replay) < 0 ? -1 : 1;
}

// Gives a claimed run back. Its uploaded_ms is unchanged, so it keeps its age in the queue, but
// the turn that TakeTurn recorded for its address and player stands.
int RunRelease(ScoreStore& store, const char* id) {
    SqlArg a[] = {SqlText(id)};
    return AsResult(StoreQuery(store,
                               "UPDATE runs SET state = " SQL_QUEUED " WHERE id = $1"
                               " AND state = " SQL_VERIFYING,
                               a, 1, nullptr, nullptr));
}

// Drops the turns of addresses and players that have no busy run left. They then count as served
// at 0 and go first when they return, while the remaining rows keep their order among themselves.
// Returns how many were deleted.
int RunTurnsPrune(ScoreStore& store) {
    const char* sql = "DELETE FROM run_turns WHERE NOT EXISTS(SELECT 1 FROM runs r WHERE"
                      " r.state IN " SQL_BUSY " AND (run_turns.who = 'a:' ||"
                      " r.address OR run_turns.who = 'p:' || r.player))";
    long long n = StoreQuery(store, sql, nullptr, 0, nullptr, nullptr);
    return n < 0 ? -1 : (int)n;
}

int RunsQueuedBy(ScoreStore& store, const char* address) {
    SqlArg a[] = {SqlText(address)};
    struct Count {
        long long n = 0;
    } c;
    long long rows = StoreQuery(
        store, "SELECT COUNT(*) FROM runs WHERE address = $1 AND state = " SQL_QUEUED, a, 1,
        [](void* u, int n, const char* const* v, const int*) {
            if (n > 0) ((Count*)u)->n = Number(v[0]);
        },
        &c);
    // COUNT(*) gives a row even when nothing matches, so a count of 0 is an answer and only a
    // negative row count means failure.
    return rows < 0 ? -1 : (int)c.n;
}

int RunsWaiting(ScoreStore& store, long long& queued, long long& verifying) {
    struct Counts {
        // A state without runs produces no group and hence no row, so its count must start at 0.
        long long queued = 0, verifying = 0;
    } c;
    long long rows = StoreQuery(
        store, "SELECT state, COUNT(*) FROM runs WHERE state IN " SQL_BUSY " GROUP BY state",
        nullptr, 0,
        [](void* u, int n, const char* const* v, const int*) {
            if (n < 2 || !v[0]) return;
            Counts& c = *(Counts*)u;
            (RunStateOf(v[0]) == RUN_QUEUED ? c.queued : c.verifying) = Number(v[1]);
        },
        &c);
    // On failure the caller's two counters are left as they were.
    if (rows < 0) return -1;
    queued = c.queued;
    verifying = c.verifying;
    return 1;
}

// Matches by id alone, whatever state the row is in, so a later call replaces an earlier outcome.
// An unknown id returns 0.
int RunFinish(ScoreStore& store, const RunRecord& r) {
    SqlArg a[] = {SqlText(r.state),   SqlInt(r.score),   SqlInt(r.updates),
                  SqlInt(r.playedMs), SqlText(r.reason), SqlText(r.id)};
    const char* sql = "UPDATE runs SET state = $1, score = $2, updates = $3, played_ms = $4,"
                      " reason = $5 WHERE id = $6";
    return AsResult(StoreQuery(store, sql, a, 6, nullptr, nullptr));
}

// Frees runs whose verifier didn't finish in time. The comparison is strict: a lease ending at
// 1000 still holds at 1000 and is over at 1001. A verifying row without a lease is requeued at
// once.
int RunsRequeue(ScoreStore& store, long long nowMs) {
    SqlArg a[] = {SqlInt(nowMs)};
    long long n = StoreQuery(store,
                             "UPDATE runs SET state = " SQL_QUEUED " WHERE state = " SQL_VERIFYING
                             " AND (lease_ms IS NULL OR lease_ms < $1)",
                             a, 1, nullptr, nullptr);
    return n < 0 ? -1 : (int)n;
}

namespace {

// A verified run that no run of the same player on the same board beats (a higher
// score, or the same score earlier).
const char* const BEST_OF_PLAYER =
    " r.state = " SQL_VERIFIED " AND NOT EXISTS(SELECT 1 FROM runs o WHERE o.state = " SQL_VERIFIED
    " AND o.difficulty = r.difficulty AND o.player = r.player AND (o.score > r.score"
    " OR (o.score = r.score AND (o.issued_ms < r.issued_ms"
    " OR (o.issued_ms = r.issued_ms AND o.id < r.id)))))";

// The caller's array and how much of it is filled; n is both the next free slot and the final
// result.
struct BoardRows {
    BoardEntry* out;
    int cap, n;
};

void TakeEntry(void* user, int columns, const char* const* v, const int*) {
    BoardRows& b = *(BoardRows*)user;
    if (columns < 5 || b.n >= b.cap) return;
    BoardEntry& e = b.out[b.n++];
    Copy(e.id, sizeof e.id, v[0]);
    Copy(e.name, sizeof e.name, v[1]);
    e.score = Number(v[2]);
    e.playedMs = Number(v[3]);
    e.issuedMs = Number(v[4]);
}

} // namespace

// Ranks by score, then earlier issue, then id, the same order by which BEST_OF_PLAYER picks a
// single run per player, so the two must change together. A hidden player keeps the place on the
// board and loses only the name.
int RunBoard(ScoreStore& store, int difficulty, int limit, BoardEntry* out, int cap) {
    if (limit > cap) limit = cap;
    SqlArg a[] = {SqlInt(difficulty), SqlInt(limit)};
    std::string sql = std::string("SELECT r.id, CASE WHEN EXISTS(SELECT 1 FROM hidden_players h"
                                  " WHERE h.player = r.player) THEN 'Hidden' ELSE r.name END,"
                                  " r.score, r.played_ms, r.issued_ms FROM runs r"
                                  " WHERE r.difficulty = $1 AND") +
                      BEST_OF_PLAYER + " ORDER BY r.score DESC, r.issued_ms, r.id LIMIT $2";
    BoardRows rows = {out, cap, 0};
    long long n = StoreQuery(store, sql.c_str(), a, 2, TakeEntry, &rows);
    return n < 0 ? -1 : rows.n;
}

int RunReplay(ScoreStore& store, const char* id, std::string& out) {
    SqlArg a[] = {SqlText(id)};
    RunRows rows;
    rows.blob = &out;
    // Emptied first, so that a missing run, a missing replay and a failed query don't leave an
    // older replay in out.
    out.clear();
    long long n = StoreQuery(store, "SELECT replay FROM runs WHERE id = $1 AND replay IS NOT NULL",
                             a, 1, TakeRun, &rows, 1);
    return AsResult(n);
}

// Counts runs the address was issued but hasn't uploaded, with sinceMs itself included. Attaching
// a replay takes a run out of this count.
int RunsOpenSince(ScoreStore& store, const char* address, long long sinceMs) {
    SqlArg a[] = {SqlText(address), SqlInt(sinceMs)};
    struct Count {
        long long n = 0;
    } c;
    long long rows = StoreQuery(
        store,
        "SELECT COUNT(*) FROM runs WHERE address = $1 AND state = " SQL_ISSUED
        " AND issued_ms >= $2",
        a, 2,
        [](void* u, int n, const char* const* v, const int*) {
            if (n > 0) ((Count*)u)->n = Number(v[0]);
        },
        &c);
    return rows < 0 ? -1 : (int)c.n;
}

long long RunsUploadedSince(ScoreStore& store, const char* address, long long sinceMs) {
    SqlArg a[] = {SqlText(address), SqlInt(sinceMs)};
    struct Sum {
        long long n = 0;
    } c;
    long long rows = StoreQuery(
        store,
        "SELECT COALESCE(SUM(LENGTH(replay)), 0) FROM runs WHERE address = $1"
        " AND uploaded_ms >= $2",
        a, 2,
        [](void* u, int n, const char* const* v, const int*) {
            if (n > 0) ((Sum*)u)->n = Number(v[0]);
        },
        &c);
    return rows < 0 ? -1 : c.n;
}

int RunsRemovePlayer(ScoreStore& store, const char* player) {
    SqlArg a[] = {SqlText(player)};
    // Stamps go first because their subquery finds them through the runs rows that the next step
    // deletes. The player's run_turns row isn't touched; RunTurnsPrune removes it once no busy run
    // names the player.
    SqlStep steps[] = {{"DELETE FROM run_stamps WHERE run IN"
                        " (SELECT id FROM runs WHERE player = $1)",
                        a, 1},
                       {"DELETE FROM runs WHERE player = $1", a, 1},
                       {"DELETE FROM scores WHERE player = $1", a, 1},
                       {"DELETE FROM hidden_players WHERE player = $1", a, 1},
                       {"DELETE FROM players WHERE player = $1", a, 1}};
    return StoreWriteAll(store, steps, 5);
}

int RunsHidePlayer(ScoreStore& store, const char* player) {
    SqlArg a[] = {SqlText(player)};
    const char* sql =
        "INSERT INTO hidden_players(player) VALUES($1) ON CONFLICT(player) DO NOTHING";
    // Hiding an already hidden player changes no row, and that 0 is reported as success too.
    return StoreQuery(store, sql, a, 1, nullptr, nullptr) < 0 ? -1 : 1;
}

// Calls fn from inside the query, newest run first. The record is a local of TakeRun, so fn must
// copy what it wants to keep.
int RunsEach(ScoreStore& store, const char* state, RunFn fn, void* user) {
    SqlArg a[] = {SqlText(state)};
    RunRows rows;
    rows.fn = fn;
    rows.user = user;
    std::string sql = Select(" FROM runs WHERE $1 = '' OR state = $1 ORDER BY issued_ms DESC, id");
    long long n = StoreQuery(store, sql.c_str(), a, 1, TakeRun, &rows);
    return n < 0 ? -1 : (int)n;
}

namespace {

void TakeStamp(void* user, int columns, const char* const* v, const int*) {
    RunStamps& s = *(RunStamps*)user;
    if (columns < 5 || s.count >= RUN_STAMPS_MAX) return;
    RunStamp& t = s.at[s.count++];
    t.update = Number(v[0]);
    // Reverses the hex text written by RunStampAdd: "00000000000000ff" gives 255.
    t.hash = v[1] ? strtoull(v[1], nullptr, 16) : 0;
    t.score = Number(v[2]);
    t.final = Number(v[3]) != 0;
    t.arrivedMs = Number(v[4]);
}

} // namespace

int RunStampAdd(ScoreStore& store, const char* id, const RunStamp& t) {
    // Sixteen hex digits and a terminator. The hash is stored as text because an unsigned 64-bit
    // value can exceed what a signed 64-bit integer holds.
    char hash[17];
    snprintf(hash, sizeof hash, "%016" PRIx64, t.hash);
    SqlArg a[] = {SqlText(id),     SqlInt(t.update), SqlText(hash),
                  SqlInt(t.score), SqlInt(t.final),  SqlInt(t.arrivedMs)};
    const char* sql = "INSERT INTO run_stamps(run, upd, hash, score, is_final, arrived_ms)"
                      " VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT(run, upd) DO NOTHING";
    return AsResult(StoreQuery(store, sql, a, 6, nullptr, nullptr));
}

int RunStampsLoad(ScoreStore& store, const char* id, RunStamps& out) {
    SqlArg a[] = {SqlText(id), SqlInt(RUN_STAMPS_MAX)};
    // TakeStamp appends at count, so it has to start at 0. With more stamps than fit, the lowest
    // updates are the ones loaded.
    out.count = 0;
    long long n = StoreQuery(store,
                             "SELECT upd, hash, score, is_final, arrived_ms FROM run_stamps"
                             " WHERE run = $1 ORDER BY upd LIMIT $2",
                             a, 2, TakeStamp, &out);
    return n < 0 ? -1 : out.count;
}
