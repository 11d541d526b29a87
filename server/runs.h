// Verified runs: a run is issued with a seed drawn by the server, its recording is
// uploaded once, re-simulated by a locked-down worker process, and ranked only when the
// worker reproduces it. This header holds the run rows (runs_store.cpp) on either store.
#pragma once

#include "ReplayFile.h"
#include "RunProtocol.h"
#include "address_text.h"
#include "store.h"

#include <string>

// The run states as SQL literals (RunProtocol.h spells the names).
#define SQL_ISSUED "'" RUN_NAME_ISSUED "'"
#define SQL_QUEUED "'" RUN_NAME_QUEUED "'"
#define SQL_VERIFYING "'" RUN_NAME_VERIFYING "'"
#define SQL_VERIFIED "'" RUN_NAME_VERIFIED "'"
#define SQL_BUSY "(" SQL_QUEUED ", " SQL_VERIFYING ")" // Waiting for or held by a worker

enum {
    RUN_ID_CHARS = RUN_ID_DIGITS + 1, // incl. terminator
    RUN_PLAYER_CHARS = 19,            // Player ID (1..18 upper-case letters) incl. terminator
    RUN_NAME_CHARS = 33,              // Name (1..32 printable ASCII characters) incl. terminator
    RUN_STATE_CHARS = 16,             // The longest of RUN_STATE_NAMES incl. terminator fits
    RUN_REASON_CHARS = 160,           // Why a run was not verified, incl. terminator
    RUN_REPLAY_MAX = 262144,          // Largest recording accepted (a 10-minute game is ~13 KB)
    BOARD_LIMIT_MAX = 100,            // Most entries one board request returns
    BOARD_LIMIT_DEFAULT = 10,         // Entries when no limit is asked for
    RUN_KEEP_TOP = 100,     // Recordings of a board's first entries kept for good (prune.h)
    RUN_KEEP_MS = 86400000, // Other recordings are deleted after a day; the upload quota's window
};

struct RunRecord {
    char id[RUN_ID_CHARS] = {};
    char player[RUN_PLAYER_CHARS] = {};
    char name[RUN_NAME_CHARS] = {};
    int difficulty = 0; // 1 Easy, 2 Normal, 3 Hard
    long long seed = 0;
    int gameVersion = 0, simVersion = 0;
    char address[ADDRESS_CHARS] = {};
    long long issuedMs = 0, uploadedMs = 0; // Server clock, ms since the epoch
    char state[RUN_STATE_CHARS] = {};
    long long score = 0, updates = 0, playedMs = 0; // Filled by the verification
    char reason[RUN_REASON_CHARS] = {};
};

// Progress stamps: while a run is played its client sends the play-state hash after every
// STAMP_EVERY updates, and at the end a final stamp (updates, score, final hash). Each is
// timed by the server's own clock when it arrives, so the verdict can tell how fast the
// game was really played; the recording's upload time no longer matters.
enum {
    STAMP_EVERY = 1800, // Updates between progress stamps (30 s of play)
    // Enough for the longest recording at one stamp per STAMP_EVERY updates, and the final.
    RUN_STAMPS_MAX = REPLAY_MAX_UPDATES / STAMP_EVERY + 1,
};

struct RunStamp {
    long long update = 0, score = 0, arrivedMs = 0; // arrivedMs: server clock, ms
    uint64_t hash = 0;
    int final = 0;
};

struct RunStamps {
    RunStamp at[RUN_STAMPS_MAX]; // By update, ascending
    int count = 0;
};

struct BoardEntry {
    char id[RUN_ID_CHARS];
    char name[RUN_NAME_CHARS]; // "Hidden" for a player the operator hid
    long long score, playedMs, issuedMs;
};

