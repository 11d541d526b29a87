// Counters of the process for GET /metrics; see metrics.h.
#include "metrics.h"

#include <cstdarg> // Required for: va_list
#include <cstdio>  // Required for: vsnprintf()

namespace {

// Keeps running totals for the process and prints them in the Prometheus text format. The Metric
// functions each add to atomic counters, without a lock, and MetricsText later reads those
// counters one by one, together with the momentary values its caller passes in. A page built while
// other threads are counting can therefore mix slightly older and newer totals. The constant
// tables here supply the labels and limits, matched to the counters by index.
const int STATUS_CODES[METRIC_STATUS_SLOTS - 1] = {200, 201, 202, 204, 301, 304, 400, 401,
                                                   403, 404, 405, 409, 413, 429, 503};
// Indexed by MetricRefusal, like Count.refusals, so a reason added to the enum needs its label at
// the same position.
const char* const REFUSAL_NAMES[REFUSALS] = {
    "rate_limit",  "busy",      "uploads_in_flight", "body_length",  "head_too_large",
    "address_cap", "total_cap", "deadline",          "idle_drained", "slow_head_drained"};
const char* const VERDICT_NAMES[VERDICT_KINDS] = {"verified", "rejected", "unverifiable",
                                                  "worker_not_started"};
// Upper limits in seconds. They must stay ascending: MetricVerdict stops at the first one that
// fits, and Verdicts adds the buckets up in this order.
const double TIME_BOUNDS[METRIC_TIME_BUCKETS] = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

struct Counters {
    std::atomic<long long> replies[METRIC_STATUS_SLOTS] = {}; // The last slot: other statuses
    std::atomic<long long> refusals[REFUSALS] = {};
    std::atomic<long long> accepted{0};
    std::atomic<long long> verdicts[VERDICT_KINDS] = {};
    std::atomic<long long> timeBuckets[METRIC_TIME_BUCKETS] = {}; // Not cumulative here
    std::atomic<long long> timeCount{0}, timeSumMs{0};
    std::atomic<long long> cacheHits{0}, cacheFills{0};
};
// Starts at zero with the process and is never reset here, as the counter type expects.
Counters Count;

void Line(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so a result of 300 appends only
    // the 255 characters that were stored. A cut text also loses its final newline and would run
    // into the next line, so keep formats short.
    if (n > 0) out.append(text, n < (int)sizeof text ? (size_t)n : sizeof text - 1);
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
    Line(out, "# HELP %s %s\n# TYPE %s %s\n", name, help, name, type);
}

void Gauge(std::string& out, const char* name, const char* help, long long v) {
    // The header is skipped too, so no metric is announced without a value. Zero is a real reading
    // and is printed.
    if (v < 0) return; // Not known this time: left out rather than reported wrong
    Header(out, name, "gauge", help);
    Line(out, "%s %lld\n", name, v);
}

void Replies(std::string& out) {
    Header(out, "cobalt_http_replies_total", "counter", "Replies sent, by status code.");
    for (int i = 0; i < METRIC_STATUS_SLOTS - 1; i++)
        Line(out, "cobalt_http_replies_total{code=\"%d\"} %lld\n", STATUS_CODES[i],
             Count.replies[i].load());
    Line(out, "cobalt_http_replies_total{code=\"other\"} %lld\n",
         Count.replies[METRIC_STATUS_SLOTS - 1].load());
}

void Refusals(std::string& out) {
    Header(out, "cobalt_refusals_total", "counter",
           "Requests refused and connections turned away or cut, by reason.");
    for (int i = 0; i < REFUSALS; i++)
        Line(out, "cobalt_refusals_total{reason=\"%s\"} %lld\n", REFUSAL_NAMES[i],
             Count.refusals[i].load());
    Header(out, "cobalt_connections_accepted_total", "counter", "Connections accepted.");
    Line(out, "cobalt_connections_accepted_total %lld\n", Count.accepted.load());
}

void Verdicts(std::string& out) {
    Header(out, "cobalt_verdicts_total", "counter", "Uploaded runs judged, by verdict.");
    for (int i = 0; i < VERDICT_KINDS; i++)
        Line(out, "cobalt_verdicts_total{verdict=\"%s\"} %lld\n", VERDICT_NAMES[i],
             Count.verdicts[i].load());
    Header(out, "cobalt_verify_seconds", "histogram",
           "Wall time of a run's verification, checks and worker included.");
    // Each run is stored in one bucket, but the format wants every bucket to include the smaller
    // ones. Runs of 0.2, 0.3 and 40 seconds are printed as 0 for 0.1, 1 for 0.25, 2 from 0.5
    // through 30, and 3 for +Inf.
    long long below = 0;
    for (int i = 0; i < METRIC_TIME_BUCKETS; i++) {
        below += Count.timeBuckets[i].load();
        Line(out, "cobalt_verify_seconds_bucket{le=\"%g\"} %lld\n", TIME_BOUNDS[i], below);
    }
    // Read once, so the +Inf bucket and the count line show the same number, as the format
    // requires.
    long long n = Count.timeCount.load();
    Line(out, "cobalt_verify_seconds_bucket{le=\"+Inf\"} %lld\n", n);
    Line(out, "cobalt_verify_seconds_sum %.3f\n", (double)Count.timeSumMs.load() / 1000.0);
    Line(out, "cobalt_verify_seconds_count %lld\n", n);
}

} // namespace

