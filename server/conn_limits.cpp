// Request deadlines, idle connections, counts per address group, open-file limit, client
// address; see conn_limits.h.
#include "conn_limits.h"
#include "clock.h"
#include "metrics.h"

#include <arpa/inet.h>    // Required for: inet_ntop(), inet_pton()
#include <netinet/in.h>   // Required for: sockaddr_in, sockaddr_in6
#include <sys/resource.h> // Required for: getrlimit(), setrlimit()
#include <sys/socket.h>   // Required for: shutdown()

#include <chrono>  // Required for: std::chrono
#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strrchr(), memcpy(), memcmp()

namespace {

// Takes fd off its list; the caller holds the lock.
void Unlink(HeadWatch& w, int fd) {
    int list = w.listed[fd];
    if (list == LIST_NONE) return;
    int prev = w.prev[fd], next = w.next[fd];
    if (prev >= 0)
        w.next[prev] = next;
    else
        w.first[list] = next;
    if (next >= 0)
        w.prev[next] = prev;
    else
        w.last[list] = prev;
    w.listed[fd] = LIST_NONE;
    w.count[list]--;
}

// Puts fd at the end (newest) of list; the caller holds the lock.
void Append(HeadWatch& w, int fd, int list) {
    Unlink(w, fd);
    w.listed[fd] = (unsigned char)list;
    w.listedMs[fd] = MonoMs();
    w.prev[fd] = w.last[list];
    w.next[fd] = -1;
    if (w.last[list] >= 0)
        w.next[w.last[list]] = fd;
    else
        w.first[list] = fd;
    w.last[list] = fd;
    w.count[list]++;
}

// Shuts fd to make room; the caller holds the lock.
void Drain(HeadWatch& w, int fd) {
    Unlink(w, fd);
    w.deadlineMs[fd] = 0;
    shutdown(fd, SHUT_RDWR); // The library sees it end and closes it
    w.drained++;
}

void Tick(HeadWatch& w) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(WATCH_TICK_MS));
        std::lock_guard<std::mutex> hold(w.lock);
        if (w.stopping) return;
        long long now = MonoMs();
        for (int fd = 0; fd < w.high; fd++) {
            if (!w.open[fd] || !w.deadlineMs[fd] || w.deadlineMs[fd] > now) continue;
            Unlink(w, fd);
            shutdown(fd, SHUT_RDWR);
            MetricRefused(REFUSED_DEADLINE);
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

unsigned Hash(const char* s) {
    unsigned h = 2166136261u; // FNV-1a
    for (; *s; s++) h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

// The slot of key, or the empty slot where it would go; the caller holds the lock.
int SlotOf(const AddressCounts& c, const char* key) {
    int i = (int)(Hash(key) % COUNT_SLOTS);
    while (c.slot[i].key[0] && strcmp(c.slot[i].key, key) != 0) i = (i + 1) % COUNT_SLOTS;
    return i;
}

// Empties slot i and moves later entries of its probe run back into the gap, so every
// key stays reachable from its home slot without markers for removed keys.
void Remove(AddressCounts& c, int i) {
    c.slot[i].key[0] = 0;
    c.used--;
    for (int j = (i + 1) % COUNT_SLOTS; c.slot[j].key[0]; j = (j + 1) % COUNT_SLOTS) {
        int home = (int)(Hash(c.slot[j].key) % COUNT_SLOTS);
        // Movable when its home is not within (i, j], going round the table.
        int between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        c.slot[i] = c.slot[j];
        c.slot[j].key[0] = 0;
        i = j;
    }
}

// Keeps the first prefix bits of a 16-byte address.
void MaskPrefix(unsigned char* a, int prefix) {
    for (int byte = 0; byte < 16; byte++) {
        int keep = prefix - byte * 8;
        a[byte] &= keep >= 8 ? 0xff : keep <= 0 ? 0 : (unsigned char)(0xff << (8 - keep));
    }
}

int GroupOf6(const unsigned char* bytes, int v6Prefix, char* out) {
    static const unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    out[0] = 0;
    if (memcmp(bytes, MAPPED, sizeof MAPPED) == 0)
        return inet_ntop(AF_INET, bytes + 12, out, ADDRESS_CHARS) != nullptr;
    if (v6Prefix < 1 || v6Prefix > 128) return 0;
    unsigned char a[16];
    memcpy(a, bytes, sizeof a);
    MaskPrefix(a, v6Prefix);
    if (!inet_ntop(AF_INET6, a, out, ADDRESS_CHARS)) return 0;
    if (v6Prefix < 128) snprintf(out + strlen(out), ADDRESS_CHARS - strlen(out), "/%d", v6Prefix);
    return 1;
}

} // namespace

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
    Append(w, fd, LIST_HEAD);
    w.open[fd] = 1;
    w.deadlineMs[fd] = dueMs;
    if (fd >= w.high) w.high = fd + 1;
}

