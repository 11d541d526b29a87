// Hostile-client load for the score server's benchmark, loopback only. While it holds
// connections open, one legitimate client on 127.0.0.1 sends a read request every 50 ms
// (Connection: close, 6 s to answer) and the latencies, failures and the server's peak
// resident memory are printed. Bounded: it stops by itself after SECONDS.
// The legitimate request is TARGET (a read made by make_score_targets N read).
//   slow_clients trickle PORT SERVER_PID SECONDS TARGET
//     1000 connections from 127.0.0.1 and 20 from each of 127.0.0.2..51 send a request
//     line one byte every 2 s and never finish it; dropped ones reconnect.
//   slow_clients idle PORT SERVER_PID SECONDS TARGET
//   slow_clients probe PORT SERVER_PID SECONDS TARGET
//     no hostile connections: the legitimate client alone, from 127.0.0.2 every 200 ms
//     (under the default rate limit), to time it while a flood runs from 127.0.0.1.
//     5000 connections (100 from each of 127.0.0.2..51) make one keep-alive request and
//     then stay open and silent.
//   slow_clients hostile PORT SERVER_PID SECONDS TARGET [ADDRESSES] [PER_ADDRESS] [KINDS]
//     ADDRESSES (50) addresses from 127.0.0.2 on, PER_ADDRESS (200) connections each, of
//     the KINDS ("utipti": u, p slow bodies, t slow heads, i idle) in turn, each
//     reconnecting as it is cut: slow bodies (POST of a made-up
//     run's upload with a 200000-byte body, or a registration with a 1024-byte one, a
//     byte every 2 s), slow heads (a request line a byte every 2 s), idle keep-alive
//     connections (one read, then silent). The legitimate reads come from 127.0.0.250
//     every 150 ms (under the default rate limit).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm> // Required for: std::sort
#include <atomic>    // Required for: std::atomic
#include <chrono>    // Required for: steady_clock
#include <cstdio>    // Required for: printf(), fopen()
#include <cerrno>    // Required for: errno
#include <cstdlib>   // Required for: atoi()
#include <cstring>   // Required for: strcmp(), strlen()
#include <string>    // Required for: std::string
#include <thread>    // Required for: std::thread
#include <vector>    // Required for: std::vector

