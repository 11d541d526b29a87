// Headless audio: there is no device, so every effect and music call is a no-op, as on a
// machine where no audio device opens (AudioEnabled stays 0).
#include "KIVOSys.h"

void KIVOSys::InitAudio() { AudioEnabled = 0; }
void KIVOSys::CloseAudio() {}
void KIVOSys::GetWAV(int, const char*) {}
void KIVOSys::PlayWAV(int, float, float, float, int) {}
void KIVOSys::PlayMusic_Ogg_Sys(const char*, int) {}
void KIVOSys::PlayMusic_Wav_Sys(const char*, int) {}
void KIVOSys::StopMusicSys() {}
void KIVOSys::HandleMusicSys() {}
