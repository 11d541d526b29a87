// Keyed players on either store, through plain bound statements (store_sql.cpp); see
// players.h. Hashing and comparing are libsodium's.
#include "players.h"

#include <sodium.h>

#include <sys/random.h> // Required for: getrandom()

#include <strings.h> // Required for: strncasecmp()

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strnlen(), memcpy()

namespace {

// libsodium is made ready once, before any of its calls (idempotent and thread-safe).
const int SodiumReady = sodium_init();

// A short read counts as failure just as -1 does, so a caller never goes on with a partly filled
// buffer.
int Random(void* out, size_t n) { return getrandom(out, n, 0) == (ssize_t)n; }

struct HashRow {
    char hash[PLAYER_HASH_CHARS] = {};
    int rows = 0;
};

// Row callback for StoreQuery. A NULL column leaves the hash empty, which PlayerCheckKey then
// refuses because it decodes to no bytes.
void TakeHash(void* user, int columns, const char* const* v, const int*) {
    HashRow& h = *(HashRow*)user;
    h.rows++;
    if (columns > 0 && v[0]) snprintf(h.hash, sizeof h.hash, "%s", v[0]);
}

} // namespace

int PlayerNew(char (&player)[RUN_PLAYER_CHARS], char (&key)[PLAYER_KEY_CHARS]) {
    // Letters by rejection, so each of the 26 is equally likely: 234 = 9 * 26.
    int n = 0;
    // Byte 233 still maps to Z (233 % 26 = 25), while 234 to 255 are dropped: kept, they would
    // make A to V come up 10 times in 256 and W to Z only 9. One draw of 32 bytes usually fills
    // the 18 letters; the loop draws again when too many were dropped.
    while (n < PLAYER_ID_LETTERS) {
        unsigned char bytes[32];
        if (!Random(bytes, sizeof bytes)) return 0;
        for (size_t i = 0; i < sizeof bytes && n < PLAYER_ID_LETTERS; i++)
            if (bytes[i] < 234) player[n++] = (char)('A' + bytes[i] % 26);
    }
    player[n] = 0;
    unsigned char raw[PLAYER_KEY_BYTES];
    // On failure here player is already filled but key is untouched, so the caller must go by the
    // return value.
    if (!Random(raw, sizeof raw)) return 0;
    sodium_bin2hex(key, sizeof key, raw, sizeof raw);
    // Unlike a plain memset, this wipe is not optimised away; the hex in key is then the only copy
    // left here.
    sodium_memzero(raw, sizeof raw);
    return 1;
}

void PlayerKeyHash(const char* key, char (&hash)[PLAYER_HASH_CHARS]) {
    (void)SodiumReady;
    unsigned char out[PLAYER_HASH_BYTES];
    // The hash is taken over the 64 hex characters, not the 32 bytes they spell. PlayerCheckKey
    // hashes the same text, so changing one without the other would lock out every stored player.
    crypto_generichash(out, sizeof out, (const unsigned char*)key, strlen(key), nullptr, 0);
    sodium_bin2hex(hash, sizeof hash, out, sizeof out);
}

// Upper-case digits are refused because the text itself is hashed: the same key in capitals would
// give another hash.
int PlayerKeyText(const char* key) {
    int n = 0;
    for (; key[n]; n++)
        if (!((key[n] >= '0' && key[n] <= '9') || (key[n] >= 'a' && key[n] <= 'f'))) return 0;
    return n == PLAYER_KEY_CHARS - 1;
}

int PlayerBearer(const char* header, char (&key)[PLAYER_KEY_CHARS]) {
    key[0] = 0;
    if (!header || strncasecmp(header, "Bearer ", 7) != 0) return 0;
    const char* k = header + 7;
    while (*k == ' ') k++;
    size_t len = strlen(k);
    while (len > 0 && k[len - 1] == ' ') len--;
    // Checked before the copy, so 64 characters and the terminator exactly fill key.
    if (len != PLAYER_KEY_CHARS - 1) return 0;
    memcpy(key, k, len);
    key[len] = 0;
    if (PlayerKeyText(key)) return 1;
    key[0] = 0;
    return 0;
}

