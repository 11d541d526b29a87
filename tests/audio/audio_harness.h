// Playback tests hear what a player would: the engine's audio device is opened on
// OpenAL Soft's wave-file backend (configured per process through ALSOFT_CONF), the
// tests play through the engine calls, close the device and analyse the written file.
// The backend mixes in real time, so every wait here is wall-clock time.
#pragma once

#include "KIVOCore.h"
#include "wav_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace audiotest {

// What the device wrote, one float vector per output channel, samples in -1..1.
struct Capture {
    int rate = 0;
    std::vector<float> left, right;
};

// First and last sample whose magnitude exceeds a threshold; found = false if none.
struct Span {
    bool found = false;
    size_t first = 0, last = 0;
    double Seconds(int rate) const { return found ? (double)(last - first + 1) / rate : 0.0; }
};

Span Active(const std::vector<float>& s, float threshold);
double Rms(const std::vector<float>& s, size_t from, size_t to);
double Peak(const std::vector<float>& s, size_t from, size_t to);
// Frequency in Hz from the rising zero crossings between from and to.
double Frequency(const std::vector<float>& s, size_t from, size_t to, int rate);
// Amplitude of the freq component (Goertzel) between from and to.
double ToneAmplitude(const std::vector<float>& s, size_t from, size_t to, double freq, int rate);
// Smallest RMS of consecutive windows of the given length between from and to.
double MinWindowRms(const std::vector<float>& s, size_t from, size_t to, size_t window);

// Encodes a sine tone as Ogg Vorbis with libvorbisenc. Returns false on failure.
bool WriteOggTone(const std::string& path, int channels, int rate, double seconds, double freq,
                  double amp, int tags = 0);

// The engine object the playback tests drive; its home is a fresh folder per test.
KIVOCore& Engine();

class AudioTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the engine's audio device (already done by SetUp) and fails the test if the
    // wave-file device did not come up.
    void OpenDevice();
    // Closes the device and reads back everything it wrote since OpenDevice.
    Capture Finish();

    std::string AudioDir() const; // <home>/Data/571/audio
    void WriteWav(const std::string& name, const wavfix::Bytes& bytes);
    void WriteOgg(const std::string& name, int channels, int rate, double seconds, double freq,
                  double amp = 0.5, int tags = 0);

    // Calls MusicHandler every few milliseconds, as the main loop does, for a while.
    void RunMusic(double seconds);
    // Runs the music handler until done() holds or timeout seconds pass; returns done().
    bool RunMusicUntil(const std::function<bool()>& done, double timeout);
    // Waits until an effect channel has stopped (it has been mixed completely).
    bool WaitChannelStopped(int channel, double timeout);

    int SourceState(int source) const;
    float SourceFloat(int source, int param) const;

    std::string home;
    bool deviceOpen = false;
};

} // namespace audiotest
