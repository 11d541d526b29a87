// The WAV reader on fixture files (no audio device), the Ogg decoder's refusal of bad
// files, and the audio calls without a device.
#include "KIVOCore.h"
#include "../audio/wav_writer.h"

#include <AL/al.h>
#include <algorithm>
#include <cmath>
#include "log_lines.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace wavfix;

namespace {

KIVOCore Core; // An engine object of its own, so the game object stays untouched

// The process id in the name keeps test programs that run at the same time in one directory apart.
// Within a process the same name gives the same path, so each test removes its file or overwrites
// it in the next case.
std::string TmpPath(const std::string& name) {
    return std::string(KIVO_TEST_TMP) + "/wav_" + std::to_string(getpid()) + "_" + name;
}

// Everything the reader handed over for one file.
struct Delivered {
    // Collect adds one entry to both lists per call, so formats[i] describes chunks[i] and a size
    // check on one list also covers indexing the other.
    std::vector<KIVOSys::WavFormat> formats;
    std::vector<Bytes> chunks;
};

// Callback for ReadWAV, which passes the Delivered object back through the untyped user pointer.
// The samples are copied, so the checks can run after the reader has returned without depending on
// its buffer.
void Collect(void* user, const KIVOSys::WavFormat& fmt, const unsigned char* data, int bytes) {
    Delivered* d = (Delivered*)user;
    d->formats.push_back(fmt);
    d->chunks.push_back(Bytes(data, data + bytes));
}

struct ReadResult {
    int ok = 0;
    Delivered got;
    std::string log;
};

// Runs one file image through ReadWAV: writes it to disk, captures standard output around the read
// alone, then deletes it. The write is checked with EXPECT_TRUE because gtest's fatal ASSERT
// macros only work in functions returning void. The reader gets a pointer into the local r, so it
// is only good for the duration of the call.
ReadResult ReadFixture(const std::string& name, const Bytes& file) {
    std::string path = TmpPath(name);
    EXPECT_TRUE(WriteBytes(path, file));
    ReadResult r;
    testing::internal::CaptureStdout();
    r.ok = ASys.ReadWAV(path.c_str(), Collect, &r.got);
    r.log = testing::internal::GetCapturedStdout();
    unlink(path.c_str());
    return r;
}

// Takes the bytes by value, so the caller's image stays whole for further cuts. n must not exceed
// the size, since resize would then append zeros instead of cutting.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

} // namespace

TEST(WavReader, LoadsEachPcmLayout) {
    struct Case {
        int channels, bits, rate, alFormat;
    } cases[] = {
        {1, 8, 11025, AL_FORMAT_MONO8},
        {2, 8, 22050, AL_FORMAT_STEREO8},
        {1, 16, 44100, AL_FORMAT_MONO16},
        {2, 16, 48000, AL_FORMAT_STEREO16},
    };
    for (const Case& c : cases) {
        Bytes pcm = Tone(c.channels, c.bits, c.rate, 440.0, 0.05, 0.5);
        ReadResult r = ReadFixture(
            "layout.wav", Riff({FmtChunk(1, c.channels, c.rate, c.bits), MakeChunk("data", pcm)}));
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        EXPECT_EQ(r.ok, 1);
        // Has to be fatal: the lines below index element 0 of both lists, which would be out of
        // bounds if nothing was delivered.
        ASSERT_EQ(r.got.chunks.size(), 1u);
        EXPECT_EQ(r.got.chunks[0], pcm);
        EXPECT_EQ(r.got.formats[0].alFormat, c.alFormat);
        EXPECT_EQ(r.got.formats[0].rate, c.rate);
        EXPECT_EQ(r.got.formats[0].channels, c.channels);
        EXPECT_EQ(r.got.formats[0].bytesPerSample, c.bits / 8);
        EXPECT_EQ(r.log, "");
    }
}

