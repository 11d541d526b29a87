// Wave-file device set-up, capture reading, signal analysis and Ogg fixture encoding.
#include "audio_harness.h"
#include "ogg_writer.h"

#include <AL/al.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace audiotest {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run at the same time from sharing files.
static std::string ProcessFile(const char* stem, const char* ext) {
    return std::string(KIVO_TEST_TMP) + "/" + stem + "_" + std::to_string(getpid()) + ext;
}

// OpenAL Soft reads its configuration once, when the library first starts; the file it
// writes is named there, so it is one file per process, rewritten by every device open.
static std::string CaptureFile() { return ProcessFile("alsoft_capture", ".wav"); }

static void RemoveProcessFiles() {
    unlink(CaptureFile().c_str());
    unlink(ProcessFile("alsoft", ".conf").c_str());
}

// Has to run before the process's first OpenAL call, since the environment set here is read when
// the library starts. The flag also keeps the exit handler from being registered again by later
// tests.
static void ConfigureWaveBackendOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string conf = ProcessFile("alsoft", ".conf");
    FILE* f = fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Stereo and int16 are what Finish checks for. HRTF, dither and the limiter are off so that
    // the captured samples stay close to the plain mix the tests measure.
    fprintf(f,
            "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\n"
            "hrtf=false\nstereo-mode=speakers\ndither=false\noutput-limiter=false\n"
            "[wave]\nfile=%s\nbformat=false\n",
            CaptureFile().c_str());
    fclose(f);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    atexit(RemoveProcessFiles);
}

// Built on the first call and shared by the tests of this process, so settings left by one test
// reach the next unless SetUp sets them again.
KIVOCore& Engine() {
    static KIVOCore engine;
    return engine;
}

void AudioTest::SetUp() {
    ConfigureWaveBackendOnce();
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id give each test its own tree, emptied first in case an
    // earlier run left one behind.
    home = ProcessFile((std::string("audio_") + info->name()).c_str(), "");
    fs::remove_all(home);
    fs::create_directories(AudioDir());
    KIVOCore& e = Engine();
    snprintf(e.home, sizeof(e.home), "%s", home.c_str());
    // Must match the number in the path AudioDir builds.
    e.GameNum = 571;
    e.SFXVol = 1.0f;
    e.MusicVol = 1.0f;
    // SysInit allocates the music scratch buffer before it opens the device.
    if (!ASys.OutBuf) ASys.OutBuf = new unsigned char[KIVO_OUTBUF_BYTES];
    OpenDevice();
}

// Finish clears deviceOpen, so a test that already closed the device to read its capture does not
// close it twice.
void AudioTest::TearDown() {
    if (deviceOpen) {
        testing::internal::CaptureStdout();
        ASys.CloseAudio();
        testing::internal::GetCapturedStdout();
    }
    deviceOpen = false;
    fs::remove_all(home);
}

void AudioTest::OpenDevice() {
    testing::internal::CaptureStdout();
    ASys.InitAudio();
    // What InitAudio prints is held back and shown only when the device did not open.
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ASys.AudioEnabled, 1) << log;
    deviceOpen = true;
}

// The top byte is widened before its shift because a value of 128 or more would not fit a signed
// int. Bytes 44 AC 00 00 (hex) give 68 + 172 * 256 = 44100.
static uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Closes the device before reading, so that the wave file is complete. Sound played afterwards
// needs a new OpenDevice, which rewrites the file.
Capture AudioTest::Finish() {
    testing::internal::CaptureStdout();
    ASys.CloseAudio();
    testing::internal::GetCapturedStdout();
    deviceOpen = false;
    Capture cap;
    FILE* f = fopen(CaptureFile().c_str(), "rb");
    EXPECT_NE(f, nullptr) << "the wave-file device wrote nothing";
    if (!f) return cap;
    std::vector<unsigned char> b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
    fclose(f);
    // The writer's own layout: RIFF, a format chunk (16-bit), then the data to the end.
    int channels = 0, bits = 0;
    // Starts past the 12 bytes of RIFF, size and WAVE. Offsets count from the chunk's 8-byte
    // header, so the channel count at +10 is byte 2 of the format data.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = Le32(&b[at + 4]);
        if (!memcmp(&b[at], "fmt ", 4) && at + 24 <= b.size()) {
            channels = b[at + 10] | (b[at + 11] << 8);
            cap.rate = (int)Le32(&b[at + 12]);
            bits = b[at + 22] | (b[at + 23] << 8);
        }
        if (!memcmp(&b[at], "data", 4)) {
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(bits, 16);
            // Runs to the end of the file, not to the chunk's stated size. One step is a stereo
            // frame of 4 bytes, and an incomplete last frame is dropped.
            for (size_t i = at + 8; i + 4 <= b.size() && channels == 2 && bits == 16; i += 4) {
                // Bytes 00 40 (hex) make 16384, which becomes 0.5; the range is -1 up to just
                // under 1.
                cap.left.push_back((int16_t)(b[i] | (b[i + 1] << 8)) / 32768.0f);
                cap.right.push_back((int16_t)(b[i + 2] | (b[i + 3] << 8)) / 32768.0f);
            }
            break;
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    EXPECT_GT(cap.rate, 0);
    return cap;
}

std::string AudioTest::AudioDir() const { return home + "/Data/571/audio"; }

void AudioTest::WriteWav(const std::string& name, const wavfix::Bytes& bytes) {
    fs::create_directories(fs::path(AudioDir() + "/" + name).parent_path());
    ASSERT_TRUE(wavfix::WriteBytes(AudioDir() + "/" + name, bytes));
}

void AudioTest::WriteOgg(const std::string& name, int channels, int rate, double seconds,
                         double freq, double amp, int tags) {
    fs::create_directories(fs::path(AudioDir() + "/" + name).parent_path());
    ASSERT_TRUE(WriteOggTone(AudioDir() + "/" + name, channels, rate, seconds, freq, amp, tags));
}

typedef std::chrono::steady_clock Clock;

static double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

static void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(4)); }