namespace {

enum {
    HOSTILE_MAX = 12000,     // Hostile connections held at once
    LEGIT_HOST = 250,        // 127.0.0.250: the legitimate reader in hostile mode
    HOSTILE_EVERY_MS = 150,  // ... its read this often (under the default rate limit)
    OTHER_ADDRESSES = 50,    // 127.0.0.2 .. 127.0.0.51
    TRICKLE_MAIN = 1000,     // Tricklers from 127.0.0.1
    TRICKLE_OTHER = 20,      // Tricklers from each other address
    IDLE_PER_ADDRESS = 100,  // Idle keep-alive connections from each other address
    TRICKLE_EVERY_MS = 2000, // One byte per connection this often
    REOPEN_EVERY_MS = 100,   // A hostile connection cut is reopened this soon
    LEGIT_EVERY_MS = 50,     // A legitimate request this often
    PROBE_EVERY_MS = 200,    // ... in probe mode, under the default rate limit
    LEGIT_TIMEOUT_MS = 6000, // A legitimate request not answered by then failed
};

const char LINE[] = "GET /Scores.php?Game=0571&Score=";
const char READ[] = "GET /Scores.php HTTP/1.1\r\nHost: bench\r\n\r\n";
// The heads of slow bodies: a made-up run's upload, and a registration (no run to check).
const char UPLOAD_HEAD[] = "POST /api/v1/runs/00112233aabbccdd/replay HTTP/1.1\r\nHost: bench\r\n"
                           "Authorization: Bearer 00\r\nContent-Length: 200000\r\n\r\n";
const char PLAYER_HEAD[] = "POST /api/v1/players HTTP/1.1\r\nHost: bench\r\n"
                           "Content-Length: 1024\r\n\r\n";

enum Kind { KIND_TRICKLE, KIND_IDLE, KIND_UPLOAD, KIND_PLAYER };

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A non-blocking socket bound to 127.0.0.<host>, connecting to the port; -1 on failure.
int Open(int host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in src = {};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)host);
    sockaddr_in dst = {};
    dst.sin_family = AF_INET;
    dst.sin_port = htons((uint16_t)port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&src, sizeof src) != 0 ||
        (connect(fd, (sockaddr*)&dst, sizeof dst) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

long ServerRssKb(int pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* f = fopen(path, "r");
    long kb = 0;
    while (f && fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) kb = atol(line + 6);
    if (f) fclose(f);
    return kb;
}

struct Hostile {
    int fd = -1;
    int host = 1;
    int sent = 0; // Bytes of the request line sent (trickle) or 1 once the read went out
    int kind = KIND_TRICKLE;
};

// Sends what a hostile connection sends on a tick.
void Step(Hostile& c) {
    int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
    if (c.kind == KIND_TRICKLE && c.sent < (int)strlen(LINE)) {
        if (send(c.fd, LINE + c.sent, 1, flags) == 1) c.sent++;
    } else if (c.kind == KIND_IDLE && !c.sent) {
        if (send(c.fd, READ, strlen(READ), flags) > 0) c.sent = 1;
    } else if (c.kind == KIND_UPLOAD || c.kind == KIND_PLAYER) {
        const char* head = c.kind == KIND_UPLOAD ? UPLOAD_HEAD : PLAYER_HEAD;
        if (!c.sent && send(c.fd, head, strlen(head), flags) > 0)
            c.sent = 1;
        else if (c.sent)
            send(c.fd, "{", 1, flags); // One body byte per tick
    }
}

// Holds the hostile connections until the end time; counts reconnects.
void HoldHostile(const char* mode, int port, long long endMs, int addresses, int perAddress,
                 const char* kinds, std::atomic<long>* reconnects) {
    std::vector<Hostile> h;
    int trickle = !strcmp(mode, "trickle");
    if (trickle) {
        for (int i = 0; i < TRICKLE_MAIN; i++) h.push_back({-1, 1, 0, KIND_TRICKLE});
        for (int a = 0; a < OTHER_ADDRESSES; a++)
            for (int i = 0; i < TRICKLE_OTHER; i++) h.push_back({-1, 2 + a, 0, KIND_TRICKLE});
    } else if (!strcmp(mode, "idle")) {
        for (int a = 0; a < OTHER_ADDRESSES; a++)
            for (int i = 0; i < IDLE_PER_ADDRESS; i++) h.push_back({-1, 2 + a, 0, KIND_IDLE});
    } else {
        // Per address, kinds[] in turn: u a slow upload body, p a slow registration body,
        // t a slow head, i an idle keep-alive connection.
        int n = (int)strlen(kinds);
        for (int a = 0; a < addresses; a++)
            for (int i = 0; i < perAddress; i++) {
                char k = kinds[i % n];
                h.push_back({-1, 2 + a, 0,
                             k == 'u'   ? KIND_UPLOAD
                             : k == 'p' ? KIND_PLAYER
                             : k == 't' ? KIND_TRICKLE
                                        : KIND_IDLE});
            }
    }
    int every = trickle || !strcmp(mode, "hostile") ? TRICKLE_EVERY_MS : 200;
    // Only sockets with news are read (epoll), so the load itself stays cheap; cut ones
    // are reopened within REOPEN_EVERY_MS.
    int ep = epoll_create1(0);
    // Each connection steps every `every` ms, in its own slot of REOPEN_EVERY_MS, so the
    // server meets a steady stream rather than every connection at the same instant.
    int slots = every / REOPEN_EVERY_MS > 1 ? every / REOPEN_EVERY_MS : 1, slot = 0;
    long long nextSlot = 0;
    char buf[4096];
    epoll_event events[1024];
    while (NowMs() < endMs) {
        long long now = NowMs();
        int due = now >= nextSlot;
        if (due) nextSlot = now + REOPEN_EVERY_MS, slot = (slot + 1) % slots;
        for (size_t i = 0; due && i < h.size(); i++) {
            Hostile& c = h[i];
            if (c.fd >= 0) {
                if ((int)(i % (size_t)slots) == slot) Step(c);
                continue;
            }
            c.fd = Open(c.host, port);
            c.sent = 0;
            if (c.fd < 0) continue;
            ++*reconnects;
            epoll_event e = {};
            e.events = EPOLLIN | EPOLLRDHUP;
            e.data.u32 = (uint32_t)i;
            epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
        }
        int n = epoll_wait(ep, events, 1024, 20);
        for (int k = 0; k < n; k++) {
            Hostile& c = h[events[k].data.u32];
            if (c.fd < 0) continue;
            // Anything the server sent: drained; a close: reopened soon.
            ssize_t got = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN) || (events[k].events & EPOLLRDHUP)) {
                close(c.fd);
                c.fd = -1;
            }
        }
    }
    close(ep);
    for (Hostile& c : h)
        if (c.fd >= 0) close(c.fd);
}

