// cobalt-replay: verifies or describes a recorded game, headless.
//   cobalt-replay verify FILE   exit 0 reproduced, 1 mismatch, 2 bad file
//   cobalt-replay info FILE     the header; exit 0, or 2 for a bad file
#include "Simulation.h"

#include <cerrno>     // Required for: errno
#include <cinttypes>  // Required for: PRId64, PRIx64
#include <cstdio>     // Required for: printf(), fprintf(), fopen(), fread()
#include <cstdlib>    // Required for: malloc(), free()
#include <cstring>    // Required for: strcmp(), strerror()
#include <sys/stat.h> // Required for: fstat(), S_ISREG()

static int Usage() {
    fprintf(stderr, "usage: cobalt-replay verify FILE\n       cobalt-replay info FILE\n");
    return 2;
}

static int Bad(const char* path, const char* reason) {
    fprintf(stderr, "cobalt-replay: %s: %s\n", path, reason);
    return 2;
}

// A regular file, whole: n is its size, or -1 (errno set; EISDIR for anything but a regular
// file) or -2 when it is larger than REPLAY_MAX_FILE_BYTES. At most one byte more is read,
// so a larger file is refused as such.
static unsigned char* Load(const char* path, int& n) {
    unsigned char* data = (unsigned char*)malloc(REPLAY_MAX_FILE_BYTES + 1);
    FILE* f = data ? fopen(path, "rb") : nullptr;
    n = -1;
    if (f) {
        struct stat st;
        int err = fstat(fileno(f), &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
        size_t got = err ? 0 : fread(data, 1, (size_t)REPLAY_MAX_FILE_BYTES + 1, f);
        if (!err && ferror(f)) err = errno;
        fclose(f);
        errno = err;
        if (!err) n = got > (size_t)REPLAY_MAX_FILE_BYTES ? -2 : (int)got;
    }
    if (n >= 0) return data;
    free(data);
    return nullptr;
}

static int Info(const char* path, const unsigned char* data, int n) {
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(data, (size_t)n, 0, 1, d, reason, sizeof reason) != REPLAY_OK)
        return Bad(path, reason);
    const ReplayHeader& h = d.Header;
    printf("format %d\nsimulation %u%s\nseed %d\ndifficulty %s\n", REPLAY_FORMAT_VERSION,
           (unsigned)h.SimVersion, h.SimVersion == SIM_VERSION ? "" : " (not this build's)",
           (int)h.Seed,
           h.Difficulty >= DIFFICULTY_FIRST && h.Difficulty <= DIFFICULTY_LAST
               ? DIFFICULTY_KEYS[h.Difficulty]
               : "?");
    printf("settings less-motion %d invert-y %d pause-button %d\n",
           !!(h.Settings & REPLAY_SET_LESS_MOTION), !!(h.Settings & REPLAY_SET_INVERT_Y),
           !!(h.Settings & REPLAY_SET_PAUSE_BUTTON));
    printf("player %d-%d-%d-%d \"%s\"\nstarted %" PRId64 "\nupdates %u\nscore %d\n", h.PlayerId[0],
           h.PlayerId[1], h.PlayerId[2], h.PlayerId[3], h.Name, h.StartDate, (unsigned)h.Updates,
           (int)h.Score);
    printf("final hash %016" PRIx64 "\ncheckpoints %u\n", h.FinalHash, (unsigned)d.CheckpointCount);
    return 0;
}

static int Verify(const char* path, const unsigned char* data, int n) {
    ReplayVerdict v;
    VerifyReplay(data, (size_t)n, v);
    if (v.Status == VERDICT_BAD) return Bad(path, v.Reason);
    printf("score %d difficulty %d updates %u seconds %.1f verdict ", (int)v.Score,
           (int)v.Header.Difficulty, (unsigned)v.Header.Updates, v.Seconds);
    if (v.Status == VERDICT_REPRODUCED)
        printf("reproduced\n");
    else
        printf("mismatch at update %u\n", (unsigned)v.MismatchUpdate);
    return v.Status;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "verify") && strcmp(argv[1], "info"))) return Usage();
    SimQuiet(); // Standard output carries the verdict alone
    int n = 0;
    unsigned char* data = Load(argv[2], n);
    if (!data) return Bad(argv[2], n == -2 ? "too large" : strerror(errno));
    int rc = !strcmp(argv[1], "info") ? Info(argv[2], data, n) : Verify(argv[2], data, n);
    free(data);
    return rc;
}
