// The score store's front: picks the back end and serialises the calls.
#include "store.h"

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strncmp(), memset()

namespace {

int IsPostgres(const char* where) {
    return strncmp(where, "postgresql://", 13) == 0 || strncmp(where, "postgres://", 11) == 0;
}

// SQLite: one connection, the whole call under the store's lock.
int LiteRun(ScoreStore& store, const StoreWrite* w, int n, TopTable* top) {
    std::unique_lock<std::mutex> hold(store.lock);
    LiteEnter(store, hold);
    // Tested only once the turn has come: the wait gives up the lock, so StoreClose may have run
    // meanwhile.
    int ok = store.kind == STORE_SQLITE;
    if (ok && n > 0) ok = LiteSave(store, w, n);
    if (ok && top) {
        memset(top, 0, sizeof *top);
        ok = LiteTop(store, *top);
    }
    // Reached after failures too; a turn not passed on would leave later tickets waiting forever.
    LiteLeave(store);
    return ok;
}

// PostgreSQL: a free connection of the pool (opened on first use), used without the
// lock, so requests run side by side up to the pool's size.
int PgRun(ScoreStore& store, const StoreWrite* w, int n, TopTable* top) {
    // A local buffer, since the statements run without the lock; PgGive copies it into store.error
    // under the lock.
    char err[STORE_ERROR_CHARS] = {};
    int slot = PgTake(store, err);
    if (slot < 0) return 0;
    pg_conn* c = store.pgPool[slot];
    int ok = 1;
    if (n > 0) ok = PgSave(c, w, n, err);
    if (ok && top) {
        // PgTop writes only the rows it finds, so boards with fewer scores rely on this clearing.
        memset(top, 0, sizeof *top);
        ok = PgTop(c, *top, err);
    }
    PgGive(store, slot, ok, err);
    return ok;
}

int Run(ScoreStore& store, const StoreWrite* w, int n, TopTable* top) {
    int ok = store.kind == STORE_POSTGRES ? PgRun(store, w, n, top) : LiteRun(store, w, n, top);
    return ok ? 1 : -1;
}

} // namespace

// Hands out tickets under the lock and sleeps until liteServing reaches the caller's: with
// liteNext 5 and liteServing 3, the caller gets ticket 5 and waits for two LiteLeave calls. The
// wait releases the lock meanwhile.
void LiteEnter(ScoreStore& store, std::unique_lock<std::mutex>& hold) {
    unsigned ticket = store.liteNext++;
    store.liteTurn.wait(hold, [&store, ticket] { return store.liteServing == ticket; });
}

void LiteLeave(ScoreStore& store) {
    store.liteServing++;
    // Wakes all, because waking one could pick a caller whose turn it is not, and the right one
    // would sleep on.
    store.liteTurn.notify_all();
}

int PgTake(ScoreStore& store, char* err) {
    std::unique_lock<std::mutex> hold(store.lock);
    int slot = -1;
    store.pgFree.wait(hold, [&store, &slot] {
        for (int i = 0; i < STORE_PG_POOL && slot < 0; i++)
            if (!store.pgBusy[i]) slot = i;
        return slot >= 0 || store.kind != STORE_POSTGRES;
    });
    if (store.kind != STORE_POSTGRES) return -1;
    // Marking the slot busy lets the slow connect run without the lock: other callers skip the
    // slot and StoreClose waits for it.
    store.pgBusy[slot] = 1;
    pg_conn* c = store.pgPool[slot];
    hold.unlock();
    if (!c) c = PgConnect(store.pgInfo, err);
    hold.lock();
    store.pgPool[slot] = c;
    if (c) return slot;
    // The freed slot still holds null, so the next caller to take it tries to connect again.
    store.pgBusy[slot] = 0;
    snprintf(store.error, sizeof store.error, "%s", err);
    store.pgFree.notify_all();
    return -1;
}

void PgGive(ScoreStore& store, int slot, int ok, const char* err) {
    std::lock_guard<std::mutex> hold(store.lock);
    store.pgBusy[slot] = 0;
    if (!ok) snprintf(store.error, sizeof store.error, "%s", err);
    store.pgFree.notify_all(); // Other requests, or a StoreClose waiting for the pool
}

int StoreOpen(ScoreStore& store, const char* where) {
    std::lock_guard<std::mutex> hold(store.lock);
    store.error[0] = 0;
    if (!where || !where[0]) {
        snprintf(store.error, sizeof store.error, "no database given");
        return -1;
    }
    if (!IsPostgres(where)) {
        if (!LiteOpen(store, where)) return -1;
        store.kind = STORE_SQLITE;
        return 1;
    }
    // Refused here because snprintf would cut it silently; 1023 characters is the longest URL that
    // fits.
    if (strlen(where) >= sizeof store.pgInfo) {
        snprintf(store.error, sizeof store.error, "database URL too long");
        return -1;
    }
    snprintf(store.pgInfo, sizeof store.pgInfo, "%s", where);
    // Connecting now reports an unusable URL at once and creates the tables; connections PgTake
    // opens later skip the schema step.
    pg_conn* c = PgConnect(where, store.error);
    if (!c || !PgSchema(c, store.error)) {
        PgFinish(c);
        return -1;
    }
    store.pgPool[0] = c;
    store.kind = STORE_POSTGRES;
    return 1;
}

// Waits for the requests still running on pooled connections, then closes everything.
void StoreClose(ScoreStore& store) {
    std::unique_lock<std::mutex> hold(store.lock);
    if (store.kind == STORE_SQLITE) LiteClose(store);
    int wasPg = store.kind == STORE_POSTGRES;
    // Cleared before the wait, so PgTake admits nobody new while the wait releases the lock for
    // PgGive to return busy slots.
    store.kind = STORE_NONE;
    if (!wasPg) return;
    store.pgFree.notify_all();
    store.pgFree.wait(hold, [&store] {
        for (int i = 0; i < STORE_PG_POOL; i++)
            if (store.pgBusy[i]) return false;
        return true;
    });
    for (int i = 0; i < STORE_PG_POOL; i++) {
        PgFinish(store.pgPool[i]);
        store.pgPool[i] = nullptr;
    }
}

int StoreSave(ScoreStore& store, const ScoreMessage& m, long long nowMs) {
    StoreWrite w = {&m, nowMs};
    return Run(store, &w, 1, nullptr);
}

int StoreTop(ScoreStore& store, TopTable& top) { return Run(store, nullptr, 0, &top); }

int StoreExchange(ScoreStore& store, const ScoreMessage* m, long long nowMs, TopTable& top) {
    StoreWrite w = {m, nowMs};
    // A null m gives n 0, which skips the save, so the null pointer in w is never followed.
    return Run(store, &w, m ? 1 : 0, &top);
}

int StoreExchangeBatch(ScoreStore& store, const StoreWrite* writes, int n, TopTable& top) {
    return Run(store, writes, n, &top);
}

void StoreError(ScoreStore& store, char* out, int cap) {
    std::lock_guard<std::mutex> hold(store.lock);
    snprintf(out, (size_t)cap, "%s", store.error);
}
