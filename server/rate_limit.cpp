// Per-address token buckets; see rate_limit.h.
#include "rate_limit.h"

#include <climits> // Required for: LLONG_MIN
#include <cstring> // Required for: strncmp(), strncpy()

namespace {

unsigned Hash(const char* s) {
    unsigned h = 2166136261u; // FNV-1a
    for (; *s; s++) h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

// Empty slots sort first, then the least recently seen.
long long Age(const RateSlot& s) { return s.address[0] ? s.lastMs : LLONG_MIN; }

} // namespace

int RateAllow(RateLimit& limit, const char* address, long long nowMs) {
    if (limit.perSecond <= 0) return 1;
    std::lock_guard<std::mutex> hold(limit.lock);
    unsigned start = Hash(address) % RATE_SLOTS;
    RateSlot* found = nullptr;
    RateSlot* victim = nullptr; // An empty slot, else the one seen longest ago
    for (int i = 0; i < RATE_PROBE && !found; i++) {
        RateSlot& s = limit.slot[(start + i) % RATE_SLOTS];
        if (s.address[0] && strncmp(s.address, address, ADDRESS_CHARS - 1) == 0)
            found = &s;
        else if (!victim || Age(s) < Age(*victim))
            victim = &s;
    }
    if (!found) {
        found = victim;
        strncpy(found->address, address, ADDRESS_CHARS - 1);
        found->address[ADDRESS_CHARS - 1] = 0;
        found->tokens = limit.burst;
        found->lastMs = nowMs;
    }
    double refill = (double)(nowMs - found->lastMs) * limit.perSecond / 1000.0;
    found->tokens = refill > 0 ? found->tokens + refill : found->tokens;
    if (found->tokens > limit.burst) found->tokens = limit.burst;
    found->lastMs = nowMs;
    if (found->tokens < 1.0) return 0;
    found->tokens -= 1.0;
    return 1;
}