void AudioTest::RunMusic(double seconds) {
    Clock::time_point t0 = Clock::now();
    while (Since(t0) < seconds) {
        Engine().MusicHandler();
        Nap();
    }
}

// The condition is tested before the first step and once more after the loop, so one met during
// the last step still counts. It must therefore bear being called repeatedly.
bool AudioTest::RunMusicUntil(const std::function<bool()>& done, double timeout) {
    Clock::time_point t0 = Clock::now();
    while (!done() && Since(t0) < timeout) {
        Engine().MusicHandler();
        Nap();
    }
    return done();
}

// Only waits, without running MusicHandler. Any state other than playing counts as stopped,
// including paused or never started.
bool AudioTest::WaitChannelStopped(int channel, double timeout) {
    Clock::time_point t0 = Clock::now();
    while (SourceState(channel) == AL_PLAYING && Since(t0) < timeout) Nap();
    return SourceState(channel) != AL_PLAYING;
}

int AudioTest::SourceState(int source) const {
    ALint state = 0;
    alGetSourcei(ASys.ALsource[source], AL_SOURCE_STATE, &state);
    return state;
}

float AudioTest::SourceFloat(int source, int param) const {
    ALfloat v = -1.0f;
    alGetSourcef(ASys.ALsource[source], param, &v);
    return v;
}

// [Analysis]

Span Active(const std::vector<float>& s, float threshold) {
    // Both ends are inclusive and quiet samples between them belong to the span: 0, 0.5, 0, -0.6,
    // 0 with threshold 0.1 gives first 1 and last 3.
    Span span;
    for (size_t i = 0; i < s.size(); i++) {
        if (std::fabs(s[i]) <= threshold) continue;
        if (!span.found) span.first = i;
        span.found = true;
        span.last = i;
    }
    return span;
}

double Rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0.0;
    to = std::min(to, s.size());
    // Tested before the subtraction below, which is unsigned and would wrap.
    if (to <= from) return 0.0;
    for (size_t i = from; i < to; i++) sum += (double)s[i] * s[i];
    return std::sqrt(sum / (to - from));
}

double Peak(const std::vector<float>& s, size_t from, size_t to) {
    double peak = 0.0;
    for (size_t i = from; i < std::min(to, s.size()); i++)
        peak = std::max(peak, (double)std::fabs(s[i]));
    return peak;
}

// Counts rising zero crossings and divides the periods between the first and last by their time:
// 11 crossings spread over 1000 samples at 44100 Hz give 10 * 44100 / 1000 = 441 Hz.
double Frequency(const std::vector<float>& s, size_t from, size_t to, int rate) {
    to = std::min(to, s.size());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (!(s[i - 1] < 0.0f && s[i] >= 0.0f)) continue;
        // Samples -0.25 and 0.75 put the crossing a quarter of the way from the first to the
        // second.
        double t = (i - 1) + s[i - 1] / (double)(s[i - 1] - s[i]); // Linear interpolation
        if (first < 0.0) first = t;
        last = t;
        crossings++;
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * (double)rate / (last - first);
}

double ToneAmplitude(const std::vector<float>& s, size_t from, size_t to, double freq, int rate) {
    to = std::min(to, s.size());
    if (to <= from) return 0.0;
    double w = 2.0 * M_PI * freq / rate, coeff = 2.0 * std::cos(w), s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < to; i++) {
        double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can leave the power slightly below zero, which the square root must not see.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / (to - from);
}

// Finds the quietest stretch, such as a gap in playback. Windows overlap by half: range 0 to 100
// with window 40 starts at 0, 20, 40 and 60. The window must be at least 2 for the step to
// advance, and a range shorter than it returns 1e9.
double MinWindowRms(const std::vector<float>& s, size_t from, size_t to, size_t window) {
    double least = 1e9;
    for (size_t at = from; at + window <= std::min(to, s.size()); at += window / 2) {
        least = std::min(least, Rms(s, at, at + window));
    }
    return least;
}

bool WriteOggTone(const std::string& path, int channels, int rate, double seconds, double freq,
                  double amp, int tags) {
    return oggfix::WriteOggTone(path.c_str(), channels, rate, seconds, freq, amp, tags);
}

} // namespace audiotest
