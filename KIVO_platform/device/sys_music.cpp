// Music streaming on source 31: Ogg Vorbis (stb_vorbis) or PCM WAV, one block per refill
// through a ring of four buffers. The stream owns its file and decoder; both are released
// as soon as the stream ends, is stopped or is replaced.
#include "KIVOSys.h"

#include <AL/al.h>
#include <cerrno>  // Required for: errno
#include <cstdio>  // Required for: FILE, fopen(), fread(), fprintf()
#include <cstring> // Required for: memcmp()

#define STB_VORBIS_HEADER_ONLY
#include "stb_vorbis.h" // Declarations only; the decoder is compiled into libstb

enum {
    OGG_ARENA_BYTES = 512 * 1024,   // Decoder memory for one stream; stereo files need ~220 KiB
    OGG_MAX_RATE = 384000,          // Highest Ogg sample rate accepted, in Hz
    OGG_COMMENT_BYTES = 128 * 1024, // Arena share the comment header may take when copied
    OGG_MAX_PAGE_BYTES = 27 + 255 + 255 * 255, // Header, lacing values, largest body
};

// The decoder allocates only from this arena, so a hostile file cannot make it take more.
alignas(16) static unsigned char OggArena[OGG_ARENA_BYTES];
// One decoded refill block: 16384 samples are 32 KiB, more than OutBuf holds.
static short OggBlock[KIVOSys::OGG_BLOCK_SAMPLES];
static_assert((int)KIVOSys::WAV_BLOCK_BYTES <= (int)KIVO_OUTBUF_BYTES,
              "WAV blocks are read into OutBuf");

// The segments of the first logical stream's packets, page after page.
struct OggSegments {
    FILE* f = nullptr;
    long serial = -1;
    unsigned char lace[255] = {};
    int count = 0, index = 0;

    // Size of the next segment (ends its packet when under 255), or -1 when the pages
    // end, break or belong to another stream.
    int Next() {
        while (index >= count) {
            unsigned char h[27];
            if (fread(h, 1, 27, f) != 27 || memcmp(h, "OggS", 4) != 0 || h[4] != 0) return -1;
            long s = h[14] | (h[15] << 8) | (h[16] << 16) | ((long)h[17] << 24);
            if (serial >= 0 && s != serial) return -1;
            serial = s;
            count = h[26];
            index = 0;
            if ((int)fread(lace, 1, count, f) != count) return -1;
        }
        return lace[index++];
    }
};

// Bytes of one packet, read through its segments.
struct OggPacketBytes {
    OggSegments* seg;
    int left = 0;
    bool ended = false;

    int Byte() { // -1 past the end of the packet
        while (left == 0) {
            if (ended) return -1;
            left = seg->Next();
            if (left < 0) return -1;
            ended = left < 255;
        }
        left--;
        return fgetc(seg->f);
    }
    long long U32() { // Little-endian, or -1 past the end
        long long v = 0;
        for (int i = 0; i < 4; i++) {
            int b = Byte();
            if (b < 0) return -1;
            v |= (long long)b << (8 * i);
        }
        return v;
    }
    bool Skip(long long n) {
        for (; n > 0; n--) {
            if (Byte() < 0) return false;
        }
        return true;
    }
};

static long long RoundUp8(long long n) { return (n + 7) & ~7LL; }

