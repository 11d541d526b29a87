// Sound effects loaded and played through the engine, heard in the device's output.
#include "audio_harness.h"
#include "../unit/log_lines.h"

#include <AL/al.h>
#include <chrono>
#include <thread>

using namespace audiotest;
using namespace wavfix;

namespace {

const int TONE_RATE = 22050;      // Sample rate of the effect fixtures
const double TONE_SECONDS = 0.25; // Length of the 440 Hz effect
const float QUIET = 0.005f;       // Output below this counts as silence

class Effects : public AudioTest {
  protected:
    // Waits until a source has mixed the given number of its buffer's samples.
    bool WaitSampleOffset(int source, int samples, double timeout) {
        // Polls every 4 ms against the steady clock, which changes to the system time do not
        // disturb. The offset counts within the buffer and wraps when a source loops, so the
        // number asked for must be below the buffer's length.
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            // Starts at 0 so that a failed query reads as "not there yet" and ends in the timeout.
            ALint offset = 0;
            alGetSourcei(ASys.ALsource[source], AL_SAMPLE_OFFSET, &offset);
            if (offset >= samples) return true;
            if (std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(timeout)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    int BufferSize(int slot) {
        // Starts at -1 so that a failed query cannot pass for an empty buffer, whose size is 0.
        ALint size = -1;
        alGetBufferi(ASys.ALbuffer[slot], AL_SIZE, &size);
        return size;
    }

    // Loads by name, or by number when name is null, and returns what the engine logged meanwhile.
    std::string Load(int slot, const char* name = nullptr) {
        testing::internal::CaptureStdout();
        if (name) {
            Engine().LoadSFX(slot, name);
        } else {
            Engine().LoadSFX(slot);
        }
        return testing::internal::GetCapturedStdout();
    }
};

// Level of both output channels together over the middle of a span.
double MiddleLevel(const Capture& cap, const Span& s) {
    // Dropping a fifth at each end keeps the start and stop of the sound out of the level. The two
    // channels are averaged as power: 0.2 on both gives 0.2, while 0.2 on one and nothing on the
    // other gives about 0.14.
    size_t len = s.last - s.first;
    size_t from = s.first + len / 5, to = s.last - len / 5;
    double l = Rms(cap.left, from, to), r = Rms(cap.right, from, to);
    return std::sqrt((l * l + r * r) / 2.0);
}

// Spans the sound from the earlier start to the later end of the two channels. A panned effect may
// leave one side below the threshold, in which case the other side's span is used; if both are
// silent the result has found = false.
Span BothActive(const Capture& cap) {
    Span l = Active(cap.left, QUIET), r = Active(cap.right, QUIET);
    if (!l.found) return r;
    if (!r.found) return l;
    l.first = std::min(l.first, r.first);
    l.last = std::max(l.last, r.last);
    return l;
}

} // namespace

// Each case plays the 440 Hz effect once on a freshly opened device. The first case is
// the reference level: full volume, centre.
TEST_F(Effects, PitchLevelAndPanHeardInOutput) {
    // A gain of -1 skips the level check, which the panned cases use; they are judged by the
    // balance of the channels instead. The expected values follow from the clamped pitch: 20
    // becomes 16, so 440 Hz is heard as 7040 Hz and 0.25 s shrinks to about 0.016 s.
    struct Case {
        const char* name;
        float sfxVol;
        int args; // Arguments after the slot: 1 pitch, 2 + volume, 3 + pan
        float pitch, vol, pan;
        double freq, gain, seconds;
        int side; // 0 centre, -1 louder left, 1 louder right
    } cases[] = {
        {"reference", 1.0f, 1, 1.0f, 1.0f, 0.0f, 440.0, 1.0, TONE_SECONDS, 0},
        {"pitch 20 plays at 16", 1.0f, 1, 20.0f, 1.0f, 0.0f, 7040.0, 1.0, TONE_SECONDS / 16, 0},
        {"pitch 0.1 plays at 0.25", 1.0f, 1, 0.1f, 1.0f, 0.0f, 110.0, 1.0, TONE_SECONDS * 4, 0},
        {"SFXVol 0.7", 0.7f, 1, 1.0f, 1.0f, 0.0f, 440.0, 0.7, TONE_SECONDS, 0},
        {"SFXVol 0.7 times 3 clamps to 1", 0.7f, 2, 1.0f, 3.0f, 0.0f, 440.0, 1.0, TONE_SECONDS, 0},
        {"SFXVol 0.7 times 0.5", 0.7f, 2, 1.0f, 0.5f, 0.0f, 440.0, 0.35, TONE_SECONDS, 0},
        {"pan -1 heard left", 1.0f, 3, 1.0f, 1.0f, -1.0f, 440.0, -1.0, TONE_SECONDS, -1},
        {"pan 1 heard right", 1.0f, 3, 1.0f, 1.0f, 1.0f, 440.0, -1.0, TONE_SECONDS, 1},
        {"pan 5 clamps to 1", 1.0f, 3, 1.0f, 1.0f, 5.0f, 440.0, -1.0, TONE_SECONDS, 1},
    };
    WriteWav("01.wav", ToneWav(1, 16, TONE_RATE, 440.0, TONE_SECONDS, 0.5));
    double reference = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp opened the device for the first case; Finish closes it at the end of each, so
        // later cases open it again.
        if (!deviceOpen) OpenDevice();
        // Loaded for each case because OpenAL buffers belong to the device they were made on.
        Load(1);
        Engine().SFXVol = c.sfxVol;
        if (c.args == 1) Engine().PlaySFX(1, c.pitch);
        if (c.args == 2) Engine().PlaySFX(1, c.pitch, c.vol);
        if (c.args == 3) Engine().PlaySFX(1, c.pitch, c.vol, c.pan);
        // The first play on a fresh device lands on channel 1, since the index starts at 0 and
        // moves on before use.
        ASSERT_TRUE(WaitChannelStopped(1, 5.0));
        Capture cap = Finish();
        Span s = BothActive(cap);
        ASSERT_TRUE(s.found);
        // The frequency is taken from the louder side, as zero crossings in a faint channel are
        // unreliable.
        const std::vector<float>& loud = c.side > 0 ? cap.right : cap.left;
        EXPECT_NEAR(Frequency(loud, s.first, s.last, cap.rate), c.freq, c.freq * 0.015);
        // The fixed 0.01 s covers the very short case and the 3 % the long one: 1 s at pitch 0.25
        // may be off by 0.04 s.
        EXPECT_NEAR(s.Seconds(cap.rate), c.seconds, 0.01 + c.seconds * 0.03);
        double level = MiddleLevel(cap, s);
        // The first case fills this in, so the reference row must stay at the top of the table.
        if (reference == 0.0) reference = level;
        if (c.gain >= 0.0) {
            EXPECT_NEAR(level / reference, c.gain, 0.05);
        }
        double l = Rms(cap.left, s.first, s.last), r = Rms(cap.right, s.first, s.last);
        if (c.side == 0) {
            EXPECT_NEAR(l / r, 1.0, 0.02);
        } else if (c.side < 0) {
            EXPECT_GT(l, 2.0 * r);
        } else {
            EXPECT_GT(r, 2.0 * l);
        }
    }
}

// The plain form picks a pitch of 0.8..1.2 from the time-based generator and leaves the
// seeded sequence alone.
TEST_F(Effects, PlainFormDrawsPitchFromTimeBasedGenerator) {
    WriteWav("01.wav", ToneWav(1, 16, TONE_RATE, 440.0, TONE_SECONDS, 0.5));
    Load(1);
    KIVOCore& e = Engine();
    e.SFXVol = 0.6f;
    e.SeedRnd(1234);
    // A braced list is evaluated left to right, so the three values are stored in the order they
    // were drawn.
    float seeded[3] = {e.Rnd(1.0f), e.Rnd(1.0f), e.Rnd(1.0f)};
    // Rewinds the seeded sequence before the plays. If one of the 30 plays drew from it, the three
    // values compared afterwards would be shifted.
    e.SeedRnd(1234);
    float lowest = 2.0f, highest = 0.0f;
    for (int i = 0; i < 30; i++) {
        e.PlaySFX(1);
        float pitch = SourceFloat(ASys.ALChannel, AL_PITCH);
        lowest = std::min(lowest, pitch);
        highest = std::max(highest, pitch);
        // The plain form adds no volume of its own, so the gain is SFXVol alone.
        EXPECT_FLOAT_EQ(SourceFloat(ASys.ALChannel, AL_GAIN), 0.6f);
    }
    for (float v : seeded) EXPECT_EQ(e.Rnd(1.0f), v);
    EXPECT_GE(lowest, 0.8f);
    EXPECT_LE(highest, 1.2f);
    EXPECT_LT(lowest, highest); // Fresh pitches, not one fixed value
    // One play on a fresh device is heard at the pitch it drew.
    Finish();
    // The 30 overlapping plays went into the recording just closed; a new device gives one that
    // holds a single effect.
    OpenDevice();
    Load(1);
    e.PlaySFX(1);
    float pitch = SourceFloat(ASys.ALChannel, AL_PITCH);
    ASSERT_TRUE(WaitChannelStopped(ASys.ALChannel, 5.0));
    Capture cap = Finish();
    Span s = BothActive(cap);
    ASSERT_TRUE(s.found);
    double freq = Frequency(cap.left, s.first, s.last, cap.rate);
    // The drawn pitch scales both measures: at 1.2 the tone is 528 Hz and lasts about 0.208 s, at
    // 0.8 it is 352 Hz and lasts about 0.313 s.
    EXPECT_NEAR(freq, 440.0 * pitch, 440.0 * pitch * 0.015);
    EXPECT_NEAR(s.Seconds(cap.rate), TONE_SECONDS / pitch, 0.01);
}

// Effects take turns on 31 channels, 0 to 30, whether or not the next one is still busy. The test
// marks channel 1 with a looping tone, goes once round with silent plays and shows both in the
// engine's state and in the recording that the 32nd play replaces it.
TEST_F(Effects, ThirtyTwoQuickPlaysReuseChannelOne) {
    WriteWav("01.wav", ToneWav(1, 16, TONE_RATE, 440.0, 1.0, 0.5));
    // 1000 samples of silence: these plays advance the channel without adding anything to the
    // recording.
    WriteWav("02.wav", Riff({FmtChunk(1, 1, TONE_RATE, 16), MakeChunk("data", Bytes(2000, 0))}));
    WriteWav("03.wav", ToneWav(1, 16, TONE_RATE, 1000.0, 1.0, 0.5));
    for (int slot = 1; slot <= 3; slot++) Load(slot);
    KIVOCore& e = Engine();
    // Looping, so that it is certain to be still playing when its channel comes round again.
    e.PlaySFX(1, 1.0f, 1.0f, 0.0f, 1); // Looping 440 Hz on the first channel
    EXPECT_EQ(ASys.ALChannel, 1);
    // 6615 samples are 0.3 s of tone, more than the 0.2 s measured at the start of the recording
    // below.
    ASSERT_TRUE(WaitSampleOffset(1, TONE_RATE * 3 / 10, 5.0));
    for (int play = 2; play <= 31; play++) {
        e.PlaySFX(2, 1.0f);
        // Plays 2 to 30 land on the channel of their own number; 31 % 31 wraps to 0.
        EXPECT_EQ(ASys.ALChannel, play % 31);
    }
    EXPECT_EQ(ASys.ALChannel, 0); // The 31st play
    EXPECT_EQ(SourceState(1), AL_PLAYING);
    e.PlaySFX(3, 1.0f, 1.0f, 0.0f, 1); // The 32nd: channel 1 again, cutting the first off
    EXPECT_EQ(ASys.ALChannel, 1);
    EXPECT_EQ(ASys.ALsourcebuffer[1], 3);
    ALint buffer = 0;
    // Asks OpenAL itself, as ALsourcebuffer is only the engine's own record of what the channel
    // holds.
    alGetSourcei(ASys.ALsource[1], AL_BUFFER, &buffer);
    EXPECT_EQ((ALuint)buffer, ASys.ALbuffer[3]);
    // Gives the new tone 0.3 s as well, so the last 0.2 s of the recording lie wholly after the
    // switch.
    ASSERT_TRUE(WaitSampleOffset(1, TONE_RATE * 3 / 10, 5.0));
    Capture cap = Finish();
    Span s = Active(cap.left, QUIET);
    ASSERT_TRUE(s.found);
    size_t span = (size_t)(0.2 * cap.rate);
    // Heard first: 440 Hz only. Heard last: 1000 Hz only, the 440 Hz effect is gone.
    EXPECT_GT(ToneAmplitude(cap.left, s.first, s.first + span, 440.0, cap.rate), 0.1);
    EXPECT_LT(ToneAmplitude(cap.left, s.first, s.first + span, 1000.0, cap.rate), 0.005);
    // The second tone loops until the device closes, so the recording's own end serves as the end
    // of the sound.
    size_t end = cap.left.size();
    EXPECT_GT(ToneAmplitude(cap.left, end - span, end, 1000.0, cap.rate), 0.1);
    EXPECT_LT(ToneAmplitude(cap.left, end - span, end, 440.0, cap.rate), 0.005);
}

TEST_F(Effects, NeverLoadedOrOutOfRangeSlotPlaysNothing) {
    KIVOCore& e = Engine();
    testing::internal::CaptureStdout();
    // Both forms of loading must refuse a bad slot, one above the range and one below it.
    e.LoadSFX(105);
    e.LoadSFX(-1, "boom");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("> Bad Sound Slot 105\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> Bad Sound Slot -1\n"), std::string::npos) << log;
    e.PlaySFX(7);
    e.PlaySFX(7, 1.0f, 1.0f, 0.0f, 1);
    e.PlaySFX(-1, 1.0f);
    e.PlaySFX(105, 1.0f);
    // Far enough out that using it as an index would reach well beyond the tables.
    e.PlaySFX(1 << 30, 1.0f);
    // A refused play does not use up a channel.
    EXPECT_EQ(ASys.ALChannel, 0);
    for (int src = 0; src < KIVO_AUDIO_SOURCES; src++) EXPECT_NE(SourceState(src), AL_PLAYING);
    // Gives the device time to write some output; the length check below makes sure that the
    // silence was really recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Capture cap = Finish();
    ASSERT_GT(cap.left.size(), 0u);
    EXPECT_EQ(Peak(cap.left, 0, cap.left.size()), 0.0);
    EXPECT_EQ(Peak(cap.right, 0, cap.right.size()), 0.0);
}

