// Plain statements on either back end (see store.h): the verified runs keep their rows
// through these, so each statement is written once for SQLite and PostgreSQL.
#include "store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: strtoll()
#include <string>  // Required for: std::string

namespace {

// Runs one parameterised statement, or a list of them as one transaction, on whichever back end
// the store uses. StoreQuery and StoreWriteAll choose by store.kind: SQLite work runs on the
// shared connection between LiteEnter and LiteLeave, PostgreSQL work on a pooled connection
// between PgTake and PgGive. Both paths convert SqlArg values for their library and pass rows to
// the same callback as pointers and lengths, with a null pointer for SQL NULL. Those pointers last
// only for the call, so a row function must copy what it keeps. Both public calls return -1 on
// failure.
enum { SQL_ARGS_MAX = 16, SQL_COLUMNS_MAX = 32 };

// Must run before any further call on the connection, because sqlite3_errmsg describes the latest
// one. Returning -1 lets callers fail and report in one statement.
int LiteFail(ScoreStore& store, const char* what) {
    snprintf(store.error, sizeof store.error, "sqlite %s: %s", what, sqlite3_errmsg(store.lite));
    return -1;
}

// args[i] is $(i + 1), as on PostgreSQL: SQLite numbers "$N" parameters in the order
// they first appear in the text, so each is looked up by its name.
int LiteBind(sqlite3_stmt* s, const SqlArg* args, int n) {
    for (int i = 0; i < n; i++) {
        const SqlArg& a = args[i];
        char name[16]; // "$" and an int
        snprintf(name, sizeof name, "$%d", i + 1);
        int at = sqlite3_bind_parameter_index(s, name);
        if (at == 0) continue; // Not used by this statement
        // SQLITE_STATIC means SQLite keeps the caller's pointer instead of copying, so text and
        // blobs must outlive the statement; LiteQuery finalizes it before returning. A null blob
        // pointer is replaced by "" because binding a null pointer would store NULL rather than an
        // empty blob.
        int rc = a.kind == SQL_TEXT  ? sqlite3_bind_text(s, at, a.text, -1, SQLITE_STATIC)
                 : a.kind == SQL_INT ? sqlite3_bind_int64(s, at, a.number)
                 : a.kind == SQL_BLOB
                     ? sqlite3_bind_blob(s, at, a.blob ? a.blob : "", a.len, SQLITE_STATIC)
                     : sqlite3_bind_null(s, at);
        if (rc != SQLITE_OK) return 0;
    }
    return 1;
}

void LiteRow(sqlite3_stmt* s, SqlRowFn row, void* user) {
    int columns = sqlite3_column_count(s);
    if (columns > SQL_COLUMNS_MAX) columns = SQL_COLUMNS_MAX;
    const char* values[SQL_COLUMNS_MAX];
    int lens[SQL_COLUMNS_MAX];
    for (int i = 0; i < columns; i++) {
        // The type is read before any value is fetched, since sqlite3_column_text may convert the
        // column and change what its type reports.
        int blob = sqlite3_column_type(s, i) == SQLITE_BLOB;
        values[i] =
            blob ? (const char*)sqlite3_column_blob(s, i) : (const char*)sqlite3_column_text(s, i);
        // Asked for after the value: the length then belongs to the text form just produced, so
        // the integer 1234 gives "1234" and 4.
        lens[i] = sqlite3_column_bytes(s, i);
        if (sqlite3_column_type(s, i) == SQLITE_NULL) values[i] = nullptr;
        if (blob && !values[i]) values[i] = ""; // An empty blob is not NULL
    }
    row(user, columns, values, lens);
}

// Called with the turn held.
long long LiteQuery(ScoreStore& store, const char* sql, const SqlArg* args, int n, SqlRowFn row,
                    void* user) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(store.lite, sql, -1, &s, nullptr) != SQLITE_OK)
        return LiteFail(store, "prepare");
    if (!LiteBind(s, args, n)) {
        sqlite3_finalize(s);
        return LiteFail(store, "bind");
    }
    long long rows = 0;
    // A statement with result columns counts as a query, which includes a write with RETURNING. It
    // reports the rows stepped through; other statements report the rows they changed.
    int rc, query = sqlite3_column_count(s) > 0;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        rows++;
        if (row) LiteRow(s, row, user);
    }
    sqlite3_finalize(s);
    // The loop also ends on errors such as a busy database or a broken constraint, so anything but
    // SQLITE_DONE is a failure, even if some rows were already handed to the callback.
    if (rc != SQLITE_DONE) return LiteFail(store, "step");
    return query ? rows : sqlite3_changes(store.lite);
}

