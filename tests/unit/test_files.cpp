// Data files: byte-exact encodings, the bulk buffer, line reading, positions, and what
// every call does without a file or in the wrong mode.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Unsigned, so that values such as 0xFE fit in a braced list without a narrowing error.
typedef std::vector<unsigned char> Bytes;

// Runs each test with the user folder pointing at the test folder and no file left open.
class Files : public testing::Test {
  protected:
    char savedHome[KIVO_HOME_CHARS];
    void SetUp() override {
        memcpy(savedHome, ThisGame.userdir, sizeof savedHome);
        snprintf(ThisGame.userdir, sizeof ThisGame.userdir, "%s", KIVO_TEST_TMP);
        // ThisGame is shared by all tests, so an open file or queued integers from an earlier one
        // would leak into this one.
        ThisGame.CloseFile();
        ThisGame.BulkClear();
    }
    void TearDown() override {
        ThisGame.CloseFile();
        memcpy(ThisGame.userdir, savedHome, sizeof savedHome);
    }
    static std::string Path(const char* name) { return std::string(KIVO_TEST_TMP) + "/" + name; }
    // Reads straight from disk, bypassing the calls under test. A file that does not exist also
    // gives an empty result, so tests first assert that WriteFile returned 1.
    static Bytes Contents(const char* name) {
        std::ifstream f(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Writes the whole string, embedded zero bytes included. The stream closes on return, so the
    // data is on disk before ReadFile opens it.
    static void Put(const char* name, const std::string& data) {
        std::ofstream f(Path(name), std::ios::binary);
        f << data;
    }
};

} // namespace

TEST_F(Files, IntegersAreLittleEndianTwosComplement) {
    struct Case {
        int v;
        Bytes bytes;
    } cases[] = {
        {1, {0x01, 0x00, 0x00, 0x00}},          {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {INT_MIN, {0x00, 0x00, 0x00, 0x80}},    {INT_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}}, {0, {0, 0, 0, 0}},
    };
    ASSERT_EQ(ThisGame.WriteFile("ints.bin"), 1);
    Bytes want;
    for (const Case& c : cases) {
        ThisGame.WriteInt(c.v);
        want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    }
    // Closing flushes the written data; Contents opens the file separately and might otherwise see
    // only part of it.
    ThisGame.CloseFile();
    EXPECT_EQ(Contents("ints.bin"), want);
    ASSERT_EQ(ThisGame.ReadFile("ints.bin"), 1);
    for (const Case& c : cases) EXPECT_EQ(ThisGame.ReadInt(), c.v);
    // A stored 0 reads the same, as the last case shows, so ReadInt's result alone cannot tell a
    // caller that the data has ended.
    EXPECT_EQ(ThisGame.ReadInt(), 0); // Past the end
}

TEST_F(Files, BytesBlocksAndLines) {
    ASSERT_EQ(ThisGame.WriteFile("mixed.bin"), 1);
    ThisGame.WriteByte('\xff');
    ThisGame.WriteByte(0);
    ThisGame.WriteBytes("xyz", 3);
    ThisGame.WriteBytes("ignored", 0);
    ThisGame.WriteBytes("ignored", -4);
    ThisGame.WriteBytes(nullptr, 5);
    // WriteString ends its text with a newline just as WriteLine does.
    ThisGame.WriteString("abc");
    ThisGame.WriteLine("");
    ThisGame.WriteLine("d e");
    ThisGame.CloseFile();
    // The length is given because the text holds a zero byte, where a plain C string would end: 2
    // + 3 + 4 + 1 + 4 = 14.
    std::string want("\xff\0xyzabc\n\nd e\n", 14);
    EXPECT_EQ(Contents("mixed.bin"), Bytes(want.begin(), want.end()));
}

TEST_F(Files, BulkBufferHolds4998Integers) {
    ASSERT_EQ(ThisGame.WriteFile("bulk.bin"), 1);
    // Two more than fit. The last two are dropped and the earlier ones kept, giving 4998 * 4 =
    // 19992 bytes.
    for (int i = 0; i < 5000; i++) ThisGame.BulkInt(i * 3 - 7);
    ThisGame.BulkWrite();
    ThisGame.BulkWrite(); // Emptied: writes nothing more
    ThisGame.CloseFile();
    Bytes b = Contents("bulk.bin");
    ASSERT_EQ(b.size(), 19992u);
    ASSERT_EQ(ThisGame.ReadFile("bulk.bin"), 1);
    for (int i = 0; i < 4998; i++) ASSERT_EQ(ThisGame.ReadInt(), i * 3 - 7) << i;
}

TEST_F(Files, BulkWriteWithoutFileEmptiesTheBuffer) {
    ThisGame.BulkInt(5);
    ThisGame.BulkInt(6);
    ThisGame.BulkWrite(); // No file open
    EXPECT_EQ(ASys.OutBufTo, 0);
    ASSERT_EQ(ThisGame.WriteFile("bulk_empty.bin"), 1);
    // The 5 and 6 queued while no file was open must not turn up in this one.
    ThisGame.BulkWrite();
    ThisGame.BulkInt(9);
    ThisGame.BulkClear();
    ThisGame.BulkWrite();
    ThisGame.CloseFile();
    EXPECT_TRUE(Contents("bulk_empty.bin").empty());
}

TEST_F(Files, UnreadableNamesReportAndReadsGiveZero) {
    // A folder opens with "rb" but holds no data, so it counts as a failure too.
    for (const char* name : {"no_such_file.bin", "", "."}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ThisGame.ReadFile(name), 0) << "'" << name << "'";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Reading File\n");
        EXPECT_EQ(ASys.FileOpen, 0);
        EXPECT_EQ(ThisGame.ReadInt(), 0);
        // With no readable file ReadByte gives 0; at the end of an open file it gives -1. The two
        // cases must stay distinct.
        EXPECT_EQ(ThisGame.ReadByte(), 0);
        EXPECT_EQ(ThisGame.ReadLine(), "");
        EXPECT_EQ(ThisGame.FilePos(), -1);
        EXPECT_EQ(ThisGame.FileSeek(0), -1);
        ThisGame.WriteInt(1); // Nothing to write to; must not crash
        ThisGame.CloseFile();
        // Closing a second time must do no harm.
        ThisGame.CloseFile();
    }
}

