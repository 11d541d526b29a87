// Audio device, context and sources; the sound-effect bank and the WAV reader.
//
// Index:
//   Device        InitAudio, CloseAudio
//   WAV reading   readTag, readInt, readShort, skipBytes, ReadWAVFormat, NextWAVChunk, ReadWAV
//   Effects       GetWAV, PlayWAV
#include "KIVOSys.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <cerrno>  // Required for: errno, ENOENT
#include <cstdio>  // Required for: FILE, fopen(), fread(), fseek(), ftell()
#include <cstdlib> // Required for: malloc(), free()
#include <cstring> // Required for: strerror()

static ALCdevice* ALdev = nullptr;
static ALCcontext* ALctx = nullptr;

// [Device]

void KIVOSys::InitAudio() {
    AudioEnabled = 0;
    ALChannel = 0;
    for (int i = 0; i < KIVO_AUDIO_SOURCES; i++) ALsourcebuffer[i] = -1;
    ALdev = alcOpenDevice(nullptr);
    if (!ALdev) {
        Debuglog("Audio Device Error");
        return;
    }
    ALctx = alcCreateContext(ALdev, nullptr);
    if (!ALctx || !alcMakeContextCurrent(ALctx)) {
        Debuglog("Audio Context Issue");
        if (ALctx) alcDestroyContext(ALctx);
        ALctx = nullptr;
        return;
    }
    Debuglog("OpenAL Audio Engaged!");
    AudioEnabled = 1;
    alGetError(); // Start from a clean error state
    alGenSources(KIVO_AUDIO_SOURCES, ALsource);
    for (int i = 0; i < KIVO_MUSIC_BUFFERS; i++) alGenBuffers(1, &MusicBuffer[i]);
    if (alGetError() != AL_NO_ERROR) {
        Debuglog("Error with Audio Buffers");
        AudioEnabled = 0;
    }
    alListener3f(AL_POSITION, 0.0f, 0.0f, 1.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    const ALfloat orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}; // "at", then "up"
    alListenerfv(AL_ORIENTATION, orientation);
}

void KIVOSys::CloseAudio() {
    Debuglog("Closing OpenAL Audio");
    StopMusicSys();
    ReleaseMusic();
    if (!ALctx) {
        if (ALdev) alcCloseDevice(ALdev);
        ALdev = nullptr;
        return;
    }
    alDeleteSources(KIVO_AUDIO_SOURCES, ALsource);
    for (int i = 0; i < KIVO_SOUND_SLOTS; i++) {
        if (ALbufferActive[i] == 1) {
            alDeleteBuffers(1, &ALbuffer[i]);
            ALbufferActive[i] = 0;
        }
    }
    alDeleteBuffers(KIVO_MUSIC_BUFFERS, MusicBuffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ALctx);
    ALctx = nullptr;
    alcCloseDevice(ALdev);
    ALdev = nullptr;
    AudioEnabled = 0;
}

// [WAV reading]

std::string KIVOSys::readTag(FILE* f) {
    char tag[4];
    if (fread(tag, 1, 4, f) != 4) return std::string();
    return std::string(tag, 4);
}

int KIVOSys::readInt(FILE* f) {
    unsigned char b[4];
    if (fread(b, 1, 4, f) != 4) return READ_FAIL;
    unsigned int v = b[0] | (b[1] << 8) | (b[2] << 16) | ((unsigned int)b[3] << 24);
    return (int)v; // Sizes of 2 GiB and more come out negative and are refused by callers
}

int KIVOSys::readShort(FILE* f) {
    unsigned char b[2];
    if (fread(b, 1, 2, f) != 2) return READ_FAIL;
    return b[0] | (b[1] << 8);
}

void KIVOSys::skipBytes(int n, FILE* f) {
    if (n > 0) fseek(f, n, SEEK_CUR);
}

// RIFF pads an odd-sized chunk to an even length with one zero byte. Writers that leave
// the pad out are tolerated: a non-zero byte there is the next chunk's tag.
void KIVOSys::SkipWAVPad(FILE* f, int size) {
    if ((size & 1) == 0) return;
    int c = fgetc(f);
    if (c != 0 && c != EOF) ungetc(c, f);
}