// The decoder trusts the lengths in the comment header: one that overflows or points past
// the packet makes it write out of bounds, and a list it cannot allocate makes it
// dereference null on close. So the comment header is walked here first: every length
// must lie inside the packet, and the copies the decoder makes must fit well inside the
// arena (OGG_COMMENT_BYTES).
static int OggCommentsSafe(FILE* f) {
    OggSegments seg;
    seg.f = f;
    int n;
    do { // The identification packet
        n = seg.Next();
        if (n < 0 || fseek(f, n, SEEK_CUR) != 0) return 0;
    } while (n == 255);
    OggPacketBytes p{&seg};
    if (p.Byte() != 3 || !p.Skip(6)) return 0;
    long long vendor = p.U32();
    long long used = RoundUp8(vendor + 1);
    if (vendor < 0 || used > OGG_COMMENT_BYTES || !p.Skip(vendor)) return 0;
    long long comments = p.U32();
    if (comments < 0 || comments > OGG_COMMENT_BYTES / 8) return 0;
    used += RoundUp8(comments * 8);
    for (long long i = 0; i < comments; i++) {
        long long len = p.U32();
        used += RoundUp8(len + 1);
        if (len < 0 || used > OGG_COMMENT_BYTES || !p.Skip(len)) return 0;
    }
    return 1;
}

// The reason for a stream the decoder refused to open.
static const char* OggOpenFault(int error) {
    if (error == VORBIS_unexpected_eof) return "truncated";
    if (error == VORBIS_feature_not_supported || error == VORBIS_too_many_channels)
        return "unsupported layout";
    if (error == VORBIS_outofmem) return "too large";
    return "bad header";
}

stb_vorbis* KIVOSys::OpenOggDecoder(FILE* f) {
    OggFault = "not found";
    if (!f || OggFile) return nullptr; // The arena holds one decoder at a time
    long start = ftell(f);
    if (!OggCommentsSafe(f)) {
        OggFault = feof(f) ? "truncated" : "bad header"; // Headers cut short, or nonsense
        return nullptr;
    }
    OggFault = "bad header";
    if (fseek(f, start, SEEK_SET) != 0) return nullptr;
    stb_vorbis_alloc arena = {(char*)OggArena, OGG_ARENA_BYTES};
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_file(f, 0, &error, &arena);
    if (!v) { // A stream cut inside its headers reads as a bad setup: the file's end tells
        OggFault = feof(f) ? "truncated" : OggOpenFault(error);
        return nullptr;
    }
    stb_vorbis_info info = stb_vorbis_get_info(v);
    if (info.channels < 1 || info.channels > 2 || info.sample_rate == 0 ||
        info.sample_rate > OGG_MAX_RATE) {
        OggFault = "unsupported layout";
        stb_vorbis_close(v);
        return nullptr;
    }
    OggFault = "";
    return v;
}

