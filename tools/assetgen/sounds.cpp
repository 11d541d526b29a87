// Sound effects in the spirit of old arcade sound chips, and the WAV writer
// (16-bit PCM, mono, 44.1 kHz).
#include "synth.h"

#include <cstdio> // Required for: fopen(), fwrite(), printf()

static const double kPeak = 0.80;     // Every effect is scaled to this peak (about -2 dBFS)
static const double kFadeIn = 0.002;  // Seconds of fade-in against a click at the start
static const double kFadeOut = 0.008; // Seconds of fade-out at the end

static Samples Blank(double seconds) { return Samples((size_t)(seconds * kSampleRate), 0.0f); }

// Scales to the common peak and softens both ends.
static Samples Finish(Samples s) {
    double peak = 0;
    for (float v : s) peak = fmax(peak, fabs(v));
    double k = peak > 0 ? kPeak / peak : 0;
    size_t n = s.size(), in = (size_t)(kFadeIn * kSampleRate),
           out = (size_t)(kFadeOut * kSampleRate);
    for (size_t i = 0; i < n; i++) {
        double g = k;
        if (i < in) g *= (double)i / in;
        if (i + out > n) g *= (double)(n - i) / out;
        s[i] = (float)(s[i] * g);
    }
    return s;
}

// 01 pickup: a quick rising arpeggio with a sparkle on top.
static Samples Pickup() {
    Samples s = Blank(0.50);
    const int notes[] = {76, 80, 83, 88, 92, 95};
    Osc a, b;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        int k = (int)(t / 0.045);
        if (k > 5) k = 5;
        double hz = NoteHz(notes[k]) * (1.0 + 0.006 * sin(kTwoPi * 12 * t));
        double env = exp(-(t - k * 0.045) * 18.0) * 0.7 + 0.3 * exp(-t * 4.0);
        double tail = t > 0.27 ? exp(-(t - 0.27) * 9.0) : 1.0;
        s[i] = (float)((a.Pulse(hz, 0.25) * 0.7 + b.Pulse(hz * 2.0, 0.5) * 0.15) * env * tail);
    }
    return Finish(s);
}

// 02 bomb: a crunchy noise burst falling in pitch over a deep thump.
static Samples Explosion() {
    Samples s = Blank(1.10);
    Noise n;
    Osc thump;
    LowPass lp;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        double rate = Glide(t, 9000, 350, 0.9);
        double hiss = lp.Run(n.Next(rate), Glide(t, 7000, 500, 1.0)) * exp(-t * 3.2);
        double boom = thump.Sine(Glide(t, 110, 38, 0.35)) * exp(-t * 6.0) * 1.2;
        s[i] = (float)(hiss * 0.9 + boom);
    }
    return Finish(s);
}

// 03 player hit: a falling, warbling square with a burst of grit.
static Samples PlayerHit() {
    Samples s = Blank(0.75);
    Osc sq;
    Noise n;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        double hz = Glide(t, 700, 55, 0.65) * (1.0 + 0.12 * sin(kTwoPi * 28 * t));
        double tone = sq.Pulse(hz, 0.5) * exp(-t * 2.5);
        double grit = n.Next(3000) * exp(-t * 14.0) * 0.6;
        double v = tone * 0.8 + grit;
        s[i] = (float)(floor(v * 8.0) / 8.0); // Coarse steps for a harsher, chip-like edge
    }
    return Finish(s);
}

// 04 ring strike: a short metallic clang of inharmonic partials.
static Samples RingStrike() {
    Samples s = Blank(0.40);
    Osc a, b, c;
    Noise n;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        double v = a.Pulse(523.0, 0.5) * 0.45 * exp(-t * 11.0) +
                   b.Pulse(1174.0, 0.3) * 0.30 * exp(-t * 16.0) +
                   c.ChipTri(196.0) * 0.50 * exp(-t * 8.0) + n.Next(12000) * 0.35 * exp(-t * 60.0);
        s[i] = (float)v;
    }
    return Finish(s);
}

// 05 shot: the classic falling laser chirp.
static Samples Shot() {
    Samples s = Blank(0.17);
    Osc p;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        s[i] = (float)(p.Pulse(Glide(t, 1900, 230, 0.15), 0.125) * exp(-t * 14.0));
    }
    return Finish(s);
}

// A held chip note: pulse voice with a triangle an octave down, soft attack and decay.
static void AddNote(Samples& s, double start, double len, int midi, double vol, double duty) {
    Osc p, tri;
    size_t i0 = (size_t)(start * kSampleRate), n = (size_t)((len + 0.08) * kSampleRate);
    for (size_t i = 0; i < n && i0 + i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        double vib = t > 0.12 ? 1.0 + 0.004 * sin(kTwoPi * 6.0 * (t - 0.12)) : 1.0;
        double hz = NoteHz(midi) * vib;
        double env = Adsr(t, len, 0.004, 0.08, 0.65, 0.07);
        s[i0 + i] += (float)((p.Pulse(hz, duty) * 0.6 + tri.ChipTri(hz * 0.5) * 0.4) * env * vol);
    }
}

// 95 start-up jingle: a rising fanfare resolving on a bright chord, about one second.
static Samples Jingle() {
    Samples s = Blank(1.15);
    const int run[] = {72, 76, 79, 84};
    for (int k = 0; k < 4; k++) AddNote(s, k * 0.085, 0.07, run[k], 0.55, 0.25);
    AddNote(s, 0.36, 0.62, 84, 0.45, 0.25);
    AddNote(s, 0.36, 0.62, 88, 0.35, 0.5);
    AddNote(s, 0.36, 0.62, 91, 0.30, 0.125);
    AddNote(s, 0.0, 0.30, 48, 0.50, 0.5);
    AddNote(s, 0.36, 0.60, 43, 0.50, 0.5);
    return Finish(s);
}

// 98 menu confirm: two quick notes upwards.
static Samples Confirm() {
    Samples s = Blank(0.22);
    AddNote(s, 0.0, 0.05, 81, 0.6, 0.5);
    AddNote(s, 0.06, 0.08, 88, 0.6, 0.5);
    return Finish(s);
}

// 99 menu move: one short tick.
static Samples Move() {
    Samples s = Blank(0.06);
    Osc p;
    for (size_t i = 0; i < s.size(); i++) {
        double t = (double)i / kSampleRate;
        s[i] = (float)(p.Pulse(Glide(t, 1320, 990, 0.03), 0.25) * exp(-t * 60.0));
    }
    return Finish(s);
}

std::vector<Effect> MakeEffects() {
    return {{1, Pickup()}, {2, Explosion()}, {3, PlayerHit()}, {4, RingStrike()},
            {5, Shot()},   {95, Jingle()},   {98, Confirm()},  {99, Move()}};
}

static void Put32(FILE* f, unsigned v) {
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}
static void Put16(FILE* f, unsigned v) {
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    fwrite(b, 1, 2, f);
}

bool WriteWav(const std::string& path, const Samples& s) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        printf("assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    unsigned bytes = (unsigned)s.size() * 2;
    fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1); // PCM
    Put16(f, 1); // Mono
    Put32(f, kSampleRate);
    Put32(f, kSampleRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    fwrite("data", 1, 4, f);
    Put32(f, bytes);
    for (float v : s) {
        long q = lround(v * 32767.0);
        Put16(f, (unsigned)(q < -32767 ? -32767 : (q > 32767 ? 32767 : q)) & 0xFFFF);
    }
    bool ok = ferror(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) printf("assetgen: error writing %s\n", path.c_str());
    return ok;
}
