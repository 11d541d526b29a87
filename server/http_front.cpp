// The score server's HTTP front on GNU libmicrohttpd; see http_front.h.
//
// A request's life: the library accepts the connection (refusing it at once beyond the
// total or per-address-group cap; near the total cap the connections idle longest between
// requests are closed to make room) and the head deadline starts; the request line
// arrives (UriLogged keeps its raw target: the library unescapes its own copy); the head
// is complete (Answer, first call). A request with a body is checked from its head alone
// (its length, the rate limit, its run and key, the requests with a body the address
// group has open) before a body byte is read; a refusal goes out then, with no
// "100 Continue", and closes the connection. The check of an API POST's run and key needs
// the store: an API thread makes it while the connection is suspended in that first call
// (the library sends neither a reply nor "100 Continue" while suspended), and the
// refusal or the go-ahead follows in the call after the resume. The body must then keep
// arriving at the minimum rate (the deadline moves with each piece); once whole, the
// request is checked, rate-limited and queued with no deadline: an exchange request for
// the store thread, an API request or the board page for an API thread; the connection
// is suspended until that thread has the reply (Answered, ApiAnswered), then Answer runs
// again and sends it. The event threads never wait on the store.
// After the reply, a kept-alive connection is idle and must bring its next head within
// the idle plus the head time-out. The boards, the board page and a run's state are
// answered on the event thread from the read cache (read_cache.h) while it holds them
// current; otherwise they too go to an API thread, which refills the cache.
#include "http_front.h"

#include "ScoreKeyword.h"
#include "api.h"
#include "clock.h"
#include "conn_limits.h"
#include "log.h"
#include "rate_limit.h"
#include "read_cache.h"
#include "site_headers.h"
#include "static_site.h"
#include "store_queue.h"
#include "textcodec.h"

#include <microhttpd.h>

#include <arpa/inet.h>  // Required for: inet_pton()
#include <netinet/in.h> // Required for: sockaddr_in, sockaddr_in6
#include <unistd.h>     // Required for: close()

#include <atomic>  // Required for: std::atomic
#include <chrono>  // Required for: std::chrono
#include <csignal> // Required for: sigwait(), pthread_sigmask()
#include <cstdio>  // Required for: snprintf()
#include <cstdlib> // Required for: strtoll()
#include <cstring> // Required for: strcmp(), strlen(), snprintf()
#include <new>     // Required for: std::nothrow
#include <string>  // Required for: std::string
#include <thread>  // Required for: std::this_thread

namespace {

enum {
    LISTEN_BACKLOG = 4096, // Connections the kernel holds before we accept them
    // Connection memory beyond the head cap: the library's own bookkeeping of the head and
    // the reply's head. A head over the cap but within this is refused once complete.
    REPLY_ROOM = 4096,
    STOP_GRACE_MS = 10000, // Longest wait for requests in flight on SIGTERM
    LIBRARY_SLACK = 2,     // The library's connection cap is this times ours
    // Share of the connection cap (percent) beyond which each new connection closes the
    // connection idle longest between requests, as long as there is one.
    DRAIN_PERCENT = 90,
    // At the cap with none idle, a new connection replaces the one waiting longest for its
    // first head, once that has waited this long (ms): a client's head takes a round trip,
    // one still coming after a second is most likely held open on purpose.
    SLOW_HEAD_MS = 1000,
};

// One request, from its request line to its completion.
struct Request {
    StoreJob job;
    std::string target; // Raw request target as sent
    std::string body;   // A verified-runs request's body, at most bodyCap bytes
    int bodyCap = 0;
    int bodyOver = 0;               // The body went past its cap: refused once read
    long long bodyLength = 0;       // Content-Length; 0 for none
    long long bodyRead = 0;         // Bytes of the body in so far
    long long bodyStartMs = 0;      // Its head complete (monotonic ms)
    int uploadCounted = 0;          // Counted in Front::uploads under group
    char group[ADDRESS_CHARS] = {}; // The client's address group, once the head is in
    MHD_Connection* conn = nullptr;
    int fd = -1;
    int started = 0;                 // Head complete, counted as in flight
    int queued = 0;                  // Checked, and answered or queued for the store
    std::atomic<int> answered{0};    // The store or an API thread filled its job
    ApiJob apiJob;                   // A verified-runs request's head check, then its answer
    int isApi = 0;                   // The reply is apiJob's, not job's
    int headPending = 0;             // Suspended while an API thread checks the head
    std::atomic<int> headChecked{0}; // The API thread filled apiJob's head verdict
};

struct Front {
    const ServerConfig* cfg = nullptr;
    signed char table[SCRAMBLE_TABLE] = {};
    ScoreStore store;
    RateLimit limit;
    StoreQueue queue;
    ApiQueue apiQueue;
    HeadWatch watch;
    AddressCounts perAddress; // Open connections per address group (the socket's peer)
    AddressCounts uploads;    // Requests with a body being read per client address group
    Api api;
    VerifyPool pool;
    VerifyConfig verify;
    ReadCache reads;              // The boards, the page and run states, kept rendered
    StaticSite site;              // The browser build under /play/ (--web-root); closed when unset
    std::atomic<int> inFlight{0}; // Requests with a complete head not yet completed
    std::atomic<int> open{0};     // Connections open
    int connections = 0;          // Cap on open connections
};

Front* front = nullptr; // The one front of the process, set while it serves

int SocketOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    return i ? (int)i->connect_fd : -1;
}

