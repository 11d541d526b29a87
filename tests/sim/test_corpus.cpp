// The golden corpus: games recorded by the real game (tools/replay/make_corpus.sh) must
// reproduce their claims on this build, and together they must cover what play can do.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string Name, Hash;
    int Score = 0;
    unsigned Updates = 0;
};

std::vector<Entry> Manifest() {
    std::vector<Entry> out;
    std::ifstream in(std::string(KIVO_REPLAY_CORPUS) + "/MANIFEST");
    Entry e;
    while (in >> e.Name >> e.Score >> e.Updates >> e.Hash) out.push_back(e);
    return out;
}

std::vector<unsigned char> ReadAll(const std::string& name) {
    std::ifstream in(std::string(KIVO_REPLAY_CORPUS) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

std::string Hex(uint64_t v) {
    char b[17];
    snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
    return b;
}

TEST(Corpus, EveryRecordingReproducesItsManifestClaims) {
    std::vector<Entry> entries = Manifest();
    ASSERT_GE(entries.size(), 20u) << "the corpus holds at least 20 recordings";
    for (const Entry& e : entries) {
        std::vector<unsigned char> file = ReadAll(e.Name);
        ReplayVerdict v;
        VerifyReplay(file.data(), file.size(), v);
        EXPECT_EQ(v.Status, VERDICT_REPRODUCED)
            << e.Name << ": mismatch at update " << v.MismatchUpdate << " " << v.Reason;
        EXPECT_EQ(v.Score, e.Score) << e.Name;
        EXPECT_EQ(v.Header.Updates, e.Updates) << e.Name;
        EXPECT_EQ(Hex(v.Header.FinalHash), e.Hash) << e.Name;
    }
}

// What one recording showed, watched update by update on the simulation.
struct Seen {
    int Difficulty = 0, Pickups = 0, Bombs = 0, Paused = 0, QuitFromPause = 0, Overlay = 0;
    int Analog = 0, Pointer = 0, Canvases = 0;
    double Minutes = 0;
};

enum { PICKUP_SEEN_FREEZE = 1 << 4 };

Seen Watch(const std::vector<unsigned char>& file) {
    Seen s;
    ReplayData d;
    char reason[REPLAY_REASON_CHARS];
    if (ReplayRead(file.data(), file.size(), SIM_VERSION, 0, d, reason, sizeof reason) != REPLAY_OK)
        return s;
    std::unique_ptr<MyGame> g(new MyGame());
    g->SimBegin(d.Header);
    s.Difficulty = d.Header.Difficulty;
    ReplayDecoder dec;
    dec.Begin(d.Raw, d.RawBytes);
    ReplayFrame f, prev = {};
    float lastW = 0;
    for (uint32_t u = 0; u < d.Header.Updates && dec.NextFrame(f); u++) {
        int bombs = 0;
        for (const auto& b : g->Bombs) bombs += b.Alive > 0;
        g->SimStep(f);
        for (const auto& b : g->Bombs) bombs -= b.Alive > 0;
        s.Bombs += bombs > 0; // A bomb went off (or more than one)
        s.Pickups |= 1 << (int)g->Weapon;
        if (g->FreezeTimer > 0) s.Pickups |= PICKUP_SEEN_FREEZE;
        s.Paused |= g->Paused;
        s.QuitFromPause |= g->EndReason == -1;
        s.Overlay |= (f.Flags & FRAME_OVERLAY) != 0;
        for (int c = 0; c < REPLAY_CONTROLS; c++) s.Analog |= f.Control[c] % 255 != 0;
        s.Pointer |= (f.Flags & FRAME_POINTER_PRESSED) && !(prev.Flags & FRAME_POINTER_PRESSED);
        s.Canvases += f.CanvasW != lastW || (u > 0 && f.CanvasH != prev.CanvasH);
        lastW = f.CanvasW;
        prev = f;
    }
    s.Minutes = d.Header.Updates / (60.0 * REPLAY_TICKS_PER_SECOND);
    d.Release();
    return s;
}

// All three difficulties, every weapon and the freeze, bombs going off, the pause menu
// and a game quit from it, options opened over a paused game, pointer presses, a canvas
// change, a controller's analog levels and a game of 10 minutes.
TEST(Corpus, CoversWhatPlayCanDo) {
    Seen all;
    int difficulties = 0;
    double longest = 0;
    for (const Entry& e : Manifest()) {
        Seen s = Watch(ReadAll(e.Name));
        difficulties |= 1 << s.Difficulty;
        all.Pickups |= s.Pickups;
        all.Bombs += s.Bombs;
        all.Paused |= s.Paused;
        all.QuitFromPause |= s.QuitFromPause;
        all.Overlay |= s.Overlay;
        all.Analog |= s.Analog;
        all.Pointer |= s.Pointer;
        all.Canvases |= s.Canvases > 1;
        longest = s.Minutes > longest ? s.Minutes : longest;
    }
    EXPECT_EQ(difficulties, 2 | 4 | 8);
    EXPECT_EQ(all.Pickups, 1 | 2 | 4 | 8 | PICKUP_SEEN_FREEZE) << "weapons 0..3 and freeze";
    EXPECT_GT(all.Bombs, 0);
    EXPECT_TRUE(all.Paused);
    EXPECT_TRUE(all.QuitFromPause);
    EXPECT_TRUE(all.Overlay);
    EXPECT_TRUE(all.Analog);
    EXPECT_TRUE(all.Pointer);
    EXPECT_TRUE(all.Canvases);
    EXPECT_GE(longest, 10.0) << "minutes of the longest recording";
}

} // namespace
