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
    if (r.File.empty())
        r = sim::Record(1000 + difficulty, difficulty, 5000,
                        77); // A bot that plays on past its pauses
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

// A frame changed (a turn where there was none, fire let go) makes the replay
// mismatch at the first checkpoint at or after that update, and no earlier.
TEST(Simulation, AChangedFrameMismatchesAtItsCheckpoint) {
    const sim::Recording& r = Game(2);
    const struct {
        uint32_t update;
        int field; // A control index + 1
    } cases[] = {{130, 2}, {131, 4}, {200, 2}, {299, 4}}; // In play, before the first pause
    for (const auto& c : cases) {
        std::vector<ReplayFrame> frames = r.Frames;
        ReplayFrame& f = frames[c.update - 1];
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
    more.back().Control[5] ^= 1; // A change, so it is coded as a frame of its own
    v = Verify(sim::Pack(r.Header, more, r.Checkpoints));
    EXPECT_EQ(v.Status, VERDICT_BAD);
}

} // namespace

namespace {

// A plain frame: fire held, the ship turning left for a while, then right.
ReplayFrame PlainFrame(uint32_t u) {
    ReplayFrame f = {};
    f.Control[10] = 255;
    f.Control[u % 400 < 200 ? 3 : 1] = 255;
    f.CanvasW = 800.0f;
    f.CanvasH = 600.0f;
    f.ViewScale = 2.0f / 800.0f;
    return f;
}

std::vector<ReplayFrame> PlainFrames(uint32_t n, void (*edit)(uint32_t u, ReplayFrame& f)) {
    std::vector<ReplayFrame> frames;
    for (uint32_t u = 1; u <= n; u++) {
        frames.push_back(PlainFrame(u));
        if (edit) edit(u, frames.back());
    }
    return frames;
}

// The pause menu by Escape at update `at` (held two updates), resumed by fire at `at` + 60.
void PauseAt(uint32_t u, uint32_t at, ReplayFrame& f) {
    if (u >= at && u < at + 60) f.Control[10] = 0;
    if (u == at || u == at + 1) f.Flags |= FRAME_KEY_BACK;
    if (u == at + 59) f.Control[10] = 255;
}

// Frames the live game cannot make, each built here as a modified client would send them:
// the simulation refuses them with their reason, whatever their hashes claim.
TEST(FairRuns, FramesTheLiveGameCannotMakeAreRefused) {
    struct Case {
        const char* what;
        void (*edit)(uint32_t u, ReplayFrame& f);
        const char* reason;
    } const cases[] = {
        {"an overlay during play, freezing the game",
         [](uint32_t u, ReplayFrame& f) {
             if (u >= 300 && u < 900) f.Flags |= FRAME_OVERLAY;
         },
         "overlay outside the pause menu at update 300"},
        {"focus lost while the pause menu is open",
         [](uint32_t u, ReplayFrame& f) {
             PauseAt(u, 300, f);
             if (u == 330) f.Flags |= FRAME_FOCUS_LOST;
         },
         "focus lost outside play at update 330"},
    };
    for (const Case& c : cases) {
        sim::Recording r = sim::RecordFrames(77, 2, PlainFrames(1200, c.edit));
        ReplayVerdict v = Verify(r.File);
        EXPECT_EQ(v.Status, VERDICT_BAD) << c.what;
        EXPECT_NE(std::string(v.Reason).find(c.reason), std::string::npos)
            << c.what << ": " << v.Reason;
    }
}

// Pauses: a few, apart, keep a run verifiable; stepping the game through the pause menu, or
// more pauses than a run may take, replay as the game they were but are marked.
TEST(FairRuns, PausesAreCountedAndBounded) {
    struct Case {
        const char* what;
        void (*edit)(uint32_t u, ReplayFrame& f);
        int broken;
    } const cases[] = {
        {"no pause", nullptr, 0},
        {"the pause menu after focus loss",
         [](uint32_t u, ReplayFrame& f) {
             if (u == 700) f.Flags |= FRAME_FOCUS_LOST;
             if (u >= 700 && u < 760) f.Control[10] = 0;
             if (u == 759) f.Control[10] = 255;
         },
         0},
        {"two pauses 15 s apart",
         [](uint32_t u, ReplayFrame& f) {
             PauseAt(u, 300, f);
             PauseAt(u, 300 + 60 + 900, f);
         },
         0},
        {"stepping: a pause after every 2 s of play",
         [](uint32_t u, ReplayFrame& f) {
             if (u >= 300) PauseAt(u, 300 + (u - 300) / 180 * 180, f);
         },
         1},
    };
    for (const Case& c : cases) {
        sim::Recording r = sim::RecordFrames(77, 2, PlainFrames(2400, c.edit));
        ReplayVerdict v = Verify(r.File);
        EXPECT_EQ(v.Status, VERDICT_REPRODUCED) << c.what << ": " << v.Reason;
        EXPECT_EQ(v.PausesBroken, c.broken) << c.what;
    }
}

// The window's shape is not part of play: the same inputs on other canvases, even one that
// changes mid-game, reach the same score and the same state hash at every checkpoint.
TEST(FairRuns, TheCanvasDoesNotChangePlay) {
    sim::Recording base = sim::RecordFrames(91, 3, PlainFrames(3000, nullptr));
    ASSERT_GT(base.Header.Score, 0);
    const struct {
        float w, h;
        uint32_t from;
    } canvases[] = {{1600, 1200, 1}, {512, 900, 1}, {800, 450, 1500}, {1.0f, 1.0f, 700}};
    for (const auto& c : canvases) {
        std::vector<ReplayFrame> frames = base.Frames;
        for (uint32_t u = c.from; u <= frames.size(); u++) {
            frames[u - 1].CanvasW = c.w;
            frames[u - 1].CanvasH = c.h;
        }
        sim::Recording other = sim::RecordFrames(91, 3, frames);
        EXPECT_EQ(other.Header.Score, base.Header.Score) << c.w << "x" << c.h;
        EXPECT_EQ(other.Checkpoints, base.Checkpoints) << c.w << "x" << c.h;
        EXPECT_EQ(Verify(sim::Pack(base.Header, frames, base.Checkpoints)).Status,
                  VERDICT_REPRODUCED);
    }
}

} // namespace