// Files whose samples must come through intact despite extra or unusual chunks.
TEST(WavReader, AcceptedChunkLayouts) {
    Bytes pcm = Tone(1, 16, 8000, 440.0, 0.02, 0.5);
    Bytes odd8 = Tone(1, 8, 8000, 440.0, 0.02, 0.5);
    // 128 is the zero level of unsigned 8-bit PCM, so the extra sample is silence.
    odd8.push_back(128); // 161 bytes: an odd-sized 8-bit data chunk
    // RIFF pads an odd chunk to an even length. With 27 bytes the next tag starts 28 bytes after
    // the payload begins, or 27 in the unpadded copy below, and the reader has to find the data
    // chunk in both.
    Chunk list = MakeChunk("LIST", Bytes(27, 'x'));
    Chunk unpadded = list;
    unpadded.pad = false; // Written by a tool that forgot the pad byte
    struct Case {
        const char* name;
        Bytes file;
        Bytes expect;
    } cases[] = {
        {"LIST chunk before data",
         Riff(
             {FmtChunk(1, 1, 8000, 16), MakeChunk("LIST", Bytes(26, 'x')), MakeChunk("data", pcm)}),
         pcm},
        {"18-byte format chunk", Riff({FmtChunk(1, 1, 8000, 16, 2), MakeChunk("data", pcm)}), pcm},
        {"odd-sized chunk with its pad byte",
         Riff({FmtChunk(1, 1, 8000, 16), list, MakeChunk("data", pcm)}), pcm},
        {"odd-sized chunk without a pad byte",
         Riff({FmtChunk(1, 1, 8000, 16), unpadded, MakeChunk("data", pcm)}), pcm},
        {"odd-sized data chunk, padded, then a trailing chunk",
         Riff({FmtChunk(1, 1, 8000, 8), MakeChunk("data", odd8), MakeChunk("LIST", Bytes(4))}),
         odd8},
        {"trailing bytes shorter than a tag",
         [&] {
             // The two bytes go on after Riff has built the image, so they belong to no chunk. A
             // tag needs four bytes, so the reader has to take this as the normal end of the file
             // and log nothing.
             Bytes b = Riff({FmtChunk(1, 1, 8000, 16), MakeChunk("data", pcm)});
             b.push_back(1);
             b.push_back(2);
             return b;
         }(),
         pcm},
    };
    for (const Case& c : cases) {
        ReadResult r = ReadFixture("accepted.wav", c.file);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.ok, 1);
        ASSERT_EQ(r.got.chunks.size(), 1u);
        EXPECT_EQ(r.got.chunks[0], c.expect);
        EXPECT_EQ(r.log, "");
    }
}

TEST(WavReader, LaterDataChunkFollowsEarlierOne) {
    // The two tones differ in pitch and length (0.01 s against 0.02 s), so a swapped or repeated
    // chunk cannot pass for the right one.
    Bytes a = Tone(1, 16, 8000, 440.0, 0.01, 0.5), b = Tone(1, 16, 8000, 880.0, 0.02, 0.5);
    ReadResult r = ReadFixture(
        "two.wav", Riff({FmtChunk(1, 1, 8000, 16), MakeChunk("data", a), MakeChunk("data", b)}));
    ASSERT_EQ(r.got.chunks.size(), 2u);
    EXPECT_EQ(r.got.chunks[1], b); // The loader uploads both in order, so b is what stays
}

