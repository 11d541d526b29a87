// The cluster load's log; see cluster_log.h.
#include "cluster_log.h"

#include "http_client.h" // Required for: WallNowMs()

#include <cstdio> // Required for: fopen(), fprintf()
#include <mutex>  // Required for: std::mutex

namespace {

FILE* logFile = nullptr;
std::mutex logLock;

} // namespace

int LogOpen(const char* path) {
    logFile = fopen(path, "a");
    if (!logFile) perror(path);
    return logFile != nullptr;
}

void LogLine(int kind, const std::string& fields) {
    std::lock_guard<std::mutex> hold(logLock);
    if (!logFile) return;
    fprintf(logFile, "%lld %s %s\n", WallNowMs(), LOG_KIND_NAMES[kind], fields.c_str());
    fflush(logFile);
}

void LogClose() {
    std::lock_guard<std::mutex> hold(logLock);
    if (logFile) fclose(logFile);
    logFile = nullptr;
}
