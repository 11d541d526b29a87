// Connection limits the HTTP library does not give: the deadline for a whole request
// head (an inactivity time-out is reset by every trickled byte, this is not), the
// process's open-file limit, and the client address behind a trusted reverse proxy.
#pragma once

#include <mutex>  // Required for: std::mutex
#include <thread> // Required for: std::thread

struct sockaddr;

enum {
    WATCH_FDS = 65536,   // Socket numbers watched (above SERVER_CONNECTIONS_MAX + spare)
    WATCH_TICK_MS = 100, // How often deadlines are checked
    ADDRESS_CHARS = 48,  // Longest address text incl. terminator (an IPv6 text fits)
    FILES_SPARE = 64,    // Descriptors kept beyond the connection cap (store, logs)
};

// Deadlines per connected socket, indexed by its descriptor. A socket past its deadline
// is shut down (both ways); the HTTP library then sees it end and closes it. Entries are
// added when a connection opens and removed when the library reports it closed, which
// it does before closing the descriptor, so a reused number is never shut by mistake.
struct HeadWatch {
    long long deadlineMs[WATCH_FDS] = {}; // 0: no deadline (head complete or unused)
    unsigned char open[WATCH_FDS] = {};
    int high = 0; // One past the highest descriptor seen
    int stopping = 0;
    long long shut = 0; // Sockets shut for a missed deadline
    std::mutex lock;
    std::thread ticker;
};

void WatchStart(HeadWatch& w);
void WatchStop(HeadWatch& w);
// A connection opened (or finished a request) and must complete its next head by dueMs.
void WatchDue(HeadWatch& w, int fd, long long dueMs);
void WatchHeadDone(HeadWatch& w, int fd); // Its head arrived: no deadline while served
void WatchClosed(HeadWatch& w, int fd);   // The library closes it now

// Raises the soft (and as root the hard) open-file limit so connections sockets fit.
// Returns the connection cap that fits: connections, or less when the limit stayed low.
int RaiseFileLimit(int connections);

// Monotonic milliseconds.
long long MonoMs();

// The client address as text: the socket's peer, or, when the peer is exactly the
// trusted proxy (text, "" for none) and the request carries X-Forwarded-For, the last
// address of that header (the one the proxy itself appended). A header that is not a
// valid address is ignored. out holds ADDRESS_CHARS.
void ClientAddress(const sockaddr* peer, const char* forwardedFor, const char* trustProxy,
                   char* out);