// A reply with the headers of its kind (site_headers.h) and of its status; null when the
// library has no memory for it.
MHD_Response* Reply(int status, const char* body, int len, const char* type,
                    const char* disposition, const char* authenticate, int page, const char* etag) {
    MHD_Response* r =
        MHD_create_response_from_buffer((size_t)len, (void*)body, MHD_RESPMEM_MUST_COPY);
    if (!r) return nullptr;
    SiteHeaders(r, page, etag, nullptr);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (disposition && disposition[0])
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_DISPOSITION, disposition);
    if (authenticate) MHD_add_response_header(r, MHD_HTTP_HEADER_WWW_AUTHENTICATE, authenticate);
    // A head too large or an unwanted body: the rest of the stream is not read.
    if (status == 413 || status == 414 || status == 431)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == 503) {
        char after[16];
        snprintf(after, sizeof after, "%d", front->cfg->retryAfter);
        MHD_add_response_header(r, MHD_HTTP_HEADER_RETRY_AFTER, after);
    }
    return r;
}

MHD_Result Queue(MHD_Connection* c, int status, MHD_Response* r) {
    MHD_Result ok = MHD_queue_response(c, (unsigned)status, r);
    if (ok == MHD_YES) MetricReply(status);
    return ok;
}

MHD_Result Send(MHD_Connection* c, int status, const char* body, int len,
                const char* type = "text/plain", const char* disposition = nullptr,
                const char* authenticate = nullptr, int page = SITE_API,
                const char* etag = nullptr) {
    MHD_Response* r = Reply(status, body, len, type, disposition, authenticate, page, etag);
    if (!r) return MHD_NO;
    MHD_Result ok = Queue(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result SendText(MHD_Connection* c, int status, const char* text) {
    return Send(c, status, text, (int)strlen(text));
}

void* UriLogged(void*, const char* uri, MHD_Connection* c) {
    Request* r = new (std::nothrow) Request;
    if (!r) return nullptr; // Answer refuses a request without its record
    r->target = uri;
    r->conn = c;
    r->fd = SocketOf(c);
    WatchBusy(front->watch, r->fd); // A kept-alive connection's next request has begun
    return r;
}

// Store thread: the reply is ready; wake the connection.
void Answered(StoreJob* job) {
    Request* r = (Request*)job->owner;
    r->answered = 1;
    MHD_resume_connection(r->conn);
}

// API thread: a head check or an answer is ready; wake the connection.
void ApiAnswered(ApiJob* job) {
    Request* r = (Request*)job->owner;
    if (job->kind == API_JOB_HEAD)
        r->headChecked = 1;
    else
        r->answered = 1;
    MHD_resume_connection(r->conn);
}

int Played(const ScoreMessage& m) {
    for (int b = 0; b < SCORE_BOARDS; b++)
        if (m.best[b] > 0 || m.latest[b] > 0) return 1;
    return 0;
}

// 1 when the target's path is the exchange's.
int ExchangePath(const std::string& target) {
    size_t q = target.find('?');
    return target.compare(0, q, "/Scores.php") == 0;
}

MHD_Result AddHeader(void* total, MHD_ValueKind, const char* key, const char* value) {
    *(int*)total += (int)strlen(key) + (value ? (int)strlen(value) : 0) + 4; // ": " CRLF
    return MHD_YES;
}

// Bytes of the head as sent, give or take the method and version.
int HeadBytes(MHD_Connection* c, const Request* r) {
    int total = (int)r->target.size() + 16;
    MHD_get_connection_values(c, MHD_HEADER_KIND, AddHeader, &total);
    return total;
}

// The client's address group (conn_limits.h), behind a trusted proxy too: what the rate
// limits and the counts of uploads go by.
void GroupOf(MHD_Connection* c, char* group) {
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char address[ADDRESS_CHARS];
    ClientAddress(peer ? peer->client_addr : nullptr,
                  MHD_lookup_connection_value(c, MHD_HEADER_KIND, "X-Forwarded-For"),
                  front->cfg->trustProxy, address);
    if (!AddressGroupText(address, front->cfg->ipv6Prefix, group))
        snprintf(group, ADDRESS_CHARS, "%s", address);
}

// The group of the socket's peer: what the connection caps go by.
void PeerGroupOf(MHD_Connection* c, char* group) {
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    AddressGroup(peer ? peer->client_addr : nullptr, front->cfg->ipv6Prefix, group);
}

MHD_Result SendApi(MHD_Connection* c, const ApiReply& reply) {
    return Send(c, reply.status, reply.body.data(), (int)reply.body.size(), reply.type,
                reply.disposition.c_str(), reply.authenticate, reply.page, reply.etag);
}

// The API job of a request, filled from its head (the strings stay the request's own).
void ApiJobOf(MHD_Connection* c, Request* r, const char* method, int kind) {
    ApiJob& job = r->apiJob;
    job.kind = kind;
    job.method = method;
    job.target = &r->target;
    job.body = &r->body;
    job.address = r->group;
    job.authorization =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    job.ifNoneMatch =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    job.length = length ? strtoll(length, nullptr, 10) : -1;
    job.nowMs = WallMs();
    job.refused = 0;
    job.done = ApiAnswered;
    job.owner = r;
}

// [SECTION] Cached reads on the event thread. The page, its 304 and the boards are kept
// as the library's reply objects too, headers and all, built once per fill of their entry
// and queued to every connection asking: the library counts each reply's users, so one
// replaced is freed only once no connection sends it any more. One slot per ReadHit.key.
struct Prebuilt {
    std::mutex lock;
    unsigned long long serial = 0; // The fill it was built from
    MHD_Response* reply = nullptr;
};
Prebuilt prebuilt[READ_PREBUILT_KEYS];

// Queues the prebuilt reply of hit when it is of hit's fill: 1, else 0.
int SendPrebuilt(MHD_Connection* c, const ReadHit& hit, MHD_Result* sent) {
    if (hit.key < 0) return 0;
    Prebuilt& p = prebuilt[hit.key];
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.reply || p.serial != hit.serial) return 0;
    *sent = Queue(c, hit.status, p.reply);
    return 1;
}

// Keeps a reply built from hit's fill, in place of one built from an earlier fill; 1 when
// kept (the slot holds it now).
int KeepPrebuilt(const ReadHit& hit, MHD_Response* reply) {
    if (hit.key < 0) return 0;
    Prebuilt& p = prebuilt[hit.key];
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.reply && p.serial >= hit.serial) return 0;
    if (p.reply) MHD_destroy_response(p.reply);
    p.reply = reply;
    p.serial = hit.serial;
    return 1;
}

