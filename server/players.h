// Keyed players: a player ID the server drew, and a hash of the 256-bit key it handed out
// once (players_store.cpp). Run requests and uploads carry the key as a Bearer token; the
// server keeps only BLAKE2b of it, so its store never holds a usable key. A name belongs to
// one keyed player at a time, compared trimmed and without regard to case.
#pragma once

#include "runs.h"

enum {
    PLAYER_KEY_BYTES = 32,                         // 256 random bits
    PLAYER_KEY_CHARS = 2 * PLAYER_KEY_BYTES + 1,   // Lower-case hex incl. terminator
    PLAYER_HASH_BYTES = 32,                        // BLAKE2b output
    PLAYER_HASH_CHARS = 2 * PLAYER_HASH_BYTES + 1, // Its hex incl. terminator
    PLAYER_ID_LETTERS = RUN_PLAYER_CHARS - 1,      // A fresh ID: 18 letters A-Z (~84 bits)
};

// A fresh player ID and key from getrandom(); 0 when no random bytes could be had.
int PlayerNew(char (&player)[RUN_PLAYER_CHARS], char (&key)[PLAYER_KEY_CHARS]);
// The hex of BLAKE2b-256 of the key's text.
void PlayerKeyHash(const char* key, char (&hash)[PLAYER_HASH_CHARS]);
// 1 when key is 64 lower-case hex digits.
int PlayerKeyText(const char* key);
// The key of an "Authorization" header value "Bearer KEY" (scheme in any case); 0 when
// the value is missing or not that.
int PlayerBearer(const char* header, char (&key)[PLAYER_KEY_CHARS]);
// A name as compared: blanks trimmed from both ends, A-Z lowered.
void PlayerNameFold(const char* name, char (&out)[RUN_NAME_CHARS]);

// Every call returns -1 with store.error set when the store fails.
// Stores a new player with its key's hash and, when name is not empty, its name: 1, or 0
// when the ID is held already (by a keyed player or by runs of an unkeyed one) or the name
// is another's.
int PlayerInsert(ScoreStore& store, const char* player, const char* keyHash, const char* name,
                 long long nowMs);
// 1 when key is the key of player (compared in constant time), 0 when not or when the
// player has no key.
int PlayerCheckKey(ScoreStore& store, const char* player, const char* key);
// 1 when a keyed player holds the name.
int PlayerNameHeld(ScoreStore& store, const char* name);
// Gives player the name: 1, or 0 when another keyed player holds it.
int PlayerClaimName(ScoreStore& store, const char* player, const char* name);
