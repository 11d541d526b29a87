// Log and formatting of the platform layer.
#include "KIVOSys.h"

#include <cerrno>    // Required for: errno, EINTR
#include <cstdarg>   // Required for: va_list
#include <cstdio>    // Required for: snprintf(), vsnprintf(), fflush()
#include <cstring>   // Required for: strlen()
#include <sys/uio.h> // Required for: writev()

static int DebugMessages = 0;                  // Running number of log lines
static char TempstrSys[KIVO_TEMPSTR_SYS] = {}; // Result of the last fstrSys

// Writes the pieces to standard output, resuming after a partial write or a signal.
// Any other failure (a closed pipe, a full disk) drops the rest of the line: the log
// must never stop the game.
static void WriteLine(struct iovec* v, int count) {
    while (count > 0) {
        ssize_t n = writev(1, v, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        while (count > 0 && (size_t)n >= v->iov_len) {
            n -= (ssize_t)v->iov_len;
            v++, count--;
        }
        if (count > 0) {
            v->iov_base = (char*)v->iov_base + n;
            v->iov_len -= (size_t)n;
        }
    }
}

void KIVOSys::Debuglog(const char* text) {
    DebugMessages += 1;
    if (LogSilent) return;
    if (!text) text = "";
    char number[32];
    int n = snprintf(number, sizeof(number), "% 8i> ", DebugMessages);
    fflush(stdout); // Whatever was printed before goes out first
    struct iovec v[3] = {{number, (size_t)n}, {(void*)text, strlen(text)}, {(void*)"\n", 1}};
    WriteLine(v, 3);
}

void KIVOSys::LogLoadFault(const char* path, const char* reason, const char* detail) {
    static char line[KIVO_FAULT_LINE_CHARS];
    int n = snprintf(line, sizeof(line), "    %s : %s", path ? path : "", reason ? reason : "");
    if (n >= 0 && (size_t)n < sizeof(line) && detail && detail[0])
        snprintf(line + n, sizeof(line) - (size_t)n, " (%s)", detail);
    Debuglog(line);
}

const char* KIVOSys::fstrSys(const char* fmt, ...) {
    TempstrSys[0] = 0;
    va_list args;
    va_start(args, fmt);
    vsnprintf(TempstrSys, sizeof(TempstrSys), fmt, args); // Truncates at 1023 characters
    va_end(args);
    return TempstrSys;
}
