// Background web requests of the desktop layer: each busy slot has a worker thread doing
// one blocking HTTP/1.1 exchange (Connection: close) over a POSIX TCP socket, while the
// game polls the slot once per update. Every buffer is a fixed array per slot; a request
// allocates only its thread. The time-out bounds the connect and every wait for the socket
// (a request fails once nothing moved for that long), not the whole exchange, so a large
// upload on a slow link still ends. Replies with Content-Length or read to the close;
// chunked replies are refused (FAILED).
//
// Threads: a slot's fields below `state` belong to its worker from HttpBegin_Sys until
// `running` drops to 0; the game reads them only once `state` says DONE or FAILED (stored
// with release order after the worker's last write).
#include "KIVOSys.h"

#include <arpa/inet.h>  // Required for: htons()
#include <atomic>       // Required for: std::atomic
#include <cerrno>       // Required for: errno, EINPROGRESS, EINTR, EAGAIN
#include <cstdio>       // Required for: snprintf()
#include <cstring>      // Required for: memcpy(), strlen(), strncasecmp()
#include <netdb.h>      // Required for: getaddrinfo()
#include <netinet/in.h> // Required for: sockaddr_in
#include <poll.h>       // Required for: poll()
#include <pthread.h>    // Required for: pthread_create()
#include <strings.h>    // Required for: strncasecmp()
#include <sys/socket.h> // Required for: socket(), connect(), send(), recv()
#include <time.h>       // Required for: clock_gettime()
#include <unistd.h>     // Required for: close()

namespace {

enum {
    HTTP_HEAD_BYTES = 2048,       // Request line and headers we send, incl. terminator
    HTTP_REPLY_HEAD_BYTES = 8192, // Status line and headers we accept; more fails the request
    HTTP_WAIT_STEP_MS = 100,      // Longest single wait, so an abandoned worker ends soon
    HTTP_HOST_CHARS = 256,        // Host name incl. terminator
};

struct HttpSlot {
    std::atomic<int> inUse{0};   // Held by the game between HttpBegin_Sys and HttpRelease_Sys
    std::atomic<int> running{0}; // A worker still owns the buffers below
    std::atomic<int> abandon{0}; // Released while busy: the worker stops at its next wait
    std::atomic<int> state{KIVOSys::HTTP_IDLE};
    char hostName[HTTP_HOST_CHARS];
    int port;
    int timeoutMs;
    int requestLen;
    int status;
    int replyLen;
    char request[HTTP_HEAD_BYTES + KIVOSys::HTTP_SEND_BYTES];
    char head[HTTP_REPLY_HEAD_BYTES + 1];
    unsigned char reply[KIVOSys::HTTP_REPLY_BYTES + 1]; // Terminated for text readers
};

HttpSlot Slots[KIVOSys::HTTP_SLOTS];

long long NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Characters allowed in the request line and header values we write: printable ASCII
// without blanks, so nothing can end a line or add a header.
int TokenText(const char* s, int allowSpace) {
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c < 32 || c > 126 || (c == ' ' && !allowSpace)) return 0;
    }
    return 1;
}

// Waits until fd is ready for events or the idle deadline passes; 1 ready, 0 not (time-out,
// abandoned or an error).
int WaitFor(HttpSlot& s, int fd, short events, long long deadline) {
    for (;;) {
        if (s.abandon.load()) return 0;
        long long left = deadline - NowMs();
        if (left <= 0) return 0;
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, left < HTTP_WAIT_STEP_MS ? (int)left : (int)HTTP_WAIT_STEP_MS);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return 0;
    }
}

