/*
 * Turns a seed, or a given list of frames, into a packed replay by playing a new headless game.
 * Both recorders run the same loop and differ only in the callback that supplies each frame. The
 * loop stores a frame, steps the game with it and samples state hashes. The score, final hash and
 * update count go into the header once play stops, so packing has to come last.
 */
#include "sim_support.h"

#include <memory>

namespace sim {

ReplayFrame Bot::Frame(uint32_t update) {
    ReplayFrame f = {};
    // A move lasts 5 to 44 updates: a draw of 5 serves this call and the next four.
    if (Hold <= 0) {
        Hold = 5 + (int)(Next() % 40);
        Keys = (int)(Next() % 8);
    }
    Hold -= 1;
    if (Keys & 1) f.Control[3] = 255;                                          // Left
    // This draw happens only while bit 2 is held, so an added or reordered Next() changes every
    // later frame of the same seed.
    if (Keys & 2) f.Control[1] = (uint8_t)(128 + Next() % 128);                // Right, analog
    if (Keys & 4 || Keys == 0) f.Control[10] = 255;                            // Fire
    // A pause every 1400 updates, as a verified run may take them (apart, and few).
    if (update % 1400 == 350) f.Flags |= FRAME_KEY_BACK;
    if (update % 1400 == 380) f.Control[1] = 255; // A step right in the pause menu
    if (update % 1400 == 400) f.Control[10] = 255;
    f.PointerX = f.PointerY = 0.0f;
    f.CanvasW = 800.0f;
    f.CanvasH = 600.0f;
    f.ViewScale = 2.0f / 800.0f;
    return f;
}

std::vector<unsigned char> Pack(const ReplayHeader& h, const std::vector<ReplayFrame>& frames,
                                const std::vector<uint64_t>& checkpoints) {
    std::vector<unsigned char> coded(frames.size() * 64 + 64);
    ReplayEncoder e;
    e.Begin(coded.data(), coded.size());
    for (const ReplayFrame& f : frames) e.Add(f);
    e.Finish();
    std::vector<unsigned char> file(ReplayFileBound(e.Len, (uint32_t)checkpoints.size()));
    size_t n = ReplayWrite(h, coded.data(), e.Len, checkpoints.data(), (uint32_t)checkpoints.size(),
                           file.data(), file.size());
    file.resize(n);
    return file;
}

// Frames come from next(u) until it returns 0 or the game has left play.
template <typename Next> static Recording Play(int seed, int difficulty, Next next) {
    Recording r;
    ReplayHeader& h = r.Header;
    h.SimVersion = SIM_VERSION;
    h.Seed = seed;
    h.Difficulty = (uint8_t)difficulty;
    h.Settings = REPLAY_SET_INVERT_Y;
    std::unique_ptr<MyGame> g(new MyGame());
    g->SimBegin(h);
    ReplayFrame f;
    // RunOver() is ignored before the first step, and tested before next() so no frame is taken
    // after the end.
    for (uint32_t u = 1; !(g->RunOver() && u > 1) && next(u, f); u++) {
        r.Frames.push_back(f);
        g->SimStep(f);
        // Hashed after the step, so Checkpoints[5] is the state after 6 *
        // REPLAY_CHECKPOINT_UPDATES updates; a shorter tail is covered by FinalHash alone.
        if (u % REPLAY_CHECKPOINT_UPDATES == 0) r.Checkpoints.push_back(g->PlayStateHash());
    }
    h.Updates = (uint32_t)r.Frames.size();
    h.Score = (int32_t)g->Score;
    h.FinalHash = g->PlayStateHash();
    r.File = Pack(h, r.Frames, r.Checkpoints);
    return r;
}

Recording Record(int seed, int difficulty, uint32_t updates, uint32_t botSeed) {
    Bot bot(botSeed);
    return Play(seed, difficulty, [&](uint32_t u, ReplayFrame& f) {
        f = bot.Frame(u);
        return u <= updates;
    });
}

Recording RecordFrames(int seed, int difficulty, const std::vector<ReplayFrame>& frames) {
    return Play(seed, difficulty, [&](uint32_t u, ReplayFrame& f) {
        if (u > frames.size()) return false;
        f = frames[u - 1];
        return true;
    });
}

} // namespace sim