// Broken files: each ends cleanly with one clear log line and hands over no samples.
TEST(WavReader, RefusedFilesLogWhyAndDeliverNothing) {
    Bytes pcm = Tone(1, 16, 8000, 440.0, 0.02, 0.5);
    // Layout used by the cuts below: 12 bytes of RIFF tags, the format chunk from 12 to 36, the
    // data header from 36 to 44, then 320 sample bytes, 364 in all. Cut(good, 30) thus leaves 10
    // of the 16 format bytes, and cutting 7 off the end leaves 313 of the 320 samples bytes the
    // header announces.
    Bytes good = Riff({FmtChunk(1, 1, 8000, 16), MakeChunk("data", pcm)});
    Chunk negative = MakeChunk("data", pcm);
    // 0x80000010 is 2147483664 unsigned. Less 2^32 that is -2147483632, the number the log must
    // show.
    negative.size = 0x80000010; // Reads as a negative int32
    Chunk huge = MakeChunk("data", pcm);
    // 2147483632, still positive as an int32 but only 15 below its maximum. Adding the data offset
    // of 44 in 32 bits would overflow, so a bounds check written that way could not catch it.
    huge.size = 0x7FFFFFF0;
    Chunk pastEnd = MakeChunk("data", pcm);
    // The smallest possible overrun: 321 bytes announced, 320 present.
    pastEnd.size = (int64_t)pcm.size() + 1;
    Chunk hugeList = MakeChunk("LIST", Bytes(8));
    // The oversized chunk is one the reader would merely skip. The data chunk behind it is sound,
    // yet must not be delivered, because its position depends on the bad size.
    hugeList.size = 0x7FFFFFF0;
    Chunk shortFmt = FmtChunk(1, 1, 8000, 16);
    // Only the announced size changes; the 16 bytes of the body are still written. The refusal
    // therefore has to come from the size field.
    shortFmt.size = 14;
    // Each refusal is its own line, then one line naming the file and the reason.
    struct Case {
        const char* name;
        Bytes file;
        // The expected return value: 0 when the file fails at the tags or the format chunk, 1 when
        // the format was accepted and a later chunk is bad. A return of 1 therefore does not
        // promise that samples arrived.
        int ok;
        const char* log;
        const char* reason;
    } cases[] = {
        {"empty file", Bytes(), 0, "Not a Wave File", "truncated"},
        {"not RIFF", Bytes(64, 'z'), 0, "Not a Wave File", "bad header"},
        {"chunk between WAVE and fmt",
         Riff({MakeChunk("LIST", Bytes(4)), FmtChunk(1, 1, 8000, 16), MakeChunk("data", pcm)}), 0,
         "Not a Wave File", "bad header"},
        {"cut inside the tags", Cut(good, 10), 0, "Not a Wave File", "truncated"},
        {"cut inside the format chunk", Cut(good, 30), 0, "Wave Format Error", "truncated"},
        {"format chunk under 16 bytes", Riff({shortFmt, MakeChunk("data", pcm)}), 0,
         "Wave Format Error", "bad header"},
        {"IEEE float samples", Riff({FmtChunk(3, 1, 8000, 32), MakeChunk("data", pcm)}), 0,
         "Wave Not PCM 3", "unsupported layout"},
        {"extensible format tag", Riff({FmtChunk(0xFFFE, 1, 8000, 16), MakeChunk("data", pcm)}), 0,
         "Wave Not PCM 65534", "unsupported layout"},
        {"cut inside the data chunk", Cut(good, good.size() - 7), 1, "Bad Wave Chunk Size 320",
         "truncated"},
        {"cut inside a chunk header", Cut(good, 40), 1, "Bad Wave Chunk Size -37171", "truncated"},
        {"negative chunk size", Riff({FmtChunk(1, 1, 8000, 16), negative}), 1,
         "Bad Wave Chunk Size -2147483632", "bad header"},
        {"huge data chunk size", Riff({FmtChunk(1, 1, 8000, 16), huge}), 1,
         "Bad Wave Chunk Size 2147483632", "truncated"},
        {"data one byte past the end", Riff({FmtChunk(1, 1, 8000, 16), pastEnd}), 1,
         "Bad Wave Chunk Size 321", "truncated"},
        {"huge chunk before data",
         Riff({FmtChunk(1, 1, 8000, 16), hugeList, MakeChunk("data", pcm)}), 1,
         "Bad Wave Chunk Size 2147483632", "truncated"},
    };
    for (const Case& c : cases) {
        ReadResult r = ReadFixture("refused.wav", c.file);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_TRUE(r.got.chunks.empty());
        // Checks the pair of lines together: the line right after the refusal must name this very
        // file and give the reason.
        EXPECT_EQ(LineAfter(r.log, std::string("> ") + c.log + "\n"),
                  ">     " + TmpPath("refused.wav") + " : " + c.reason)
            << r.log;
        // Exactly two lines, so the reader must stop at the first fault and not go on to report
        // others.
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), '\n'), 2) << r.log;
    }
}