// Every call returns -1 with store.error set when the store fails.
int RunInsert(ScoreStore& store, const RunRecord& run);
int RunFind(ScoreStore& store, const char* id, RunRecord& out); // 1 found, 0 not
// Keeps the recording and queues the run, only when it was issued and never uploaded:
// 1 queued, 0 not (already uploaded, or unknown).
int RunAttachReplay(ScoreStore& store, const char* id, const void* data, int len, long long nowMs);
// What an address may hold of recordings: bytes uploaded since sinceMs (quota, 0 for none),
// and runs waiting for verification (fewer than queued).
struct UploadLimits {
    const char* address;
    long long sinceMs, quota;
    int queued;
};
// RunAttachReplay, only when the run's recording fits the limits of its address at the
// moment it is stored, whatever other servers sharing the store store at once: 1 queued,
// 0 not (already uploaded or unknown, or beyond a limit).
int RunAttachReplayWithin(ScoreStore& store, const char* id, const void* data, int len,
                          long long nowMs, const UploadLimits& limits);
// Takes a queued run for verification (state "verifying"): 1 with run and its recording,
// 0 when none waits. The queue is fair: the run taken is from the client address served
// least recently (never served first), then among that address's runs from the player
// served least recently, then the oldest upload. Turns are kept in the store (run_turns),
// so servers sharing a PostgreSQL database share them; a claim is a conditional update,
// so no run is ever taken twice. The claim holds until leaseUntilMs (server clock): a
// server that dies with it leaves the run to RunsRequeue once that has passed.
int RunClaim(ScoreStore& store, RunRecord& run, std::string& replay, long long leaseUntilMs);
// Puts a run taken by RunClaim back in the queue (no worker could be started for it): 1,
// or 0 when it was not "verifying".
int RunRelease(ScoreStore& store, const char* id);
// Runs of a client address waiting in the queue (not yet taken).
int RunsQueuedBy(ScoreStore& store, const char* address);
// Forgets the turns of addresses and players with no run waiting or being verified (their
// next upload counts as never served). Rows removed.
int RunTurnsPrune(ScoreStore& store);
// Records the verdict of a verification: state, score etc. and reason from run.
int RunFinish(ScoreStore& store, const RunRecord& run);
// Runs "verifying" whose claim expired before nowMs (their server stopped or died) go back
// to the queue; runs another server is verifying stay its own. The count.
int RunsRequeue(ScoreStore& store, long long nowMs);
// Runs waiting for a verifier and runs claimed by one, over every server of the store; 1,
// or -1 with both left as they were.
int RunsWaiting(ScoreStore& store, long long& queued, long long& verifying);
// Best verified score per player on a board, ties to the earlier run; the count.
int RunBoard(ScoreStore& store, int difficulty, int limit, BoardEntry* out, int cap);
// The recording of a run: 1 with out filled, 0 when there is none (unknown, or deleted).
int RunReplay(ScoreStore& store, const char* id, std::string& out);
// Pruning (recordings, old rows): prune.h.
// Runs not yet finished by a client address since sinceMs.
int RunsOpenSince(ScoreStore& store, const char* address, long long sinceMs);
// Bytes of the recordings a client address uploaded since sinceMs (kept ones only).
long long RunsUploadedSince(ScoreStore& store, const char* address, long long sinceMs);

// Stores one stamp of a run: 1 stored, 0 when the run holds one at that update already.
int RunStampAdd(ScoreStore& store, const char* id, const RunStamp& stamp);
// The stamps of a run by update (at most RUN_STAMPS_MAX): the count.
int RunStampsLoad(ScoreStore& store, const char* id, RunStamps& out);

// Operator commands.
// Every row of both exchanges, and the player's key.
int RunsRemovePlayer(ScoreStore& store, const char* player);
int RunsHidePlayer(ScoreStore& store, const char* player);
// Calls fn for every run in a state ("" for all), newest first. fn runs while the store is
// held: it must not call the store.
typedef void (*RunFn)(void* user, const RunRecord& run);
int RunsEach(ScoreStore& store, const char* state, RunFn fn, void* user);