int Connect(HttpSlot& s) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(s.hostName, nullptr, &hints, &list) != 0 || !list) return -1;
    sockaddr_in addr;
    memcpy(&addr, list->ai_addr, sizeof addr);
    freeaddrinfo(list);
    addr.sin_port = htons((uint16_t)s.port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int rc = connect(fd, (const sockaddr*)&addr, sizeof addr);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS && WaitFor(s, fd, POLLOUT, NowMs() + s.timeoutMs)) {
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = EIO;
    }
    if (err != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int SendRequest(HttpSlot& s, int fd) {
    int sent = 0;
    while (sent < s.requestLen) {
        if (!WaitFor(s, fd, POLLOUT, NowMs() + s.timeoutMs)) return 0;
        ssize_t n = send(fd, s.request + sent, (size_t)(s.requestLen - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return 0;
        sent += (int)n;
    }
    return 1;
}

// Value of header `name` (with its colon) in the received head, or null.
const char* HeaderValue(const char* head, const char* name) {
    size_t n = strlen(name);
    for (const char* line = strstr(head, "\r\n"); line; line = strstr(line + 2, "\r\n")) {
        if (strncasecmp(line + 2, name, n) != 0) continue;
        const char* v = line + 2 + n;
        while (*v == ' ' || *v == '\t') v++;
        return v;
    }
    return nullptr;
}

// Status code from "HTTP/1.x NNN ..."; 0 when the line is not one.
int StatusOf(const char* head) {
    if (strncmp(head, "HTTP/1.", 7) != 0 || !head[7] || head[8] != ' ') return 0;
    int code = 0;
    for (int i = 9; i < 12; i++) {
        if (head[i] < '0' || head[i] > '9') return 0;
        code = code * 10 + (head[i] - '0');
    }
    return code >= 100 ? code : 0;
}

// Content-Length of the head: -1 absent (read to close), -2 unusable or over the cap.
long long BodyLength(const char* head) {
    const char* v = HeaderValue(head, "Content-Length:");
    if (!v) return -1;
    long long n = 0;
    int digits = 0;
    for (; *v >= '0' && *v <= '9'; v++, digits++) {
        n = n * 10 + (*v - '0');
        if (n > KIVOSys::HTTP_REPLY_BYTES) return -2;
    }
    return digits > 0 && (*v == '\r' || *v == ' ' || *v == '\t') ? n : -2;
}

// Reads the reply: the head into s.head, the body into s.reply. 1 when whole.
int ReadReply(HttpSlot& s, int fd) {
    int headLen = 0, bodyAt = -1;
    long long want = -1;
    s.replyLen = 0;
    for (;;) {
        if (!WaitFor(s, fd, POLLIN, NowMs() + s.timeoutMs)) return 0;
        char* into;
        int room;
        if (bodyAt < 0) {
            into = s.head + headLen;
            room = HTTP_REPLY_HEAD_BYTES - headLen;
        } else {
            into = (char*)s.reply + s.replyLen;
            room = KIVOSys::HTTP_REPLY_BYTES - s.replyLen + 1; // One more byte shows an overrun
        }
        if (room <= 0) return 0;
        ssize_t got = recv(fd, into, (size_t)room, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got < 0) return 0;
        if (got == 0) return bodyAt >= 0 && (want < 0 || s.replyLen == want); // Closed
        if (bodyAt >= 0) {
            s.replyLen += (int)got;
            if (s.replyLen > KIVOSys::HTTP_REPLY_BYTES) return 0;
        } else {
            headLen += (int)got;
            s.head[headLen] = 0;
            char* end = strstr(s.head, "\r\n\r\n");
            if (!end) continue;
            bodyAt = (int)(end - s.head) + 4;
            s.status = StatusOf(s.head);
            want = BodyLength(s.head);
            const char* te = HeaderValue(s.head, "Transfer-Encoding:");
            if (!s.status || want == -2 || (te && strncasecmp(te, "identity", 8) != 0)) return 0;
            s.replyLen = headLen - bodyAt; // Body bytes that came with the head
            if (s.replyLen > KIVOSys::HTTP_REPLY_BYTES) return 0;
            memcpy(s.reply, s.head + bodyAt, (size_t)s.replyLen);
        }
        if (want >= 0 && s.replyLen > want) return 0;
        if (want >= 0 && s.replyLen == want) return 1;
    }
}

void* RunRequest(void* arg) {
    HttpSlot* s = (HttpSlot*)arg;
    int ok = 0;
    int fd = Connect(*s);
    if (fd >= 0) {
        ok = SendRequest(*s, fd) && ReadReply(*s, fd);
        close(fd);
    }
    if (ok) s->reply[s->replyLen] = 0;
    s->state.store(ok ? KIVOSys::HTTP_DONE : KIVOSys::HTTP_FAILED, std::memory_order_release);
    s->running.store(0, std::memory_order_release);
    return nullptr;
}

// A detached worker for the slot; 0 when the system gives no thread.
int StartWorker(HttpSlot& s) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int ok = pthread_create(&t, &attr, RunRequest, &s) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

int ValidSlot(int slot) { return slot >= 0 && slot < KIVOSys::HTTP_SLOTS && Slots[slot].inUse; }

} // namespace

int KIVOSys::HttpBegin_Sys(const char* method, const char* host, const char* path,
                           const char* contentType, const void* body, int bodyLen, int timeoutMs,
                           const char* bearer) {
    if (!method || (strcmp(method, "GET") != 0 && strcmp(method, "POST") != 0)) return -1;
    if (!path || path[0] != '/' || !TokenText(path, 0)) return -1;
    if (contentType && !TokenText(contentType, 1)) return -1;
    if (!bearer) bearer = "";
    if (!TokenText(bearer, 0)) return -1;
    if (bodyLen < 0 || bodyLen > HTTP_SEND_BYTES || (bodyLen > 0 && !body)) return -1;
    int slot = -1;
    for (int i = 0; i < HTTP_SLOTS && slot < 0; i++)
        if (!Slots[i].inUse.load() && !Slots[i].running.load(std::memory_order_acquire)) slot = i;
    if (slot < 0) return -1;
    HttpSlot& s = Slots[slot];
    if (!ParseHost_Sys(host, s.hostName, (int)sizeof s.hostName, &s.port)) return -1;
    // A GET carries no body and so no Content-Length (servers may refuse one); a POST
    // always says its length, 0 included.
    char length[32] = "";
    if (bodyLen > 0 || strcmp(method, "POST") == 0)
        snprintf(length, sizeof length, "Content-Length: %d\r\n", bodyLen);
    int n =
        snprintf(s.request, HTTP_HEAD_BYTES,
                 "%s %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n%s%s%s%s%s%s%s\r\n", method,
                 path, host, contentType ? "Content-Type: " : "", contentType ? contentType : "",
                 contentType ? "\r\n" : "", bearer[0] ? "Authorization: Bearer " : "", bearer,
                 bearer[0] ? "\r\n" : "", length);
    if (n <= 0 || n >= HTTP_HEAD_BYTES) return -1;
    if (bodyLen > 0) memcpy(s.request + n, body, (size_t)bodyLen);
    s.requestLen = n + bodyLen;
    s.timeoutMs = timeoutMs > 0 ? timeoutMs : 1;
    s.status = 0;
    s.replyLen = 0;
    s.abandon.store(0);
    s.state.store(HTTP_BUSY);
    s.running.store(1, std::memory_order_release);
    if (!StartWorker(s)) { // Ends by itself; the slot waits for it before it is reused
        s.running.store(0);
        return -1;
    }
    s.inUse.store(1);
    return slot;
}

int KIVOSys::HttpState_Sys(int slot) {
    if (!ValidSlot(slot)) return HTTP_IDLE;
    return Slots[slot].state.load(std::memory_order_acquire);
}

int KIVOSys::HttpStatus_Sys(int slot) {
    return HttpState_Sys(slot) == HTTP_DONE ? Slots[slot].status : 0;
}

const unsigned char* KIVOSys::HttpReply_Sys(int slot, int* len) {
    int done = HttpState_Sys(slot) == HTTP_DONE;
    if (len) *len = done ? Slots[slot].replyLen : 0;
    return done ? Slots[slot].reply : nullptr;
}

void KIVOSys::HttpRelease_Sys(int slot) {
    if (!ValidSlot(slot)) return;
    Slots[slot].abandon.store(1);
    Slots[slot].state.store(HTTP_IDLE);
    Slots[slot].inUse.store(0);
}
