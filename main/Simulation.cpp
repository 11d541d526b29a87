// The headless simulation: a game replayed from its header and frames, with no window,
// no GL context and no audio device (the headless platform layer). Each replay gets a
// fresh MyGame, so one replay can never leak into the next. The entry points are declared
// in replay/Simulation.h, which its callers include instead of this game's header.
#include "MyGame.h"

#include <cstdio> // Required for: snprintf()

// Runs the asset loader to its end once per process: hit boxes of buttons take their
// sizes from the image bank (the headless bank keeps sizes only, no pixels).
void MyGame::SimInit() {
    static int loaded = 0;
    ReplayRole = ROLE_SIM;
    ASys.Core = this;
    GameNum = GAME_NUMBER; // The generator's seeding reads it (Begin sets it in the game)
    if (loaded) return;
    for (LoadTo = 1; LoadTo >= 1;) Loader();
    loaded = 1;
}

void MyGame::SimBegin(const ReplayHeader& h) {
    SimInit();
    LoadTo = 0;
    ReplayBegin(h);
}

void MyGame::SimStep(const ReplayFrame& f) {
    ApplyFrame(f);
    PlayUpdate();
    RunUpdates += 1;
}

// One state hash and the recording's claim for it.
static int HashDiffers(MyGame& g, const ReplayData& d, uint32_t update) {
    uint32_t k = update / REPLAY_CHECKPOINT_UPDATES;
    if (update % REPLAY_CHECKPOINT_UPDATES == 0 && k <= d.CheckpointCount)
        return g.PlayStateHash() != d.Checkpoint(k - 1);
    return 0;
}

// Replays every frame on a fresh game and compares each checkpoint as it is reached.
static void Resimulate(const ReplayData& d, ReplayVerdict& v) {
    const ReplayHeader& h = d.Header;
    MyGame* g = new MyGame(); // Fresh state for every replay
    g->SimBegin(h);
    ASys.DrawOff = 1; // Nothing of a verification is ever seen
    ReplayDecoder dec;
    dec.Begin(d.Raw, d.RawBytes);
    for (uint32_t u = 1; u <= h.Updates && v.Status == VERDICT_REPRODUCED; u++) {
        ReplayFrame f;
        if (!dec.NextFrame(f)) {
            v.Status = VERDICT_BAD;
            snprintf(v.Reason, sizeof v.Reason, "bad frame data at update %u: %.100s", u,
                     dec.Reason);
            break;
        }
        if (g->RunOver() && g->RunUpdates > 0)
            v.Status = VERDICT_MISMATCH; // Left play early
        else
            g->SimStep(f);
        if (g->RunRefusal[0] && v.Status == VERDICT_REPRODUCED) {
            v.Status = VERDICT_BAD; // Frames the live game cannot make
            snprintf(v.Reason, sizeof v.Reason, "not a fair game: %.120s", g->RunRefusal);
            break;
        }
        if (v.Status == VERDICT_REPRODUCED && HashDiffers(*g, d, u)) v.Status = VERDICT_MISMATCH;
        if (v.Status == VERDICT_MISMATCH) v.MismatchUpdate = u;
    }
    if (v.Status == VERDICT_REPRODUCED && !dec.AtEnd()) {
        v.Status = VERDICT_BAD;
        snprintf(v.Reason, sizeof v.Reason, "frames go on after the last update");
    }
    if (v.Status == VERDICT_REPRODUCED &&
        (g->PlayStateHash() != h.FinalHash || (int32_t)g->Score != h.Score)) {
        v.Status = VERDICT_MISMATCH;
        v.MismatchUpdate = h.Updates;
    }
    ASys.DrawOff = 0;
    v.Score = (int32_t)g->Score;
    v.PausesBroken = g->PausesBroken;
    v.PauseCount = g->PausesTaken;
    for (int i = 0; i < g->PausesTaken; i++) v.PauseStarts[i] = g->PauseStarts[i];
    v.Seconds = (double)h.Updates / REPLAY_TICKS_PER_SECOND;
    delete g;
}

int VerifyReplay(const unsigned char* data, size_t size, ReplayVerdict& v) {
    v = ReplayVerdict{};
    ReplayData d;
    if (ReplayRead(data, size, SIM_VERSION, 0, d, v.Reason, sizeof v.Reason) != REPLAY_OK) {
        v.Status = VERDICT_BAD;
        return v.Status;
    }
    v.Header = d.Header;
    v.Status = VERDICT_REPRODUCED;
    Resimulate(d, v);
    d.Release();
    return v.Status;
}

// The game SimWarm keeps to the end of the process: its text helpers name a player after a
// worker has locked itself down.
static MyGame* Warm = nullptr;

void SimWarm() {
    if (!Warm) Warm = new MyGame();
    Warm->SimInit();
}

void SimQuiet() { ASys.LogSilent = 1; }

void SimPlayerText(const ReplayHeader& h, char* out, size_t cap) {
    if (!out || cap == 0) return;
    if (!Warm) SimWarm();
    std::string text =
        Warm->Strip(Warm->SixDigitString(h.PlayerId[0], h.PlayerId[1], h.PlayerId[2]));
    snprintf(out, cap, "%s", text.c_str());
}
