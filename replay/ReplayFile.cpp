// Replay file reading and writing (see ReplayFile.h).
#include "ReplayFile.h"

#include <cmath>   // Required for: std::isfinite()
#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: malloc(), free()
#include <cstring> // Required for: memcpy(), memcmp(), memset()
#include <zlib.h>  // Required for: compress2(), uncompress(), crc32()

static const unsigned char MAGIC[4] = {'C', 'L', 'R', 'P'};
// The header, REPLAY_HEADER_BYTES long, little-endian, zero where nothing is named:
// the magic, the format version (16 bits) and the header's own length (8 bits), then what
// made the game and what it reached. Every format keeps the simulation version here.
enum {
    HDR_MAGIC = 0,
    HDR_FORMAT = 4,       // 16 bits
    HDR_LENGTH = 6,       // 8 bits: REPLAY_HEADER_BYTES
    HDR_SIM_VERSION = 8,  // 32 bits
    HDR_SEED = 12,        // 32 bits
    HDR_DIFFICULTY = 16,  // 8 bits: 1..3
    HDR_SETTINGS = 17,    // 8 bits: REPLAY_SET_*
    HDR_PLAYER_ID = 20,   // REPLAY_ID_INTS x 32 bits
    HDR_NAME = 36,        // REPLAY_NAME_CHARS, terminated
    HDR_START_DATE = 52,  // 64 bits
    HDR_UPDATES = 60,     // 32 bits
    HDR_CHECKPOINTS = 64, // 32 bits: updates / REPLAY_CHECKPOINT_UPDATES
    HDR_SCORE = 68,       // 32 bits
    HDR_FINAL_HASH = 72,  // 64 bits
    HDR_PACKED = 80,      // 32 bits: deflated frame bytes
    HDR_RAW = 84,         // 32 bits: coded frame bytes
    HDR_END = 88,
};
static_assert((int)HDR_END == (int)REPLAY_HEADER_BYTES, "the header's fields fill it");
static_assert(HDR_PLAYER_ID + 4 * REPLAY_ID_INTS == HDR_NAME, "player ID words fit");
static_assert(HDR_NAME + REPLAY_NAME_CHARS == HDR_START_DATE, "the name fits");
enum {
    FIELD_CONTROL0 = 0, // Mask bits of the controls; the flags follow, then the floats
    FIELD_FLAGS = FIELD_CONTROL0 + REPLAY_CONTROLS,
    FIELD_FLOAT0 = FIELD_FLAGS + 1,
    FRAME_FLOATS = 5,
    FIELDS = FIELD_FLOAT0 + FRAME_FLOATS, // 22 mask bits
    VARINT_MAX_BYTES = 5,                 // A 32-bit value
    FRAME_MAX_BYTES = VARINT_MAX_BYTES + FIELD_FLOAT0 + 4 * FRAME_FLOATS,
    CRC_BYTES = 4,
    CHECKPOINT_BYTES = 8,
    MAX_RUN = 1 << 30, // A run op holds at most this many repeats
    DEFLATE_LEVEL = 9,
};
static const float MAX_COORD = 1.0e6f;  // Pointer coordinates beyond this are not real
static const float MAX_CANVAS = 1.0e5f; // Canvas sides beyond this are not real

