// Replay files: the change-only frame coder, writing and reading back whole files, and the
// reader's refusal of damaged or hostile input. Every refusal must name its cause, nothing
// in a file is trusted before it is checked, and no allocation goes beyond the format's caps.
#include "ReplayFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
const uint32_t kSim = 7; // Simulation version the test files claim

// Header field offsets in the file.
enum { AT_FORMAT = 4, AT_DIFFICULTY = 16, AT_SETTINGS = 17, AT_UPDATES = 60, AT_PACKED = 80 };
enum { AT_RAW = 84 };

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)(v >> (8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)b[at + i] << (8 * i);
    return v;
}
// Makes the trailer match after the bytes before it were edited.
void FixCrc(Bytes& b) { Put32(b, b.size() - 4, (uint32_t)crc32(0L, b.data(), b.size() - 4)); }

ReplayFrame BaseFrame() {
    ReplayFrame f = {};
    f.CanvasW = 640;
    f.CanvasH = 360;
    f.ViewScale = 1.0f / 320;
    return f;
}

// A recording: each step edits the previous frame, then adds it `repeat` times.
struct Step {
    int repeat;
    void (*edit)(ReplayFrame&);
};
const Step kSteps[] = {
    {10, [](ReplayFrame&) {}},                       // A run of the first frame
    {1, [](ReplayFrame& f) { f.Control[3] = 255; }}, // One control
    {2, [](ReplayFrame& f) { f.Flags = FRAME_KEY_CONFIRM | FRAME_OVERLAY; }},
    {1, [](ReplayFrame& f) { f.PointerX = -12.5f; }},        // One float
    {1, [](ReplayFrame& f) { f.PointerY = -0.0f; }},         // Differs from 0 only in its bits
    {3, [](ReplayFrame& f) { f.Flags = FRAME_FOCUS_LOST; }}, // The last flag
    {1, [](ReplayFrame& f) { f.CanvasW = 1; }},              // Smallest canvas side
    {1, [](ReplayFrame& f) { f.ViewScale = 1.0f; }},
    {1, [](ReplayFrame& f) { f.Control[0] = 1; }},      // First control
    {1, [](ReplayFrame& f) { f.ViewScale = 1.0e-6f; }}, // Last mask bit, smallest scale
    {1,
     [](ReplayFrame& f) { // Every field at once
         for (int i = 0; i < REPLAY_CONTROLS; i++) f.Control[i] = (uint8_t)(17 * i + 5);
         f.Flags = FRAME_FLAGS_ALL;
         f.PointerX = 1.0e6f;
         f.PointerY = -1.0e6f;
         f.CanvasW = 1920;
         f.CanvasH = 1.0e5f;
         f.ViewScale = 0.25f;
     }},
    {104, [](ReplayFrame& f) { f.Control[15] = 0; }},
};

std::vector<ReplayFrame> Recording() {
    std::vector<ReplayFrame> frames;
    ReplayFrame f = BaseFrame();
    for (const Step& s : kSteps) {
        s.edit(f);
        for (int i = 0; i < s.repeat; i++) frames.push_back(f);
    }
    return frames;
}

// The coded frames; empty when they do not fit in cap bytes.
Bytes Encode(const std::vector<ReplayFrame>& frames, size_t cap = 0) {
    Bytes out(cap ? cap : 64 * frames.size() + 16);
    ReplayEncoder e;
    e.Begin(out.data(), out.size());
    for (const ReplayFrame& f : frames) e.Add(f);
    e.Finish();
    EXPECT_LE(e.Len, out.size());
    if (!e.Overflow) {
        EXPECT_EQ(e.Frames, frames.size()); // It stops counting on overflow
    }
    out.resize(e.Overflow ? 0 : e.Len);
    return out;
}

ReplayHeader TestHeader(uint32_t updates) {
    ReplayHeader h = {};
    h.SimVersion = kSim;
    h.Seed = -123456789;
    h.Difficulty = 3;
    h.Settings = REPLAY_SET_LESS_MOTION | REPLAY_SET_PAUSE_BUTTON;
    const int32_t id[REPLAY_ID_INTS] = {1, -2, 0x7fffffff, (int32_t)0x80000000};
    memcpy(h.PlayerId, id, sizeof id);
    strcpy(h.Name, "Ann-Marie O.");
    h.StartDate = 1767225600;
    h.Updates = updates;
    h.Score = 98765;
    h.FinalHash = 0xfedcba9876543210ull;
    return h;
}