void DropPrebuilt() {
    for (Prebuilt& p : prebuilt) {
        if (p.reply) MHD_destroy_response(p.reply);
        p.reply = nullptr;
    }
}

// A read the read cache holds current, answered here with the headers an API thread's
// reply would have; 0 when it is not one (nothing was sent).
int SendCached(MHD_Connection* c, Request* r, const char* method, MHD_Result* sent) {
    static thread_local char body[READ_PAGE_CHARS]; // Copied again by the library
    ReadHit hit;
    const char* validator =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    ReadCache& reads = front->reads;
    if (!ReadCacheAnswer(reads, method, r->target, validator, hit, nullptr, 0)) return 0;
    if (SendPrebuilt(c, hit, sent)) {
        MetricCacheHit();
        return 1;
    }
    // Not built yet from this fill (or a run's state): copied, and kept when it may be. An
    // entry changed in between goes to an API thread after all.
    if (!ReadCacheAnswer(reads, method, r->target, validator, hit, body, (int)sizeof body))
        return 0;
    MetricCacheHit();
    MHD_Response* reply =
        Reply(hit.status, body, hit.len, hit.type, nullptr, nullptr, hit.page, hit.etag);
    *sent = reply ? Queue(c, hit.status, reply) : MHD_NO;
    if (reply && !KeepPrebuilt(hit, reply)) MHD_destroy_response(reply);
    return 1;
}

