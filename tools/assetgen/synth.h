// Small synthesiser parts shared by the sound effects and the music: band-limited pulse and
// saw oscillators, triangle, chip-style noise, envelopes and one-pole filters. All state is
// explicit and seeded, so the same samples come out on every run.
#pragma once

#include "assetgen.h"

#include <cmath> // Required for: pow(), sin(), exp()

static const double kTwoPi = 6.283185307179586;

inline double NoteHz(double midi) { return 440.0 * pow(2.0, (midi - 69.0) / 12.0); }

// Correction for a step in a naive waveform at phase t (0..1) with phase step dt (PolyBLEP).
inline double Blep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Phase-accumulating oscillator; each call advances one sample at the given frequency.
class Osc {
  public:
    // Pulse wave of the given duty cycle (0.5 = square), -1..1.
    double Pulse(double hz, double duty) {
        double dt = hz / kSampleRate;
        double v = phase < duty ? 1.0 : -1.0;
        v += Blep(phase, dt);
        double t2 = phase - duty;
        if (t2 < 0) t2 += 1.0;
        v -= Blep(t2, dt);
        Step(dt);
        return v;
    }
    double Saw(double hz) {
        double dt = hz / kSampleRate;
        double v = 2.0 * phase - 1.0 - Blep(phase, dt);
        Step(dt);
        return v;
    }
    // Triangle quantised to 16 levels, like the bass channel of old sound chips.
    double ChipTri(double hz) {
        double v = phase < 0.5 ? phase * 4.0 - 1.0 : 3.0 - phase * 4.0;
        Step(hz / kSampleRate);
        double q = floor(v * 7.5 + 8.0);
        return ((q > 15.0 ? 15.0 : q) - 7.5) / 7.5;
    }
    double Sine(double hz) {
        double v = sin(kTwoPi * phase);
        Step(hz / kSampleRate);
        return v;
    }

  private:
    void Step(double dt) {
        phase += dt;
        phase -= floor(phase);
    }
    double phase = 0.0;
};

// Noise held for 1/hz seconds per value, from a 15-bit shift register (chip-style hiss).
class Noise {
  public:
    double Next(double hz) {
        acc += hz / kSampleRate;
        while (acc >= 1.0) {
            acc -= 1.0;
            int bit = (reg ^ (reg >> 1)) & 1;
            reg = (reg >> 1) | (bit << 14);
        }
        return (reg & 1) ? 1.0 : -1.0;
    }

  private:
    int reg = 1;
    double acc = 0.0;
};

// One-pole low-pass filter with its cut-off given per sample (Hz).
class LowPass {
  public:
    double Run(double x, double hz) {
        double a = 1.0 - exp(-kTwoPi * hz / kSampleRate);
        y += (x - y) * a;
        return y;
    }

  private:
    double y = 0.0;
};

// Attack-decay-sustain-release level at time t (seconds) of a note held for `gate` seconds.
inline double Adsr(double t, double gate, double a, double d, double s, double r) {
    double level;
    if (t < a)
        level = t / a;
    else if (t < a + d)
        level = 1.0 - (1.0 - s) * (t - a) / d;
    else
        level = s;
    if (t > gate) {
        double held = gate < a ? gate / a : (gate < a + d ? 1.0 - (1.0 - s) * (gate - a) / d : s);
        level = held * (1.0 - (t - gate) / r);
    }
    return level < 0 ? 0 : level;
}

// Exponential glide from f0 to f1 over `time` seconds, then held at f1.
inline double Glide(double t, double f0, double f1, double time) {
    if (t >= time) return f1;
    return f0 * pow(f1 / f0, t / time);
}
