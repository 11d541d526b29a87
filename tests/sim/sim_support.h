// Replays made inside the tests: a seeded bot plays a fresh headless game, and the frames
// it fed, the checkpoint hashes and the result are packed exactly as the game packs them.
#pragma once

#include "MyGame.h"

#include <cstdint>
#include <vector>

namespace sim {

// Frames a bot sends: turns, fire, pauses (Escape) and resumes, as a player would.
struct Bot {
    uint32_t State;
    explicit Bot(uint32_t seed) : State(seed * 2654435761u + 1) {}
    uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    ReplayFrame Frame(uint32_t update);
    int Hold = 0, Keys = 0; // Updates left of the current move, and which controls it holds
};

struct Recording {
    std::vector<unsigned char> File;
    std::vector<ReplayFrame> Frames;
    std::vector<uint64_t> Checkpoints;
    ReplayHeader Header = {};
};

// Plays `updates` updates (fewer when the game ends) and packs them.
Recording Record(int seed, int difficulty, uint32_t updates, uint32_t botSeed);
// Plays the given frames (fewer when the game ends) as the live game records them.
Recording RecordFrames(int seed, int difficulty, const std::vector<ReplayFrame>& frames);
// Packs frames with the header and checkpoints of a recording (for edited copies).
std::vector<unsigned char> Pack(const ReplayHeader& h, const std::vector<ReplayFrame>& frames,
                                const std::vector<uint64_t>& checkpoints);

} // namespace sim