// One legitimate read from 127.0.0.1; returns its time in ms, or -1 when it failed.
long long LegitRequest(int port, const char* target, int host) {
    long long t0 = NowMs();
    int fd = Open(host, port);
    if (fd < 0) return -1;
    std::string req =
        std::string("GET ") + target + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    std::string got;
    int sent = 0;
    char buf[4096];
    while (NowMs() - t0 < LEGIT_TIMEOUT_MS) {
        pollfd p = {fd, (short)(sent ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (!sent) {
            sent = send(fd, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size();
            if (!sent) break;
            continue;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    close(fd);
    int ok = got.compare(0, 12, "HTTP/1.1 200") == 0 && got.find("Data-]") != std::string::npos;
    return ok ? NowMs() - t0 : -1;
}

} // namespace

int main(int argc, char** argv) {
    int probe = argc > 1 && !strcmp(argv[1], "probe");
    int hostileMode = argc > 1 && !strcmp(argv[1], "hostile");
    if (argc < 6 || (argc > 6 && !hostileMode) || argc > 9 ||
        (strcmp(argv[1], "trickle") && strcmp(argv[1], "idle") && !probe && !hostileMode)) {
        fprintf(stderr, "usage: slow_clients trickle|idle|probe PORT SERVER_PID SECONDS TARGET\n"
                        "       slow_clients hostile PORT SERVER_PID SECONDS TARGET [ADDRESSES]"
                        " [PER_ADDRESS] [KINDS]\n");
        return 2;
    }
    int addresses = argc > 6 ? atoi(argv[6]) : 50, perAddress = argc > 7 ? atoi(argv[7]) : 200;
    if (addresses < 1 || addresses > 200) addresses = 50;
    if (perAddress < 1 || (long)addresses * perAddress > HOSTILE_MAX) perAddress = 200;
    const char* kinds = argc > 8 && argv[8][0] ? argv[8] : "utipti";
    int port = atoi(argv[2]), pid = atoi(argv[3]), secs = atoi(argv[4]);
    if (secs < 1 || secs > 600) secs = 30;
    rlimit nofile = {HOSTILE_MAX + 1024, HOSTILE_MAX + 1024};
    setrlimit(RLIMIT_NOFILE, &nofile);
    long long endMs = NowMs() + (long long)secs * 1000;
    std::atomic<long> reconnects(0);
    std::thread hostile;
    if (!probe) {
        hostile = std::thread(HoldHostile, argv[1], port, endMs, addresses, perAddress, kinds,
                              &reconnects);
        std::this_thread::sleep_for(std::chrono::milliseconds(3000)); // Let them connect
    }
    std::vector<long long> ms;
    int failed = 0;
    long rssMax = 0;
    while (NowMs() < endMs - LEGIT_TIMEOUT_MS / 2) {
        long long t0 = NowMs();
        long long d = LegitRequest(port, argv[5], probe ? 2 : hostileMode ? LEGIT_HOST : 1);
        if (d < 0)
            failed++;
        else
            ms.push_back(d);
        rssMax = std::max(rssMax, ServerRssKb(pid));
        int every = probe ? PROBE_EVERY_MS : hostileMode ? HOSTILE_EVERY_MS : LEGIT_EVERY_MS;
        long long rest = every - (NowMs() - t0);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    }
    if (hostile.joinable()) hostile.join();
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms.empty() ? -1 : ms[(size_t)(p * (ms.size() - 1))]; };
    printf(
        "%-8s legitimate requests: %zu answered, %d failed; p50 %lld ms, p99 %lld ms, max %lld ms;"
        " hostile connects %ld; server peak RSS %ld MB\n",
        argv[1], ms.size(), failed, pct(0.5), pct(0.99), ms.empty() ? -1 : ms.back(),
        reconnects.load(), rssMax / 1024);
    return failed ? 1 : 0;
}