// A whole file around the given coded frames, with one made-up hash per checkpoint.
Bytes MakeFile(const Bytes& coded, uint32_t updates) {
    ReplayHeader h = TestHeader(updates);
    std::vector<uint64_t> cps(updates / REPLAY_CHECKPOINT_UPDATES);
    for (size_t i = 0; i < cps.size(); i++) cps[i] = 0x0123456789abcdefull * (i + 3);
    Bytes out(ReplayFileBound(coded.size(), (uint32_t)cps.size()));
    size_t n = ReplayWrite(h, coded.data(), coded.size(), cps.data(), (uint32_t)cps.size(),
                           out.data(), out.size());
    EXPECT_GT(n, 0u);
    out.resize(n);
    return out;
}

Bytes ValidFile() {
    std::vector<ReplayFrame> frames = Recording();
    return MakeFile(Encode(frames), (uint32_t)frames.size());
}

// One ReplayRead; the inflated frames are freed with it.
struct Reader {
    ReplayData d;
    int rc;
    std::string reason;
    explicit Reader(const Bytes& b, uint32_t sim = kSim, int headerOnly = 0) {
        char text[REPLAY_REASON_CHARS] = "";
        rc = ReplayRead(b.data(), b.size(), sim, headerOnly, d, text, sizeof text);
        reason = text;
    }
    ~Reader() { d.Release(); }
};

#define EXPECT_BAD(reader, words)                                                                  \
    do {                                                                                           \
        EXPECT_EQ((reader).rc, REPLAY_BAD);                                                        \
        EXPECT_NE((reader).reason.find(words), std::string::npos) << (reader).reason;              \
        EXPECT_EQ((reader).d.Raw, nullptr);                                                        \
    } while (0)

TEST(ReplayCoding, RoundTripFrameByFrame) {
    std::vector<ReplayFrame> frames = Recording();
    Bytes coded = Encode(frames);
    ASSERT_FALSE(coded.empty());
    ReplayDecoder d;
    d.Begin(coded.data(), coded.size());
    for (size_t i = 0; i < frames.size(); i++) {
        ReplayFrame f;
        ASSERT_TRUE(ReplayFrameValid(frames[i])) << i;
        ASSERT_EQ(d.NextFrame(f), 1) << i << ": " << d.Reason;
        ASSERT_TRUE(ReplayFramesEqual(f, frames[i])) << "frame " << i;
        EXPECT_EQ(d.AtEnd(), i + 1 == frames.size()) << i;
    }
    ReplayFrame past;
    EXPECT_EQ(d.NextFrame(past), 0);
    EXPECT_NE(std::string(d.Reason).find("end early"), std::string::npos) << d.Reason;
}

TEST(ReplayCoding, RunsCostAFewBytes) {
    const size_t one = Encode({BaseFrame()}).size();
    for (size_t n : {2u, 1000u, 100000u}) {
        std::vector<ReplayFrame> frames(n, BaseFrame());
        Bytes coded = Encode(frames);
        EXPECT_LE(coded.size(), one + 3) << n << " identical frames";
        ReplayDecoder d;
        d.Begin(coded.data(), coded.size());
        ReplayFrame f;
        for (size_t i = 0; i < n; i++) ASSERT_EQ(d.NextFrame(f), 1) << i;
        EXPECT_TRUE(d.AtEnd());
    }
}

// One byte short: the encoder stops (Overflow) without writing past its buffer.
TEST(ReplayCoding, FullBufferStopsTheEncoder) {
    std::vector<ReplayFrame> frames = Recording();
    EXPECT_TRUE(Encode(frames, Encode(frames).size() - 1).empty());
}

