// Log and formatting of the platform layer.
#include "KIVOSys.h"

#include <cstdarg> // Required for: va_list
#include <cstdio>  // Required for: printf(), vsnprintf()

static int DebugMessages = 0;                  // Running number of log lines
static char TempstrSys[KIVO_TEMPSTR_SYS] = {}; // Result of the last fstrSys

void KIVOSys::Debuglog(const char* text) {
    DebugMessages += 1;
    printf("% 8i> %s\n", DebugMessages, text ? text : "");
    fflush(stdout);
}

const char* KIVOSys::fstrSys(const char* fmt, ...) {
    TempstrSys[0] = 0;
    va_list args;
    va_start(args, fmt);
    vsnprintf(TempstrSys, sizeof(TempstrSys), fmt, args); // Truncates at 1023 characters
    va_end(args);
    return TempstrSys;
}
