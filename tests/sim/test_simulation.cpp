// The headless simulation: a replay reproduces its game, whatever ran before it, and any
// change to what a game was fed shows at the first checkpoint after it.
#include "sim_support.h"

#include <gtest/gtest.h>

namespace {

ReplayVerdict Verify(const std::vector<unsigned char>& file) {
    ReplayVerdict v;
    VerifyReplay(file.data(), file.size(), v);
    return v;
}

// One recording per difficulty, shared by the tests (each made once).
const sim::Recording& Game(int difficulty) {
    static sim::Recording games[4];
    sim::Recording& r = games[difficulty];
    if (r.File.empty()) r = sim::Record(1000 + difficulty, difficulty, 5000, 77 + difficulty);
    return r;
}

TEST(Simulation, ReplaysReproduceTheirGamesOnEveryDifficulty) {
    for (int d = 1; d <= 3; d++) {
        const sim::Recording& r = Game(d);
        ASSERT_FALSE(r.File.empty());
        ReplayVerdict v = Verify(r.File);
        EXPECT_EQ(v.Status, VERDICT_REPRODUCED)
            << "difficulty " << d << ": " << v.Reason << " update " << v.MismatchUpdate;
        EXPECT_EQ(v.Score, r.Header.Score);
        EXPECT_GT(r.Header.Score, 0) << "the bot scores";
        EXPECT_GT(r.Checkpoints.size(), 10u);
    }
}

// Each replay starts from a fresh game: B after A gives what B alone gives, and a second
// recording with B's inputs is identical byte for byte.
TEST(Simulation, AReplayDoesNotDependOnTheOneBefore) {
    sim::Recording b1 = sim::Record(4242, 2, 3000, 9);
    Verify(Game(3).File);
    sim::Recording b2 = sim::Record(4242, 2, 3000, 9);
    EXPECT_EQ(b1.File, b2.File);
    EXPECT_EQ(Verify(b1.File).Status, VERDICT_REPRODUCED);
    EXPECT_NE(sim::Record(4243, 2, 3000, 9).Header.FinalHash, b1.Header.FinalHash)
        << "another seed plays another game";
}

// A frame changed (a turn where there was none, a longer update) makes the replay
// mismatch at the first checkpoint at or after that update, and no earlier.
TEST(Simulation, AChangedFrameMismatchesAtItsCheckpoint) {
    const sim::Recording& r = Game(2);
    const struct {
        uint32_t update;
        int field; // 0: Ms, else a control index + 1
    } cases[] = {{130, 0}, {131, 4}, {600, 2}, {1199, 11}};
    for (const auto& c : cases) {
        std::vector<ReplayFrame> frames = r.Frames;
        ReplayFrame& f = frames[c.update - 1];
        if (c.field == 0)
            f.Ms = (uint8_t)(f.Ms + 40);
        else
            f.Control[c.field - 1] = (uint8_t)(255 - f.Control[c.field - 1]);
        ReplayVerdict v = Verify(sim::Pack(r.Header, frames, r.Checkpoints));
        uint32_t expect = (c.update + REPLAY_CHECKPOINT_UPDATES - 1) / REPLAY_CHECKPOINT_UPDATES *
                          REPLAY_CHECKPOINT_UPDATES;
        EXPECT_EQ(v.Status, VERDICT_MISMATCH) << "update " << c.update;
        EXPECT_EQ(v.MismatchUpdate, expect) << "update " << c.update;
    }
}

// Claims that do not hold: another score, another final hash, checkpoints of another game.
TEST(Simulation, FalseClaimsMismatch) {
    const sim::Recording& r = Game(1);
    ReplayHeader h = r.Header;
    h.Score += 10;
    EXPECT_EQ(Verify(sim::Pack(h, r.Frames, r.Checkpoints)).MismatchUpdate, h.Updates);
    h = r.Header;
    h.FinalHash ^= 1;
    EXPECT_EQ(Verify(sim::Pack(h, r.Frames, r.Checkpoints)).Status, VERDICT_MISMATCH);
    std::vector<uint64_t> cps = r.Checkpoints;
    cps[5] += 1;
    ReplayVerdict v = Verify(sim::Pack(r.Header, r.Frames, cps));
    EXPECT_EQ(v.Status, VERDICT_MISMATCH);
    EXPECT_EQ(v.MismatchUpdate, 6u * REPLAY_CHECKPOINT_UPDATES);
}

// Frames that do not fit the header are refused as bad, not played on.
TEST(Simulation, FramesMustMatchTheUpdateCount) {
    const sim::Recording& r = Game(1);
    std::vector<ReplayFrame> fewer(r.Frames.begin(), r.Frames.end() - 1);
    ReplayVerdict v = Verify(sim::Pack(r.Header, fewer, r.Checkpoints));
    EXPECT_EQ(v.Status, VERDICT_BAD);
    EXPECT_NE(std::string(v.Reason).find("update"), std::string::npos) << v.Reason;
    std::vector<ReplayFrame> more = r.Frames;
    more.push_back(more.back());
    more.back().Ms = 5; // A change, so it is coded as a frame of its own
    v = Verify(sim::Pack(r.Header, more, r.Checkpoints));
    EXPECT_EQ(v.Status, VERDICT_BAD);
}

} // namespace