// OpenAL buffer format for a PCM layout; 0 when the library has none.
static int WavALFormat(int channels, int bytesPerSample) {
    if (channels == 1 && bytesPerSample == 1) return AL_FORMAT_MONO8;
    if (channels == 2 && bytesPerSample == 1) return AL_FORMAT_STEREO8;
    if (channels == 1 && bytesPerSample == 2) return AL_FORMAT_MONO16;
    if (channels == 2 && bytesPerSample == 2) return AL_FORMAT_STEREO16;
    return 0;
}

void KIVOSys::WavFault(const char* line, const char* reason) {
    Debuglog(line);
    if (WavPath) LogLoadFault(WavPath, reason);
}

int KIVOSys::ReadWAVFormat(FILE* f, WavFormat& fmt) {
    fseek(f, 0, SEEK_END);
    fmt.fileEnd = ftell(f);
    fseek(f, 0, SEEK_SET);
    std::string riff = readTag(f);
    readInt(f); // RIFF size: not used, the file's real length bounds every chunk
    std::string wave = readTag(f);
    std::string fmtTag = readTag(f);
    if (riff != "RIFF" || wave != "WAVE" || fmtTag != "fmt ") {
        WavFault("Not a Wave File", fmtTag.empty() ? "truncated" : "bad header");
        return 0;
    }
    int size = readInt(f);
    if (size < 16 || size > fmt.fileEnd - ftell(f)) {
        WavFault("Wave Format Error",
                 size == READ_FAIL || size > fmt.fileEnd - ftell(f) ? "truncated" : "bad header");
        return 0;
    }
    int format = readShort(f);
    if (format != 1) {
        WavFault(fstrSys("Wave Not PCM %i", format), "unsupported layout");
        return 0;
    }
    fmt.channels = readShort(f);
    fmt.rate = readInt(f);
    readInt(f);   // Byte rate: implied by the rest
    readShort(f); // Block align: implied by the rest
    fmt.bytesPerSample = readShort(f) / 8;
    fmt.alFormat = WavALFormat(fmt.channels, fmt.bytesPerSample);
    skipBytes(size - 16, f);
    SkipWAVPad(f, size);
    return 1;
}

int KIVOSys::NextWAVChunk(FILE* f, const WavFormat& fmt, std::string& tag, int& size) {
    tag = readTag(f);
    if (tag.empty()) return 0; // End of file
    size = readInt(f);
    if (size < 0 || size > fmt.fileEnd - ftell(f)) {
        // A size past the end (or a header cut short) means the file was cut; a negative
        // one that was really read is nonsense in the header.
        int cut = size == READ_FAIL || size >= 0;
        WavFault(fstrSys("Bad Wave Chunk Size %i", size), cut ? "truncated" : "bad header");
        return 0;
    }
    return 1;
}

int KIVOSys::ReadWAV(const char* path, WavSink sink, void* user) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        Debuglog("Error Opening Wave");
        LogOpenFault(path, errno);
        return 0;
    }
    WavPath = path;
    int ok = ReadWAVFile(f, sink, user);
    WavPath = nullptr;
    fclose(f);
    return ok;
}

void KIVOSys::LogOpenFault(const char* path, int err) {
    if (err == ENOENT)
        LogLoadFault(path, "not found");
    else
        LogLoadFault(path, "cannot be read", strerror(err));
}

int KIVOSys::ReadWAVFile(FILE* f, WavSink sink, void* user) {
    WavFormat fmt;
    if (!ReadWAVFormat(f, fmt)) return 0;
    std::string tag;
    int size = 0;
    while (NextWAVChunk(f, fmt, tag, size)) {
        if (tag != "data") {
            skipBytes(size, f);
            SkipWAVPad(f, size);
            continue;
        }
        if (size > SFX_MAX_BYTES) {
            WavFault(fstrSys("Wave Too Large %i", size), "too large");
            break;
        }
        unsigned char* bytes = (unsigned char*)malloc(size > 0 ? size : 1);
        if (!bytes) {
            WavFault(fstrSys("Wave Too Large %i", size), "too large");
            break;
        }
        if ((int)fread(bytes, 1, size, f) == size) sink(user, fmt, bytes, size);
        free(bytes);
        SkipWAVPad(f, size);
    }
    return 1;
}

