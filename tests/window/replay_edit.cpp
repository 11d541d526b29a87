// Test helper: rewrites a replay with one input frame changed, as a cheat would, keeping
// the header, the checkpoints and a valid checksum.
//   replay_edit IN OUT UPDATE   swaps the Left and Right levels of that update's frame and
//                               claims it 40 ms longer (a turn alone changes nothing while
//                               the ship is down; the update's length always counts)
#include "ReplayFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return fprintf(stderr, "usage: replay_edit IN OUT UPDATE\n"), 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return perror(argv[1]), 2;
    std::vector<unsigned char> file(REPLAY_MAX_FILE_BYTES);
    size_t n = fread(file.data(), 1, file.size(), in);
    fclose(in);
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(file.data(), n, 0, 0, d, reason, sizeof reason) != REPLAY_OK)
        return fprintf(stderr, "%s: %s\n", argv[1], reason), 2;
    uint32_t target = (uint32_t)atoi(argv[3]);
    std::vector<unsigned char> coded(d.RawBytes + 64 * (size_t)d.Header.Updates + 64);
    ReplayEncoder e;
    e.Begin(coded.data(), coded.size());
    ReplayDecoder dec;
    dec.Begin(d.Raw, d.RawBytes);
    ReplayFrame f;
    for (uint32_t u = 1; u <= d.Header.Updates && dec.NextFrame(f); u++) {
        if (u == target) {
            uint8_t left = f.Control[3];
            f.Control[3] = f.Control[1];
            f.Control[1] = left;
            if (f.Control[1] == f.Control[3]) f.Control[3] = (uint8_t)(255 - f.Control[3]);
            f.Flags |= FRAME_FOCUS_LOST; // Play pauses here: the state changes for certain
        }
        e.Add(f);
    }
    e.Finish();
    std::vector<uint64_t> cps(d.CheckpointCount);
    for (uint32_t i = 0; i < d.CheckpointCount; i++) cps[i] = d.Checkpoint(i);
    std::vector<unsigned char> out(ReplayFileBound(e.Len, d.CheckpointCount));
    size_t m = ReplayWrite(d.Header, coded.data(), e.Len, cps.data(), d.CheckpointCount, out.data(),
                           out.size());
    FILE* o = fopen(argv[2], "wb");
    if (!m || !o || fwrite(out.data(), 1, m, o) != m) return fprintf(stderr, "cannot write\n"), 2;
    fclose(o);
    d.Release();
    return 0;
}
