// Sound-effect and music front-end: file names to paths, volumes and the music settings.
#include "KIVOCore.h"

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strcmp()

enum {
    AUDIO_PATH_CHARS = 8192, // Full path of a sound file incl. terminator
};

// Builds "<home>/Data/<num>/audio/<name><ext>" with backslashes in name turned into '/'.
// Returns 0 (and an empty path) when the result would not fit.
static int AudioPath(const KIVOCore& c, const char* name, const char* ext, char* out) {
    int n = snprintf(out, AUDIO_PATH_CHARS, "%s/Data/%i/audio/%s%s", c.home, c.GameNum,
                     name ? name : "", ext);
    if (n < 0 || n >= AUDIO_PATH_CHARS) {
        out[0] = 0;
        return 0;
    }
    // Only the name's own characters are converted, never the home folder's.
    char* p = out + n - strlen(ext) - (name ? strlen(name) : 0);
    for (; *p; p++) {
        if (*p == '\\') *p = '/';
    }
    return 1;
}

// 1 when name ends in exactly one of the three spellings of ext (".wav", ".Wav", ".WAV").
static int HasExtension(const char* name, const char* lower, const char* capital,
                        const char* upper) {
    size_t n = name ? strlen(name) : 0;
    if (n < 4) return 0;
    const char* tail = name + n - 4;
    return strcmp(tail, lower) == 0 || strcmp(tail, capital) == 0 || strcmp(tail, upper) == 0;
}

void KIVOCore::LoadSFX(int slot) {
    ASys.Debuglog(ASys.fstrSys("Load SFX   : %i", slot));
    char path[AUDIO_PATH_CHARS];
    char name[16];
    snprintf(name, sizeof(name), "%02i", slot);
    if (!AudioPath(*this, name, ".wav", path)) {
        ASys.Debuglog("Error Opening Wave");
        ASys.LogLoadFault(name, "path too long");
        return;
    }
    ASys.GetWAV(slot, path);
}

void KIVOCore::LoadSFX(int slot, const char* name) {
    ASys.Debuglog(ASys.fstrSys("Load Wave %s to %i", name ? name : "", slot));
    char path[AUDIO_PATH_CHARS];
    const char* ext = HasExtension(name, ".wav", ".Wav", ".WAV") ? "" : ".wav";
    if (!AudioPath(*this, name, ext, path)) {
        ASys.Debuglog("Error Opening Wave");
        ASys.LogLoadFault(name ? name : "", "path too long");
        return;
    }
    ASys.GetWAV(slot, path);
}

void KIVOCore::PlaySFX(int slot) { ASys.PlayWAV(slot, tRnd(0.8f, 1.2f), SFXVol, 0.0f, 0); }

void KIVOCore::PlaySFX(int slot, float pitch) { ASys.PlayWAV(slot, pitch, SFXVol, 0.0f, 0); }

void KIVOCore::PlaySFX(int slot, float pitch, float vol) {
    ASys.PlayWAV(slot, pitch, SFXVol * vol, 0.0f, 0);
}

void KIVOCore::PlaySFX(int slot, float pitch, float vol, float pan) {
    ASys.PlayWAV(slot, pitch, SFXVol * vol, pan, 0);
}

void KIVOCore::PlaySFX(int slot, float pitch, float vol, float pan, int loop) {
    ASys.PlayWAV(slot, pitch, SFXVol * vol, pan, loop);
}

void KIVOCore::PlayMusic(const char* name) { PlayMusic(name, 1); }

void KIVOCore::PlayMusic(const char* name, int loop) {
    int ogg = HasExtension(name, ".ogg", ".Ogg", ".OGG");
    int wav = HasExtension(name, ".wav", ".Wav", ".WAV");
    if (!ogg && !wav) return; // No extension is added: nothing plays
    char path[AUDIO_PATH_CHARS];
    if (!AudioPath(*this, name, "", path)) {
        ASys.Debuglog(ogg ? "Error Opening Ogg" : "Error Opening Wave");
        ASys.LogLoadFault(name, "path too long");
        return;
    }
    if (ogg) {
        ASys.PlayMusic_Ogg_Sys(path, loop);
    } else {
        ASys.PlayMusic_Wav_Sys(path, loop);
    }
}

void KIVOCore::StopMusic() { ASys.StopMusicSys(); }

void KIVOCore::MusicHandler() {
    ASys.MusicVolB = MusicVol;
    if (ASys.MusicPlaying > 0) ASys.HandleMusicSys();
}

// Clamp that also maps NaN to the lower bound.
static float ClampSetting(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

void KIVOCore::MusicPitch(float p) { ASys.MusicSet[0] = ClampSetting(p, 0.25f, 4.0f); }
void KIVOCore::MusicVolume(float v) { ASys.MusicSet[1] = ClampSetting(v, 0.0f, 1.0f); }
void KIVOCore::MusicPan(float p) { ASys.MusicSet[2] = ClampSetting(p, -1.0f, 1.0f); }
