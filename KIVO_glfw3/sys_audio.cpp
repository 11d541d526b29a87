// Audio device, context and sources; the sound-effect bank.
#include "KIVOSys.h"

#include <AL/al.h>
#include <AL/alc.h>

// Opens the default OpenAL device, makes one context current and creates the sources and music
// buffers, then releases it all at shutdown. AudioEnabled carries the outcome, while the two
// static handles tell CloseAudio how far InitAudio got.
static ALCdevice* ALdev = nullptr;
static ALCcontext* ALctx = nullptr;

void KIVOSys::InitAudio() {
    AudioEnabled = 0;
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
        // The device stays open with a null context; CloseAudio's early branch closes it.
        return;
    }
    Debuglog("OpenAL Audio Engaged!");
    AudioEnabled = 1;
    alGetError(); // Start from a clean error state
    alGenSources(KIVO_AUDIO_SOURCES, ALsource);
    for (int i = 0; i < KIVO_MUSIC_BUFFERS; i++) alGenBuffers(1, &MusicBuffer[i]);
    if (alGetError() != AL_NO_ERROR) {
        Debuglog("Error with Audio Buffers");
        // Only the flag drops; the context stays, so CloseAudio still takes its full path.
        AudioEnabled = 0;
    }
    alListener3f(AL_POSITION, 0.0f, 0.0f, 1.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    const ALfloat orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}; // "at", then "up"
    alListenerfv(AL_ORIENTATION, orientation);
}

void KIVOSys::CloseAudio() {
    Debuglog("Closing OpenAL Audio");
    if (!ALctx) {
        if (ALdev) alcCloseDevice(ALdev);
        ALdev = nullptr;
        return;
    }
    // Sources go first, because OpenAL refuses to delete a buffer still attached to one.
    alDeleteSources(KIVO_AUDIO_SOURCES, ALsource);
    for (int i = 0; i < KIVO_SOUND_SLOTS; i++) {
        if (ALbufferActive[i] == 1) {
            alDeleteBuffers(1, &ALbuffer[i]);
            ALbufferActive[i] = 0;
        }
    }
    alDeleteBuffers(KIVO_MUSIC_BUFFERS, MusicBuffer);
    // Detach before destroying; the device can close only once its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ALctx);
    ALctx = nullptr;
    alcCloseDevice(ALdev);
    ALdev = nullptr;
    AudioEnabled = 0;
}
