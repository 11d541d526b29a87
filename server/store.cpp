// The score store's front: picks the back end and serialises the calls.
#include "store.h"

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strncmp(), memset()

namespace {

int IsPostgres(const char* where) {
    return strncmp(where, "postgresql://", 13) == 0 || strncmp(where, "postgres://", 11) == 0;
}

int SaveLocked(ScoreStore& store, const ScoreMessage& m, long long nowMs) {
    if (store.kind == STORE_SQLITE) return LiteSave(store, m, nowMs);
    if (store.kind == STORE_POSTGRES) return PgSave(store, m, nowMs);
    return 0;
}

int TopLocked(ScoreStore& store, TopTable& top) {
    memset(&top, 0, sizeof top);
    if (store.kind == STORE_SQLITE) return LiteTop(store, top);
    if (store.kind == STORE_POSTGRES) return PgTop(store, top);
    return 0;
}

} // namespace

int StoreOpen(ScoreStore& store, const char* where) {
    std::lock_guard<std::mutex> hold(store.lock);
    store.error[0] = 0;
    if (!where || !where[0]) {
        snprintf(store.error, sizeof store.error, "no database given");
        return 0;
    }
    int ok = IsPostgres(where) ? PgOpen(store, where) : LiteOpen(store, where);
    if (ok) store.kind = IsPostgres(where) ? STORE_POSTGRES : STORE_SQLITE;
    return ok;
}

void StoreClose(ScoreStore& store) {
    std::lock_guard<std::mutex> hold(store.lock);
    if (store.kind == STORE_SQLITE) LiteClose(store);
    if (store.kind == STORE_POSTGRES) PgClose(store);
    store.kind = STORE_NONE;
}

int StoreSave(ScoreStore& store, const ScoreMessage& m, long long nowMs) {
    std::lock_guard<std::mutex> hold(store.lock);
    return SaveLocked(store, m, nowMs);
}

int StoreTop(ScoreStore& store, TopTable& top) {
    std::lock_guard<std::mutex> hold(store.lock);
    return TopLocked(store, top);
}

int StoreExchange(ScoreStore& store, const ScoreMessage* m, long long nowMs, TopTable& top) {
    std::lock_guard<std::mutex> hold(store.lock);
    int saved = m ? SaveLocked(store, *m, nowMs) : 1;
    int read = TopLocked(store, top);
    return saved && read;
}