TEST(ReplayFileRead, WriteReadRoundTrip) {
    std::vector<ReplayFrame> frames = Recording();
    Bytes coded = Encode(frames);
    Bytes file = MakeFile(coded, (uint32_t)frames.size());
    for (uint32_t sim : {kSim, 0u}) { // 0 accepts any simulation version
        Reader r(file, sim);
        ASSERT_EQ(r.rc, REPLAY_OK) << r.reason;
        const ReplayHeader want = TestHeader((uint32_t)frames.size()), &got = r.d.Header;
        EXPECT_EQ(got.SimVersion, want.SimVersion);
        EXPECT_EQ(got.Seed, want.Seed);
        EXPECT_EQ(got.Difficulty, want.Difficulty);
        EXPECT_EQ(got.Settings, want.Settings);
        EXPECT_EQ(0, memcmp(got.PlayerId, want.PlayerId, sizeof want.PlayerId));
        EXPECT_STREQ(got.Name, want.Name);
        EXPECT_EQ(got.StartDate, want.StartDate);
        EXPECT_EQ(got.Updates, want.Updates);
        EXPECT_EQ(got.Score, want.Score);
        EXPECT_EQ(got.FinalHash, want.FinalHash);
        ASSERT_EQ(r.d.CheckpointCount, frames.size() / REPLAY_CHECKPOINT_UPDATES);
        ASSERT_GE(r.d.CheckpointCount, 2u);
        for (uint32_t i = 0; i < r.d.CheckpointCount; i++)
            EXPECT_EQ(r.d.Checkpoint(i), 0x0123456789abcdefull * (i + 3)) << i;
        EXPECT_EQ(r.d.Checkpoint(r.d.CheckpointCount), 0u);
        ASSERT_EQ(Bytes(r.d.Raw, r.d.Raw + r.d.RawBytes), coded);
    }
    Reader info(file, kSim, 1); // Header only: frames stay deflated
    EXPECT_EQ(info.rc, REPLAY_OK) << info.reason;
    EXPECT_EQ(info.d.Raw, nullptr);
    EXPECT_EQ(info.d.Checkpoint(1), 0x0123456789abcdefull * 4);
}

TEST(ReplayFileRead, TruncatedAtEveryLengthNamesTheSection) {
    const Bytes file = ValidFile();
    const size_t frames = 88 + Get32(file, AT_PACKED), crc = file.size() - 4;
    for (size_t n = 0; n < file.size(); n++) {
        Reader r(Bytes(file.begin(), file.begin() + n));
        const char* section = n < 4        ? "not a replay" // Not even the magic
                              : n < 88     ? "truncated (header)"
                              : n < frames ? "truncated (frames)"
                              : n < crc    ? "truncated (checkpoints)"
                                           : "truncated (checksum)";
        EXPECT_BAD(r, section);
    }
}

TEST(ReplayFileRead, EveryChangedByteIsRefused) {
    const Bytes file = ValidFile();
    for (size_t at = 0; at < file.size(); at++) {
        for (int x = 1; x < 256; x++) {
            Bytes b = file;
            b[at] ^= (unsigned char)x;
            Reader r(b);
            ASSERT_EQ(r.rc, REPLAY_BAD) << "byte " << at << " xor " << x;
            ASSERT_FALSE(r.reason.empty());
        }
    }
}

TEST(ReplayFileRead, RandomBytesAreRefused) {
    std::mt19937 rng(20240611);
    const Bytes file = ValidFile();
    for (int i = 0; i < 400; i++) {
        Bytes b(rng() % 600);
        for (unsigned char& c : b) c = (unsigned char)rng();
        if (i % 2 && b.size() >= 88) memcpy(b.data(), file.data(), 8 + i % 80); // Get further in
        Reader r(b);
        EXPECT_EQ(r.rc, REPLAY_BAD) << i;
        EXPECT_FALSE(r.reason.empty()) << i;
    }
}