int LiteExec(ScoreStore& store, const char* sql) {
    return sqlite3_exec(store.lite, sql, nullptr, nullptr, nullptr) == SQLITE_OK
               ? 1
               : LiteFail(store, sql);
}

long long PgQuery(pg_conn* c, const char* sql, const SqlArg* args, int n, SqlRowFn row, void* user,
                  int binary, char* err) {
    if (n > SQL_ARGS_MAX) n = SQL_ARGS_MAX;
    const char* values[SQL_ARGS_MAX];
    int lens[SQL_ARGS_MAX], formats[SQL_ARGS_MAX];
    // Owns the decimal text of integer arguments: values[] points into these strings, so they have
    // to live until PQexecParams returns.
    std::string numbers[SQL_ARGS_MAX];
    for (int i = 0; i < n; i++) {
        const SqlArg& a = args[i];
        formats[i] = a.kind == SQL_BLOB;
        // libpq reads lengths only for binary parameters; text ones end at their zero byte.
        lens[i] = a.kind == SQL_BLOB ? a.len : 0;
        if (a.kind == SQL_INT) numbers[i] = std::to_string(a.number);
        values[i] = a.kind == SQL_TEXT   ? a.text
                    : a.kind == SQL_INT  ? numbers[i].c_str()
                    : a.kind == SQL_BLOB ? (const char*)(a.blob ? a.blob : "")
                                         : nullptr;
    }
    // A pooled connection may have dropped while idle, so it is reconnected once before use. If
    // that fails too, the statement below fails and its message is reported.
    if (PQstatus(c) != CONNECTION_OK) PQreset(c);
    // No parameter types are passed, so the server infers them from the statement. With binary set
    // to 1 every result column arrives in binary form, so a callback must decode numbers from
    // bytes instead of digits.
    PGresult* r = PQexecParams(c, sql, n, nullptr, values, lens, formats, binary);
    int status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        snprintf(err, STORE_ERROR_CHARS, "postgresql statement: %s", PQerrorMessage(c));
        PQclear(r);
        return -1;
    }
    // PQcmdTuples gives an empty string for commands without a row count, such as BEGIN, which
    // strtoll turns into 0. Callers therefore test for >= 0, not > 0.
    long long rows =
        status == PGRES_TUPLES_OK ? PQntuples(r) : strtoll(PQcmdTuples(r), nullptr, 10);
    int columns = PQnfields(r) < SQL_COLUMNS_MAX ? PQnfields(r) : SQL_COLUMNS_MAX;
    for (int i = 0; row && status == PGRES_TUPLES_OK && i < (int)rows; i++) {
        const char* v[SQL_COLUMNS_MAX];
        int l[SQL_COLUMNS_MAX];
        for (int k = 0; k < columns; k++) {
            // PQgetvalue returns an empty string for NULL as well, so only PQgetisnull tells the
            // two apart.
            v[k] = PQgetisnull(r, i, k) ? nullptr : PQgetvalue(r, i, k);
            l[k] = PQgetlength(r, i, k);
        }
        row(user, columns, v, l);
    }
    PQclear(r);
    return rows;
}

} // namespace

