// Per-address request rate limit: a token bucket per client address in a fixed table.
// When the table is full the least recently seen address of a probe run is replaced, so
// memory stays fixed whatever the number of clients.
#pragma once

#include "address_text.h" // Required for: ADDRESS_CHARS

#include <mutex> // Required for: std::mutex

enum {
    RATE_SLOTS = 4096, // Addresses tracked at once
    RATE_PROBE = 16,   // Slots searched per address
};

struct RateSlot {
    char address[ADDRESS_CHARS];
    double tokens;
    long long lastMs;
};

struct RateLimit {
    double perSecond = 10.0; // Refill rate; 0 switches the limit off
    double burst = 20.0;     // Bucket size: requests allowed at once
    RateSlot slot[RATE_SLOTS] = {};
    std::mutex lock;
};

// 1 when the address may make a request at nowMs (and takes one token), else 0.
int RateAllow(RateLimit& limit, const char* address, long long nowMs);