void PlayerNameFold(const char* name, char (&out)[RUN_NAME_CHARS]) {
    while (*name == ' ') name++;
    // The cut to 32 characters comes after the leading blanks are skipped and before the trailing
    // ones are trimmed, so "  Ann B " folds to "ann b", and names that differ only past the 32nd
    // character count as equal.
    size_t len = strnlen(name, RUN_NAME_CHARS - 1);
    while (len > 0 && name[len - 1] == ' ') len--;
    for (size_t i = 0; i < len; i++)
        out[i] = name[i] >= 'A' && name[i] <= 'Z' ? (char)(name[i] - 'A' + 'a') : name[i];
    out[len] = 0;
}

int PlayerInsert(ScoreStore& store, const char* player, const char* keyHash, const char* name,
                 long long nowMs) {
    char fold[RUN_NAME_CHARS];
    PlayerNameFold(name, fold);
    // A blank name goes in as nullptr, not as empty text, which would make a second nameless
    // player conflict with the first.
    int named = fold[0] != 0;
    // ON CONFLICT covers both the ID and the name index; an ID seen in runs is never given.
    SqlArg a[] = {SqlText(player), SqlText(keyHash), SqlText(named ? name : nullptr),
                  SqlText(named ? fold : nullptr), SqlInt(nowMs)};
    const char* sql = "INSERT INTO players(player, key_hash, name, name_fold, created)"
                      " SELECT CAST($1 AS TEXT), CAST($2 AS TEXT), CAST($3 AS TEXT),"
                      " CAST($4 AS TEXT), CAST($5 AS BIGINT)"
                      " WHERE NOT EXISTS(SELECT 1 FROM runs WHERE player = $1)"
                      " ON CONFLICT DO NOTHING";
    long long n = StoreQuery(store, sql, a, 5, nullptr, nullptr);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int PlayerCheckKey(ScoreStore& store, const char* player, const char* key) {
    // A malformed key is turned away without a query.
    if (!PlayerKeyText(key)) return 0;
    SqlArg a[] = {SqlText(player)};
    HashRow row;
    long long n =
        StoreQuery(store, "SELECT key_hash FROM players WHERE player = $1", a, 1, TakeHash, &row);
    if (n < 0) return -1;
    unsigned char stored[PLAYER_HASH_BYTES], given[PLAYER_HASH_BYTES];
    size_t got = 0;
    // No row, bad hex and a wrong length all end as 0, so the comparison below only reads a
    // completely filled stored hash.
    if (n == 0 ||
        sodium_hex2bin(stored, sizeof stored, row.hash, strlen(row.hash), nullptr, &got, nullptr) !=
            0 ||
        got != sizeof stored)
        return 0;
    crypto_generichash(given, sizeof given, (const unsigned char*)key, strlen(key), nullptr, 0);
    return sodium_memcmp(stored, given, sizeof stored) == 0;
}

int PlayerClaimName(ScoreStore& store, const char* player, const char* name) {
    char fold[RUN_NAME_CHARS];
    PlayerNameFold(name, fold);
    SqlArg a[] = {SqlText(name), SqlText(fold), SqlText(player)};
    // Nothing changes when the name is another's; the unique index settles a race between
    // two servers (the loser's statement fails, and its request is answered 503).
    const char* sql = "UPDATE players SET name = $1, name_fold = $2 WHERE player = $3"
                      " AND NOT EXISTS(SELECT 1 FROM players o WHERE o.name_fold = $2"
                      " AND o.player <> $3)";
    // The player's own row is left out of the check, so claiming a name already held, or changing
    // just its case, gives 1. An unknown player changes no row and gives 0.
    long long n = StoreQuery(store, sql, a, 3, nullptr, nullptr);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

int PlayerNameHeld(ScoreStore& store, const char* name) {
    char fold[RUN_NAME_CHARS];
    PlayerNameFold(name, fold);
    SqlArg a[] = {SqlText(fold)};
    long long n =
        StoreQuery(store, "SELECT 1 FROM players WHERE name_fold = $1", a, 1, nullptr, nullptr);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}
