// The server's log: one line per call on standard output, prefixed "cobalt-scores: ",
// written whole so that the lines of several threads never mix. The operator commands
// (admin.cpp) print their results, not log lines.
#pragma once

__attribute__((format(printf, 1, 2))) void Log(const char* fmt, ...);