// 1 when the file's last page is whole and closes the stream. A file cut short still
// decodes up to the cut, so this is the only sign of it. Reads at most one page.
static int OggEndsCleanly(FILE* f) {
    long start = ftell(f);
    static unsigned char tail[OGG_MAX_PAGE_BYTES];
    long end = (fseek(f, 0, SEEK_END) == 0) ? ftell(f) : -1;
    long from = end > OGG_MAX_PAGE_BYTES ? end - OGG_MAX_PAGE_BYTES : 0;
    size_t n =
        (end > 0 && fseek(f, from, SEEK_SET) == 0) ? fread(tail, 1, (size_t)(end - from), f) : 0;
    fseek(f, start, SEEK_SET);
    // The last page that begins in the tail must run exactly to the end of the file.
    for (long i = (long)n - 27; i >= 0; i--) {
        if (memcmp(tail + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
        int segments = tail[i + 26];
        if (i + 27 + segments > (long)n) continue;
        long body = 0;
        for (int k = 0; k < segments; k++) body += tail[i + 27 + k];
        if (i + 27 + segments + body != (long)n) continue;
        return (tail[i + 5] & 4) != 0; // End-of-stream flag
    }
    return 0;
}

void KIVOSys::ReleaseMusic() {
    if (OggFile) stb_vorbis_close(OggFile);
    OggFile = nullptr;
    if (MusicFile) fclose(MusicFile);
    MusicFile = nullptr;
}

void KIVOSys::StopMusicSys() {
    if (AudioEnabled) {
        ALuint src = ALsource[MUSIC_SOURCE];
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0); // Detaches the whole queue of the stopped source
        alGetError();
    }
    MusicPlaying = 0;
    MusicBufferTo = 0;
    ReleaseMusic();
}

// Settings shared by every stream start.
static void ResetStream(KIVOSys& s, int kind) {
    s.MusicSet[0] = 1.0f;
    s.MusicSet[1] = 1.0f;
    s.MusicSet[2] = 0.0f;
    s.MusicBufferTick = -3;
    s.MusicBufferTo = 0;
    s.MusicPlaying = kind;
}

static void StartSource(ALuint src) {
    ALint state = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(src);
}

void KIVOSys::PlayMusic_Ogg_Sys(const char* path, int loop) {
    if (!AudioEnabled) return;
    StopMusicSys();
    MusicLoop = loop;
    MusicFile = fopen(path, "rb");
    int openError = MusicFile ? 0 : errno;
    OggFile = OpenOggDecoder(MusicFile);
    if (!OggFile) {
        Debuglog("Error Opening Ogg");
        if (openError)
            LogOpenFault(path, openError);
        else
            LogLoadFault(path, OggFault);
        ReleaseMusic();
        return;
    }
    if (!OggEndsCleanly(MusicFile)) LogLoadFault(path, "truncated", "plays up to the cut");
    stb_vorbis_info info = stb_vorbis_get_info(OggFile);
    MusicBufferStats[0] = info.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    MusicBufferStats[1] = (int)info.sample_rate;
    MusicBufferStats[2] = info.channels;
    ResetStream(*this, 2);
    alGetError();
    BufferMusic_Ogg_Sys();
    StartSource(ALsource[MUSIC_SOURCE]);
    if (alGetError() != AL_NO_ERROR) fprintf(stderr, "Error Opening OGG stream :(\n");
}

// Finds the "data" chunk and records where its samples begin and end.
static int FindWAVData(KIVOSys& s, const KIVOSys::WavFormat& fmt) {
    std::string tag;
    int size = 0;
    while (s.NextWAVChunk(s.MusicFile, fmt, tag, size)) {
        if (tag == "data") {
            s.MusicFileBegin = ftell(s.MusicFile);
            s.MusicFileEnd = s.MusicFileBegin + size;
            return 1;
        }
        s.skipBytes(size, s.MusicFile);
        s.SkipWAVPad(s.MusicFile, size);
    }
    s.WavFault("Wave Has No Data", "no sound data");
    return 0;
}

void KIVOSys::PlayMusic_Wav_Sys(const char* path, int loop) {
    if (!AudioEnabled || !OutBuf) return;
    StopMusicSys();
    MusicLoop = loop;
    MusicFile = fopen(path, "rb");
    if (!MusicFile) {
        Debuglog(fstrSys("Error Opening Wave - %s", path));
        LogOpenFault(path, errno);
        return;
    }
    WavFormat fmt;
    WavPath = path;
    int found = ReadWAVFormat(MusicFile, fmt) && FindWAVData(*this, fmt);
    // A rate below 1 Hz makes every upload fail; the emptied queue would then be
    // refilled on every pass, logging without end.
    if (found && (fmt.alFormat == 0 || fmt.rate < 1)) {
        WavFault("Wave Layout Not Supported", "unsupported layout");
        found = 0;
    }
    WavPath = nullptr;
    if (!found) {
        ReleaseMusic();
        return;
    }
    MusicBufferStats[0] = fmt.alFormat;
    MusicBufferStats[1] = fmt.rate;
    MusicBufferStats[2] = fmt.channels;
    ResetStream(*this, 1);
    alGetError();
    BufferMusic_Wav_Sys();
    StartSource(ALsource[MUSIC_SOURCE]);
    if (alGetError() != AL_NO_ERROR) fprintf(stderr, "Error Opening WAV stream :(\n");
}

// Refill preamble shared by both stream kinds. Returns the number of finished buffers,
// or -1 when no refill is due. A source that ran dry (the game was paused) still holds
// its finished buffers, and playing it again would replay them: the queue is emptied
// and filled afresh as at a start.
static int RefillDue(KIVOSys& s) {
    ALuint src = s.ALsource[KIVOSys::MUSIC_SOURCE];
    ALint processed = 0, state = 0;
    alGetError();
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(src, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && s.MusicBufferTick > 0) {
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
        s.MusicBufferTick = -3;
        s.MusicBufferTo = 0;
        return 0;
    }
    if (processed == 0 && s.MusicBufferTick > 0) return -1;
    return processed;
}

// Queues one block behind the others, reusing the oldest finished buffer.
static void QueueBlock(KIVOSys& s, const void* data, int bytes, int processed) {
    ALuint src = s.ALsource[KIVOSys::MUSIC_SOURCE];
    ALuint buf = s.MusicBuffer[s.MusicBufferTo];
    if (processed > 0) alSourceUnqueueBuffers(src, 1, &buf);
    alBufferData(buf, s.MusicBufferStats[0], data, bytes, s.MusicBufferStats[1]);
    alSourceQueueBuffers(src, 1, &buf);
    s.MusicBufferTo = (s.MusicBufferTo + 1) % KIVO_MUSIC_BUFFERS;
    s.MusicBufferTick += 1;
    ALenum err = alGetError();
    if (err != AL_NO_ERROR) s.Debuglog(s.fstrSys("Buffer Error %i", err));
    StartSource(src);
}

static void ApplyMusicSettings(KIVOSys& s) {
    ALuint src = s.ALsource[KIVOSys::MUSIC_SOURCE];
    float gain = s.MusicSet[1] * s.MusicVolB;
    alSourcef(src, AL_PITCH, s.MusicSet[0]);
    alSourcef(src, AL_GAIN, gain > 0.0f ? gain : 0.0f);
    alSource3f(src, AL_POSITION, -s.MusicSet[2], 0.0f, 0.0f);
}

void KIVOSys::BufferMusic_Ogg_Sys() {
    if (!AudioEnabled || MusicPlaying != 2 || !OggFile) return;
    int processed = RefillDue(*this);
    if (processed < 0) return;
    int channels = MusicBufferStats[2];
    int frames =
        stb_vorbis_get_samples_short_interleaved(OggFile, channels, OggBlock, OGG_BLOCK_SAMPLES);
    if (frames > 0) {
        QueueBlock(*this, OggBlock, frames * channels * (int)sizeof(short), processed);
    } else if (MusicLoop == 1) {
        stb_vorbis_seek_start(OggFile);
    } else {
        MusicPlaying = 0; // The queued blocks play out
        ReleaseMusic();
    }
    ApplyMusicSettings(*this);
}

void KIVOSys::BufferMusic_Wav_Sys() {
    if (!AudioEnabled || MusicPlaying != 1 || !MusicFile || !OutBuf) return;
    int processed = RefillDue(*this);
    if (processed < 0) return;
    if (MusicFileEnd - ftell(MusicFile) >= WAV_BLOCK_BYTES &&
        fread(OutBuf, 1, WAV_BLOCK_BYTES, MusicFile) == (size_t)WAV_BLOCK_BYTES) {
        QueueBlock(*this, OutBuf, WAV_BLOCK_BYTES, processed);
    }
    // A last block shorter than WAV_BLOCK_BYTES is not played.
    if (MusicFileEnd - ftell(MusicFile) < WAV_BLOCK_BYTES) {
        if (MusicLoop == 1) {
            fseek(MusicFile, MusicFileBegin, SEEK_SET);
        } else {
            MusicPlaying = 0;
            ReleaseMusic();
        }
    }
    ApplyMusicSettings(*this);
}

void KIVOSys::HandleMusicSys() {
    if (!AudioEnabled) return;
    if (MusicPlaying == 1) {
        BufferMusic_Wav_Sys();
    } else if (MusicPlaying == 2) {
        BufferMusic_Ogg_Sys();
    }
    ApplyMusicSettings(*this);
}