// A verified-runs request or the board page, answered by an API thread: the store calls
// may be slow, and this thread serves many other connections meanwhile. The connection
// is suspended until the reply is in (ApiAnswered). The rate limit was taken from the
// head (RefuseFromHead). A read the cache holds is answered at once.
MHD_Result ApiStart(MHD_Connection* c, Request* r, const char* method) {
    if (r->bodyOver) return SendText(c, 413, "body too large\n");
    MHD_Result sent = MHD_YES;
    if (r->bodyLength == 0 && SendCached(c, r, method, &sent)) return sent;
    r->isApi = 1;
    ApiJobOf(c, r, method, API_JOB_ANSWER);
    // Suspended before it is queued: an API thread may resume it at once.
    MHD_suspend_connection(c);
    if (ApiQueuePush(front->apiQueue, &r->apiJob)) return MHD_YES;
    MHD_resume_connection(c);
    r->apiJob.reply = ApiReply{};
    r->apiJob.reply.status = 503;
    r->apiJob.reply.type = "text/plain";
    r->apiJob.reply.body = "busy, retry later\n";
    r->answered = 1;
    MetricRefused(REFUSED_BUSY);
    return MHD_YES; // Called again once resumed; sends the 503 then
}

// A POST to the API has its head checked by an API thread (ApiHeadCheck: an upload whose
// key is not its run's player's is refused before its body is read). The connection is
// suspended meanwhile, in the library's first call, so no "100 Continue" goes out
// before the verdict (HeadChecked). 1 when suspended; 0 when there is nothing to check;
// -1 when the queue is full.
int CheckHead(MHD_Connection* c, Request* r, const char* method) {
    if (strcmp(method, "POST") != 0) return 0;
    ApiJobOf(c, r, method, API_JOB_HEAD);
    r->headPending = 1;
    MHD_suspend_connection(c);
    if (ApiQueuePush(front->apiQueue, &r->apiJob)) return 1;
    MHD_resume_connection(c);
    r->headPending = 0;
    return -1;
}

// The checks after the head's store check: the uploads of the address group. 0 to go
// on; else the refusal was queued.
int RefuseUpload(MHD_Connection* c, Request* r, MHD_Result* answer) {
    if (r->bodyLength <= 0) return 0;
    r->uploadCounted = CountTake(front->uploads, r->group, front->cfg->uploadsPerAddress);
    if (r->uploadCounted) return 0;
    if (front->cfg->verbose) Log("refused %s: too many uploads at once", r->group);
    MetricRefused(REFUSED_UPLOADS);
    *answer = SendText(c, 429, "too many uploads at once\n");
    return 1;
}

// A body is read only for the requests that take one, within their cap, and only with
// its length given up front. 0 to go on; else the refusal was queued.
int RefuseBody(MHD_Connection* c, Request* r, const char* method, MHD_Result* answer) {
    const char* length =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char* coding =
        MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (!length && !coding) return 0;
    r->bodyCap = ApiPath(r->target) ? ApiBodyCap(front->api, method, r->target) : 0;
    const char* why = nullptr;
    int status = 413;
    if (r->bodyCap == 0)
        why = "no body expected\n";
    else if (coding || !length)
        why = "a body needs Content-Length\n", status = 411;
    else if (strtoll(length, nullptr, 10) > r->bodyCap || strtoll(length, nullptr, 10) < 0)
        why = "body too large\n";
    if (!why) {
        r->bodyLength = strtoll(length, nullptr, 10);
        return 0;
    }
    MetricRefused(REFUSED_LENGTH);
    *answer = SendText(c, status, why);
    return 1;
}

// A file of the browser build (static_site.h), from memory the site keeps.
MHD_Result SendSite(MHD_Connection* c, const std::string& target, const char* method) {
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0)
        return SendText(c, 405, "only GET\n");
    SiteReply s;
    front->site.Answer(target, MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept-Encoding"),
                       s, MHD_lookup_connection_value(c, MHD_HEADER_KIND, "If-None-Match"));
    MHD_Response* r = MHD_create_response_from_buffer(s.body->size(), (void*)s.body->data(),
                                                      s.body == &s.text ? MHD_RESPMEM_MUST_COPY
                                                                        : MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, s.type);
    SiteHeaders(r, SITE_GAME, s.etag, s.policy);
    MHD_add_response_header(r, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
    if (s.gzip) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    if (!s.location.empty())
        MHD_add_response_header(r, MHD_HTTP_HEADER_LOCATION, s.location.c_str());
    MHD_Result ok = MHD_queue_response(c, (unsigned)s.status, r);
    MHD_destroy_response(r);
    if (ok == MHD_YES) MetricReply(s.status);
    return ok;
}

