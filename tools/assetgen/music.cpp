// The music: a 64-second chiptune loop in A minor at 150 beats per minute (40 bars).
// Every note is written into the loop modulo its length, so tails that run past the end
// sound at the start and the loop joins without a gap or a click.
#include "synth.h"

#include <cstdio>  // Required for: printf()
#include <cstring> // Required for: strchr()

static const int kStepsPerBar = 16;               // Sixteenth notes per bar
static const int kStepSamples = kSampleRate / 10; // One sixteenth at 150 bpm: 0.1 s
static const int kBars = 40;                      // Length of the loop in bars (64 s)
static const int kLoopSamples = kBars * kStepsPerBar * kStepSamples;
static const double kMasterPeak = 0.80; // Final peak level (about -2 dBFS, room for the codec)
static const double kDrive = 1.4;       // Soft-saturation drive applied to the peak
static const int kEchoSteps = 3;        // Lead echo delay: a dotted eighth
static const double kEchoFeedback = 0.35;

// A chord: root in the bass octave and whether its third is minor.
struct Chord {
    int root;
    bool minor;
};
static const Chord Am = {45, true}, F = {41, false}, C = {48, false}, G = {43, false},
                   E = {40, false}, Em = {40, true}, Dm = {38, true};

enum Part { kIntro, kVerse, kChorus, kBridge, kVerse2, kTurn };

struct Section {
    Part part;
    Chord chords[8];
    const char* melody[8]; // One bar each: "E5:2 A5:2 ..." (note:sixteenths, R = rest)
    int bars;
};

static const Section kSong[] = {
    {kIntro, {Am, F, G, E}, {"R:16", "R:16", "R:16", "R:16"}, 4},
    {kVerse,
     {Am, F, C, G, Am, F, G, E},
     {"E5:2 A5:2 C6:2 B5:2 A5:4 E5:4", "F5:2 A5:2 C6:4 A5:2 F5:2 C5:4",
      "G5:2 E5:2 C5:2 E5:2 G5:4 C6:4", "B5:4 D6:2 B5:2 G5:6 R:2",
      "E5:2 A5:2 C6:2 E6:2 D6:2 C6:2 B5:2 A5:2", "C6:4 A5:2 F5:2 A5:4 C6:4",
      "D6:2 C6:2 B5:2 G5:2 B5:2 C6:2 D6:4", "B5:4 G#5:4 E5:6 R:2"},
     8},
    {kChorus,
     {F, G, Em, Am, F, G, C, E},
     {"A5:3 C6:3 F6:2 E6:4 C6:4", "D6:3 B5:3 G5:2 B5:4 D6:4", "E6:3 D6:3 B5:2 G5:4 E5:4",
      "A5:6 C6:2 E6:8", "F6:3 E6:3 C6:2 A5:4 C6:4", "D6:3 E6:3 D6:2 B5:4 G5:4",
      "C6:2 E6:2 G6:4 E6:2 C6:2 G5:4", "G#5:4 B5:4 E6:4 D6:2 B5:2"},
     8},
    {kBridge,
     {Dm, Am, Dm, E, F, C, Dm, E},
     {"D5:8 F5:4 A5:4", "E5:8 C5:4 A4:4", "F5:8 A5:4 D6:4", "B5:8 G#5:8", "A5:4 C6:4 F6:8",
      "E6:4 D6:4 C6:8", "D6:4 C6:4 A5:4 F5:4", "E5:4 G#5:4 B5:4 D6:4"},
     8},
    {kVerse2,
     {Am, F, C, G, Am, F, G, E},
     {"E5:2 A5:2 C6:2 B5:2 A5:4 E5:4", "F5:2 A5:2 C6:4 A5:2 F5:2 C5:4",
      "G5:2 E5:2 C5:2 E5:2 G5:4 C6:4", "B5:4 D6:2 B5:2 G5:6 R:2",
      "E5:2 A5:2 C6:2 E6:2 D6:2 C6:2 B5:2 A5:2", "C6:4 A5:2 F5:2 A5:4 C6:4",
      "D6:2 C6:2 B5:2 G5:2 B5:2 C6:2 D6:4", "B5:4 G#5:4 E5:6 R:2"},
     8},
    {kTurn,
     {Am, F, G, E},
     {"A5:2 C6:2 E6:2 A6:2 E6:2 C6:2 A5:4", "F5:2 A5:2 C6:2 F6:2 C6:2 A5:2 F5:4",
      "G5:2 B5:2 D6:2 G6:2 D6:2 B5:2 G5:4", "E6:4 D6:4 B5:4 G#5:4"},
     4},
};

