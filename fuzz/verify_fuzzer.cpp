// The verification of an uploaded run on arbitrary bytes, past the server's cheap checks:
// the frame checks the server makes before it forks (FramesHold, on whatever inflates),
// then a real worker process (cobalt-scores worker, locked down) that re-simulates. The
// worker is started directly: a run with no stamps stops at the cheap checks, and this
// target is for what lies beyond them. A worker that crashes, hangs, is killed by its
// lock-down or answers nothing readable is a finding: the simulation must refuse bad input
// with a reason code, never fall over.
#include "ReplayFile.h"
#include "runs.h"
#include "verify.h"

#include <cstdio>  // Required for: fprintf()
#include <cstdlib> // Required for: abort(), getenv()
#include <cstring> // Required for: strncmp(), strcmp()
#include <zlib.h>  // Required for: crc32()

#ifndef COBALT_SCORES_BIN
#error "COBALT_SCORES_BIN names the worker executable"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t size) {
    static VerifyConfig cfg;
    // The checksum is renewed, so a mutation gets past it to the frames and the worker;
    // the checksum itself is the reader's fuzzer's concern.
    std::string replay((const char*)raw, size);
    if (size > 4) {
        uint32_t crc = (uint32_t)crc32(0L, (const Bytef*)replay.data(), (uInt)(size - 4));
        for (int i = 0; i < 4; i++) replay[size - 4 + i] = (char)(crc >> (8 * i));
    }
    const unsigned char* data = (const unsigned char*)replay.data();
    snprintf(cfg.exe, sizeof cfg.exe, "%s", COBALT_SCORES_BIN);
    cfg.cpuSeconds = 5;
    cfg.simVersion = 0; // Set from the header below, so every parseable input reaches a worker
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(data, size, 0, 0, d, reason, sizeof reason) == REPLAY_OK) {
        cfg.simVersion = (int)d.Header.SimVersion;
        const char* why = FramesHold(d);
        if (why && strcmp(why, "frames") && strcmp(why, "start") && strcmp(why, "pauses")) {
            fprintf(stderr, "frame check: unknown reason \"%s\"\n", why);
            abort();
        }
    }
    d.Release();
    WorkerResult w;
    RunWorker(cfg, replay, w);
    int fault = !w.started || !w.answered || !strncmp(w.reason, "worker:", 7);
    if (fault) {
        fprintf(stderr, "verification fault: started %d answered %d reason \"%s\"\n", w.started,
                w.answered, w.reason);
        abort();
    }
    return 0;
}
