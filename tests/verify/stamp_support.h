// Progress stamps of a recording as its game sends them: one after every STAMP_EVERY
// updates before the end, then the final stamp (updates, score, final hash).
#pragma once

#include "../sim/sim_support.h"
#include "runs.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace stamps {

struct Planned {
    long long update;
    nlohmann::json body;
};

inline std::string HashText(uint64_t h) {
    char text[17];
    snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

inline std::vector<Planned> Of(const sim::Recording& r) {
    std::vector<Planned> out;
    long long end = r.Header.Updates;
    for (long long u = STAMP_EVERY; u < end; u += STAMP_EVERY)
        out.push_back({u, {{"update", u}, {"hash", HashText(r.Checkpoints[(size_t)u / 60 - 1])}}});
    long long last = end > 0 ? end : 1; // A file with no game still ends somewhere
    out.push_back({last,
                   {{"update", last},
                    {"hash", HashText(r.Header.FinalHash)},
                    {"score", r.Header.Score},
                    {"final", true}}});
    return out;
}

} // namespace stamps
