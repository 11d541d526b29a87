// Background web requests of the desktop layer through libcurl's multi interface, with no
// thread of ours: every HttpState_Sys call (the game polls once per update) lets curl move
// every request in flight as far as it can without waiting (curl_multi_perform). Each slot
// keeps its easy handle for the whole run and fixed buffers for the body it sends and the
// reply it keeps; a reply longer than the cap fails as soon as it shows.
//
// Time-out: curl bounds the connect (name lookup, TCP and the TLS handshake); after that a
// request fails once nothing moved for timeoutMs, as seen from the polls, so a large upload
// on a slow link still ends. Every request is HTTP/1.1 with "Connection: close"; a GET says
// no Content-Length, a POST always does (the server refuses a length where none belongs).
// With "https://" the server's certificate is checked against the system's CA certificates
// (or the bundle named by COBALT_CA_FILE) and a request that fails the check fails.
#include "KIVOSys.h"

#include <cstdio>      // Required for: snprintf()
#include <cstdlib>     // Required for: getenv()
#include <cstring>     // Required for: memcpy(), strcmp(), strchr()
#include <curl/curl.h> // Required for: curl_multi_perform(), curl_easy_setopt()
#include <time.h>      // Required for: clock_gettime()

namespace {

enum {
    HTTP_REPLY_HEAD_BYTES = 8192, // Status line and headers we accept; more fails the request
    HTTP_URL_CHARS = 2048,        // Scheme, host, port and path incl. terminator
    HTTP_BEARER_CHARS = 512,      // Longest bearer token sent
    HTTP_HEADER_CHARS = HTTP_BEARER_CHARS + 64, // One header line we add, incl. terminator
    HTTP_ERROR_CHARS = CURL_ERROR_SIZE,         // curl's words on a failure
};

const char CA_FILE_ENV[] = "COBALT_CA_FILE"; // A private CA bundle instead of the system's

struct HttpSlot {
    CURL* easy;          // Made on first use, reused for every request of the slot
    curl_slist* extra;   // The headers we add; freed when the request ends
    int inUse;           // Held by the game between HttpBegin_Sys and HttpRelease_Sys
    int state;           // HTTP_IDLE .. HTTP_FAILED
    int tls;             // The request goes over https
    int status;          // Status code once DONE
    int replyLen;        // Body bytes kept
    int headLen;         // Header bytes received
    int overflow;        // The reply or its head passed its cap
    int timeoutMs;       // Idle limit
    long long moved;     // Bytes sent and received so far, as curl last reported them
    long long movedAtMs; // When that count last grew (or the request began)
    char url[HTTP_URL_CHARS];
    char error[HTTP_ERROR_CHARS];
    unsigned char body[KIVOSys::HTTP_SEND_BYTES];
    unsigned char reply[KIVOSys::HTTP_REPLY_BYTES + 1]; // Terminated for text readers
};

HttpSlot Slots[KIVOSys::HTTP_SLOTS];
CURLM* Multi = nullptr;
int Busy = 0; // Slots whose easy handle is in Multi

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Characters allowed in the path and header values we send: printable ASCII without
// blanks (with them for allowSpace), so nothing can end a line or add a header.
int TokenText(const char* s, int allowSpace) {
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c < 32 || c > 126 || (c == ' ' && !allowSpace)) return 0;
    }
    return 1;
}

// The multi handle, made once; null when curl cannot start.
CURLM* TheMulti() {
    if (!Multi && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) Multi = curl_multi_init();
    return Multi;
}

size_t TakeBody(char* data, size_t size, size_t count, void* user) {
    HttpSlot& s = *(HttpSlot*)user;
    size_t n = size * count;
    if (n > (size_t)(KIVOSys::HTTP_REPLY_BYTES - s.replyLen)) {
        s.overflow = 1;
        return 0; // Ends the transfer with a write error
    }
    memcpy(s.reply + s.replyLen, data, n);
    s.replyLen += (int)n;
    return n;
}

size_t TakeHead(char* data, size_t size, size_t count, void* user) {
    (void)data;
    HttpSlot& s = *(HttpSlot*)user;
    size_t n = size * count;
    if (n > (size_t)(HTTP_REPLY_HEAD_BYTES - s.headLen)) {
        s.overflow = 1;
        return 0;
    }
    s.headLen += (int)n;
    return n;
}