// Header edits; the checksum is fixed up afterwards so it is not what refuses them.
TEST(ReplayFileRead, BadHeadersNameTheProblem) {
    struct Case {
        void (*edit)(Bytes&);
        uint32_t sim;
        const char* words;
    } const cases[] = {
        {[](Bytes& b) { b[3] = 'X'; }, kSim, "not a replay"},
        {[](Bytes& b) { b[AT_FORMAT] = 3; }, kSim, "unsupported format version 3"},
        {[](Bytes& b) { b[AT_FORMAT] = 1; }, kSim, "unsupported format version 1"},
        // A recording of the earlier simulation is named as such, whatever its layout.
        {[](Bytes& b) { b[AT_FORMAT] = 1, Put32(b, 8, kSim - 1); }, kSim, "simulation version"},
        {[](Bytes&) {}, kSim + 1, "made by simulation version 7 while this build runs 8"},
        {[](Bytes& b) { b[AT_DIFFICULTY] = 0; }, kSim, "out of range"},
        {[](Bytes& b) { b[AT_DIFFICULTY] = 4; }, kSim, "out of range"},
        {[](Bytes& b) { b[AT_SETTINGS] = 8; }, kSim, "out of range"},
        {[](Bytes& b) { Put32(b, AT_RAW, 0xFFFFFFFF); }, kSim, "too large"},
        {[](Bytes& b) { Put32(b, AT_RAW, REPLAY_MAX_RAW_BYTES + 1); }, kSim, "too large"},
        {[](Bytes& b) { Put32(b, AT_UPDATES, REPLAY_MAX_UPDATES + 60); }, kSim, "too large"},
        {[](Bytes& b) { Put32(b, AT_UPDATES, Get32(b, AT_UPDATES) + 60); }, kSim, "checkpoint"},
        {[](Bytes& b) { Put32(b, AT_PACKED, 0xFFFFFFFF); }, kSim, "truncated (frames)"},
        {[](Bytes& b) { b.insert(b.end() - 4, 0); }, kSim, "bytes after the end"},
        {[](Bytes& b) { Put32(b, AT_RAW, Get32(b, AT_RAW) + 1); }, kSim, "bad frame data"},
        {[](Bytes& b) { Put32(b, AT_RAW, Get32(b, AT_RAW) - 1); }, kSim, "beyond its size"},
        {[](Bytes& b) { b[88] ^= 0xff; }, kSim, "bad frame data"}, // Deflate stream header
    };
    for (const Case& c : cases) {
        Bytes b = ValidFile();
        c.edit(b);
        FixCrc(b);
        Reader r(b, c.sim);
        EXPECT_BAD(r, c.words);
    }
    Bytes b = ValidFile();
    b.back() ^= 1;
    Reader damaged(b);
    EXPECT_BAD(damaged, "checksum");
    b.assign(REPLAY_MAX_FILE_BYTES + 1, 0);
    memcpy(b.data(), "CLRP", 4);
    Reader huge(b);
    EXPECT_BAD(huge, "too large");
}

// The deflate stream must fill its claimed length exactly: bytes smuggled between the
// stream's end and the checkpoints (the length grown to cover them) are refused, whatever
// they hold, and so is a claimed length that cuts the stream short.
TEST(ReplayFileRead, BytesAfterTheFramesAreRefused) {
    const struct {
        const char* what;
        Bytes extra;     // Inserted right after the stream
        int packedShift; // Added to the claimed compressed length beyond the extra bytes
        const char* words;
    } cases[] = {
        {"one zero byte", Bytes(1, 0), 0, "bad frame data (bytes after the frames)"},
        {"a second deflate stream", Bytes{0x78, 0xda, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}, 0,
         "bad frame data (bytes after the frames)"},
        {"a kilobyte of text", Bytes(1024, 'x'), 0, "bad frame data (bytes after the frames)"},
        {"the stream's last byte left out", Bytes(), -1, "bad frame data (deflate stream)"},
    };
    for (const auto& c : cases) {
        Bytes b = ValidFile();
        uint32_t packed = Get32(b, AT_PACKED);
        b.insert(b.begin() + REPLAY_HEADER_BYTES + packed, c.extra.begin(), c.extra.end());
        if (c.packedShift < 0) b.erase(b.begin() + REPLAY_HEADER_BYTES + packed - 1);
        Put32(b, AT_PACKED, packed + (uint32_t)c.extra.size() + (uint32_t)c.packedShift);
        FixCrc(b);
        SCOPED_TRACE(c.what);
        Reader r(b);
        EXPECT_BAD(r, c.words);
    }
    Bytes b = ValidFile(); // The same file untouched still reads
    Reader fine(b);
    EXPECT_EQ(fine.rc, REPLAY_OK) << fine.reason;
}

