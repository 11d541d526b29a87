// Music streamed through the engine and heard in the device's output.
#include "audio_harness.h"
#include "../unit/log_lines.h"

#include <AL/al.h>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace audiotest;
using namespace wavfix;

namespace {

const int MUSIC = KIVOSys::MUSIC_SOURCE;
const float QUIET = 0.005f; // Output below this counts as silence

class Music : public AudioTest {
  protected:
    std::string Play(const char* name, int loop = 1) {
        testing::internal::CaptureStdout();
        Engine().PlayMusic(name, loop);
        return testing::internal::GetCapturedStdout();
    }

    int Queued() {
        ALint n = -1;
        alGetSourcei(ASys.ALsource[MUSIC], AL_BUFFERS_QUEUED, &n);
        return n;
    }

    bool Ended() { return ASys.MusicPlaying == 0 && SourceState(MUSIC) != AL_PLAYING; }
};

// Whole span of sound in the left channel, which carries every stream here.
Span Heard(const Capture& cap) { return Active(cap.left, QUIET); }

// No dip anywhere inside the span: every 10 ms window keeps most of the level.
void ExpectNoGap(const Capture& cap, const Span& s) {
    size_t edge = cap.rate / 50;
    ASSERT_GT(s.last, s.first + 3 * edge);
    double level = Rms(cap.left, s.first + edge, s.last - edge);
    EXPECT_GT(MinWindowRms(cap.left, s.first + edge, s.last - edge, cap.rate / 100), 0.6 * level);
}

int OpenFiles() {
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

} // namespace

// A looping file shorter than one refill block: the decoder is rewound at its end and the
// next block continues from the start, so the tone runs on across every loop point.
TEST_F(Music, LoopingShortOggPlaysOnWithoutGap) {
    WriteOgg("loop.ogg", 1, 22050, 0.5, 440.0);
    std::string log = Play("loop.ogg");
    EXPECT_EQ(ASys.MusicPlaying, 2);
    EXPECT_EQ(ASys.MusicLoop, 1);
    RunMusic(2.4);
    EXPECT_EQ(ASys.MusicPlaying, 2);
    EXPECT_EQ(SourceState(MUSIC), AL_PLAYING);
    Capture cap = Finish();
    Span s = Heard(cap);
    ASSERT_TRUE(s.found);
    EXPECT_GT(s.Seconds(cap.rate), 1.6); // More than three passes through the file
    ExpectNoGap(cap, s);
    EXPECT_NEAR(Frequency(cap.left, s.first, s.last, cap.rate), 440.0, 440.0 * 0.01);
    EXPECT_EQ(log, "");
}

// Non-looping files play once, whole, at their own speed, then the stream ends by itself.
TEST_F(Music, OggPlaysOnceAtRightSpeedThenEnds) {
    struct Case {
        const char* name;
        int channels, rate;
        double seconds;
    } cases[] = {
        {"two_seconds_stereo.ogg", 2, 44100, 2.0},
        {"mono.ogg", 1, 22050, 1.5}, // Each block holds 16384 mono frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!deviceOpen) OpenDevice();
        WriteOgg(c.name, c.channels, c.rate, c.seconds, 440.0);
        Play(c.name, 0);
        EXPECT_EQ(ASys.MusicPlaying, 2);
        ASSERT_TRUE(RunMusicUntil([&] { return Ended(); }, c.seconds + 3.0));
        // The finished stream has let go of its file and decoder; later passes do nothing.
        EXPECT_EQ(ASys.MusicFile, nullptr);
        EXPECT_EQ(ASys.OggFile, nullptr);
        int queued = Queued();
        testing::internal::CaptureStdout();
        RunMusic(0.05);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Queued(), queued);
        EXPECT_NE(SourceState(MUSIC), AL_PLAYING);
        Capture cap = Finish();
        Span s = Heard(cap);
        ASSERT_TRUE(s.found);
        EXPECT_NEAR(s.Seconds(cap.rate), c.seconds, 0.03);
        EXPECT_NEAR(Frequency(cap.left, s.first, s.last, cap.rate), 440.0, 440.0 * 0.01);
        ExpectNoGap(cap, s);
    }
}

