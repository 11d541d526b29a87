// The headless simulation's entry points: what cobalt-replay, the score server (its version
// check and its verification worker), the benchmarks and the browser's corpus probe call to
// replay a recording, without the game's own header. Like ReplayFile.h this header knows
// nothing of the engine; the game implements it (main/Simulation.cpp) and the headless game
// library (cobalt_sim) carries it, so whoever calls these links cobalt_sim.
#pragma once

#include "ReplayFile.h"
#include "RunProtocol.h"

#include <cstddef> // Required for: size_t
#include <cstdint> // Required for: int32_t, uint32_t

// Version of the simulation: changes whenever anything play computes changes, so a replay
// is only ever verified by the simulation that made it.
// 2: fixed ticks, one logical arena for every window, bounded pauses, cosmetic randomness
// on a generator of its own.
enum { SIM_VERSION = 2 };

// The pauses a verified run may take; play counts them and a verdict reports them.
enum {
    PAUSES_MAX = 6,        // Pauses a verified run may take
    PAUSE_GAP_TICKS = 600, // Play a verified run needs between two pauses (10 s)
};

// Player ID text of a header (SimPlayerText): three words of six characters with their
// spaces removed, incl. terminator.
enum { SIM_PLAYER_CHARS = 3 * 6 + 1 };

// What re-simulating a replay found (cobalt-replay verify, the worker, tests): VERDICT_* in
// RunProtocol.h.
struct ReplayVerdict {
    int Status = VERDICT_BAD;
    uint32_t MismatchUpdate = 0;
    int32_t Score = 0;    // Reached by the simulation
    double Seconds = 0.0; // Updates of play over 60 (every update is one tick)
    int PausesBroken = 0; // The game took more pauses, or closer together, than a verified run may
    int PauseCount = 0;   // Pauses opened, and the update of each (the first PAUSES_MAX + 1)
    uint32_t PauseStarts[PAUSES_MAX + 1] = {};
    ReplayHeader Header = {};
    char Reason[REPLAY_REASON_CHARS] = {};
};

// Re-simulates the replay file held in data on a fresh game with the headless platform;
// returns v.Status.
int VerifyReplay(const unsigned char* data, size_t size, ReplayVerdict& v);

// Runs the asset loader to its end (once per process) on a game kept to the end of the
// process. The loader is the only part of a verification that asks the system for more
// than memory: a worker calls this before it locks itself down.
void SimWarm();

// From here on the engine's log writes nothing: for tools whose standard output carries
// their answer alone.
void SimQuiet();

// The player ID words of a header as text: up to 18 letters A..Z (the three six-character
// words with their spaces removed), written into out (cap bytes; SIM_PLAYER_CHARS is
// enough). Uses the game SimWarm keeps, and warms it first when SimWarm has not run.
void SimPlayerText(const ReplayHeader& h, char* out, size_t cap);