TEST(WavReader, MissingFileLogsOpenErrorAndPath) {
    testing::internal::CaptureStdout();
    Delivered got;
    // This path is never created, which is why the test calls ReadWAV itself: ReadFixture would
    // write the file first.
    std::string path = TmpPath("does_not_exist.wav");
    int ok = ASys.ReadWAV(path.c_str(), Collect, &got);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LineAfter(log, "> Error Opening Wave\n"), ">     " + path + " : not found") << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}
// Layouts the audio library has no buffer format for are handed over with format 0, so
// the upload is refused by the library and logged ("Post Error").
TEST(WavReader, UnsupportedLayoutsHaveNoBufferFormat) {
    // Besides too many channels and too wide samples, two cases give a size of zero: no channels
    // makes a frame of 0 bytes, and 4 / 8 is 0 bytes per sample in integer division. Code that
    // divides by either must cope.
    struct Case {
        int channels, bits;
    } cases[] = {{3, 16}, {1, 24}, {2, 32}, {0, 16}, {1, 4}};
    for (const Case& c : cases) {
        // 96 bytes is a whole number of frames for the first three layouts: 16 of 6 bytes, 32 of 3
        // and 12 of 8.
        Bytes pcm(96, 0);
        ReadResult r = ReadFixture(
            "layout.wav", Riff({FmtChunk(1, c.channels, 8000, c.bits), MakeChunk("data", pcm)}));
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
        // One delivery is required here, unlike for the refused files: the reader passes the
        // samples on and only the format value marks them as unsupported.
        ASSERT_EQ(r.got.formats.size(), 1u);
        EXPECT_EQ(r.got.formats[0].alFormat, 0);
    }
}

TEST(WavReader, FieldReadersAtEndOfFile) {
    struct Case {
        Bytes content;
        const char* tag;
        // Values are little-endian: 'd' 'a' 't' 'a' is 64 61 74 61 in hex, so the int is
        // 0x61746164 and the short 0x6164. The int is signed, so four FF bytes give -1, while the
        // short is unsigned and gives 65535. With three bytes the int fails but the short still
        // reads 0x0201.
        int asInt, asShort;
    } cases[] = {
        {{'d', 'a', 't', 'a'}, "data", 0x61746164, 0x6164},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "\xFF\xFF\xFF\xFF", -1, 0xFFFF},
        {{1, 2, 3}, "", KIVOSys::READ_FAIL, 0x0201},
        {{7}, "", KIVOSys::READ_FAIL, KIVOSys::READ_FAIL},
        {{}, "", KIVOSys::READ_FAIL, KIVOSys::READ_FAIL},
    };
    std::string path = TmpPath("fields.bin");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(path, c.content));
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ASys.readTag(f), std::string(c.tag));
        // Each reader has to start at byte 0. rewind also clears the end-of-file flag that a short
        // read leaves set.
        rewind(f);
        EXPECT_EQ(ASys.readInt(f), c.asInt);
        rewind(f);
        EXPECT_EQ(ASys.readShort(f), c.asShort);
        fclose(f);
    }
    unlink(path.c_str());
}

TEST(OggReader, RefusesFilesThatAreNotVorbis) {
    // The first 14 bytes of a 27-byte Ogg page header: the capture pattern, version, flags and
    // granule position. The file ends before the stream number.
    Bytes oggHeaderOnly = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes wav = ToneWav(1, 16, 8000, 440.0, 0.1, 0.5);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", Bytes()},
        {"text", Bytes(500, 'a')},
        {"Ogg capture pattern only", oggHeaderOnly},
        {"a WAV file", wav},
    };
    std::string path = TmpPath("bad.ogg");
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteBytes(path, c.file));
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ASys.OpenOggDecoder(f), nullptr) << c.name;
        // The test closes the file after a refusal, so OpenOggDecoder must leave it open when it
        // returns null; otherwise this would close it twice.
        fclose(f);
    }
    EXPECT_EQ(ASys.OpenOggDecoder(nullptr), nullptr);
    unlink(path.c_str());
}

