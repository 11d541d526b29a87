// The verified runs' vocabulary, shared by the game (VerifiedRuns.cpp), the score server
// and its workers: run states, verdict codes, difficulty names and the run ID's form.
// Like ReplayFile.h this knows nothing of the engine. The names are stored in the runs
// table and sent in the API's JSON, so they never change; new ones go at the end.
#pragma once

#include <cstddef> // Required for: size_t
#include <cstring> // Required for: strcmp()

// Where a run stands, from its issue to its judgement.
enum {
    RUN_ISSUED = 0,       // Seed handed out, nothing uploaded yet
    RUN_QUEUED = 1,       // Uploaded, waiting for a worker (or put back: none could start)
    RUN_VERIFYING = 2,    // A worker has it (the API still says "queued")
    RUN_VERIFIED = 3,     // Reproduced: ranked
    RUN_REJECTED = 4,     // Not reproduced, or refused before any worker
    RUN_UNVERIFIABLE = 5, // Made by another simulation version
    RUN_STATE_COUNT = 6,
};
// Each name spelled once: the table below, and the stores' SQL, which compares states
// as literals so that its indexes serve.
#define RUN_NAME_ISSUED "issued"
#define RUN_NAME_QUEUED "queued"
#define RUN_NAME_VERIFYING "verifying"
#define RUN_NAME_VERIFIED "verified"
#define RUN_NAME_REJECTED "rejected"
#define RUN_NAME_UNVERIFIABLE "unverifiable"
static const char* const RUN_STATE_NAMES[] = {RUN_NAME_ISSUED,    RUN_NAME_QUEUED,
                                              RUN_NAME_VERIFYING, RUN_NAME_VERIFIED,
                                              RUN_NAME_REJECTED,  RUN_NAME_UNVERIFIABLE};
static_assert(sizeof RUN_STATE_NAMES / sizeof RUN_STATE_NAMES[0] == RUN_STATE_COUNT,
              "a name for every run state");

// The state a stored or received name means; -1 for any other text.
inline int RunStateOf(const char* name) {
    for (int i = 0; i < RUN_STATE_COUNT; i++)
        if (name && !strcmp(name, RUN_STATE_NAMES[i])) return i;
    return -1;
}

// What re-simulating a replay found: cobalt-replay's exit status and the worker's
// "status=" in its answer line.
enum {
    VERDICT_REPRODUCED = 0, // Every checkpoint, the final hash and the score agree
    VERDICT_MISMATCH = 1,   // MismatchUpdate is the first update whose hash differs
    VERDICT_BAD = 2,        // Not a usable replay, or not a game the live client makes: Reason
    VERDICT_COUNT = 3,
};

// Difficulties 1..3 (0 is none): the boards' keys in URLs and JSON, and their titles.
enum { DIFFICULTY_FIRST = 1, DIFFICULTY_LAST = 3, DIFFICULTY_SLOTS = 4 };
static const char* const DIFFICULTY_KEYS[] = {"", "easy", "normal", "hard"};
static const char* const DIFFICULTY_TITLES[] = {"", "Easy", "Normal", "Hard"};
static_assert(sizeof DIFFICULTY_KEYS / sizeof DIFFICULTY_KEYS[0] == DIFFICULTY_SLOTS &&
                  sizeof DIFFICULTY_TITLES / sizeof DIFFICULTY_TITLES[0] == DIFFICULTY_SLOTS,
              "a key and a title for every difficulty");

// A run ID: 16 lowercase hex digits, drawn by the server; anything else never goes into
// a path or a query.
enum { RUN_ID_DIGITS = 16 };
inline int RunIdValid(const char* s, size_t n) {
    if (!s || n != RUN_ID_DIGITS) return 0;
    for (size_t i = 0; i < n; i++)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return 0;
    return 1;
}
