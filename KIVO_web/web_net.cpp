// Browser network: every request goes to the page's own origin (the server that served
// the page also keeps the scores), whatever host the settings name. The score exchange's
// GET waits for its reply as the desktop's socket does, as a synchronous request (the
// game asks rarely and expects the answer at once); background requests use the
// toolchain's fetch and are polled once per update.
#include "KIVOSys.h"

#include <cstdio>  // Required for: printf(), snprintf()
#include <cstdint> // Required for: uintptr_t
#include <cstring> // Required for: memcpy(), strcmp(), strlen()

#include <emscripten.h>
#include <emscripten/fetch.h>

enum {
    REPLY_BYTES = 65536, // Largest synchronous reply read; the exchange's fits many times
};

// One synchronous GET of path on the page's origin; the body bytes (0..255 each) into out.
// Returns the bytes kept, or -1 when no reply came (no server, a network failure).
// clang-format off
EM_JS(int, WebGetNow, (const char* path, unsigned char* out, int cap), {
    try {
        var x = new XMLHttpRequest();
        x.open("GET", UTF8ToString(path), false);
        x.overrideMimeType("text/plain; charset=x-user-defined");
        x.send(null);
        if (x.status == 0) return -1;
        var t = x.responseText;
        var n = Math.min(t.length, cap);
        for (var i = 0; i < n; i++) HEAPU8[out + i] = t.charCodeAt(i) & 0xff;
        return n;
    } catch (e) {
        return -1;
    }
});
// clang-format on

static int GetOnOrigin(KIVOSys& s, const char* pathAndQuery) {
    static char path[KIVOSys::URL_REQUEST_CHARS];
    static unsigned char reply[REPLY_BYTES];
    int n = snprintf(path, sizeof path, "/%s", pathAndQuery ? pathAndQuery : "");
    if (n <= 0 || n >= (int)sizeof path) return 0;
    s.URLGrabbedLen = 0;
    s.URLGrabbed[0] = 0;
    s.website_HTML[0] = 0;
    int got = WebGetNow(path, reply, REPLY_BYTES);
    if (got < 0) {
        printf("\n-=Unable to Connect=-\n");
        fflush(stdout);
        return 0;
    }
    // Handed over in receive-sized pieces, as the desktop's socket delivers them.
    for (int at = 0; at < got; at += KIVOSys::WEB_BUFFER_BYTES) {
        int piece = got - at < KIVOSys::WEB_BUFFER_BYTES ? got - at : KIVOSys::WEB_BUFFER_BYTES;
        memcpy(s.webBuffer, reply + at, (size_t)piece);
        s.TakeChunk_Sys(s.webBuffer, piece);
    }
    return 1;
}

// The host setting is still checked as on the desktop, so a bad setting fails the same way.
int KIVOSys::URLData(const char* host, const char* pathAndQuery) {
    char name[URL_HOST_CHARS];
    int port = 0;
    if (!ParseHost_Sys(host, name, (int)sizeof name, &port)) return 0;
    return GetOnOrigin(*this, pathAndQuery);
}

int KIVOSys::URLDataOld(const char* host, const char* pathAndQuery) {
    return URLData(host, pathAndQuery);
}

// A page cannot learn its user's login name.
const char* KIVOSys::SystemUsername() {
    UserName[0] = 0;
    return UserName;
}

// [SECTION] Background web requests
struct HttpSlot {
    int state;    // HTTP_IDLE .. HTTP_FAILED
    int status;   // Status code when DONE
    int len;      // Reply bytes held
    unsigned gen; // Bumped on every begin and release; a reply of another is stale
    unsigned char reply[KIVOSys::HTTP_REPLY_BYTES];
    unsigned char body[KIVOSys::HTTP_SEND_BYTES]; // Kept until the request is over
    char method[8];
    char type[128];
    char bearer[128];       // "Bearer <key>"
    const char* headers[5]; // "Content-Type", type, "Authorization", bearer, null (pairs used)
};
static HttpSlot Slots[KIVOSys::HTTP_SLOTS];
enum { PATH_CHARS = 1024, GEN_SHIFT = 4 }; // Longest path; user data = gen << GEN_SHIFT | slot

