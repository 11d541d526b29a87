// Operator commands; see admin.h. They work on the store directly, beside a running
// server or without one.
#include "admin.h"

#include "verify.h"

#include <cstdio>  // Required for: printf(), fprintf()
#include <cstring> // Required for: strcmp()

#include <vector> // Required for: std::vector

namespace {

const char* const USAGE = "usage: cobalt-scores admin --db PATH|URL list|remove-player ID|"
                          "hide-name ID|reverify\n";

void PrintRun(void*, const RunRecord& r) {
    printf("%s %-12s %d %10lld %-18s %s%s%s\n", r.id, r.state, r.difficulty, r.score, r.player,
           r.name, r.reason[0] ? " : " : "", r.reason);
}

// Totals of one reverify pass. Runs skipped for want of a recording or readable stamps enter
// neither count, so differ never exceeds runs.
struct Reverify {
    ScoreStore* store;
    const VerifyConfig* cfg;
    int runs = 0, differ = 0;
};

// The rows are gathered first: the store is busy while it hands them out.
void Gather(void* user, const RunRecord& run) { ((std::vector<RunRecord>*)user)->push_back(run); }

void ReverifyRun(Reverify& job, const RunRecord& was) {
    std::string replay;
    if (RunReplay(*job.store, was.id, replay) != 1) {
        printf("%s: no recording kept\n", was.id);
        return;
    }
    static RunStamps stamps; // ~90 KB; the commands run on one thread
    // Only a negative count stops here; a run with zero stamps still goes on to VerifyRun.
    if (RunStampsLoad(*job.store, was.id, stamps) < 0) {
        printf("%s: stamps not readable\n", was.id);
        return;
    }
    // The verdict lands in a copy, so was keeps the stored score to compare with.
    RunRecord now = was;
    VerifyRun(*job.cfg, now, replay, stamps);
    job.runs++;
    // Both must hold: a run that verifies again but with another score, higher or lower, counts as
    // differing.
    if (RunStateOf(now.state) == RUN_VERIFIED && now.score == was.score) {
        printf("%s: verified, score %lld\n", was.id, now.score);
        return;
    }
    job.differ++;
    printf("%s: DIFFERS: was verified with %lld, now %s %lld%s%s\n", was.id, was.score, now.state,
           now.score, now.reason[0] ? ": " : "", now.reason);
}

// Stops at the first character outside A-Z. An empty ID fails on n >= 1, and RUN_PLAYER_CHARS
// includes the terminator, so the length must stay below it.
int Valid(const char* player) {
    int n = 0;
    for (; player[n]; n++)
        if (player[n] < 'A' || player[n] > 'Z') return 0;
    return n >= 1 && n < RUN_PLAYER_CHARS;
}

// Reads args[0] unchecked: RunAdmin has already turned away argc 0. argc counts the command word
// too, so list needs 1 and remove-player 2.
int Command(ScoreStore& store, const ServerConfig& cfg, int argc, const char* const* args) {
    const char* cmd = args[0];
    if (!strcmp(cmd, "list") && argc == 1)
        return RunsEach(store, "", PrintRun, nullptr) < 0 ? 2 : 0;
    if ((!strcmp(cmd, "remove-player") || !strcmp(cmd, "hide-name")) && argc == 2) {
        if (!Valid(args[1])) {
            fprintf(stderr, "cobalt-scores admin: a player ID is 1 to 18 letters A-Z\n");
            return 2;
        }
        int hide = !strcmp(cmd, "hide-name");
        // Only a negative result is a failure; zero also prints the line below and exits 0.
        if ((hide ? RunsHidePlayer(store, args[1]) : RunsRemovePlayer(store, args[1])) < 0)
            return 2;
        printf(hide ? "hid the name of player %s\n" : "removed player %s\n", args[1]);
        return 0;
    }
    if (!strcmp(cmd, "reverify") && argc == 1) {
        VerifyConfig v;
        if (!VerifyConfigOf(cfg, v)) return 2;
        Reverify job = {&store, &v};
        std::vector<RunRecord> runs;
        if (RunsEach(store, RUN_STATE_NAMES[RUN_VERIFIED], Gather, &runs) < 0) return 2;
        for (const RunRecord& run : runs) ReverifyRun(job, run);
        printf("reverified %d runs: %d differ\n", job.runs, job.differ);
        // Skipped runs don't affect the status: 10 verified rows with 2 skipped and 8 matching
        // still return 0.
        return job.differ ? 1 : 0;
    }
    fputs(USAGE, stderr);
    return 2;
}

} // namespace

int RunAdmin(const ServerConfig& cfg, int argc, const char* const* args) {
    if (argc < 1) {
        fputs(USAGE, stderr);
        return 2;
    }
    static ScoreStore store;
    if (StoreOpen(store, cfg.db) < 0) {
        fprintf(stderr, "cobalt-scores admin: cannot open the store: %s\n", store.error);
        return 2;
    }
    int status = Command(store, cfg, argc, args);
    // Status 2 also covers usage errors, where the store may have nothing to report, so an empty
    // text prints nothing. The error is fetched before the store is closed.
    if (status == 2) {
        char err[STORE_ERROR_CHARS];
        StoreError(store, err, sizeof err);
        if (err[0]) fprintf(stderr, "cobalt-scores admin: %s\n", err);
    }
    StoreClose(store);
    return status;
}
