// The server's two clocks, in milliseconds.
#pragma once

long long MonoMs(); // Steady time: deadlines, waits and ages within one process
long long WallMs(); // Since the epoch: what is stored, and rate windows shared by servers