// [Effects]

// Uploads a "data" chunk into one slot's buffer; a later chunk replaces an earlier one.
struct SlotUpload {
    KIVOSys* sys;
    int slot;
};

static void UploadToSlot(void* user, const KIVOSys::WavFormat& fmt, const unsigned char* data,
                         int bytes) {
    SlotUpload* up = (SlotUpload*)user;
    int used = bytes;
    // A trailing partial frame would make the library refuse the whole chunk.
    if (fmt.alFormat != 0) used -= bytes % (fmt.channels * fmt.bytesPerSample);
    alBufferData(up->sys->ALbuffer[up->slot], fmt.alFormat, data, used, fmt.rate);
    up->sys->Debuglog(up->sys->fstrSys("     Load %i bytes", bytes));
    if (alGetError() == AL_NO_ERROR) return;
    // The library refuses only layouts it cannot play (channels, sample size, rate).
    up->sys->WavFault(up->sys->fstrSys("Post Error %i", up->slot), "unsupported layout");
}

void KIVOSys::GetWAV(int slot, const char* path) {
    if (!AudioEnabled) return;
    if (slot < 0 || slot >= KIVO_SOUND_SLOTS) {
        Debuglog(fstrSys("Bad Sound Slot %i", slot));
        return;
    }
    alGetError();
    // Every effect source still holding the slot lets go of its buffer, or the
    // library would refuse to delete it. Source 31 carries music, never a slot.
    for (int c = 0; c < SFX_CHANNELS; c++) {
        if (ALsourcebuffer[c] != slot) continue;
        Debuglog(fstrSys("Freeing Buffer %i", c));
        alSourceStop(ALsource[c]);
        ALsourcebuffer[c] = -1;
        alSourcei(ALsource[c], AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) Debuglog(fstrSys("Source->Buffer Error %i", slot));
    }
    if (ALbufferActive[slot] == 1) {
        alDeleteBuffers(1, &ALbuffer[slot]);
        ALbufferActive[slot] = 0;
        if (alGetError() != AL_NO_ERROR) Debuglog(fstrSys("Delete Buffer Error %i", slot));
    }
    ALbuffer[slot] = 0;
    alGenBuffers(1, &ALbuffer[slot]);
    ALbufferActive[slot] = 1;
    if (alGetError() != AL_NO_ERROR) Debuglog(fstrSys("Generate Buffer Error %i", slot));
    SlotUpload up = {this, slot};
    ReadWAV(path, UploadToSlot, &up);
}

// Clamp that also maps NaN to the lower bound.
static float ClampAudio(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

void KIVOSys::PlayWAV(int slot, float pitch, float vol, float pan, int loop) {
    if (!AudioEnabled || slot < 0 || slot >= KIVO_SOUND_SLOTS) return;
    if (ALbufferActive[slot] != 1) return;
    // Strict rotation: whatever still plays on the next channel is cut off.
    ALChannel = (ALChannel + 1) % SFX_CHANNELS;
    ALuint src = ALsource[ALChannel];
    ALsourcebuffer[ALChannel] = slot;
    alSourceStop(src);
    alSourcei(src, AL_BUFFER, ALbuffer[slot]);
    alSourcef(src, AL_PITCH, ClampAudio(pitch, 0.25f, 16.0f));
    alSourcef(src, AL_GAIN, ClampAudio(vol, 0.0f, 1.0f));
    // The listener faces +z, so x = -1 is heard on the right: pan -1 sits at x = +1.
    alSource3f(src, AL_POSITION, -ClampAudio(pan, -1.0f, 1.0f), 0.0f, 0.0f);
    alSourcei(src, AL_LOOPING, loop == 1 ? AL_TRUE : AL_FALSE);
    alSourcePlay(src);
}
