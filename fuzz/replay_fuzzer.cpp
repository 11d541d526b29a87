// libFuzzer target: the replay reader and the frame decoder on arbitrary bytes. Each input
// is read three ways:
//  - as a file (header checks, checksum, the capped inflate), then every frame up to the
//    header's update count is decoded;
//  - the same with the trailing CRC-32 made to match, so mutations reach the length checks,
//    the inflate and the decoder instead of all stopping at the checksum;
//  - as coded frames fed straight to the decoder: mutated frames inside a deflate stream
//    almost never pass its Adler-32, so the decoder would otherwise see only the seeds.
// Every refusal must give a reason, and every frame the decoder hands out must be one the
// game can record (ReplayFrameValid); anything else aborts.
#include "ReplayFile.h"

#include <cstdint>
#include <cstdlib> // Required for: abort()
#include <vector>
#include <zlib.h> // Required for: crc32()

static const size_t MAX_INPUT_BYTES = 1 << 20;     // Larger inputs add nothing but time
static const uint32_t MAX_DIRECT_FRAMES = 1 << 16; // A run op alone can claim 2^31 frames

static unsigned Sum; // Keeps the decoded values live

static void Decode(const unsigned char* in, size_t len, uint32_t frames) {
    ReplayDecoder dec;
    dec.Begin(in, len);
    ReplayFrame f;
    for (uint32_t i = 0; i < frames && dec.NextFrame(f); i++) {
        if (!ReplayFrameValid(f)) abort(); // A frame no game can feed to an update
        Sum += f.Flags + f.Control[i % REPLAY_CONTROLS];
    }
}

static void Read(const unsigned char* data, size_t size) {
    ReplayData d;
    char reason[REPLAY_REASON_CHARS] = "";
    if (ReplayRead(data, size, 0 /* any sim version */, 0, d, reason, sizeof reason) != REPLAY_OK) {
        if (!reason[0]) abort(); // Refused without saying why
        return;
    }
    Decode(d.Raw, d.RawBytes, d.Header.Updates); // Updates is bounded by ReplayRead
    for (uint32_t i = 0; i < d.CheckpointCount; i++) Sum += (unsigned)d.Checkpoint(i);
    d.Release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT_BYTES) return 0;
    Read(data, size);
    if (size >= REPLAY_HEADER_BYTES + 4) {
        std::vector<unsigned char> fixed(data, data + size);
        uint32_t crc = (uint32_t)crc32(0L, fixed.data(), (uInt)(size - 4));
        for (int i = 0; i < 4; i++) fixed[size - 4 + i] = (unsigned char)(crc >> (8 * i));
        Read(fixed.data(), size);
    }
    Decode(data, size, MAX_DIRECT_FRAMES);
    return 0;
}