// The headers we add to curl's own (Host, and Content-Length on a POST): curl's default
// content type of a POST and its "Expect: 100-continue" are switched off. 0 when curl
// cannot keep them.
int AddHeaders(HttpSlot& s, const char* contentType, const char* bearer) {
    char line[HTTP_HEADER_CHARS];
    const char* fixed[] = {"Connection: close", "Expect:", line};
    snprintf(line, sizeof line, "Content-Type:%s%s", contentType ? " " : "",
             contentType ? contentType : "");
    for (const char* h : fixed) {
        curl_slist* more = curl_slist_append(s.extra, h);
        if (!more) return 0;
        s.extra = more;
    }
    if (!bearer || !bearer[0]) return 1;
    snprintf(line, sizeof line, "Authorization: Bearer %s", bearer);
    curl_slist* more = curl_slist_append(s.extra, line);
    if (more) s.extra = more;
    return more != nullptr;
}

// Sets every option of the slot's request; 0 when curl refuses one.
int SetUp(HttpSlot& s, const char* method, int bodyLen) {
    CURL* e = s.easy;
    int ok = curl_easy_setopt(e, CURLOPT_URL, s.url) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, s.tls ? "https" : "http") == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK; // Never a proxy from the env
    ok &= curl_easy_setopt(e, CURLOPT_IPRESOLVE, (long)CURL_IPRESOLVE_V4) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, (long)s.timeoutMs) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)KIVOSys::HTTP_REPLY_BYTES) ==
          CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.extra) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, TakeBody) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEDATA, &s) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, TakeHead) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HEADERDATA, &s) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.error) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PRIVATE, &s) == CURLE_OK;
    if (s.tls) {
        const char* ca = getenv(CA_FILE_ENV);
        if (ca && ca[0]) ok &= curl_easy_setopt(e, CURLOPT_CAINFO, ca) == CURLE_OK;
        ok &= curl_easy_setopt(e, CURLOPT_SSLVERSION, (long)CURL_SSLVERSION_TLSv1_2) == CURLE_OK;
    }
    if (strcmp(method, "POST") == 0) {
        ok &= curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, (long)bodyLen) == CURLE_OK;
        ok &= curl_easy_setopt(e, CURLOPT_POSTFIELDS, (const char*)s.body) == CURLE_OK;
    } else {
        ok &= curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    return ok;
}

// Takes the slot's handle out of the multi handle and frees its headers.
void Detach(HttpSlot& s) {
    curl_multi_remove_handle(Multi, s.easy);
    curl_slist_free_all(s.extra);
    s.extra = nullptr;
    Busy--;
}

// A failure of the TLS layer said in the log (a wrong certificate or host name is the
// usual reason); other failures stay quiet, as a missing server is ordinary.
void LogTlsFailure(const HttpSlot& s, CURLcode rc) {
    if (rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CONNECT_ERROR &&
        rc != CURLE_SSL_CACERT_BADFILE && rc != CURLE_SSL_CERTPROBLEM)
        return;
    ASys.Debuglog(ASys.fstrSys("Web request over https refused: %s",
                               s.error[0] ? s.error : curl_easy_strerror(rc)));
}

void Finish(HttpSlot& s, CURLcode rc) {
    long code = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
    Detach(s);
    int ok = rc == CURLE_OK && !s.overflow && code >= 100;
    if (ok) {
        s.reply[s.replyLen] = 0;
        s.status = (int)code;
    } else if (s.tls) {
        LogTlsFailure(s, rc);
    }
    s.state = ok ? KIVOSys::HTTP_DONE : KIVOSys::HTTP_FAILED;
}

