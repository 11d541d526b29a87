#include "log.h"

#include <cstdarg> // Required for: va_list
#include <cstdio>  // Required for: snprintf(), vsnprintf(), fwrite(), fflush()
#include <cstring> // Required for: strlen()

void Log(const char* fmt, ...) {
    char line[1024];
    int n = snprintf(line, sizeof line, "cobalt-scores: ");
    va_list args;
    va_start(args, fmt);
    vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, args);
    va_end(args);
    size_t len = strlen(line);
    line[len] = '\n';
    fwrite(line, 1, len + 1, stdout); // One write per line, so threads' lines never mix
    fflush(stdout);
}
