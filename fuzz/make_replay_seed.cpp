// Writes the replay fuzzer's starting corpus: valid files made by the game's own encoder
// and writer. Usage: make_replay_seed DIR
#include "ReplayFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A recording of `updates` frames: held controls, a moving pointer, a resize, runs.
static bool Seed(const std::string& path, uint32_t updates) {
    // Room for 64 bytes per update plus 16, so 130 updates get 8336; if the encoder still runs
    // out, Overflow fails the seed below.
    std::vector<unsigned char> coded(64 * (size_t)updates + 16);
    ReplayEncoder e;
    e.Begin(coded.data(), coded.size());
    ReplayFrame f = {};
    f.CanvasW = 640;
    f.CanvasH = 360;
    f.ViewScale = 1.0f / 320;
    for (uint32_t u = 0; u < updates; u++) {
        // The frame carries over between updates, so a control flipped between 0 and 255 stays
        // held until its index comes round again.
        if (u % 7 == 0) f.Control[u % REPLAY_CONTROLS] ^= 255;
        if (u % 11 == 0) f.Flags ^= FRAME_KEY_CONFIRM | FRAME_POINTER_DOWN;
        if (u % 13 < 4) f.PointerX += 2.5f;
        if (u == updates / 2) f.CanvasW = 800;
        if (u % 29 == 0) f.Flags ^= FRAME_POINTER_PRESSED;
        e.Add(f);
    }
    e.Finish();
    if (e.Overflow) return false;
    ReplayHeader h = {};
    h.SimVersion = 1;
    h.Seed = 12345;
    h.Difficulty = 2;
    h.Settings = REPLAY_SET_INVERT_Y;
    h.PlayerId[0] = 77;
    strcpy(h.Name, "Seed");
    h.StartDate = 1767225600;
    h.Updates = updates;
    h.Score = 1200;
    // Score and hashes are made-up values, since no simulation runs here.
    h.FinalHash = 0x0123456789abcdefull;
    // The extra element keeps the array non-empty when updates is below one checkpoint interval;
    // count leaves it out of the file.
    std::vector<uint64_t> cps(updates / REPLAY_CHECKPOINT_UPDATES + 1);
    for (size_t i = 0; i < cps.size(); i++) cps[i] = 0x9e3779b97f4a7c15ull * (i + 1);
    uint32_t count = updates / REPLAY_CHECKPOINT_UPDATES;
    std::vector<unsigned char> file(ReplayFileBound(e.Len, count));
    size_t n = ReplayWrite(h, coded.data(), e.Len, cps.data(), count, file.data(), file.size());
    FILE* out = n ? fopen(path.c_str(), "wb") : nullptr;
    if (!out) return false;
    bool ok = fwrite(file.data(), 1, n, out) == n;
    // fclose runs first, so the file is closed even after a short write, and an error while
    // flushing also fails the seed.
    return fclose(out) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string dir = argv[1];
    bool ok = Seed(dir + "/short.clrp", 130);
    // &= doesn't short-circuit, so the long seed is written even if the short one failed.
    ok &= Seed(dir + "/long.clrp", 1500);
    return ok ? 0 : 1;
}