// Fails a busy request in which nothing moved for its time-out.
void CheckIdle(HttpSlot& s, long long now) {
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(s.easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(s.easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    long long moved = (long long)up + (long long)down + s.headLen;
    if (moved != s.moved) {
        s.moved = moved;
        s.movedAtMs = now;
    } else if (now - s.movedAtMs > s.timeoutMs) {
        Detach(s);
        s.state = KIVOSys::HTTP_FAILED;
    }
}

// Moves every request in flight as far as it goes without waiting.
void Pump() {
    if (Busy == 0) return;
    int running = 0;
    curl_multi_perform(Multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(Multi, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        HttpSlot* s = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, (char**)&s);
        if (s && s->state == KIVOSys::HTTP_BUSY) Finish(*s, m->data.result);
    }
    long long now = NowMs();
    for (HttpSlot& s : Slots)
        if (s.state == KIVOSys::HTTP_BUSY) CheckIdle(s, now);
}

// The request's address into s.url; 0 when the host setting or the path cannot make one.
int BuildUrl(HttpSlot& s, const char* host, const char* path) {
    char name[KIVOSys::URL_HOST_CHARS];
    int port = 0;
    if (!ASys.ParseHost_Sys(host, name, (int)sizeof name, &port)) return 0;
    ASys.HostScheme_Sys(host, &s.tls);
    int n =
        snprintf(s.url, sizeof s.url, "%s://%s:%d%s", s.tls ? "https" : "http", name, port, path);
    return n > 0 && n < (int)sizeof s.url;
}

int ValidSlot(int slot) { return slot >= 0 && slot < KIVOSys::HTTP_SLOTS && Slots[slot].inUse; }

} // namespace

int KIVOSys::HttpBegin_Sys(const char* method, const char* host, const char* path,
                           const char* contentType, const void* body, int bodyLen, int timeoutMs,
                           const char* bearer) {
    if (!method || (strcmp(method, "GET") != 0 && strcmp(method, "POST") != 0)) return -1;
    // A '#' would start a fragment, which never reaches the server.
    if (!path || path[0] != '/' || !TokenText(path, 0) || strchr(path, '#')) return -1;
    if (contentType && !TokenText(contentType, 1)) return -1;
    if (bearer && (strlen(bearer) >= HTTP_BEARER_CHARS || !TokenText(bearer, 0))) return -1;
    if (bodyLen < 0 || bodyLen > HTTP_SEND_BYTES || (bodyLen > 0 && !body)) return -1;
    int slot = -1;
    for (int i = 0; i < HTTP_SLOTS && slot < 0; i++)
        if (!Slots[i].inUse) slot = i;
    if (slot < 0 || !TheMulti()) return -1;
    HttpSlot& s = Slots[slot];
    if (!BuildUrl(s, host, path)) return -1;
    if (!s.easy && !(s.easy = curl_easy_init())) return -1;
    curl_easy_reset(s.easy);
    if (bodyLen > 0) memcpy(s.body, body, (size_t)bodyLen);
    s.status = s.replyLen = s.headLen = s.overflow = 0;
    s.error[0] = 0;
    s.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
    s.moved = 0;
    s.movedAtMs = NowMs();
    int ok = AddHeaders(s, contentType, bearer) && SetUp(s, method, bodyLen) &&
             curl_multi_add_handle(Multi, s.easy) == CURLM_OK;
    if (!ok) {
        curl_slist_free_all(s.extra);
        s.extra = nullptr;
        return -1;
    }
    Busy++;
    s.inUse = 1;
    s.state = HTTP_BUSY;
    Pump(); // Starts the name lookup and the connect at once
    return slot;
}

int KIVOSys::HttpState_Sys(int slot) {
    if (!ValidSlot(slot)) return HTTP_IDLE;
    Pump();
    return Slots[slot].state;
}

int KIVOSys::HttpStatus_Sys(int slot) {
    return ValidSlot(slot) && Slots[slot].state == HTTP_DONE ? Slots[slot].status : 0;
}

const unsigned char* KIVOSys::HttpReply_Sys(int slot, int* len) {
    int done = ValidSlot(slot) && Slots[slot].state == HTTP_DONE;
    if (len) *len = done ? Slots[slot].replyLen : 0;
    return done ? Slots[slot].reply : nullptr;
}

void KIVOSys::HttpRelease_Sys(int slot) {
    if (!ValidSlot(slot)) return;
    HttpSlot& s = Slots[slot];
    if (s.state == HTTP_BUSY) Detach(s); // Abandoned: curl closes its connection
    s.state = HTTP_IDLE;
    s.inUse = 0;
}
