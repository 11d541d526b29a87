// What an operator watches, as GET /metrics in the Prometheus text format (version 0.0.4):
// replies by status, refusals by reason, connections, the queues in front of the store and
// of the verifiers, verdicts by kind and verification times. Counters are process-wide
// atomics bumped where the event happens, so a scrape never takes a lock on a hot path;
// each server of a cluster counts its own, and the verification queue's depth is read from
// the store, which they share.
#pragma once

#include <atomic>
#include <string>

// Why a request or a connection was turned away.
enum MetricRefusal {
    REFUSED_RATE = 0,     // Over an address's rate limit (429)
    REFUSED_BUSY,         // A queue in front of the store was full (503)
    REFUSED_UPLOADS,      // Too many uploads in flight from one address (429)
    REFUSED_LENGTH,       // A body too large, or with no length (413, 411)
    REFUSED_HEAD,         // A request line or head too large (414, 431)
    REFUSED_ADDRESS_CAP,  // Connections per address group at the cap: not accepted
    REFUSED_TOTAL_CAP,    // All connections at the cap, none to free: not accepted
    REFUSED_DEADLINE,     // Cut: a head or body late past its deadline, or idle too long
    REFUSED_IDLE_DRAINED, // An idle keep-alive connection closed to admit a new one
    REFUSED_SLOW_HEAD,    // A connection slow to send its first head closed for a new one
    REFUSALS
};

// Verdicts as the runs' states name them.
enum MetricVerdictKind {
    VERDICT_KIND_VERIFIED = 0,
    VERDICT_KIND_REJECTED,
    VERDICT_KIND_UNVERIFIABLE,
    VERDICT_KIND_NOT_STARTED,
    VERDICT_KINDS
};

enum {
    METRIC_TIME_BUCKETS = 8,  // Upper bounds of the verification-time histogram (seconds)
    METRIC_STATUS_SLOTS = 16, // Reply statuses counted one by one; others count as "other"
};

// Bumped from any thread.
void MetricReply(int status);
void MetricRefused(MetricRefusal why);
void MetricAccepted();
void MetricVerdict(MetricVerdictKind kind, long long ms); // ms: the verification's wall time
void MetricCacheHit();  // A read answered from the read cache (read_cache.h)
void MetricCacheFill(); // A read-cache entry read again from the store

// The gauges a scrape reads at once, given by the caller (the HTTP front and the store).
struct MetricGauges {
    long long connectionsOpen = 0;
    long long storeQueue = 0;  // Score-exchange jobs waiting for the store thread
    long long apiQueue = 0;    // API jobs waiting for the API threads
    long long runsQueued = -1; // Runs waiting for a verifier (the store's); -1: not read
    long long runsVerifying = -1;
    long long readCacheInStep = -1; // 1 while the read cache may answer, else 0; -1: not read
};

// The whole exposition, counters and the given gauges.
void MetricsText(const MetricGauges& g, std::string& out);