void WatchIdle(HeadWatch& w, int fd, long long dueMs) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    if (!w.open[fd]) return; // Closed already: nothing to list
    w.deadlineMs[fd] = dueMs;
    Append(w, fd, LIST_IDLE);
}

void WatchBusy(HeadWatch& w, int fd) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    Unlink(w, fd);
}

void WatchHeadDone(HeadWatch& w, int fd, long long dueMs) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    Unlink(w, fd);
    w.deadlineMs[fd] = dueMs;
}

void WatchClosed(HeadWatch& w, int fd) {
    if (fd < 0 || fd >= WATCH_FDS) return;
    std::lock_guard<std::mutex> hold(w.lock);
    Unlink(w, fd);
    w.open[fd] = 0;
    w.deadlineMs[fd] = 0;
}

int WatchDrainIdle(HeadWatch& w, int n) {
    std::lock_guard<std::mutex> hold(w.lock);
    int done = 0;
    for (; done < n && w.first[LIST_IDLE] >= 0; done++) Drain(w, w.first[LIST_IDLE]);
    return done;
}

int WatchDrainSlowHead(HeadWatch& w, long long olderThanMs) {
    std::lock_guard<std::mutex> hold(w.lock);
    int fd = w.first[LIST_HEAD];
    if (fd < 0 || w.listedMs[fd] >= olderThanMs) return 0;
    Drain(w, fd);
    return 1;
}

int WatchIdleCount(HeadWatch& w) {
    std::lock_guard<std::mutex> hold(w.lock);
    return w.count[LIST_IDLE];
}

long long BodyDueMs(long long startMs, long long graceMs, long long readBytes, double minRate) {
    if (minRate <= 0) return 0;
    return startMs + graceMs + (long long)((double)readBytes * 1000.0 / minRate);
}

int CountTake(AddressCounts& c, const char* key, int cap) {
    if (!key || !key[0] || strlen(key) >= ADDRESS_CHARS) return 0;
    std::lock_guard<std::mutex> hold(c.lock);
    int i = SlotOf(c, key);
    if (!c.slot[i].key[0]) {
        // One slot always stays empty, so a probe run always ends.
        if (c.used >= COUNT_SLOTS - 1 || cap < 1) return 0;
        snprintf(c.slot[i].key, ADDRESS_CHARS, "%s", key);
        c.slot[i].count = 0;
        c.used++;
    }
    if (c.slot[i].count >= cap) return 0;
    c.slot[i].count++;
    return 1;
}

void CountGive(AddressCounts& c, const char* key) {
    if (!key || !key[0] || strlen(key) >= ADDRESS_CHARS) return;
    std::lock_guard<std::mutex> hold(c.lock);
    int i = SlotOf(c, key);
    if (!c.slot[i].key[0]) return;
    if (--c.slot[i].count <= 0) Remove(c, i);
}

int CountOf(AddressCounts& c, const char* key) {
    if (!key || !key[0] || strlen(key) >= ADDRESS_CHARS) return 0;
    std::lock_guard<std::mutex> hold(c.lock);
    int i = SlotOf(c, key);
    return c.slot[i].key[0] ? c.slot[i].count : 0;
}

int AddressGroup(const sockaddr* a, int v6Prefix, char* out) {
    out[0] = 0;
    if (a && a->sa_family == AF_INET)
        return inet_ntop(AF_INET, &((const sockaddr_in*)a)->sin_addr, out, ADDRESS_CHARS) !=
               nullptr;
    if (a && a->sa_family == AF_INET6)
        return GroupOf6(((const sockaddr_in6*)a)->sin6_addr.s6_addr, v6Prefix, out);
    return 0;
}

int AddressGroupText(const char* text, int v6Prefix, char* out) {
    out[0] = 0;
    if (!text || strlen(text) >= ADDRESS_CHARS) return 0;
    unsigned char bin[16];
    if (inet_pton(AF_INET, text, bin) == 1)
        return inet_ntop(AF_INET, bin, out, ADDRESS_CHARS) != nullptr;
    if (inet_pton(AF_INET6, text, bin) == 1) return GroupOf6(bin, v6Prefix, out);
    return 0;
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