// The checks of a complete head; queues it for the store when they pass.
MHD_Result Start(MHD_Connection* c, Request* r, const char* method) {
    const ServerConfig& cfg = *front->cfg;
    r->queued = 1;
    // The library refuses a head over its memory (the cap plus REPLY_ROOM) as the bytes
    // arrive; this makes the cap exact.
    if ((int)r->target.size() > cfg.maxHead || HeadBytes(c, r) > cfg.maxHead) {
        MetricRefused(REFUSED_HEAD);
        return (int)r->target.size() > cfg.maxHead ? SendText(c, 414, "request line too long\n")
                                                   : SendText(c, 431, "request head too large\n");
    }
    if (ApiPath(r->target)) return ApiStart(c, r, method);
    if (front->site.IsOpen() && SitePath(r->target)) return SendSite(c, r->target, method);
    if (!ExchangePath(r->target)) return SendText(c, 404, "not found\n");
    if (strcmp(method, "GET") != 0) return SendText(c, 405, "only GET\n");
    GroupOf(c, r->group);
    const char* address = r->group;
    if (!RateAllow(front->limit, address, WallMs())) {
        if (cfg.verbose) Log("refused %s: over the rate limit", address);
        MetricRefused(REFUSED_RATE);
        return SendText(c, 429, "too many requests\n");
    }
    StoreJob& job = r->job;
    job.verdict = ReadScoreRequest(front->table, r->target.data(), (int)r->target.size(), job.m);
    // A message with no board played stores nothing: a read, kept out of the transaction.
    job.hasMessage = job.verdict == MSG_OK && Played(job.m);
    job.nowMs = WallMs();
    job.done = Answered;
    job.owner = r;
    // The address comes from the socket or trusted proxy, the reason is ours: no request
    // text is logged.
    if (cfg.verbose && job.verdict != MSG_OK)
        Log("refused %s: %s", address, VerdictText(job.verdict));
    // A read while the top is known: answered at once.
    if (CachedAnswer(front->queue, job)) {
        r->answered = 1;
        return Send(c, job.status, job.reply, job.replyLen);
    }
    // Suspended before it is queued: the store thread may resume it at once.
    MHD_suspend_connection(c);
    if (QueuePush(front->queue, &job)) return MHD_YES;
    MHD_resume_connection(c);
    job.status = 503;
    job.replyLen = snprintf(job.reply, sizeof job.reply, "busy, retry later\n");
    MetricRefused(REFUSED_BUSY);
    r->answered = 1;
    return MHD_YES; // Called again once resumed; sends the 503 then
}

enum { HEAD_GO = 0, HEAD_REFUSED = 1, HEAD_CHECKING = 2 };

// The checks of a head before any of its body is read: HEAD_GO, HEAD_REFUSED (the
// refusal was queued in the first call, so the body is never read and the connection
// closes) or HEAD_CHECKING (suspended until an API thread has checked it).
int RefuseFromHead(MHD_Connection* c, Request* r, const char* method, MHD_Result* answer) {
    if (RefuseBody(c, r, method, answer)) return HEAD_REFUSED;
    if (!ApiPath(r->target)) return HEAD_GO;
    GroupOf(c, r->group);
    if (!RateAllow(front->limit, r->group, WallMs())) {
        if (front->cfg->verbose) Log("refused %s: over the rate limit", r->group);
        MetricRefused(REFUSED_RATE);
        *answer = SendText(c, 429, "too many requests\n");
        return HEAD_REFUSED;
    }
    int checking = CheckHead(c, r, method);
    if (checking > 0) return HEAD_CHECKING;
    if (checking < 0) {
        MetricRefused(REFUSED_BUSY);
        *answer = SendText(c, 503, "busy, retry later\n");
        return HEAD_REFUSED;
    }
    return RefuseUpload(c, r, answer) ? HEAD_REFUSED : HEAD_GO;
}

// The head's store check is in (the call after the resume, still before any body
// byte): its refusal, else the remaining checks.
int RefuseChecked(MHD_Connection* c, Request* r, MHD_Result* answer) {
    r->headPending = 0;
    if (r->apiJob.refused) {
        const ApiReply& reply = r->apiJob.reply;
        *answer = Send(c, reply.status, reply.body.data(), (int)reply.body.size(), reply.type,
                       nullptr, reply.authenticate);
        return HEAD_REFUSED;
    }
    return RefuseUpload(c, r, answer) ? HEAD_REFUSED : HEAD_GO;
}

