// The whole verification of an uploaded run on arbitrary bytes: the header checks in the
// server's process, then a real worker process (cobalt-scores worker, locked down) that
// re-simulates. The run is made to match whatever header parses, so inputs reach the
// worker. A worker that crashes, hangs, or is killed by its lock-down is a finding: the
// simulation must refuse bad input with a reason, never fall over.
#include "ReplayFile.h"
#include "runs.h"
#include "verify.h"

#include <cstdio>  // Required for: fprintf()
#include <cstdlib> // Required for: abort(), getenv()
#include <cstring> // Required for: strncmp()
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
    RunRecord run;
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(data, size, 0, 1, d, reason, sizeof reason) == REPLAY_OK) {
        run.seed = d.Header.Seed;
        run.difficulty = d.Header.Difficulty;
        cfg.simVersion = (int)d.Header.SimVersion;
    }
    d.Release();
    run.issuedMs = 1;
    run.uploadedMs = 1 + 60000;
    // No stamps: the worker still runs first (a recording is judged on its replay before its
    // stamps), which is what this target is for.
    static RunStamps none;
    VerifyRun(cfg, run, replay, none);
    int verdict = !strcmp(run.state, "verified") || !strcmp(run.state, "rejected") ||
                  !strcmp(run.state, "unverifiable");
    int workerFault = !strncmp(run.reason, "worker:", 7);
    if (!verdict || workerFault) {
        fprintf(stderr, "verification fault: state \"%s\" reason \"%s\"\n", run.state, run.reason);
        abort();
    }
    return 0;
}