TEST_F(Music, VolumeHalfAtOptionSevenPlaysAtGain035) {
    WriteOgg("tone.ogg", 1, 22050, 0.5, 440.0);
    KIVOCore& e = Engine();
    e.MusicVol = 1.0f;
    Play("tone.ogg");
    RunMusic(0.8);
    e.MusicVol = 7 / 10.0f; // The option value as the main loop hands it over
    e.MusicVolume(0.5f);
    RunMusic(0.05);
    EXPECT_FLOAT_EQ(SourceFloat(MUSIC, AL_GAIN), 0.35f);
    RunMusic(1.0);
    Capture cap = Finish();
    Span s = Heard(cap);
    ASSERT_TRUE(s.found);
    double full = Rms(cap.left, s.first + cap.rate / 10, s.first + cap.rate / 2);
    double reduced = Rms(cap.left, s.last - cap.rate * 35 / 100, s.last - cap.rate / 20);
    EXPECT_NEAR(reduced / full, 0.35, 0.03);
}

// Pitch, volume and pan reach the source at the next pass; a new stream resets them.
TEST_F(Music, SettingsReachTheSourceAndResetWithNewStream) {
    WriteOgg("a.ogg", 1, 22050, 0.5, 440.0);
    KIVOCore& e = Engine();
    e.MusicVol = 0.7f;
    Play("a.ogg");
    e.MusicPitch(8.0f);
    e.MusicVolume(0.5f);
    e.MusicPan(-3.0f);
    e.MusicHandler();
    ALfloat pos[3] = {};
    alGetSource3f(ASys.ALsource[MUSIC], AL_POSITION, &pos[0], &pos[1], &pos[2]);
    EXPECT_FLOAT_EQ(SourceFloat(MUSIC, AL_PITCH), 4.0f);
    EXPECT_FLOAT_EQ(SourceFloat(MUSIC, AL_GAIN), 0.35f);
    EXPECT_FLOAT_EQ(pos[0], 1.0f); // Pan -1: the source sits at x = +1, heard left
    Play("a.ogg");
    e.MusicHandler();
    alGetSource3f(ASys.ALsource[MUSIC], AL_POSITION, &pos[0], &pos[1], &pos[2]);
    EXPECT_FLOAT_EQ(SourceFloat(MUSIC, AL_PITCH), 1.0f);
    EXPECT_FLOAT_EQ(SourceFloat(MUSIC, AL_GAIN), 0.7f);
    EXPECT_FLOAT_EQ(pos[0], 0.0f);
}

TEST_F(Music, NameWithoutKnownExtensionChangesNothing) {
    WriteOgg("theme.ogg", 1, 22050, 0.5, 440.0);
    std::filesystem::copy_file(AudioDir() + "/theme.ogg", AudioDir() + "/theme");
    Play("theme.ogg");
    RunMusic(0.1);
    stb_vorbis* decoder = ASys.OggFile;
    FILE* file = ASys.MusicFile;
    const char* names[] = {"theme", "theme.oga", "theme.oGG", "theme.ogg.txt", "", nullptr};
    for (const char* name : names) {
        EXPECT_EQ(Play(name, 0), "") << (name ? name : "(null)");
        EXPECT_EQ(ASys.MusicPlaying, 2);
        EXPECT_EQ(ASys.MusicLoop, 1);
        EXPECT_EQ(ASys.OggFile, decoder);
        EXPECT_EQ(ASys.MusicFile, file);
        EXPECT_EQ(SourceState(MUSIC), AL_PLAYING);
    }
}

TEST_F(Music, NamesWithFoldersAndEveryExtensionSpelling) {
    WriteOgg("music/theme.ogg", 1, 22050, 0.5, 440.0);
    WriteOgg("theme.OGG", 1, 22050, 0.5, 440.0);
    WriteOgg("theme.Ogg", 1, 22050, 0.5, 440.0);
    WriteWav("music/theme.wav", ToneWav(1, 16, 22050, 440.0, 1.0, 0.5));
    WriteWav("theme.WAV", ToneWav(1, 16, 22050, 440.0, 1.0, 0.5));
    WriteWav("theme.Wav", ToneWav(1, 16, 22050, 440.0, 1.0, 0.5));
    struct Case {
        const char* name;
        int playing;
    } cases[] = {
        {"music\\theme.ogg", 2}, {"theme.OGG", 2}, {"theme.Ogg", 2}, {"music\\theme.wav", 1},
        {"music/theme.wav", 1},  {"theme.WAV", 1}, {"theme.Wav", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Play(c.name), "") << c.name;
        EXPECT_EQ(ASys.MusicPlaying, c.playing) << c.name;
        EXPECT_EQ(SourceState(MUSIC), AL_PLAYING) << c.name;
    }
}