void MetricReply(int status) {
    // Starts at the catch-all slot, so a status missing from the table, such as 500, is counted as
    // "other" instead of being lost.
    int slot = METRIC_STATUS_SLOTS - 1;
    for (int i = 0; i < METRIC_STATUS_SLOTS - 1; i++)
        if (STATUS_CODES[i] == status) slot = i;
    Count.replies[slot]++;
}

void MetricRefused(MetricRefusal why) {
    // A value outside the enum is ignored, since it would index past the array.
    if (why >= 0 && why < REFUSALS) Count.refusals[why]++;
}

void MetricAccepted() { Count.accepted++; }

void MetricVerdict(MetricVerdictKind kind, long long ms) {
    if (kind < 0 || kind >= VERDICT_KINDS) return;
    Count.verdicts[kind]++;
    if (kind == VERDICT_KIND_NOT_STARTED) return; // Nothing was verified: no time to count
    double s = (double)ms / 1000.0;
    // Limits are inclusive: 250 ms is 0.25 s and lands in the second bucket. A run over 30 s
    // matches none and shows up only in the count and sum below, which is how +Inf comes to exceed
    // the last bucket.
    for (int i = 0; i < METRIC_TIME_BUCKETS; i++)
        if (s <= TIME_BOUNDS[i]) {
            Count.timeBuckets[i]++;
            break;
        }
    Count.timeCount++;
    Count.timeSumMs += ms;
}

void MetricCacheHit() { Count.cacheHits++; }

void MetricCacheFill() { Count.cacheFills++; }

void MetricsText(const MetricGauges& g, std::string& out) {
    out.clear();
    Replies(out);
    Refusals(out);
    Gauge(out, "cobalt_connections_open", "Connections open now.", g.connectionsOpen);
    Gauge(out, "cobalt_store_queue_depth", "Score-exchange requests waiting for the store.",
          g.storeQueue);
    Gauge(out, "cobalt_api_queue_depth", "API requests waiting for an API thread.", g.apiQueue);
    Gauge(out, "cobalt_verify_queue_depth", "Uploaded runs waiting for a verifier (all servers).",
          g.runsQueued);
    Gauge(out, "cobalt_verifying_runs", "Runs claimed by a verifier now (all servers).",
          g.runsVerifying);
    Verdicts(out);
    Header(out, "cobalt_read_cache_hits_total", "counter",
           "Board, page and run-state reads answered from the read cache.");
    Line(out, "cobalt_read_cache_hits_total %lld\n", Count.cacheHits.load());
    Header(out, "cobalt_read_cache_fills_total", "counter",
           "Read-cache entries read again from the store after a change.");
    Line(out, "cobalt_read_cache_fills_total %lld\n", Count.cacheFills.load());
    Gauge(out, "cobalt_read_cache_in_step",
          "1 while the read cache follows the store's changes, 0 while it answers nothing.",
          g.readCacheInStep);
}
