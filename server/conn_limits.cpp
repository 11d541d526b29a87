// Head deadlines, open-file limit, client address; see conn_limits.h.
#include "conn_limits.h"

#include <arpa/inet.h>    // Required for: inet_ntop(), inet_pton()
#include <netinet/in.h>   // Required for: sockaddr_in, sockaddr_in6
#include <sys/resource.h> // Required for: getrlimit(), setrlimit()
#include <sys/socket.h>   // Required for: shutdown()

#include <chrono>  // Required for: std::chrono
#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strrchr(), memcpy()
#include <ctime>   // Required for: clock_gettime()

namespace {

void Tick(HeadWatch& w) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_TICK_MS));
        std::lock_guard<std::mutex> hold(w.lock);
        if (w.stopping) return;
        long long now = MonoMs();
        for (int fd = 0; fd < w.high; fd++) {
            if (!w.open[fd] || !w.deadlineMs[fd] || w.deadlineMs[fd] > now) continue;
            shutdown(fd, SHUT_RDWR);
            w.deadlineMs[fd] = 0;
            w.shut++;
        }
    }
}

// Text of a socket address, without the port; "" for other families.
void AddressText(const sockaddr* a, char* out) {
    out[0] = 0;
    if (a && a->sa_family == AF_INET)
        inet_ntop(AF_INET, &((const sockaddr_in*)a)->sin_addr, out, ADDRESS_CHARS);
    else if (a && a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &((const sockaddr_in6*)a)->sin6_addr, out, ADDRESS_CHARS);
}

// 1 when text is one IPv4 or IPv6 address; copies it, normalised, to out.
int ValidAddress(const char* text, int n, char* out) {
    char buf[ADDRESS_CHARS];
    if (n <= 0 || n >= ADDRESS_CHARS) return 0;
    memcpy(buf, text, (size_t)n);
    buf[n] = 0;
    unsigned char bin[16];
    if (inet_pton(AF_INET, buf, bin) == 1) return inet_ntop(AF_INET, bin, out, ADDRESS_CHARS) != 0;
    if (inet_pton(AF_INET6, buf, bin) == 1)
        return inet_ntop(AF_INET6, bin, out, ADDRESS_CHARS) != 0;
    return 0;
}

} // namespace

long long MonoMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void WatchStart(HeadWatch& w) {
    w.stopping = 0;
    w.ticker = std::thread(Tick, std::ref(w));
}

void WatchStop(HeadWatch& w) {
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.stopping = 1;
    }
    if (w.ticker.joinable()) w.ticker.join();
}

void WatchDue(HeadWatch& w, int fd, long long dueMs) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    w.open[fd] = 1;
    w.deadlineMs[fd] = dueMs;
    if (fd >= w.high) w.high = fd + 1;
}

void WatchHeadDone(HeadWatch& w, int fd) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    w.deadlineMs[fd] = 0;
}

void WatchClosed(HeadWatch& w, int fd) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    w.open[fd] = 0;
    w.deadlineMs[fd] = 0;
}

int RaiseFileLimit(int connections) {
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return connections;
    rlim_t want = (rlim_t)connections + FILES_SPARE;
    if (want > WATCH_FDS) want = WATCH_FDS; // Sockets above this are not watched
    if (r.rlim_cur >= want) return connections;
    rlimit raised = {want, r.rlim_max >= want ? r.rlim_max : want};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) { // Not root: up to the hard limit only
        raised = {r.rlim_max, r.rlim_max};
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    getrlimit(RLIMIT_NOFILE, &r);
    long fit = (long)r.rlim_cur - FILES_SPARE;
    return fit < connections ? (fit > 1 ? (int)fit : 1) : connections;
}

void ClientAddress(const sockaddr* peer, const char* forwardedFor, const char* trustProxy,
                   char* out) {
    AddressText(peer, out);
    if (!trustProxy || !trustProxy[0] || !forwardedFor || !out[0]) return;
    char proxy[ADDRESS_CHARS];
    if (!ValidAddress(trustProxy, (int)strlen(trustProxy), proxy) || strcmp(proxy, out) != 0)
        return;
    const char* last = strrchr(forwardedFor, ',');
    last = last ? last + 1 : forwardedFor;
    while (*last == ' ' || *last == '\t') last++;
    int n = (int)strlen(last);
    while (n > 0 && (last[n - 1] == ' ' || last[n - 1] == '\t')) n--;
    char client[ADDRESS_CHARS];
    if (ValidAddress(last, n, client)) snprintf(out, ADDRESS_CHARS, "%s", client);
}