// The head passed: the body, if any, must now keep arriving at the minimum rate.
void AwaitBody(Request* r) {
    r->bodyStartMs = MonoMs();
    long long grace = (long long)(front->cfg->headTimeout * 1000);
    WatchHeadDone(front->watch, r->fd,
                  r->bodyLength > 0 ? BodyDueMs(r->bodyStartMs, grace, 0, front->cfg->minRate) : 0);
}

// The head's verdict: a refusal queued now closes the connection unread; else the body.
MHD_Result HeadVerdict(Request* r, int verdict, MHD_Result refused) {
    if (verdict == HEAD_CHECKING) {
        WatchHeadDone(front->watch, r->fd, 0); // No deadline while checked
        return MHD_YES;
    }
    if (verdict == HEAD_REFUSED) {
        WatchHeadDone(front->watch, r->fd, 0);
        return refused;
    }
    AwaitBody(r);
    return MHD_YES;
}

// A piece of a body: kept within its cap; the deadline moves to when the body would fall
// below the minimum rate. MHD_NO (close) when it is below already.
MHD_Result BodyPiece(Request* r, const char* data, size_t* size) {
    if (r->body.size() + *size > (size_t)r->bodyCap)
        r->bodyOver = 1;
    else
        r->body.append(data, *size);
    r->bodyRead += (long long)*size;
    *size = 0;
    const ServerConfig& cfg = *front->cfg;
    long long due =
        BodyDueMs(r->bodyStartMs, (long long)(cfg.headTimeout * 1000), r->bodyRead, cfg.minRate);
    if (MonoMs() > due) {
        if (cfg.verbose) Log("cut %s: body slower than the minimum rate", r->group);
        return MHD_NO;
    }
    WatchHeadDone(front->watch, r->fd, due);
    return MHD_YES;
}

// Called by the library when the head is complete (the first call), after each piece
// of a body, once the request is read whole, and again after each resume. A reply queued
// in the first call closes the connection after it, so only a refusal from the head is
// answered there; everything else waits for the later call and keeps the connection.
MHD_Result Answer(void*, MHD_Connection* c, const char*, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context) {
    Request* r = (Request*)*context;
    if (!r) return MHD_NO; // Out of memory when its line arrived: close
    if (!r->started) {
        r->started = 1;
        front->inFlight++;
        // The exchange takes no body; one is refused before it is read. Without the
        // refusal queued here the library sends "100 Continue" to a client asking for it.
        MHD_Result refused = MHD_YES;
        return HeadVerdict(r, RefuseFromHead(c, r, method, &refused), refused);
    }
    if (r->headPending) {
        if (!r->headChecked) return MHD_YES;
        MHD_Result refused = MHD_YES;
        return HeadVerdict(r, RefuseChecked(c, r, &refused), refused);
    }
    if (*uploadSize) return BodyPiece(r, uploadData, uploadSize);
    if (!r->queued) {
        WatchHeadDone(front->watch, r->fd, 0); // Read whole: no deadline while served
        return Start(c, r, method);
    }
    if (!r->answered) return MHD_YES;
    if (r->isApi) return SendApi(c, r->apiJob.reply);
    return Send(c, r->job.status, r->job.reply, r->job.replyLen);
}

void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    Request* r = (Request*)*context;
    if (!r) return;
    if (r->started) front->inFlight--;
    if (r->uploadCounted) CountGive(front->uploads, r->group);
    // A kept-alive connection is idle: its next head is due; a closing one is cleared
    // right after.
    const ServerConfig& cfg = *front->cfg;
    WatchIdle(front->watch, r->fd,
              MonoMs() + cfg.idleTimeout * 1000LL + (long long)(cfg.headTimeout * 1000));
    delete r;
    *context = nullptr;
}

void Connection(void*, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
    int fd = SocketOf(c);
    char group[ADDRESS_CHARS];
    PeerGroupOf(c, group);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        front->open++;
        MetricAccepted();
        CountTake(front->perAddress, group, SERVER_CONNECTIONS_MAX * LIBRARY_SLACK);
        WatchDue(front->watch, fd, MonoMs() + (long long)(front->cfg->headTimeout * 1000));
    } else {
        front->open--;
        CountGive(front->perAddress, group);
        WatchClosed(front->watch, fd);
    }
}

