// Replay files: what one game was fed, update by update, and what it reached.
//
// A file is a fixed header (what made it, the seed, the settings play reads, the player,
// the claimed result), the input frames (change-only coded, then deflated with zlib), a
// 64-bit play-state hash after every REPLAY_CHECKPOINT_UPDATES updates, and a CRC-32 of
// everything before it. All numbers are little-endian. This file knows nothing of the
// engine: the reader is used by the game, cobalt-replay and the fuzzers alike.
#pragma once

#include <cstddef> // Required for: size_t
#include <cstdint> // Required for: uint8_t, uint32_t, uint64_t

enum {
    REPLAY_FORMAT_VERSION = 2,      // Layout of the file (2: frames carry no update length)
    REPLAY_HEADER_BYTES = 88,       // Fixed header before the frames
    REPLAY_CONTROLS = 16,           // Control values per frame (Joy 0..15)
    REPLAY_NAME_CHARS = 16,         // Player name incl. terminator
    REPLAY_ID_INTS = 4,             // Player ID words
    REPLAY_CHECKPOINT_UPDATES = 60, // Updates between two state hashes
    REPLAY_MAX_UPDATES = 1 << 22,   // About 19 hours at 60 updates a second
    REPLAY_MAX_CHECKPOINTS = REPLAY_MAX_UPDATES / REPLAY_CHECKPOINT_UPDATES,
    REPLAY_MAX_RAW_BYTES = 8 << 20,   // Coded frames before compression
    REPLAY_MAX_FILE_BYTES = 16 << 20, // Whole file
    REPLAY_TICKS_PER_SECOND = 60,     // Every update of play is one tick of 1/60 s
    REPLAY_REASON_CHARS = 160,        // Why a file was refused, incl. terminator
};

// Frame flags.
enum {
    FRAME_KEY_CONFIRM = 1,     // PlayKey(98) held (Enter or Start)
    FRAME_KEY_BACK = 2,        // PlayKey(99) held (Escape or Back)
    FRAME_POINTER_DOWN = 4,    // A pointer was down at the update's start (PointerDown)
    FRAME_POINTER_PRESSED = 8, // Pointer 0 is down after the poll
    FRAME_OVERLAY = 16,        // An overlay screen (options from the pause menu) is open
    FRAME_FOCUS_LOST = 32,     // The window lost focus: the pause menu opens in this update
    FRAME_FLAGS_ALL = 63,
};

// Settings play reads, as header flags.
enum {
    REPLAY_SET_LESS_MOTION = 1,
    REPLAY_SET_INVERT_Y = 2,
    REPLAY_SET_PAUSE_BUTTON = 4,
    REPLAY_SET_ALL = 7,
};

// Everything one update of play reads from outside: the live game builds it from the poll,
// records it and feeds that same frame to the update.
struct ReplayFrame {
    uint8_t Control[REPLAY_CONTROLS]; // Control levels 0..1 as 0..255
    uint8_t Flags;                    // FRAME_*
    float PointerX, PointerY;         // Pointer 0 in canvas units
    float CanvasW, CanvasH;           // Canvas size the update sees
    float ViewScale;                  // Canvas units to clip space (sizes of hit boxes)
};

struct ReplayHeader {
    uint32_t SimVersion;
    int32_t Seed;
    uint8_t Difficulty; // 1 Easy, 2 Normal, 3 Hard
    uint8_t Settings;   // REPLAY_SET_*
    int32_t PlayerId[REPLAY_ID_INTS];
    char Name[REPLAY_NAME_CHARS]; // "" when the player has none
    int64_t StartDate;            // Seconds since 1970 (UTC)
    uint32_t Updates;
    int32_t Score;
    uint64_t FinalHash;
};

// Change-only coder of frames into a caller's fixed buffer. Op codes are varints: an even
// value 2n repeats the previous frame n times; an odd value 2m+1 is followed by the fields
// set in the mask m, each as a byte (controls as their change from the previous frame, modulo
// 256; flags) or 4 bytes (floats).
struct ReplayEncoder {
    unsigned char* Out = nullptr;
    size_t Cap = 0, Len = 0;
    ReplayFrame Prev = {};
    uint32_t Run = 0;    // Repeats not yet written
    uint32_t Frames = 0; // Frames taken
    int Overflow = 0;    // 1 once a frame did not fit (the recording is then unusable)
    void Begin(unsigned char* out, size_t cap);
    void Add(const ReplayFrame& f);
    void Finish(); // Writes the pending run
};

// Decoder of the coded frames. NextFrame returns 1 with the frame, or 0 with Reason set.
struct ReplayDecoder {
    const unsigned char* In = nullptr;
    size_t Len = 0, Pos = 0;
    ReplayFrame Prev = {};
    uint32_t Run = 0;
    char Reason[REPLAY_REASON_CHARS] = {};
    void Begin(const unsigned char* in, size_t len);
    int NextFrame(ReplayFrame& f);
    int AtEnd() const { return Pos == Len && Run == 0; }
};

// 1 when the frame's values can come from the game (ranges of every field).
int ReplayFrameValid(const ReplayFrame& f);
// Equality of every field, bit for bit.
int ReplayFramesEqual(const ReplayFrame& a, const ReplayFrame& b);

// Writes a whole file into out (cap bytes). Returns its length, 0 when it does not fit or
// deflating fails.
size_t ReplayWrite(const ReplayHeader& h, const unsigned char* frames, size_t frameBytes,
                   const uint64_t* checkpoints, uint32_t count, unsigned char* out, size_t cap);
// Largest file ReplayWrite can make from frameBytes of frames and count checkpoints.
size_t ReplayFileBound(size_t frameBytes, uint32_t count);

// A file read back. Frames points into Raw (owned by the caller's ReplayData).
struct ReplayData {
    ReplayHeader Header = {};
    unsigned char* Raw = nullptr; // Inflated frames, RawBytes long (heap, freed by Release)
    size_t RawBytes = 0;
    const unsigned char* CheckpointBytes = nullptr; // Into the file: Checkpoints() x 8 bytes
    uint32_t CheckpointCount = 0;
    uint64_t Checkpoint(uint32_t i) const; // Hash after update (i + 1) * 60
    void Release();
};

// Result of ReplayRead.
enum {
    REPLAY_OK = 0,
    REPLAY_BAD = 2, // Not a usable replay: Reason says why
};

// Reads the file held in data (size bytes): checks the magic, the versions, every length,
// the checksum, and inflates the frames into a buffer capped before inflating. With
// headerOnly 1 the frames are left deflated (info). simVersion is the running build's;
// another one is refused with both named. Returns REPLAY_OK or REPLAY_BAD with reason.
int ReplayRead(const unsigned char* data, size_t size, uint32_t simVersion, int headerOnly,
               ReplayData& out, char* reason, size_t reasonCap);

// Zeroes the player ID words of a whole, checked file and renews its checksum, so a
// recording can be shared without the key of its player's rows. 0 when data is not a
// readable replay (left as it was).
int ReplayBlankPlayer(unsigned char* data, size_t size);
// Sets the player ID words of a whole, checked file and renews its checksum (a recording
// going up for a run of a registered player carries that player). 0 when data is not a
// readable replay (left as it was).
int ReplaySetPlayer(unsigned char* data, size_t size, const int32_t* ids);