namespace {

// One Ogg page of stream 571 holding whole packets (the checksum is left 0: the decoder
// does not test it when reading from a file).
Bytes OggPage(int flags, int sequence, const std::vector<Bytes>& packets) {
    Bytes page = {'O', 'g', 'g', 'S', 0, (unsigned char)flags};
    for (int i = 0; i < 8; i++) page.push_back(0); // Granule position
    Put32(page, 571);
    Put32(page, sequence);
    Put32(page, 0);
    Bytes lacing, body;
    for (const Bytes& p : packets) {
        size_t n = p.size();
        // Ogg stores a packet's length as a run of 255s ended by a smaller value: 300 becomes 255,
        // 45. A length of exactly 255 becomes 255, 0, and that 0 is needed, as without it the
        // packet would continue on the next page.
        for (; n >= 255; n -= 255) lacing.push_back(255);
        lacing.push_back((unsigned char)n);
        body.insert(body.end(), p.begin(), p.end());
    }
    page.push_back((unsigned char)lacing.size());
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    return page;
}

// Every Vorbis header packet starts with a type byte and these six letters. Type 1 is the
// identification header and type 3 the comment header.
Bytes VorbisTag(int type) { return {(unsigned char)type, 'v', 'o', 'r', 'b', 'i', 's'}; }

// A valid identification header: mono, 22050 Hz, blocks of 256 and 2048 samples.
Bytes IdentPacket() {
    Bytes p = VorbisTag(1);
    Put32(p, 0);
    p.push_back(1);
    Put32(p, 22050);
    // The maximum, nominal and minimum bitrates; zero means not set.
    for (int i = 0; i < 3; i++) Put32(p, 0);
    // The two block sizes as powers of two, the short one in the low half: 8 gives 256 and 0xB, or
    // 11, gives 2048.
    p.push_back(0xB8);
    // The framing bit, which must be set for the header to be valid.
    p.push_back(1);
    return p;
}

// A comment header from raw 32-bit fields and strings; lengths may lie.
Bytes CommentPacket(uint32_t vendorLen, const std::string& vendor, uint32_t count,
                    const std::vector<std::pair<uint32_t, std::string>>& comments) {
    Bytes p = VorbisTag(3);
    // The length is written as given, not taken from the string, so the two can disagree. The same
    // holds for the comment count and the length of each comment.
    Put32(p, vendorLen);
    p.insert(p.end(), vendor.begin(), vendor.end());
    Put32(p, count);
    for (const auto& c : comments) {
        Put32(p, c.first);
        p.insert(p.end(), c.second.begin(), c.second.end());
    }
    p.push_back(1);
    return p;
}

} // namespace

// Comment headers whose lengths would make the decoder write out of bounds or fail an
// allocation it cannot recover from are refused before the decoder sees them.
TEST(OggReader, RefusesCommentHeadersTheDecoderCannotHold) {
    // Some values aim at 32-bit arithmetic: 0x20000000 entries of 8 bytes come to 2^32, which
    // wraps to 0, and 2^32-1 plus one for a terminator also wraps to 0. Others are merely untrue:
    // a vendor length of 40 with 5 letters there, or three comments counted and one present.
    struct Case {
        const char* name;
        Bytes comment;
    } cases[] = {
        {"vendor length 2^31-1", CommentPacket(0x7FFFFFFF, "x", 0, {})},
        {"vendor length 2^32-1", CommentPacket(0xFFFFFFFF, "", 0, {})},
        {"vendor past the packet", CommentPacket(40, "short", 0, {})},
        {"comment count overflowing 8 * count", CommentPacket(2, "ab", 0x20000000, {})},
        {"comment list too large to allocate", CommentPacket(2, "ab", 100000, {{1, "a"}})},
        {"comment length 2^31-1", CommentPacket(2, "ab", 1, {{0x7FFFFFFF, "abc"}})},
        {"comment length 2^32-1", CommentPacket(2, "ab", 1, {{0xFFFFFFFF, ""}})},
        {"fewer comments than counted", CommentPacket(2, "ab", 3, {{1, "a"}})},
        {"comments larger than the arena share",
         CommentPacket(2, "ab", 1, {{200000, std::string(200000, 'c')}})},
    };
    std::string path = TmpPath("comment.ogg");
    for (const Case& c : cases) {
        // The identification header is valid and alone on the first page, as Vorbis requires, with
        // flag 2 marking the start of the stream. The comment header follows as page 1 of the same
        // stream.
        Bytes file = OggPage(2, 0, {IdentPacket()});
        Bytes second = OggPage(0, 1, {c.comment});
        file.insert(file.end(), second.begin(), second.end());
        ASSERT_TRUE(WriteBytes(path, file));
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ASys.OpenOggDecoder(f), nullptr) << c.name;
        fclose(f);
    }
    unlink(path.c_str());
}