// A null pointer becomes SQL NULL. Otherwise only the pointer is kept, so the text must stay valid
// until the statement has run.
SqlArg SqlText(const char* text) {
    SqlArg a;
    a.kind = text ? SQL_TEXT : SQL_NULL;
    a.text = text;
    return a;
}

SqlArg SqlInt(long long number) {
    SqlArg a;
    a.kind = SQL_INT;
    a.number = number;
    return a;
}

// Keeps the pointer, not a copy. Null data is still a blob, bound as an empty one and not as NULL;
// len should then be 0.
SqlArg SqlBlob(const void* data, int len) {
    SqlArg a;
    a.kind = SQL_BLOB;
    a.blob = data;
    a.len = len;
    return a;
}

long long StoreQuery(ScoreStore& store, const char* sql, const SqlArg* args, int n, SqlRowFn row,
                     void* user, int binary) {
    if (store.kind == STORE_SQLITE) {
        std::unique_lock<std::mutex> hold(store.lock);
        LiteEnter(store, hold);
        // The kind is tested again because the first test was made before the lock was held.
        long long rows =
            store.kind == STORE_SQLITE ? LiteQuery(store, sql, args, n, row, user) : -1;
        LiteLeave(store);
        return rows;
    }
    char err[STORE_ERROR_CHARS] = {};
    int slot = PgTake(store, err);
    if (slot < 0) return -1;
    long long rows = PgQuery(store.pgPool[slot], sql, args, n, row, user, binary, err);
    PgGive(store, slot, rows >= 0, err);
    return rows;
}

int StoreWriteAll(ScoreStore& store, const SqlStep* steps, int n, int durable,
                  long long* lastRows) {
    long long rows = 0;
    if (store.kind == STORE_SQLITE) {
        std::unique_lock<std::mutex> hold(store.lock);
        LiteEnter(store, hold);
        int ok = store.kind == STORE_SQLITE;
        // Per connection, so set and restored within this caller's turn.
        if (ok && !durable) ok = LiteExec(store, "PRAGMA synchronous=NORMAL") > 0;
        if (ok) ok = LiteExec(store, "BEGIN IMMEDIATE") > 0;
        for (int i = 0; ok && i < n; i++)
            ok = (rows = LiteQuery(store, steps[i].sql, steps[i].args, steps[i].n, nullptr,
                                   nullptr)) >= 0;
        if (ok) ok = LiteExec(store, "COMMIT") > 0;
        if (!ok && store.lite) sqlite3_exec(store.lite, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!durable && store.lite)
            sqlite3_exec(store.lite, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        LiteLeave(store);
        if (ok && lastRows) *lastRows = rows;
        return ok ? 1 : -1;
    }
    char err[STORE_ERROR_CHARS] = {};
    int slot = PgTake(store, err);
    if (slot < 0) return -1;
    pg_conn* c = store.pgPool[slot];
    int ok = PgQuery(c, "BEGIN", nullptr, 0, nullptr, nullptr, 0, err) >= 0;
    if (ok && !durable) // This transaction only
        ok = PgQuery(c, "SET LOCAL synchronous_commit = off", nullptr, 0, nullptr, nullptr, 0,
                     err) >= 0;
    for (int i = 0; ok && i < n; i++)
        ok = (rows = PgQuery(c, steps[i].sql, steps[i].args, steps[i].n, nullptr, nullptr, 0,
                             err)) >= 0;
    if (ok) ok = PgQuery(c, "COMMIT", nullptr, 0, nullptr, nullptr, 0, err) >= 0;
    if (!ok) {
        char ignored[STORE_ERROR_CHARS];
        PgQuery(c, "ROLLBACK", nullptr, 0, nullptr, nullptr, 0, ignored);
    }
    PgGive(store, slot, ok, err);
    if (ok && lastRows) *lastRows = rows;
    return ok ? 1 : -1;
}