// Stereo mix buffer addressed modulo the loop length.
struct Bus {
    Samples left, right;
    void Add(long at, double v, double pan) {
        size_t i = (size_t)(((at % kLoopSamples) + kLoopSamples) % kLoopSamples);
        left[i] += (float)(v * (1.0 - pan) * 0.5);
        right[i] += (float)(v * (1.0 + pan) * 0.5);
    }
};

// MIDI number of a note name such as "G#5" or "Bb3"; -1 for a rest or a bad name.
static int ParseNote(const char* s) {
    static const int pcs[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (*s < 'A' || *s > 'G') return -1;
    int pc = pcs[*s - 'A'];
    s++;
    if (*s == '#')
        pc++, s++;
    else if (*s == 'b')
        pc--, s++;
    if (*s < '0' || *s > '9') return -1;
    return 12 * (*s - '0' + 1) + pc;
}

struct NoteEvent {
    int step, len, midi;
};

// The notes of one melody bar; returns false when its lengths do not fill the bar.
static bool ParseBar(const char* bar, int firstStep, std::vector<NoteEvent>& out) {
    int step = 0;
    const char* p = bar;
    while (*p) {
        while (*p == ' ') p++;
        if (!*p) break;
        const char* colon = strchr(p, ':');
        if (!colon) return false;
        int midi = ParseNote(p);
        int len = 0;
        for (p = colon + 1; *p >= '0' && *p <= '9'; p++) len = len * 10 + (*p - '0');
        if (midi >= 0) out.push_back({firstStep + step, len, midi});
        step += len;
    }
    return step == kStepsPerBar;
}

// Pulse lead: soft attack, delayed vibrato, short release.
static void Lead(Bus& m, const NoteEvent& n, double duty, double vol, double pan) {
    Osc o;
    double gate = n.len * 0.1 - 0.012;
    long start = (long)n.step * kStepSamples;
    long count = (long)((gate + 0.06) * kSampleRate);
    double hz = NoteHz(n.midi);
    for (long i = 0; i < count; i++) {
        double t = (double)i / kSampleRate;
        double vib =
            t > 0.18 ? 0.006 * sin(kTwoPi * 5.5 * (t - 0.18)) * fmin(1.0, (t - 0.18) * 4) : 0;
        double env = Adsr(t, gate, 0.006, 0.12, 0.7, 0.05);
        m.Add(start + i, o.Pulse(hz * (1.0 + vib), duty) * env * vol, pan);
    }
}

// Short plucked chord tone for the arpeggio.
static void Pluck(Bus& m, int step, int midi, double vol, double pan) {
    Osc o;
    long start = (long)step * kStepSamples;
    for (long i = 0; i < kStepSamples; i++) {
        double t = (double)i / kSampleRate;
        m.Add(start + i, o.Pulse(NoteHz(midi), 0.125) * exp(-t * 22.0) * vol, pan);
    }
}

// Triangle bass note.
static void Bass(Bus& m, int step, int len, int midi, double vol) {
    Osc o;
    double gate = len * 0.1 - 0.01;
    long start = (long)step * kStepSamples;
    long count = (long)((gate + 0.02) * kSampleRate);
    for (long i = 0; i < count; i++) {
        double t = (double)i / kSampleRate;
        m.Add(start + i, o.ChipTri(NoteHz(midi)) * Adsr(t, gate, 0.003, 0.1, 0.8, 0.02) * vol, 0);
    }
}

enum Drum { kKick, kSnare, kHat, kOpenHat };

static void Hit(Bus& m, int step, Drum d, double vol) {
    Osc o;
    Noise nz;
    LowPass lp;
    long start = (long)step * kStepSamples;
    double len = d == kKick ? 0.25 : (d == kSnare ? 0.2 : (d == kHat ? 0.05 : 0.22));
    for (long i = 0; i < (long)(len * kSampleRate); i++) {
        double t = (double)i / kSampleRate, v = 0;
        if (d == kKick) {
            v = o.Sine(Glide(t, 170, 45, 0.09)) * exp(-t * 16.0);
        } else if (d == kSnare) {
            v = nz.Next(9000) * exp(-t * 22.0) * 0.6 + o.ChipTri(190) * exp(-t * 30.0) * 0.5;
        } else {
            double x = nz.Next(16000);
            v = (x - lp.Run(x, 5000)) * exp(-t * (d == kHat ? 70.0 : 13.0));
        }
        v *= fmin(1.0, (len - t) / 0.005); // Close without a click
        m.Add(start + i, v * vol, 0);
    }
}

// A diatonic third below a melody note in A minor (G sharp over the E major chord).
static int ThirdBelow(int midi, const Chord& ch) {
    static const int scale[] = {9, 11, 0, 2, 4, 5, 7}; // A natural minor, pitch classes
    int pc = midi % 12 == 8 ? 7 : midi % 12;           // G sharp counts as G
    int idx = 0;
    for (int i = 0; i < 7; i++)
        if (scale[i] == pc) idx = i;
    int target = scale[(idx + 5) % 7]; // Two scale steps down
    int out = midi - midi % 12 + pc - (pc - target + 12) % 12;
    if (ch.root % 12 == 4 && !ch.minor && out % 12 == 7) out++;
    return out;
}

static void Drums(Bus& m, int step, Part part, int bar, bool lastBar) {
    const char* kick = "x.......x.x.....";
    const char* snare = "....x.......x...";
    const char* hat = "x.x.x.x.x.x.x.x.";
    if (part == kChorus || part == kTurn) {
        kick = "x.....x.x.x...x.";
        hat = "xxxxxxxxxxxxxxox";
    } else if (part == kBridge) {
        kick = "x..........x....";
        snare = "........x.......";
        hat = "x...x...x...x...";
    } else if (part == kIntro && bar < 2) {
        snare = "................";
        hat = "..x...x...x...x.";
    }
    if (lastBar) snare = part == kBridge ? "........x...xxxx" : "....x.......xxxx";
    for (int s = 0; s < kStepsPerBar; s++) {
        if (kick[s] == 'x') Hit(m, step + s, kKick, 0.75);
        if (snare[s] == 'x') Hit(m, step + s, kSnare, s >= 13 && lastBar ? 0.35 : 0.45);
        if (hat[s] == 'x') Hit(m, step + s, kHat, s % 2 ? 0.10 : 0.16);
        if (hat[s] == 'o') Hit(m, step + s, kOpenHat, 0.12);
    }
}

static void Backing(Bus& m, int step, const Chord& ch, Part part) {
    // Bass: octave bounce in eighths; the bridge walks root-fifth-octave
    const int bounce[8] = {0, 12, 0, 12, 0, 12, 0, 12};
    const int drive[8] = {0, 12, 0, 12, 7, 19, 7, 12};
    const int walk[8] = {0, 0, 7, 7, 12, 12, 7, 7};
    const int* line = part == kChorus || part == kTurn ? drive : (part == kBridge ? walk : bounce);
    for (int e = 0; e < 8; e++) {
        if (part == kIntro && e % 2) continue;
        Bass(m, step + e * 2, part == kIntro ? 4 : 2, ch.root + line[e], 0.42);
    }
    // Arpeggio over the chord tones, two octaves above the bass
    int tones[4] = {ch.root + 24, ch.root + 24 + (ch.minor ? 3 : 4), ch.root + 31, ch.root + 36};
    const int upDown[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3};
    const int leap[16] = {0, 2, 1, 3, 0, 2, 1, 3, 3, 1, 2, 0, 3, 1, 2, 0};
    const int* pat = part == kChorus ? leap : upDown;
    for (int s = 0; s < kStepsPerBar; s++) {
        if (part == kBridge && s % 2) continue;
        Pluck(m, step + s, tones[pat[s]], part == kBridge ? 0.14 : 0.11, 0.35);
    }
}

// Ping-pong echo of the lead, solved for the periodic steady state: two passes over the
// loop, so the echoes of the last notes continue at the start.
static void Echo(Bus& lead, Bus& out) {
    const long d = (long)kEchoSteps * kStepSamples;
    Samples yl(kLoopSamples, 0.0f), yr(kLoopSamples, 0.0f);
    for (int pass = 0; pass < 2; pass++)
        for (long i = 0; i < kLoopSamples; i++) {
            long j = (i - d + kLoopSamples) % kLoopSamples;
            yl[i] = lead.left[i] + (float)kEchoFeedback * yr[j];
            yr[i] = lead.right[i] + (float)kEchoFeedback * yl[j];
        }
    for (long i = 0; i < kLoopSamples; i++) {
        long j = (i - d + kLoopSamples) % kLoopSamples;
        out.left[i] += lead.left[i] + 0.4f * yr[j];
        out.right[i] += lead.right[i] + 0.4f * yl[j];
    }
}

void MakeMusic(Samples& left, Samples& right) {
    Bus mix{Samples(kLoopSamples, 0.0f), Samples(kLoopSamples, 0.0f)};
    Bus lead{Samples(kLoopSamples, 0.0f), Samples(kLoopSamples, 0.0f)};
    int bar = 0;
    for (const Section& sec : kSong) {
        for (int b = 0; b < sec.bars; b++, bar++) {
            int step = bar * kStepsPerBar;
            const Chord& ch = sec.chords[b];
            Backing(mix, step, ch, sec.part);
            Drums(mix, step, sec.part, b, b == sec.bars - 1);
            std::vector<NoteEvent> notes;
            if (!ParseBar(sec.melody[b], step, notes))
                printf("assetgen: melody bar %d does not fill %d sixteenths\n", bar, kStepsPerBar);
            for (const NoteEvent& n : notes) {
                bool bridge = sec.part == kBridge;
                Lead(lead, n, bridge ? 0.5 : 0.25, bridge ? 0.26 : 0.30, -0.15);
                if (sec.part == kVerse2 || sec.part == kTurn)
                    Lead(lead, {n.step, n.len, ThirdBelow(n.midi, ch)}, 0.5, 0.15, 0.3);
            }
        }
    }
    if (bar != kBars) printf("assetgen: the song has %d bars, not %d\n", bar, kBars);
    Echo(lead, mix);
    double peak = 0;
    for (long i = 0; i < kLoopSamples; i++)
        peak = fmax(peak, fmax(fabs(mix.left[i]), fabs(mix.right[i])));
    // Soft saturation tames the drum peaks so the whole mix can sit louder
    double k = peak > 0 ? kDrive / peak : 0, norm = kMasterPeak / tanh(kDrive);
    for (long i = 0; i < kLoopSamples; i++) {
        mix.left[i] = (float)(tanh(mix.left[i] * k) * norm);
        mix.right[i] = (float)(tanh(mix.right[i] * k) * norm);
    }
    left.swap(mix.left);
    right.swap(mix.right);
}
