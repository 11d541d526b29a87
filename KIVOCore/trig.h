// Sine, cosine and arctangent of the simulation, computed with + - * / and fmod only, so
// every build (compiler, optimisation level, C library, processor) gives the same bits.
// The C library's versions may differ in the last bit between versions and processors,
// which would make a recorded game drift apart when it is replayed elsewhere.
// NOTE: build with -ffp-contract=off (no fused multiply-add) and without -ffast-math.
#pragma once

double KivoSinDeg(double deg);        // Sine of an angle in degrees
double KivoCosDeg(double deg);        // Cosine of an angle in degrees
double KivoAtan2(double y, double x); // As atan2: radians in [-pi, pi]