// A file that cannot be streamed stops the current music, logs why, and holds nothing open.
TEST_F(Music, UnplayableFilesStopMusicAndLogWhy) {
    WriteOgg("good.ogg", 1, 22050, 0.5, 440.0);
    WriteOgg("three.ogg", 3, 22050, 0.2, 440.0);
    WriteWav("garbage.ogg", Bytes(3000, 'g'));
    Bytes good;
    {
        FILE* f = fopen((AudioDir() + "/good.ogg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        good.resize(200);
        ASSERT_EQ(fread(good.data(), 1, good.size(), f), good.size());
        fclose(f);
    }
    WriteWav("cut.ogg", good); // The first 200 bytes of a valid file
    Bytes pcm = Tone(1, 16, 22050, 440.0, 1.0, 0.5);
    WriteWav("float.wav", Riff({FmtChunk(3, 1, 22050, 32), MakeChunk("data", pcm)}));
    WriteWav("three.wav", Riff({FmtChunk(1, 3, 22050, 16), MakeChunk("data", pcm)}));
    WriteWav("rate0.wav", Riff({FmtChunk(1, 1, 0, 16), MakeChunk("data", pcm)}));
    WriteWav("nodata.wav", Riff({FmtChunk(1, 1, 22050, 16), MakeChunk("LIST", Bytes(10))}));
    std::string missingWav = "Error Opening Wave - " + AudioDir() + "/missing.wav";
    // Each refusal keeps its line; the next line names the file and the reason.
    struct Case {
        const char* name;
        std::string log;
        const char* reason;
    } cases[] = {
        {"missing.ogg", "Error Opening Ogg", "not found"},
        {"garbage.ogg", "Error Opening Ogg", "bad header"},
        {"cut.ogg", "Error Opening Ogg", "truncated"},
        {"three.ogg", "Error Opening Ogg", "unsupported layout"},
        {"missing.wav", missingWav, "not found"},
        {"float.wav", "Wave Not PCM 3", "unsupported layout"},
        {"three.wav", "Wave Layout Not Supported", "unsupported layout"},
        {"rate0.wav", "Wave Layout Not Supported", "unsupported layout"}, // Uploads would fail
        {"nodata.wav", "Wave Has No Data", "no sound data"},
    };
    int files = OpenFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play("good.ogg");
        ASSERT_EQ(ASys.MusicPlaying, 2);
        std::string log = Play(c.name);
        EXPECT_EQ(LineAfter(log, "> " + c.log + "\n"),
                  ">     " + AudioDir() + "/" + c.name + " : " + c.reason)
            << log;
        EXPECT_EQ(ASys.MusicPlaying, 0);
        EXPECT_EQ(ASys.MusicFile, nullptr);
        EXPECT_EQ(ASys.OggFile, nullptr);
        EXPECT_NE(SourceState(MUSIC), AL_PLAYING);
    }
    EXPECT_EQ(OpenFiles(), files);
}

// An Ogg file cut after its headers still plays up to the cut, and says it is cut; a whole
// one says nothing.
TEST_F(Music, CutOggPlaysAndIsNamedAsTruncated) {
    WriteOgg("whole.ogg", 2, 22050, 1.0, 440.0);
    FILE* f = fopen((AudioDir() + "/whole.ogg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes whole(1 << 20);
    whole.resize(fread(whole.data(), 1, whole.size(), f));
    fclose(f);
    WriteWav("half.ogg", Bytes(whole.begin(), whole.begin() + whole.size() * 3 / 4));
    std::string log = Play("whole.ogg");
    EXPECT_EQ(log.find("truncated"), std::string::npos) << log;
    log = Play("half.ogg");
    EXPECT_NE(log.find(">     " + AudioDir() + "/half.ogg : truncated (plays up to the cut)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ASys.MusicPlaying, 2);
    Engine().StopMusic();
}

// WAV streams play their "data" chunk in whole 16384-byte blocks: the chunks around it
// are never heard, and a last partial block is dropped.
TEST_F(Music, WavStreamsWholeBlocksOfTheDataChunk) {
    Bytes loud(4000, 0x7F); // Would be a full-scale burst if it were played as samples
    WriteWav("once.wav", Riff({FmtChunk(1, 2, 44100, 16), MakeChunk("LIST", loud),
                               MakeChunk("data", Tone(2, 16, 44100, 440.0, 1.0, 0.5)),
                               MakeChunk("LIST", loud)}));
    Play("once.wav", 0);
    EXPECT_EQ(ASys.MusicPlaying, 1);
    ASSERT_TRUE(RunMusicUntil([&] { return Ended(); }, 4.0));
    EXPECT_EQ(ASys.MusicFile, nullptr);
    Capture cap = Finish();
    Span s = Heard(cap);
    ASSERT_TRUE(s.found);
    double blocks = (44100 * 4) / KIVOSys::WAV_BLOCK_BYTES; // Whole blocks in one second
    EXPECT_NEAR(s.Seconds(cap.rate), blocks * KIVOSys::WAV_BLOCK_BYTES / 4 / 44100.0, 0.02);
    EXPECT_NEAR(Frequency(cap.left, s.first, s.last, cap.rate), 440.0, 440.0 * 0.01);
    double steady = Peak(cap.left, s.first + cap.rate / 10, s.last - cap.rate / 10);
    EXPECT_LT(Peak(cap.left, s.first, s.last), 1.1 * steady);
    ExpectNoGap(cap, s);
}

TEST_F(Music, LoopingWavPlaysOnWithoutGap) {
    // Exactly two blocks holding a whole number of cycles, so the loop point is seamless.
    const double freq = 22050.0 * 327 / 16384;
    WriteWav("loop.wav", ToneWav(1, 16, 22050, freq, 16384 / 22050.0, 0.5));
    Play("loop.wav");
    RunMusic(2.0);
    EXPECT_EQ(ASys.MusicPlaying, 1);
    Capture cap = Finish();
    Span s = Heard(cap);
    ASSERT_TRUE(s.found);
    EXPECT_GT(s.Seconds(cap.rate), 1.5); // About two passes through the file
    ExpectNoGap(cap, s);
    EXPECT_NEAR(Frequency(cap.left, s.first, s.last, cap.rate), freq, freq * 0.01);
}

// While the handler is not called (the game is paused) the queue plays out; the next
// pass starts a fresh queue rather than replaying the blocks already heard.
TEST_F(Music, ResumingAfterRunningDryStartsFreshQueue) {
    WriteOgg("run.ogg", 2, 48000, 3.0, 440.0);
    Play("run.ogg");
    RunMusic(0.4);
    EXPECT_EQ(Queued(), KIVO_MUSIC_BUFFERS);
    auto t0 = std::chrono::steady_clock::now();
    while (SourceState(MUSIC) == AL_PLAYING &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(SourceState(MUSIC), AL_PLAYING);
    Engine().MusicHandler();
    EXPECT_EQ(Queued(), 1);
    EXPECT_EQ(SourceState(MUSIC), AL_PLAYING);
    RunMusic(0.3);
    EXPECT_EQ(Queued(), KIVO_MUSIC_BUFFERS);
    EXPECT_EQ(ASys.MusicPlaying, 2);
}

// Replacing and stopping streams many times leaves no file open.
TEST_F(Music, ReplacedAndStoppedStreamsReleaseTheirFiles) {
    WriteOgg("a.ogg", 1, 22050, 0.5, 440.0);
    WriteWav("b.wav", ToneWav(1, 16, 22050, 440.0, 1.0, 0.5));
    int files = OpenFiles();
    for (int i = 0; i < 100; i++) {
        Play("a.ogg");
        Engine().MusicHandler();
        Play("b.wav");
        Engine().MusicHandler();
        if (i % 10 == 0) Engine().StopMusic();
    }
    EXPECT_EQ(OpenFiles(), files + 1); // The running b.wav
    Engine().StopMusic();
    EXPECT_EQ(OpenFiles(), files);
    EXPECT_EQ(ASys.MusicPlaying, 0);
    EXPECT_EQ(ASys.OggFile, nullptr);
}

// Loading effect slot 0 must not touch the music source.
TEST_F(Music, LoadingEffectSlotZeroLeavesMusicPlaying) {
    WriteOgg("a.ogg", 1, 22050, 0.5, 440.0);
    WriteWav("00.wav", ToneWav(1, 16, 22050, 440.0, 0.1, 0.5));
    Play("a.ogg");
    RunMusic(0.1);
    testing::internal::CaptureStdout();
    Engine().LoadSFX(0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("Freeing Buffer"), std::string::npos) << log;
    EXPECT_EQ(SourceState(MUSIC), AL_PLAYING);
    EXPECT_EQ(Queued(), KIVO_MUSIC_BUFFERS);
}

// Files with a comment header of ordinary size pass the header check and play.
TEST_F(Music, OggWithManyTagsPlays) {
    WriteOgg("tagged.ogg", 2, 44100, 0.5, 440.0, 0.5, 200);
    EXPECT_EQ(Play("tagged.ogg"), "");
    EXPECT_EQ(ASys.MusicPlaying, 2);
    RunMusic(0.1);
    EXPECT_EQ(SourceState(MUSIC), AL_PLAYING);
}
