// Recording in the live game: every game leaves Replays/last.replay, a better one replaces
// the best of its difficulty, frames hold what play was fed (levels quantised), and a
// replay that cannot be written is logged once while play goes on.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Recording : public testing::Test {
  protected:
    std::unique_ptr<MyGame> g{new MyGame()};
    std::string dir;
    void SetUp() override {
        dir = std::string(KIVO_TEST_TMP) + "/rec_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        (void)system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        snprintf(g->userdir, sizeof g->userdir, "%s", dir.c_str());
        g->GameNum = GAME_NUMBER;
    }
    // One game of `updates` updates on a difficulty, fire and a half-pressed turn held,
    // ended with the given score.
    void Play(int difficulty, int updates, int score) {
        g->Difficulty = difficulty;
        g->GameMode = MODE_NEW_GAME;
        g->StartRecording();
        for (int u = 0; u < updates; u++) {
            ASys.Keyv[10] = 1.0f;
            ASys.Keyv[3] = 0.5f;
            g->RecordUpdate();
            g->PlayUpdate();
            g->BufferGame();
            g->AfterRecordedUpdate();
        }
        g->Score = (float)score;
        g->GameMode = MODE_BACK_TO_MENU; // As at the end of the banner
        g->FinishRecording();
    }
    std::vector<unsigned char> Read(const char* name) {
        std::ifstream in(dir + "/Replays/" + name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    ReplayHeader Header(const char* name) {
        std::vector<unsigned char> f = Read(name);
        ReplayData d;
        char reason[REPLAY_REASON_CHARS] = {};
        EXPECT_EQ(ReplayRead(f.data(), f.size(), SIM_VERSION, 1, d, reason, sizeof reason),
                  REPLAY_OK)
            << name << ": " << reason;
        return d.Header;
    }
};

TEST_F(Recording, EveryGameIsLastAndABetterOneIsBest) {
    Play(2, 130, 500);
    EXPECT_EQ(Header("last.replay").Score, 500);
    EXPECT_EQ(Header("best-normal.replay").Score, 500);
    Play(2, 70, 100);
    EXPECT_EQ(Header("last.replay").Score, 100);
    EXPECT_EQ(Header("best-normal.replay").Score, 500) << "a worse game keeps the best";
    Play(3, 70, 50);
    EXPECT_EQ(Header("best-hard.replay").Score, 50);
    Play(2, 61, 900);
    EXPECT_EQ(Header("best-normal.replay").Score, 900);
    EXPECT_EQ(Header("best-normal.replay").Updates, 61u);
    EXPECT_NE(Header("best-normal.replay").Seed, Header("best-hard.replay").Seed)
        << "a seed per game";
}

TEST_F(Recording, FramesHoldWhatPlayWasFed) {
    Play(1, 125, 10);
    std::vector<unsigned char> f = Read("last.replay");
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    ASSERT_EQ(ReplayRead(f.data(), f.size(), SIM_VERSION, 0, d, reason, sizeof reason), REPLAY_OK);
    EXPECT_EQ(d.Header.Difficulty, 1);
    EXPECT_EQ(d.CheckpointCount, 2u);
    ReplayDecoder dec;
    dec.Begin(d.Raw, d.RawBytes);
    ReplayFrame fr;
    for (int u = 0; u < 125; u++) {
        ASSERT_TRUE(dec.NextFrame(fr)) << dec.Reason;
        EXPECT_EQ(fr.Control[10], 255);
        EXPECT_EQ(fr.Control[3], 128);
    }
    EXPECT_TRUE(dec.AtEnd());
    EXPECT_FLOAT_EQ(ASys.Keyv[3], 128 / 255.0f) << "play read the level it recorded";
    d.Release();
}

// Replays cannot be written: a file where the folder should be, then a full disk (the
// temporary twin leads to /dev/full). One log line per file for the run; play goes on and
// a replay written before stays whole.
TEST_F(Recording, UnwritableReplaysAreLoggedOnceAndPlayGoesOn) {
    std::ofstream(dir + "/Replays") << "not a folder";
    testing::internal::CaptureStdout();
    Play(2, 61, 10);
    Play(2, 61, 20);
    std::string log = testing::internal::GetCapturedStdout();
    std::string line =
        "Replay not saved: " + dir + "/Replays/last.replay (the folder cannot be made)";
    size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
    EXPECT_EQ(g->Recording, 0);
}

TEST_F(Recording, AFullDiskKeepsTheOldReplay) {
    Play(2, 61, 30);
    std::vector<unsigned char> before = Read("last.replay");
    std::string twin = dir + "/Replays/last.replay.tmp";
    testing::internal::CaptureStdout();
    for (int score : {40, 50}) {
        ASSERT_EQ(symlink("/dev/full", twin.c_str()), 0);
        Play(2, 61, score);
        EXPECT_EQ(Read("last.replay"), before) << "the old replay stands";
    }
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Header("best-normal.replay").Score, 50) << "the other file is still written";
    std::string line =
        "Replay not saved: " + dir + "/Replays/last.replay (No space left on device)";
    size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
    struct stat st;
    EXPECT_NE(lstat(twin.c_str(), &st), 0) << "no twin left";
}

} // namespace