// 1 when the peer is exactly the trusted proxy: its connections carry many clients (each
// rate-limited by its forwarded address), so only the total cap holds them.
int FromTrustedProxy(const sockaddr* addr) {
    char peer[ADDRESS_CHARS], proxy[ADDRESS_CHARS];
    return front->cfg->trustProxy[0] && AddressGroup(addr, 128, peer) &&
           AddressGroupText(front->cfg->trustProxy, 128, proxy) && strcmp(peer, proxy) == 0;
}

// The caps per address group and in total. The library's own cap makes a thread stop
// accepting, leaving new connections waiting in the kernel; it is set above ours
// (LIBRARY_SLACK), so the library keeps accepting and a connection over our cap is
// closed at once. Its per-address cap counts each IPv6 address apart, so it stays off
// and ours counts groups. A connection is counted once the library has it (Connection),
// so threads accepting together may overshoot by one each. Beyond DRAIN_PERCENT of the
// total each new connection closes the one idle longest between requests (nginx frees
// reusable connections likewise); at the cap it is admitted only in exchange for one,
// or for a connection slow to send its first head (SLOW_HEAD_MS).
MHD_Result Admit(void*, const sockaddr* addr, socklen_t) {
    char group[ADDRESS_CHARS];
    AddressGroup(addr, front->cfg->ipv6Prefix, group);
    if (!FromTrustedProxy(addr) && CountOf(front->perAddress, group) >= front->cfg->maxPerAddress) {
        if (front->cfg->verbose) Log("refused %s: too many connections", group);
        MetricRefused(REFUSED_ADDRESS_CAP);
        return MHD_NO;
    }
    int open = front->open, cap = front->connections;
    if (open < (long long)cap * DRAIN_PERCENT / 100) return MHD_YES;
    int drained = WatchDrainIdle(front->watch, 1);
    if (drained) MetricRefused(REFUSED_IDLE_DRAINED);
    if (open < cap || drained) return MHD_YES;
    if (WatchDrainSlowHead(front->watch, MonoMs() - SLOW_HEAD_MS)) {
        MetricRefused(REFUSED_SLOW_HEAD);
        return MHD_YES;
    }
    MetricRefused(REFUSED_TOTAL_CAP);
    return MHD_NO;
}

unsigned Threads(const ServerConfig& cfg) {
    if (cfg.threads > 0) return (unsigned)cfg.threads;
    unsigned cores = std::thread::hardware_concurrency();
    return cores < 1                              ? 1u
           : cores > (unsigned)SERVER_THREADS_MAX ? (unsigned)SERVER_THREADS_MAX
                                                  : cores;
}