// 20 MB of zeros deflate to about 20 KB; the reader must stop at the claimed size.
TEST(ReplayFileRead, DecompressionBombIsRefused) {
    Bytes bomb(64 << 10);
    z_stream z = {};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(1 << 20, 0);
    unsigned char chunk[1 << 16];
    for (int mb = 0; mb < 20; mb++) {
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = (uInt)zeros.size();
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            ASSERT_NE(deflate(&z, mb == 19 ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
            bomb.insert(bomb.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    bomb.erase(bomb.begin(), bomb.begin() + (64 << 10));
    ASSERT_LT(bomb.size(), 64u << 10);
    for (uint32_t claim : {4096u, (uint32_t)REPLAY_MAX_RAW_BYTES}) {
        Bytes file = MakeFile({}, 0);
        file.resize(88);
        Put32(file, AT_PACKED, (uint32_t)bomb.size());
        Put32(file, AT_RAW, claim);
        file.insert(file.end(), bomb.begin(), bomb.end());
        file.resize(file.size() + 4);
        FixCrc(file);
        Reader r(file);
        EXPECT_BAD(r, "bad frame data (inflates beyond its size)");
    }
}

void PutVarint(Bytes& b, uint32_t v) {
    for (; v >= 0x80; v >>= 7) b.push_back((unsigned char)(v | 0x80));
    b.push_back((unsigned char)v);
}
// One op setting a single field (0..15 controls, 16 flags, 17.. floats) to v.
Bytes SetOp(int field, uint32_t v) {
    Bytes b;
    PutVarint(b, (1u << (field + 1)) | 1);
    for (int i = 0; i < (field < 17 ? 1 : 4); i++) b.push_back((unsigned char)(v >> (8 * i)));
    return b;
}
uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Hand-coded frames in a valid file: the file reads, the decoder refuses the bad frame.
TEST(ReplayFileRead, BadCodedFramesAreRefusedWhileDecoding) {
    const Bytes good = Encode({BaseFrame()}); // One valid frame first
    struct Case {
        Bytes ops;
        const char* words;
    } const cases[] = {
        {SetOp(16, 64), "out of range"}, // Unknown flag bit
        {SetOp(17, Bits(NAN)), "out of range"},
        {SetOp(18, Bits(INFINITY)), "out of range"},
        {SetOp(19, Bits(0)), "out of range"}, // Canvas width 0
        {SetOp(20, Bits(-INFINITY)), "out of range"},
        {SetOp(21, Bits(2.0f)), "out of range"},             // View scale above 1
        {{0x03}, "inside a frame"},                          // Control 0 announced, not there
        {{0xff, 0xff, 0xff, 0x03, 16, 0}, "inside a frame"}, // Every field announced
        {{0x80}, "end early"},                               // Varint cut off
        {{0x00}, "empty run"},                               // Run of 0 frames
        {{0x01}, "bad field mask"},                          // Mask 0
        {SetOp(22, 0), "bad field mask"},                    // Mask bit past the last field
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        Bytes coded = good;
        coded.insert(coded.end(), cases[c].ops.begin(), cases[c].ops.end());
        Reader r(MakeFile(coded, 3));
        ASSERT_EQ(r.rc, REPLAY_OK) << r.reason;
        ReplayDecoder d;
        d.Begin(r.d.Raw, r.d.RawBytes);
        ReplayFrame f;
        ASSERT_EQ(d.NextFrame(f), 1) << c;
        EXPECT_EQ(d.NextFrame(f), 0) << "case " << c;
        EXPECT_NE(std::string(d.Reason).find(cases[c].words), std::string::npos)
            << "case " << c << ": " << d.Reason;
    }
}

// A run op first repeats the decoder's zeroed start frame (canvas 0 x 0, view scale
// 0), which no game can feed to an update: it must be refused like any out-of-range frame.
TEST(ReplayFileRead, RunBeforeAnyFrameIsRefused) {
    Reader r(MakeFile({0x04}, 2));
    ASSERT_EQ(r.rc, REPLAY_OK) << r.reason;
    ReplayDecoder d;
    d.Begin(r.d.Raw, r.d.RawBytes);
    ReplayFrame f;
    ASSERT_EQ(d.NextFrame(f), 0) << "decoded canvas " << f.CanvasW;
    EXPECT_NE(std::string(d.Reason).find("out of range"), std::string::npos) << d.Reason;
}

} // namespace