// Broken files leave their slot holding an empty buffer: playing it is silent.
TEST_F(Effects, BrokenFilesLeaveSilentSlots) {
    Bytes pcm = Tone(1, 16, TONE_RATE, 440.0, 0.1, 0.5);
    Bytes good = ToneWav(1, 16, TONE_RATE, 440.0, 0.1, 0.5);
    // The last 100 bytes are gone while the sizes in the headers still count them.
    Bytes cut(good.begin(), good.end() - 100);
    Chunk huge = MakeChunk("data", pcm);
    // Only the stated size changes, the samples stay. It lies just below the largest signed 32-bit
    // value, so adding to it could overflow.
    huge.size = 0x7FFFFFF0;
    // Each fault keeps its line; the next line names the file and the reason.
    struct Case {
        int slot;
        const char* name;
        Bytes file;
        const char* log;
        const char* reason;
    } cases[] = {
        {10, "three_channels", Riff({FmtChunk(1, 3, TONE_RATE, 16), MakeChunk("data", pcm)}),
         "Post Error 10", "unsupported layout"},
        {11, "float", Riff({FmtChunk(3, 1, TONE_RATE, 32), MakeChunk("data", pcm)}),
         "Wave Not PCM 3", "unsupported layout"},
        {12, "cut", cut, "Bad Wave Chunk Size", "truncated"},
        {13, "huge", Riff({FmtChunk(1, 1, TONE_RATE, 16), huge}), "Bad Wave Chunk Size",
         "truncated"},
        {14, "missing", Bytes(), "Error Opening Wave", "not found"},
        {15, "before_fmt",
         Riff({MakeChunk("JUNK", Bytes(4)), FmtChunk(1, 1, TONE_RATE, 16), MakeChunk("data", pcm)}),
         "Not a Wave File", "bad header"},
    };
    for (const Case& c : cases) {
        // An empty entry means that no file is written, which is how the "missing" case comes
        // about.
        if (!c.file.empty()) WriteWav(std::string(c.name) + ".wav", c.file);
        std::string log = Load(c.slot, c.name);
        SCOPED_TRACE(c.name);
        size_t at = log.find(std::string("> ") + c.log);
        ASSERT_NE(at, std::string::npos) << log;
        // The table may hold just the beginning of a log line, so the whole line is cut out,
        // newline included, for LineAfter to search for. With the match at 10 and the newline at
        // 40 that is 31 characters.
        std::string line = log.substr(at, log.find('\n', at) + 1 - at);
        EXPECT_EQ(LineAfter(log, line), ">     " + AudioDir() + "/" + c.name + ".wav : " + c.reason)
            << log;
        // The slot counts as loaded, unlike one never filled, so the silence comes from its empty
        // buffer.
        EXPECT_EQ(ASys.ALbufferActive[c.slot], 1);
        EXPECT_EQ(BufferSize(c.slot), 0);
        Engine().PlaySFX(c.slot, 1.0f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Capture cap = Finish();
    ASSERT_GT(cap.left.size(), 0u);
    EXPECT_EQ(Peak(cap.left, 0, cap.left.size()), 0.0);
}

// Needs a file system that tells upper from lower case, as three of the files differ in little
// else. Backslashes become slashes, and ".wav" is added unless the name already has a known
// ending. "boom.wAv" is not one, so slot 5 must come from boom.wAv.wav (0.16 s) and not from
// boom.wAv (0.14 s).
TEST_F(Effects, LoadPathsFromNames) {
    // Different lengths tell which file a slot was filled from.
    struct File {
        const char* path;
        double seconds;
    } files[] = {
        {"sfx/boom.wav", 0.10}, {"boom.WAV", 0.12}, {"boom.wAv", 0.14},
        {"boom.wAv.wav", 0.16}, {"07.wav", 0.18},
    };
    for (const File& f : files) {
        WriteWav(f.path, ToneWav(1, 16, TONE_RATE, 440.0, f.seconds, 0.5));
    }
    struct Case {
        int slot;
        const char* name; // nullptr: the numbered form
        const char* logLine;
        double seconds;
    } cases[] = {
        {3, "sfx\\boom", "Load Wave sfx\\boom to 3", 0.10},
        {4, "boom.WAV", "Load Wave boom.WAV to 4", 0.12},
        {5, "boom.wAv", "Load Wave boom.wAv to 5", 0.16},
        {7, nullptr, "Load SFX   : 7", 0.18},
    };
    for (const Case& c : cases) {
        std::string log = Load(c.slot, c.name);
        SCOPED_TRACE(c.logLine);
        // Two bytes for each mono sample: 0.10 s is 2205 samples or 4410 bytes, 0.16 s is 3528
        // samples or 7056 bytes.
        int bytes = 2 * (int)std::lround(TONE_RATE * c.seconds);
        EXPECT_NE(log.find(std::string("> ") + c.logLine + "\n"), std::string::npos) << log;
        EXPECT_NE(log.find(">      Load " + std::to_string(bytes) + " bytes\n"), std::string::npos)
            << log;
        EXPECT_EQ(BufferSize(c.slot), bytes);
    }
}

// Reloading a slot stops and frees the channels still holding it, so the old buffer can
// be deleted and the new one plays.
TEST_F(Effects, ReloadWhilePlayingFreesItsChannels) {
    WriteWav("04.wav", ToneWav(1, 16, TONE_RATE, 440.0, 1.0, 0.5));
    Load(4);
    // Two looping plays put the same buffer on channels 1 and 2, so the reload has more than one
    // to free.
    Engine().PlaySFX(4, 1.0f, 1.0f, 0.0f, 1);
    Engine().PlaySFX(4, 1.0f, 1.0f, 0.0f, 1);
    EXPECT_EQ(SourceState(2), AL_PLAYING);
    // Same name, but another pitch and half the length, so that both the buffer size and the
    // recording show which version is in the slot.
    WriteWav("04.wav", ToneWav(1, 16, TONE_RATE, 880.0, 0.5, 0.5));
    std::string log = Load(4);
    EXPECT_NE(log.find("> Freeing Buffer 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> Freeing Buffer 2\n"), std::string::npos) << log;
    // OpenAL refuses to delete a buffer that a source still holds, so a channel left attached
    // would show up as an error.
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    // -1 marks a channel that holds no slot.
    EXPECT_EQ(ASys.ALsourcebuffer[1], -1);
    EXPECT_NE(SourceState(1), AL_PLAYING);
    EXPECT_NE(SourceState(2), AL_PLAYING);
    // Half a second is 11025 samples, or 22050 bytes; the old buffer had 44100.
    EXPECT_EQ(BufferSize(4), 2 * TONE_RATE / 2);
    Engine().PlaySFX(4, 1.0f);
    // Freeing channels does not turn the index back, so the third play takes channel 3.
    ASSERT_TRUE(WaitChannelStopped(3, 5.0));
    Capture cap = Finish();
    Span s = Active(cap.left, QUIET);
    ASSERT_TRUE(s.found);
    // The recording begins with the old 440 Hz tone, so only the last 0.3 s are measured, which
    // lie inside the new 0.5 s effect.
    size_t tail = (size_t)(0.3 * cap.rate);
    EXPECT_NEAR(Frequency(cap.left, s.last - tail, s.last, cap.rate), 880.0, 880.0 * 0.015);
}