// Without a device every audio call is a no-op: only the load request itself is logged.
TEST(AudioWithoutDevice, CallsDoNothing) {
    // ASys is shared with the other tests, so the flag is put back at the end. The checks in
    // between are all EXPECT, which do not leave the test early and skip that. The fields set on
    // Core can stay, since only this file uses that object.
    int savedEnabled = ASys.AudioEnabled;
    ASys.AudioEnabled = 0;
    KIVOCore& core = Core;
    snprintf(core.home, sizeof(core.home), "%s", KIVO_TEST_TMP);
    core.GameNum = 571;
    core.MusicVol = 0.3f;
    // Compared after the calls: a sound that was really started could move the channel.
    int channel = ASys.ALChannel;
    testing::internal::CaptureStdout();
    core.LoadSFX(4);
    core.LoadSFX(5, "boom");
    core.PlaySFX(4);
    core.PlaySFX(5, 1.0f, 1.0f, 0.0f, 1);
    core.PlayMusic("theme.ogg");
    core.PlayMusic("theme.wav", 0);
    core.MusicHandler();
    core.StopMusic();
    std::string log = testing::internal::GetCapturedStdout();
    // The two LoadSFX calls account for both lines, so playing, handling and stopping must log
    // nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("> Load SFX   : 4\n"), std::string::npos);
    EXPECT_NE(log.find("> Load Wave boom to 5\n"), std::string::npos);
    EXPECT_EQ(ASys.ALChannel, channel);
    EXPECT_EQ(ASys.MusicPlaying, 0);
    EXPECT_EQ(ASys.MusicFile, nullptr);
    EXPECT_FLOAT_EQ(ASys.MusicVolB, 0.3f); // The handler still takes the volume
    ASys.AudioEnabled = savedEnabled;
}

TEST(MusicSettings, ClampedToTheirRanges) {
    KIVOCore& core = Core;
    struct Case {
        // A pointer to the setter lets one table cover all three. They are called on Core but
        // store in ASys.MusicSet, where index 0 is pitch, 1 volume and 2 pan.
        void (KIVOCore::*set)(float);
        float value;
        int index;
        float expect;
    } cases[] = {
        {&KIVOCore::MusicPitch, 8.0f, 0, 4.0f},  {&KIVOCore::MusicPitch, 0.1f, 0, 0.25f},
        {&KIVOCore::MusicPitch, 1.5f, 0, 1.5f},  {&KIVOCore::MusicVolume, 0.5f, 1, 0.5f},
        {&KIVOCore::MusicVolume, 2.0f, 1, 1.0f}, {&KIVOCore::MusicVolume, -1.0f, 1, 0.0f},
        {&KIVOCore::MusicPan, -3.0f, 2, -1.0f},  {&KIVOCore::MusicPan, 0.25f, 2, 0.25f},
        {&KIVOCore::MusicPan, NAN, 2, -1.0f},
    };
    for (const Case& c : cases) {
        (core.*c.set)(c.value);
        // NAN compares false with everything, so a clamp that only tests for below and above would
        // let it through. The table expects the low end of the range, -1, for it.
        EXPECT_FLOAT_EQ(ASys.MusicSet[c.index], c.expect) << c.value;
    }
    // Puts back normal pitch, full volume and centred pan, because ASys outlives this test.
    ASys.MusicSet[0] = ASys.MusicSet[1] = 1.0f;
    ASys.MusicSet[2] = 0.0f;
}
