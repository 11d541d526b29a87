// The golden replay corpus (tests/replays, recorded by desktop builds) re-simulated by the
// browser build: every game must reproduce its score, updates and hashes bit for bit, as
// cobalt-replay does on the desktop, which proves the WebAssembly build runs the same
// simulation and reads the desktop's deflate streams. A copy with a byte of its deflated
// frames changed (checksum made right again, so the inflater itself meets it) and one cut
// short must be refused or mismatch, never crash. Reports Module.replays for
// replay_probe_run.js: one "name score updates verdict [reason]" line per file.
#include "Simulation.h"

#include <cstdio> // Required for: fopen(), fread(), snprintf()
#include <string>

#include <zlib.h> // Required for: crc32()
#include <emscripten.h>

namespace {

enum {
    FILE_CAP = 1 << 20, // Largest corpus file read
    NAME_CHARS = 256,   // Corpus file name incl. terminator
    FRAMES_AT = 120,    // A byte past the header: inside the deflated frames
    CRC_BYTES = 4,      // The file's last bytes: CRC-32 of all before, little-endian
};
const char CORPUS[] = "/corpus";

unsigned char File[FILE_CAP];

int ReadCorpusFile(const char* name) {
    FILE* f = fopen((std::string(CORPUS) + "/" + name).c_str(), "rb");
    if (!f) return -1;
    int n = (int)fread(File, 1, FILE_CAP, f);
    fclose(f);
    return n;
}

std::string Line(const char* name, int n) {
    ReplayVerdict v;
    VerifyReplay(File, (size_t)n, v);
    const char* verdict = v.Status == VERDICT_REPRODUCED ? "reproduced"
                          : v.Status == VERDICT_MISMATCH ? "mismatch"
                                                         : "bad";
    char line[NAME_CHARS + REPLAY_REASON_CHARS + 96];
    snprintf(line, sizeof line, "%s %d %u %s %s\n", name, (int)v.Score, (unsigned)v.Header.Updates,
             verdict, v.Status == VERDICT_BAD ? v.Reason : "");
    return line;
}

// clang-format off
EM_JS(void, Publish, (const char* text), { Module.replays = UTF8ToString(text); });
// clang-format on

} // namespace

int main(int, char**) {
    std::string out;
    FILE* manifest = fopen((std::string(CORPUS) + "/MANIFEST").c_str(), "r");
    char name[NAME_CHARS];
    std::string first;
    while (manifest && fscanf(manifest, "%255s %*s %*s %*s", name) == 1) {
        int n = ReadCorpusFile(name);
        out += n > 0 ? Line(name, n) : std::string(name) + " unreadable\n";
        if (first.empty()) first = name;
    }
    if (manifest) fclose(manifest);
    int n = first.empty() ? -1 : ReadCorpusFile(first.c_str());
    if (n > FRAMES_AT + CRC_BYTES) {
        File[FRAMES_AT] ^= 0x5A;
        out += Line("changed-byte", n);
        uint32_t crc = (uint32_t)crc32(0L, File, (uInt)(n - CRC_BYTES));
        for (int i = 0; i < CRC_BYTES; i++)
            File[n - CRC_BYTES + i] = (unsigned char)(crc >> (8 * i));
        out += Line("changed-byte-checksum-right", n);
        out += Line("cut-short", n / 2);
    }
    Publish(out.c_str());
    return 0;
}