// Fills the listen address; 0 when host is not an IPv4 or IPv6 address.
int ListenAddress(const ServerConfig& cfg, sockaddr_storage& out, int* v6) {
    memset(&out, 0, sizeof out);
    sockaddr_in* a4 = (sockaddr_in*)&out;
    sockaddr_in6* a6 = (sockaddr_in6*)&out;
    *v6 = 0;
    if (inet_pton(AF_INET, cfg.host, &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons((uint16_t)cfg.port);
        return 1;
    }
    if (inet_pton(AF_INET6, cfg.host, &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons((uint16_t)cfg.port);
        *v6 = 1;
        return 1;
    }
    return 0;
}

MHD_Daemon* StartDaemon(const ServerConfig& cfg, int connections) {
    sockaddr_storage addr;
    int v6 = 0;
    if (!ListenAddress(cfg, addr, &v6)) {
        Log("listen address is not an IP address: %s", cfg.host);
        return nullptr;
    }
    // TURBO: reads, writes and accepts are tried before polling (the sockets are
    // non-blocking), saving a poll per request when data is already there.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    front->connections = connections;
    if (v6) flags |= MHD_USE_IPv6;
    return MHD_start_daemon(
        flags, (uint16_t)cfg.port, Admit, nullptr, Answer, nullptr, MHD_OPTION_SOCK_ADDR,
        (sockaddr*)&addr, MHD_OPTION_THREAD_POOL_SIZE, (unsigned)Threads(cfg),
        MHD_OPTION_CONNECTION_LIMIT, (unsigned)(connections * LIBRARY_SLACK),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, (size_t)(cfg.maxHead + REPLY_ROOM),
        MHD_OPTION_CONNECTION_TIMEOUT, (unsigned)cfg.idleTimeout, MHD_OPTION_LISTEN_BACKLOG_SIZE,
        (unsigned)LISTEN_BACKLOG, MHD_OPTION_URI_LOG_CALLBACK, UriLogged, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr, MHD_OPTION_NOTIFY_CONNECTION, Connection,
        nullptr, MHD_OPTION_END);
}

// The gauges only the front knows, for /metrics (read on an API thread).
void FrontGauges(MetricGauges& g) {
    if (!front) return;
    g.connectionsOpen = front->open;
    {
        std::lock_guard<std::mutex> hold(front->queue.lock);
        g.storeQueue = front->queue.count;
    }
    g.readCacheInStep = front->reads.usable && ReadCacheInStep(front->reads);
    std::lock_guard<std::mutex> hold(front->apiQueue.lock);
    g.apiQueue = front->apiQueue.count;
}

void StartVerification(Front& f, const ServerConfig& cfg) {
    VerifyConfig& v = f.verify;
    VerifyConfigOf(cfg, v); // Without an executable every run waits, logged, for one
    f.api.store = &f.store;
    f.api.pool = &f.pool;
    f.api.queuePerAddress = cfg.queuePerAddress;
    f.api.uploadQuota = (long long)cfg.uploadQuotaMb << 20;
    if (cfg.metricsFrom[0] && !AddressGroupText(cfg.metricsFrom, cfg.ipv6Prefix, f.api.metricsFrom))
        Log("--metrics-from %s is not an address: /metrics answers no one", cfg.metricsFrom);
    f.api.frontGauges = FrontGauges;
    ApiRunRate(f.api, cfg.runsPerMinute);
    ApiPlayerRate(f.api, API_PLAYERS_PER_HOUR);
    PoolStart(f.pool, f.store, v);
    // Tests only: a store that takes this long (ms) for each API request's store calls,
    // and a smaller queue, so that it fills.
    const char* delay = getenv("COBALT_SCORES_TEST_API_DELAY_MS");
    const char* capacity = getenv("COBALT_SCORES_TEST_API_QUEUE");
    f.apiQueue.delayMs = delay ? atoi(delay) : 0;
    f.apiQueue.reads = &f.reads;
    ApiQueueStart(f.apiQueue, f.api, capacity ? atoi(capacity) : API_QUEUE_MAX);
    Log("verifying runs with %d worker%s", v.workers, v.workers == 1 ? "" : "s");
}

// Waits up to ms for the requests in flight to finish.
void Drain(int ms) {
    for (int waited = 0; front->inFlight > 0 && waited < ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int RunScoreServer(const ServerConfig& cfg) {
    // Signals are taken by this thread with sigwait, never by an asynchronous handler;
    // blocked before any thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    static Front f; // Large (tables of fixed capacity); one per process
    f.cfg = &cfg;
    front = &f;
    if (StoreOpen(f.store, cfg.db) < 0) {
        Log("cannot open the store: %s", f.store.error);
        return 1;
    }
    std::string why;
    if (cfg.webRoot[0] && !f.site.Open(cfg.webRoot, why)) {
        Log("%s", why.c_str());
        StoreClose(f.store);
        return 1;
    }
    ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, f.table);
    f.limit.perSecond = cfg.rate;
    f.limit.burst = cfg.burst;
    int connections = RaiseFileLimit(cfg.maxConnections * LIBRARY_SLACK) / LIBRARY_SLACK;
    if (connections < cfg.maxConnections)
        Log("open-file limit allows %d connections, not %d", connections, cfg.maxConnections);
    QueueStart(f.queue, f.store, cfg.queue);
    ReadCacheStart(f.reads, f.store);
    WatchStart(f.watch);
    StartVerification(f, cfg);
    MHD_Daemon* d = StartDaemon(cfg, connections);
    if (!d) {
        Log("cannot listen on %s port %d", cfg.host, cfg.port);
        ApiQueueStop(f.apiQueue);
        PoolStop(f.pool);
        WatchStop(f.watch);
        ReadCacheStop(f.reads);
        QueueStop(f.queue);
        StoreClose(f.store);
        return 1;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
    Log("listening on %s port %d", cfg.host, bound ? (int)bound->port : cfg.port);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Stop accepting, let the requests in flight get their replies, then close the rest.
    MHD_socket listener = MHD_quiesce_daemon(d);
    if (listener != MHD_INVALID_SOCKET) close(listener);
    Drain(STOP_GRACE_MS);
    ApiQueueStop(f.apiQueue); // Answers the API requests still queued
    QueueStop(f.queue);       // Answers anything still queued
    Drain(STOP_GRACE_MS);
    MHD_stop_daemon(d);
    DropPrebuilt();
    PoolStop(f.pool);
    WatchStop(f.watch);
    ReadCacheStop(f.reads);
    StoreClose(f.store);
    Log("stopped");
    return 0;
}