static void Finished(emscripten_fetch_t* f) {
    unsigned tag = (unsigned)(uintptr_t)f->userData;
    int slot = (int)(tag & ((1u << GEN_SHIFT) - 1));
    HttpSlot& s = Slots[slot];
    if (slot < KIVOSys::HTTP_SLOTS && s.gen == tag >> GEN_SHIFT && s.state == KIVOSys::HTTP_BUSY) {
        if (f->status == 0 || f->numBytes > (uint64_t)KIVOSys::HTTP_REPLY_BYTES) {
            s.state = KIVOSys::HTTP_FAILED; // No reply, or one too long to keep
        } else {
            s.len = (int)f->numBytes;
            if (s.len > 0 && f->data) memcpy(s.reply, f->data, (size_t)s.len);
            s.status = f->status;
            s.state = KIVOSys::HTTP_DONE;
        }
    }
    emscripten_fetch_close(f);
}

static int PathOk(const char* path) {
    if (!path || path[0] != '/' || strlen(path) >= PATH_CHARS) return 0;
    for (const char* c = path; *c; c++)
        if ((unsigned char)*c <= 32 || (unsigned char)*c >= 127) return 0;
    return 1;
}

// A header value we send: printable ASCII without blanks, so it cannot end the header.
static int TokenOk(const char* text) {
    for (const char* c = text; *c; c++)
        if ((unsigned char)*c <= 32 || (unsigned char)*c >= 127) return 0;
    return 1;
}

// The host is ignored: the page's origin is the only server it may reach.
int KIVOSys::HttpBegin_Sys(const char* method, const char*, const char* path,
                           const char* contentType, const void* body, int bodyLen, int timeoutMs,
                           const char* bearer) {
    if (!method || (strcmp(method, "GET") != 0 && strcmp(method, "POST") != 0)) return -1;
    if (!PathOk(path) || bodyLen < 0 || bodyLen > HTTP_SEND_BYTES || (bodyLen > 0 && !body))
        return -1;
    if (contentType && strlen(contentType) >= sizeof Slots[0].type) return -1;
    if (bearer && (strlen(bearer) + 8 > sizeof Slots[0].bearer || !TokenOk(bearer))) return -1;
    int slot = 0;
    while (slot < HTTP_SLOTS && Slots[slot].state != HTTP_IDLE) slot++;
    if (slot >= HTTP_SLOTS) return -1;
    HttpSlot& s = Slots[slot];
    s.gen += 1;
    s.state = HTTP_BUSY;
    s.status = s.len = 0;
    snprintf(s.method, sizeof s.method, "%s", method);
    if (bodyLen > 0) memcpy(s.body, body, (size_t)bodyLen);
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    memcpy(attr.requestMethod, s.method, sizeof s.method);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.onsuccess = Finished;
    attr.onerror = Finished;
    attr.timeoutMSecs = timeoutMs > 0 ? (unsigned)timeoutMs : 0;
    attr.userData = (void*)(uintptr_t)(s.gen << GEN_SHIFT | (unsigned)slot);
    int h = 0;
    if (contentType && contentType[0]) {
        snprintf(s.type, sizeof s.type, "%s", contentType);
        s.headers[h++] = "Content-Type", s.headers[h++] = s.type;
    }
    if (bearer && bearer[0]) {
        snprintf(s.bearer, sizeof s.bearer, "Bearer %s", bearer);
        s.headers[h++] = "Authorization", s.headers[h++] = s.bearer;
    }
    s.headers[h] = nullptr;
    if (h > 0) attr.requestHeaders = s.headers;
    if (bodyLen > 0) {
        attr.requestData = (const char*)s.body;
        attr.requestDataSize = (size_t)bodyLen;
    }
    emscripten_fetch(&attr, path);
    return slot;
}

static int SlotOk(int slot) { return slot >= 0 && slot < KIVOSys::HTTP_SLOTS; }

int KIVOSys::HttpState_Sys(int slot) { return SlotOk(slot) ? Slots[slot].state : HTTP_IDLE; }

int KIVOSys::HttpStatus_Sys(int slot) {
    return SlotOk(slot) && Slots[slot].state == HTTP_DONE ? Slots[slot].status : 0;
}

const unsigned char* KIVOSys::HttpReply_Sys(int slot, int* len) {
    if (len) *len = 0;
    if (!SlotOk(slot) || Slots[slot].state != HTTP_DONE) return nullptr;
    if (len) *len = Slots[slot].len;
    return Slots[slot].reply;
}

// A busy request runs on in the browser; its reply is dropped when it comes (stale gen).
void KIVOSys::HttpRelease_Sys(int slot) {
    if (!SlotOk(slot)) return;
    Slots[slot].gen += 1;
    Slots[slot].state = HTTP_IDLE;
}