// [SECTION] Little-endian fields
static void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}
static void Put64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (unsigned char)(v >> (8 * i));
}
static uint32_t Get32(const unsigned char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)p[i] << (8 * i);
    return v;
}
static uint64_t Get64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}
static uint32_t FloatBits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
static float BitsFloat(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// [SECTION] Frames
static float* FloatField(ReplayFrame& f, int i) {
    float* v[FRAME_FLOATS] = {&f.PointerX, &f.PointerY, &f.CanvasW, &f.CanvasH, &f.ViewScale};
    return v[i];
}
static uint32_t FieldValue(const ReplayFrame& f, int field) {
    if (field < FIELD_FLAGS) return f.Control[field - FIELD_CONTROL0];
    if (field == FIELD_FLAGS) return f.Flags;
    return FloatBits(*FloatField(const_cast<ReplayFrame&>(f), field - FIELD_FLOAT0));
}
static void SetField(ReplayFrame& f, int field, uint32_t v) {
    if (field < FIELD_FLAGS)
        f.Control[field - FIELD_CONTROL0] = (uint8_t)v;
    else if (field == FIELD_FLAGS)
        f.Flags = (uint8_t)v;
    else
        *FloatField(f, field - FIELD_FLOAT0) = BitsFloat(v);
}

int ReplayFramesEqual(const ReplayFrame& a, const ReplayFrame& b) {
    for (int i = 0; i < FIELDS; i++)
        if (FieldValue(a, i) != FieldValue(b, i)) return 0;
    return 1;
}

static int InRange(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

int ReplayFrameValid(const ReplayFrame& f) {
    if (f.Flags & ~FRAME_FLAGS_ALL) return 0;
    return InRange(f.PointerX, -MAX_COORD, MAX_COORD) &&
           InRange(f.PointerY, -MAX_COORD, MAX_COORD) && InRange(f.CanvasW, 1.0f, MAX_CANVAS) &&
           InRange(f.CanvasH, 1.0f, MAX_CANVAS) && InRange(f.ViewScale, 1.0e-6f, 1.0f);
}

static void PutVarint(ReplayEncoder& e, uint32_t v) {
    while (v >= 0x80) {
        e.Out[e.Len++] = (unsigned char)(v | 0x80);
        v >>= 7;
    }
    e.Out[e.Len++] = (unsigned char)v;
}

void ReplayEncoder::Begin(unsigned char* out, size_t cap) {
    Out = out;
    Cap = cap;
    Len = 0;
    Prev = ReplayFrame{};
    Run = Frames = 0;
    Overflow = 0;
}

void ReplayEncoder::Finish() {
    if (Run == 0 || Overflow) return;
    if (Len + VARINT_MAX_BYTES > Cap) {
        Overflow = 1;
        return;
    }
    PutVarint(*this, Run << 1);
    Run = 0;
}

void ReplayEncoder::Add(const ReplayFrame& f) {
    if (Overflow) return;
    Frames += 1;
    uint32_t mask = 0;
    for (int i = 0; i < FIELDS; i++)
        if (FieldValue(f, i) != FieldValue(Prev, i)) mask |= 1u << i;
    if (mask == 0) {
        if (Run + 1 >= MAX_RUN) Finish(); // A run op holds MAX_RUN repeats at most
        Run += 1;
        return;
    }
    Finish();
    if (Overflow || Len + FRAME_MAX_BYTES > Cap) {
        Overflow = 1;
        return;
    }
    PutVarint(*this, (mask << 1) | 1);
    for (int i = 0; i < FIELDS; i++) {
        if (!(mask & (1u << i))) continue;
        uint32_t v = FieldValue(f, i);
        if (i < FIELD_FLOAT0) {
            // Controls as the change from the previous frame: an analog stick's steady sweep
            // becomes a run of like bytes, which the deflater packs well.
            if (i < FIELD_FLAGS) v -= FieldValue(Prev, i);
            Out[Len++] = (unsigned char)v;
        } else {
            Put32(Out + Len, v);
            Len += 4;
        }
    }
    Prev = f;
}

void ReplayDecoder::Begin(const unsigned char* in, size_t len) {
    In = in;
    Len = len;
    Pos = 0;
    Prev = ReplayFrame{};
    Run = 0;
    Reason[0] = 0;
}

static int GetVarint(ReplayDecoder& d, uint32_t* v) {
    uint32_t r = 0;
    for (int i = 0; i < VARINT_MAX_BYTES; i++) {
        if (d.Pos >= d.Len) return 0;
        unsigned char b = d.In[d.Pos++];
        if (i == VARINT_MAX_BYTES - 1 && b > 0x0f) return 0; // Beyond 32 bits
        r |= (uint32_t)(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            *v = r;
            return 1;
        }
    }
    return 0;
}

int ReplayDecoder::NextFrame(ReplayFrame& f) {
    if (Run > 0) {
        Run -= 1;
        f = Prev;
        return 1;
    }
    uint32_t op;
    if (!GetVarint(*this, &op)) {
        snprintf(Reason, sizeof Reason, "frames end early (byte %zu)", Pos);
        return 0;
    }
    if (!(op & 1)) {
        Run = op >> 1;
        if (Run == 0) {
            snprintf(Reason, sizeof Reason, "empty run at byte %zu", Pos);
            return 0;
        }
        if (!ReplayFrameValid(Prev)) { // A run before any frame repeats no real frame
            Run = 0;
            snprintf(Reason, sizeof Reason, "frame values out of range (a run before any frame)");
            return 0;
        }
        return NextFrame(f);
    }
    uint32_t mask = op >> 1;
    if (mask == 0 || mask >= (1u << FIELDS)) {
        snprintf(Reason, sizeof Reason, "bad field mask at byte %zu", Pos);
        return 0;
    }
    ReplayFrame n = Prev;
    for (int i = 0; i < FIELDS; i++) {
        if (!(mask & (1u << i))) continue;
        size_t width = i < FIELD_FLOAT0 ? 1 : 4;
        if (Len - Pos < width) {
            snprintf(Reason, sizeof Reason, "frames end inside a frame");
            return 0;
        }
        uint32_t v = width == 1 ? In[Pos] : Get32(In + Pos);
        if (i < FIELD_FLAGS) v = (uint8_t)(FieldValue(n, i) + v); // Controls are coded as changes
        SetField(n, i, v);
        Pos += width;
    }
    if (!ReplayFrameValid(n)) {
        snprintf(Reason, sizeof Reason, "frame values out of range");
        return 0;
    }
    Prev = n;
    f = n;
    return 1;
}

// [SECTION] Files
static void PutHeader(const ReplayHeader& h, size_t compressed, size_t raw, unsigned char* p) {
    memset(p, 0, REPLAY_HEADER_BYTES);
    memcpy(p + HDR_MAGIC, MAGIC, sizeof MAGIC);
    p[HDR_FORMAT] = REPLAY_FORMAT_VERSION & 0xff;
    p[HDR_FORMAT + 1] = REPLAY_FORMAT_VERSION >> 8;
    p[HDR_LENGTH] = REPLAY_HEADER_BYTES;
    Put32(p + HDR_SIM_VERSION, h.SimVersion);
    Put32(p + HDR_SEED, (uint32_t)h.Seed);
    p[HDR_DIFFICULTY] = h.Difficulty;
    p[HDR_SETTINGS] = h.Settings;
    for (int i = 0; i < REPLAY_ID_INTS; i++)
        Put32(p + HDR_PLAYER_ID + 4 * i, (uint32_t)h.PlayerId[i]);
    memcpy(p + HDR_NAME, h.Name, REPLAY_NAME_CHARS);
    p[HDR_NAME + REPLAY_NAME_CHARS - 1] = 0;
    Put64(p + HDR_START_DATE, (uint64_t)h.StartDate);
    Put32(p + HDR_UPDATES, h.Updates);
    Put32(p + HDR_CHECKPOINTS, h.Updates / REPLAY_CHECKPOINT_UPDATES);
    Put32(p + HDR_SCORE, (uint32_t)h.Score);
    Put64(p + HDR_FINAL_HASH, h.FinalHash);
    Put32(p + HDR_PACKED, (uint32_t)compressed);
    Put32(p + HDR_RAW, (uint32_t)raw);
}

size_t ReplayFileBound(size_t frameBytes, uint32_t count) {
    return REPLAY_HEADER_BYTES + compressBound((uLong)frameBytes) +
           (size_t)count * CHECKPOINT_BYTES + CRC_BYTES;
}

size_t ReplayWrite(const ReplayHeader& h, const unsigned char* frames, size_t frameBytes,
                   const uint64_t* checkpoints, uint32_t count, unsigned char* out, size_t cap) {
    if (count != h.Updates / REPLAY_CHECKPOINT_UPDATES || ReplayFileBound(frameBytes, count) > cap)
        return 0;
    uLongf packed = (uLongf)(cap - REPLAY_HEADER_BYTES);
    if (compress2(out + REPLAY_HEADER_BYTES, &packed, frames, (uLong)frameBytes, DEFLATE_LEVEL) !=
        Z_OK)
        return 0;
    PutHeader(h, packed, frameBytes, out);
    size_t at = REPLAY_HEADER_BYTES + packed;
    for (uint32_t i = 0; i < count; i++, at += CHECKPOINT_BYTES) Put64(out + at, checkpoints[i]);
    Put32(out + at, (uint32_t)crc32(0L, out, (uInt)at));
    return at + CRC_BYTES;
}

uint64_t ReplayData::Checkpoint(uint32_t i) const {
    return i < CheckpointCount ? Get64(CheckpointBytes + (size_t)i * CHECKPOINT_BYTES) : 0;
}

void ReplayData::Release() {
    free(Raw);
    Raw = nullptr;
    RawBytes = 0;
}

static int Fail(char* reason, size_t cap, const char* text) {
    snprintf(reason, cap, "%s", text);
    return REPLAY_BAD;
}

static void GetHeader(const unsigned char* p, ReplayHeader& h) {
    h.SimVersion = Get32(p + HDR_SIM_VERSION);
    h.Seed = (int32_t)Get32(p + HDR_SEED);
    h.Difficulty = p[HDR_DIFFICULTY];
    h.Settings = p[HDR_SETTINGS];
    for (int i = 0; i < REPLAY_ID_INTS; i++)
        h.PlayerId[i] = (int32_t)Get32(p + HDR_PLAYER_ID + 4 * i);
    memcpy(h.Name, p + HDR_NAME, REPLAY_NAME_CHARS);
    h.Name[REPLAY_NAME_CHARS - 1] = 0;
    h.StartDate = (int64_t)Get64(p + HDR_START_DATE);
    h.Updates = Get32(p + HDR_UPDATES);
    h.Score = (int32_t)Get32(p + HDR_SCORE);
    h.FinalHash = Get64(p + HDR_FINAL_HASH);
}

// The header's own checks: versions and claimed sizes, before anything is trusted.
static int CheckHeader(const unsigned char* p, size_t size, uint32_t simVersion,
                       const ReplayHeader& h, char* reason, size_t cap) {
    // Every format keeps the simulation version at the same place, so a recording of an
    // older game is named as such rather than as an unknown layout.
    if (simVersion && h.SimVersion != simVersion) {
        snprintf(reason, cap, "made by simulation version %u while this build runs %u",
                 (unsigned)h.SimVersion, (unsigned)simVersion);
        return REPLAY_BAD;
    }
    unsigned format = p[HDR_FORMAT] | (unsigned)p[HDR_FORMAT + 1] << 8;
    if (format == REPLAY_FORMAT_VERSION && p[HDR_LENGTH] != REPLAY_HEADER_BYTES)
        return Fail(reason, cap, "not a replay (header length)");
    if (format != REPLAY_FORMAT_VERSION) {
        snprintf(reason, cap, "unsupported format version %u (this build reads %d)", format,
                 REPLAY_FORMAT_VERSION);
        return REPLAY_BAD;
    }
    if (h.Updates > REPLAY_MAX_UPDATES) return Fail(reason, cap, "too large (too many updates)");
    if (Get32(p + HDR_CHECKPOINTS) != h.Updates / REPLAY_CHECKPOINT_UPDATES)
        return Fail(reason, cap, "not a replay (checkpoint count does not match the updates)");
    if (Get32(p + HDR_RAW) > REPLAY_MAX_RAW_BYTES) return Fail(reason, cap, "too large (frames)");
    if (h.Difficulty < 1 || h.Difficulty > 3 || (h.Settings & ~REPLAY_SET_ALL))
        return Fail(reason, cap, "header values out of range");
    size_t need = REPLAY_HEADER_BYTES + (size_t)Get32(p + HDR_PACKED);
    if (size < need) return Fail(reason, cap, "truncated (frames)");
    need += (size_t)Get32(p + HDR_CHECKPOINTS) * CHECKPOINT_BYTES;
    if (size < need) return Fail(reason, cap, "truncated (checkpoints)");
    if (size < need + CRC_BYTES) return Fail(reason, cap, "truncated (checksum)");
    if (size > need + CRC_BYTES) return Fail(reason, cap, "not a replay (bytes after the end)");
    return REPLAY_OK;
}

// Inflates into a buffer of the claimed size; more output than claimed is refused, and so
// are bytes between the deflate stream's end and the checkpoints (the claimed compressed
// length must be the stream's own: nothing may ride along unread).
static int Inflate(const unsigned char* p, ReplayData& out, char* reason, size_t cap) {
    uLongf raw = Get32(p + HDR_RAW);
    uLong packed = Get32(p + HDR_PACKED), used = packed;
    out.Raw = (unsigned char*)malloc(raw ? raw : 1);
    if (!out.Raw) return Fail(reason, cap, "out of memory");
    uLongf got = raw;
    int rc = uncompress2(out.Raw, &got, p + REPLAY_HEADER_BYTES, &used);
    // The output filled with input left over: more frames than claimed. The input used up
    // with the stream unfinished is a broken stream, however much it gave.
    const char* why = rc == Z_BUF_ERROR && used < packed
                          ? "bad frame data (inflates beyond its size)"
                      : rc != Z_OK || got != raw ? "bad frame data (deflate stream)"
                      : used != packed           ? "bad frame data (bytes after the frames)"
                                                 : nullptr;
    if (why) {
        out.Release();
        return Fail(reason, cap, why);
    }
    out.RawBytes = raw;
    return REPLAY_OK;
}

int ReplayRead(const unsigned char* data, size_t size, uint32_t simVersion, int headerOnly,
               ReplayData& out, char* reason, size_t cap) {
    out = ReplayData{};
    if (size > REPLAY_MAX_FILE_BYTES) return Fail(reason, cap, "too large");
    if (size < 4 || memcmp(data + HDR_MAGIC, MAGIC, sizeof MAGIC) != 0)
        return Fail(reason, cap, "not a replay");
    if (size < REPLAY_HEADER_BYTES) return Fail(reason, cap, "truncated (header)");
    GetHeader(data, out.Header);
    if (CheckHeader(data, size, simVersion, out.Header, reason, cap) != REPLAY_OK)
        return REPLAY_BAD;
    size_t crcAt = size - CRC_BYTES;
    if ((uint32_t)crc32(0L, data, (uInt)crcAt) != Get32(data + crcAt))
        return Fail(reason, cap, "damaged (checksum does not match)");
    out.CheckpointCount = Get32(data + HDR_CHECKPOINTS);
    out.CheckpointBytes = data + REPLAY_HEADER_BYTES + Get32(data + HDR_PACKED);
    if (headerOnly) return REPLAY_OK;
    return Inflate(data, out, reason, cap);
}

int ReplayBlankPlayer(unsigned char* data, size_t size) {
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    int ok = ReplayRead(data, size, 0, 1, d, reason, sizeof reason) == REPLAY_OK;
    d.Release();
    if (!ok) return 0;
    memset(data + HDR_PLAYER_ID, 0, 4 * REPLAY_ID_INTS);
    size_t crcAt = size - CRC_BYTES;
    Put32(data + crcAt, (uint32_t)crc32(0L, data, (uInt)crcAt));
    return 1;
}

int ReplaySetPlayer(unsigned char* data, size_t size, const int32_t* ids) {
    if (!ReplayBlankPlayer(data, size)) return 0;
    for (int i = 0; i < REPLAY_ID_INTS; i++) Put32(data + HDR_PLAYER_ID + 4 * i, (uint32_t)ids[i]);
    size_t crcAt = size - CRC_BYTES;
    Put32(data + crcAt, (uint32_t)crc32(0L, data, (uInt)crcAt));
    return 1;
}