TEST_F(Files, UnwritablePathsReportAndFail) {
    // Too long for any file name, so the open must fail and not fall back to a shortened name.
    std::string longName(10000, 'n');
    for (const std::string& name : {std::string("no_such_dir/x.bin"), longName}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ThisGame.WriteFile(name), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Writing File\n");
        EXPECT_EQ(ASys.FileOpen, 0);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(ThisGame.ReadFile(longName), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Reading File\n");
}

TEST_F(Files, OpeningAnotherFileClosesTheFirst) {
    ASSERT_EQ(ThisGame.WriteFile("first.bin"), 1);
    ThisGame.WriteInt(11);
    ASSERT_EQ(ThisGame.WriteFile("second.bin"), 1);
    ThisGame.WriteInt(22);
    EXPECT_EQ(Contents("first.bin").size(), 4u); // Flushed by the close
    // The error message is captured only to keep it out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ThisGame.ReadFile("missing.bin"), 0); // Also closes second.bin
    testing::internal::GetCapturedStdout();
    ThisGame.WriteInt(33); // Ignored: nothing is open
    // If the failed open had left second.bin open, the 33 could have followed the 22 here.
    EXPECT_EQ(Contents("second.bin"), (Bytes{22, 0, 0, 0}));
}

TEST_F(Files, LineReading) {
    struct Case {
        std::string data;
        // One read returns at most 1023 characters: 2500 come back as 1023 + 1023 + 454. A newline
        // right after a full 1023 belongs to that line and gives no extra empty one. Only "\n" is
        // removed, so a "\r" before it stays.
        std::vector<std::string> lines; // Reads until the end, then one "" read
    } cases[] = {
        {"abc\n", {"abc"}},
        {"one\ntwo", {"one", "two"}}, // Last line without line end: nothing lost
        {"\n\nx\n", {"", "", "x"}},
        {"tab\there\r\n", {"tab\there\r"}},
        {std::string(1023, 'a') + "\nb\n", {std::string(1023, 'a'), "b"}},
        {std::string(2500, 'q') + "\n",
         {std::string(1023, 'q'), std::string(1023, 'q'), std::string(454, 'q')}},
        {"", {}},
    };
    for (const Case& c : cases) {
        Put("lines.txt", c.data);
        // An empty file still opens successfully, unlike a missing one or a folder.
        ASSERT_EQ(ThisGame.ReadFile("lines.txt"), 1);
        for (const std::string& want : c.lines) EXPECT_EQ(ThisGame.ReadLine(), want);
        // ReadLine returns "" both for an empty line and at the end, so the -1 from ReadByte is
        // what proves that nothing is left.
        EXPECT_EQ(ThisGame.ReadByte(), -1) << c.data.size();
        EXPECT_EQ(ThisGame.ReadLine(), "");
        ThisGame.CloseFile();
    }
}

TEST_F(Files, WrittenLinesReadBackOneEach) {
    std::string longText(3000, 'L');
    ASSERT_EQ(ThisGame.WriteFile("roundtrip.txt"), 1);
    ThisGame.WriteLine("abc");
    ThisGame.WriteLine(longText); // Cut to 1022 characters so the line stays one line
    ThisGame.WriteString("after");
    ThisGame.CloseFile();
    EXPECT_EQ(Contents("roundtrip.txt").size(), 4u + 1023u + 6u);
    ASSERT_EQ(ThisGame.ReadFile("roundtrip.txt"), 1);
    EXPECT_EQ(ThisGame.ReadLine(), "abc");
    EXPECT_EQ(ThisGame.ReadLine(), longText.substr(0, 1022));
    // ReadString returns an index into Tempstr, not the text, and TempstrUse names the slot just
    // filled.
    int slot = ThisGame.ReadString();
    EXPECT_EQ(slot, ThisGame.TempstrUse);
    EXPECT_STREQ(ThisGame.Tempstr[slot], "after");
}

TEST_F(Files, ByteReadsAndShortIntegers) {
    Put("bytes.bin", std::string("\x00\x7f\x80\xff\x01\x02", 6));
    ASSERT_EQ(ThisGame.ReadFile("bytes.bin"), 1);
    // Bytes come back as 0 to 255, so a stored 0xFF is 255 and cannot be mistaken for the -1 at
    // the end.
    for (int want : {0x00, 0x7F, 0x80, 0xFF}) EXPECT_EQ(ThisGame.ReadByte(), want);
    EXPECT_EQ(ThisGame.ReadInt(), 0); // Only two bytes remain: 0, and they are consumed
    EXPECT_EQ(ThisGame.ReadByte(), -1);
    EXPECT_EQ(ThisGame.FilePos(), 6);
}

TEST_F(Files, PositionsAndSeeking) {
    ASSERT_EQ(ThisGame.WriteFile("seek.bin"), 1);
    EXPECT_EQ(ThisGame.FilePos(), 0);
    for (int v : {10, 20, 30}) ThisGame.WriteInt(v);
    EXPECT_EQ(ThisGame.FilePos(), 12);
    // Seeks count bytes from the start of the file and return 0 on success; byte 4 is where the
    // second integer begins.
    EXPECT_EQ(ThisGame.FileSeek(4), 0);
    ThisGame.WriteInt(99); // Overwrites the second integer
    ThisGame.CloseFile();
    ASSERT_EQ(ThisGame.ReadFile("seek.bin"), 1);
    EXPECT_EQ(ThisGame.FileSeek(8), 0);
    // The 30 survives, so overwriting the middle of the file did not cut off what followed.
    EXPECT_EQ(ThisGame.ReadInt(), 30);
    EXPECT_EQ(ThisGame.FileSeek(4), 0);
    EXPECT_EQ(ThisGame.ReadInt(), 99);
    EXPECT_EQ(ThisGame.FileSeek(-1), -1);
    // A refused seek leaves the position alone: the integer read at 4 ended at 8.
    EXPECT_EQ(ThisGame.FilePos(), 8);
    EXPECT_EQ(ThisGame.FileSeek(0), 0);
    EXPECT_EQ(ThisGame.ReadInt(), 10);
}

TEST_F(Files, WrongModeCallsHaveNoEffect) {
    ASSERT_EQ(ThisGame.WriteFile("mode.bin"), 1);
    ThisGame.WriteInt(7);
    // Reading a file opened for writing gives the same results as having no file, so ReadByte
    // returns 0 and not -1.
    EXPECT_EQ(ThisGame.ReadInt(), 0);
    EXPECT_EQ(ThisGame.ReadByte(), 0);
    EXPECT_EQ(ThisGame.ReadLine(), "");
    ThisGame.CloseFile();
    ASSERT_EQ(ThisGame.ReadFile("mode.bin"), 1);
    ThisGame.WriteInt(8);
    ThisGame.WriteLine("no");
    ThisGame.BulkInt(9);
    ThisGame.BulkWrite();
    // The refused writes must not move the read position either, so the first integer is still
    // next.
    EXPECT_EQ(ThisGame.ReadInt(), 7);
    ThisGame.CloseFile();
    EXPECT_EQ(Contents("mode.bin"), (Bytes{7, 0, 0, 0}));
}
