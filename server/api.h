// The verified runs over HTTP, and the board page: requests in, replies out, with no
// knowledge of the HTTP library (http_front.cpp carries them), so tests drive it alone.
//   POST /api/v1/players            register: a fresh player ID and its key (201, once)
//   POST /api/v1/runs               issue a run and its seed (JSON in and out)
//   POST /api/v1/runs/ID/stamps     a progress stamp while the run is played (201):
//                                   {"update": U, "hash": "16 hex"}, every STAMP_EVERY
//                                   updates; at the end {"update", "hash", "score",
//                                   "final": true}. Timed by the server's clock.
//   POST /api/v1/runs/ID/replay     upload the recording once, after the final stamp (202;
//                                   the verdict follows)
// The POSTs on runs carry "Authorization: Bearer KEY", the key of the run's player;
// without it they are answered 401 with "WWW-Authenticate: Bearer". Reading stays public.
//   GET  /api/v1/runs/ID            the run's state and verdict
//   GET  /api/v1/runs/ID/replay     the recording, player ID blanked
//   GET  /api/v1/boards/NAME?limit= a verified board (easy, normal, hard)
//   GET  /                          the page of all boards
//   GET  /healthz                   200 {"ready": true} while the store answers, else 503
//   GET  /metrics                   counters and gauges in the Prometheus text format
//                                   (metrics.h), to the one address group metricsFrom only
#pragma once

#include "address_text.h" // Required for: ADDRESS_CHARS
#include "metrics.h"
#include "players.h"
#include "rate_limit.h"
#include "site_headers.h"
#include "verify.h"

#include <string>

enum {
    API_PLAYERS_PER_HOUR = 30, // Registrations an address may make per hour (at once too)
};

struct Api {
    ScoreStore* store = nullptr;
    VerifyPool* pool = nullptr; // Woken by uploads; may be null (tests)
    RateLimit runLimit;         // Runs issued per address
    RateLimit playerLimit;      // Registrations per address (ApiPlayerRate)
    int openRunsMax = 20;       // Runs an address may hold unfinished (10 minutes back)
    int uploadMax = RUN_REPLAY_MAX;
    int queuePerAddress = 20; // Uploads an address may have waiting for verification
    // Bytes of recordings the runs issued to one client address may upload over RUN_KEEP_MS
    // (counted from the store, so every server on one PostgreSQL shares it); 0: no quota.
    // Beyond it an upload is refused 429, from its Content-Length before its body is read.
    long long uploadQuota = 0;
    // Tests only (null in the server): called between an upload's checks and its recording
    // being stored, so a test can hold that window open and race a second upload into it.
    void (*uploadChecked)() = nullptr;
    // The address group (as the requests' addresses are given) that may read /metrics;
    // any other is answered 404. "" lets none.
    char metricsFrom[ADDRESS_CHARS] = "";
    // Fills the gauges the HTTP front knows (connections, its queues); may be null.
    void (*frontGauges)(MetricGauges& g) = nullptr;
};

struct ApiReply {
    int status = 404;
    const char* type = "application/json";
    std::string body;
    std::string disposition;            // Content-Disposition, when the reply is a download
    const char* authenticate = nullptr; // WWW-Authenticate of a 401
    int page = SITE_API;                // Which headers go with it (site_headers.h)
    char etag[SITE_ETAG_CHARS] = {};    // The board page's validator
};

// 1 when the request target belongs here rather than to the score exchange.
int ApiPath(const std::string& target);
// The largest body a request may bring before it is read: 0 for a request with none.
int ApiBodyCap(const Api& api, const char* method, const std::string& target);
// Sets the run limit from runs per minute per address (0 switches it off).
void ApiRunRate(Api& api, double perMinute);
// Sets the registration limit from players per hour per address (0 switches it off).
void ApiPlayerRate(Api& api, double perHour);
// The checks a request's head allows before its body is read: an upload or a stamp whose
// run does not exist or whose key is not the key of its run's player, an upload before
// the run's final stamp or after its recording came, or whose Content-Length (length; -1
// when unknown) would pass the upload quota at nowMs. 1 with out filled when the request
// is refused, else 0.
int ApiHeadCheck(Api& api, const char* method, const std::string& target, const char* authorization,
                 ApiReply& out, long long length = -1, long long nowMs = 0);
// authorization: the request's Authorization header value, or null. ifNoneMatch: its
// If-None-Match, or null: the board page is answered 304 with no body when it names the
// page's ETag (a hash of the page as it would be sent now).
void ApiAnswer(Api& api, const char* method, const std::string& target, const std::string& body,
               const char* address, long long nowMs, ApiReply& out,
               const char* authorization = nullptr, const char* ifNoneMatch = nullptr);

// The replies the read cache keeps (read_cache.h) are made by the same code as here:
// the board a name names (1 to 3; 0 for none); the limit a board target asks for (the
// default when none, -1 when malformed); a board's reply without its closing "]}", with
// ends[k] (may be null) the length holding its first k entries; a run's state.
int ApiBoardOf(const std::string& name);
int ApiLimitOf(const std::string& target);
void ApiBoardJson(int difficulty, const BoardEntry* rows, int n, std::string& out, int* ends);
void ApiRunStateJson(const RunRecord& run, std::string& out);

// The board page (board_page.cpp): the verified boards and the exchange boards, in HTML.
// 1 when every store read it made succeeded, 0 when a board shows "Not available" or the
// exchange's could not be read.
int RenderBoardPage(ScoreStore& store, std::string& out);
// Text made safe between HTML tags and inside quoted attributes.
void HtmlEscape(const char* text, std::string& out);
