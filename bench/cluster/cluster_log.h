// The cluster load's log: one line per acknowledged write and per verdict seen,
// "WALL_MS KIND FIELDS", written by cluster_load and read by cluster_check.
//   score ID BOARD BEST   the exchange took BEST (or more) on BOARD for ID
//   player ID             a registration answered 201
//   run ID                a run issued (201)
//   stamp ID UPDATE       a stamp stored (201)
//   upload ID             a recording stored and queued (202)
//   verdict ID STATE      the run's state as its client last read it, once final
//   unanswered ID         an uploaded run whose verdict its client did not see in time
#pragma once

#include <string>

enum LogKind {
    LOG_SCORE = 0,
    LOG_PLAYER,
    LOG_RUN,
    LOG_STAMP,
    LOG_UPLOAD,
    LOG_VERDICT,
    LOG_UNANSWERED,
    LOG_KINDS,
};

static const char* const LOG_KIND_NAMES[] = {"score",  "player",  "run",       "stamp",
                                             "upload", "verdict", "unanswered"};
static_assert(sizeof LOG_KIND_NAMES / sizeof LOG_KIND_NAMES[0] == LOG_KINDS,
              "a name for every log kind");

// The kind a name means, -1 for any other.
inline int LogKindOf(const std::string& name) {
    for (int k = 0; k < LOG_KINDS; k++)
        if (name == LOG_KIND_NAMES[k]) return k;
    return -1;
}

// Opens the log for appending (several loads and probes may share one file); 0 on failure.
int LogOpen(const char* path);
// One line, written whole under a lock and flushed, so a line is in the file once its
// write was acknowledged to the caller.
void LogLine(int kind, const std::string& fields);
void LogClose();
