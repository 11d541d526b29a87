// Pruning of the verified runs (prune.cpp): what the store keeps, and for how long.
//   Recordings: a board's first RUN_KEEP_TOP entries (each a player's best verified run)
//     keep theirs for good; every other recording goes RUN_KEEP_MS after its upload (never
//     sooner: the upload quota counts the recordings of the last RUN_KEEP_MS). Runs being
//     verified ("queued", "verifying") always keep theirs.
//   Rows: a board's first RUN_KEEP_RANKED entries are the board's record and stay; every
//     other run row (and its stamps) goes keepRunsDays after it was issued. A run issued and
//     never uploaded goes a day after its issue.
// Every statement reads at most PRUNE_BATCH rows (a page); what a page changes goes in a
// few statements, each over a range of its key between two kept rows of at most
// PRUNE_WRITE_ROWS rows, at most PRUNE_WRITE_STEPS to a transaction; the store is let go
// between them, so requests are served while a large store is pruned.
#pragma once

#include "runs.h"

enum {
    PRUNE_BATCH = 500,      // Rows one statement reads
    PRUNE_WRITE_ROWS = 100, // Rows one statement over a range of a page changes at most
    PRUNE_WRITE_STEPS = 2,  // Statements in one transaction (a range's stamps and rows)
    RUN_KEEP_RANKED = 1000, // Entries of each board whose rows outlive keepRunsDays
    RUN_KEEP_DAYS = 30,     // Default keepRunsDays
    PRUNE_KEPT_MAX = 8192,  // Capacity of the kept-run table (3 boards x RUN_KEEP_RANKED, x2)
};

struct PruneReport {
    long long recordings = 0; // Recordings deleted
    long long rows = 0;       // Run rows deleted (with their stamps)
    int statements = 0;       // Statements and transactions run
    long long longestUs = 0;  // Longest single call into the store, microseconds
};

// Prunes as above at the server clock nowMs (ms since the epoch). Returns 1, or -1 with
// store.error set when the store failed (what was pruned before stays pruned).
int RunsPrune(ScoreStore& store, long long nowMs, int keepRunsDays, PruneReport* report = nullptr);
