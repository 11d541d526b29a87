// Connection limits the HTTP library does not give: the deadline for a whole request
// head and body (an inactivity time-out is reset by every trickled byte, this is not),
// the idle keep-alive connections closed first near the connection cap, counts per
// client address group (an IPv4 address, an IPv6 prefix), the process's open-file
// limit, and the client address behind a trusted reverse proxy.
#pragma once

#include "address_text.h" // Required for: ADDRESS_CHARS

#include <mutex>  // Required for: std::mutex
#include <thread> // Required for: std::thread

struct sockaddr;

enum {
    WATCH_FDS = 65536,   // Socket numbers watched (above SERVER_CONNECTIONS_MAX + spare)
    WATCH_TICK_MS = 100, // How often deadlines are checked
    FILES_SPARE = 64,    // Descriptors kept beyond the connection cap (store, logs)
    // Address groups counted at once: above twice SERVER_CONNECTIONS_MAX, so a probe run
    // stays short even with every connection from its own group.
    COUNT_SLOTS = 65536,
};

// Deadlines per connected socket, indexed by its descriptor. A socket past its deadline
// is shut down (both ways); the HTTP library then sees it end and closes it. Entries are
// added when a connection opens and removed when the library reports it closed, which
// it does before closing the descriptor, so a reused number is never shut by mistake.
// The sockets idle between requests (a reply sent, the next request line not yet in)
// form a list, oldest first, so the oldest can be closed when connections run short;
// so do the new connections still waiting for their first head, oldest first, so that
// at the cap one slow to send its head can make room.
enum {
    LIST_NONE = 0,
    LIST_IDLE = 1, // Between requests on a kept-alive connection
    LIST_HEAD = 2, // Opened, its first head not complete
    LISTS = 3,
};
struct HeadWatch {
    long long deadlineMs[WATCH_FDS] = {}; // 0: no deadline (being served, or unused)
    unsigned char open[WATCH_FDS] = {};
    unsigned char listed[WATCH_FDS] = {}; // LIST_*: the list the socket is on
    long long listedMs[WATCH_FDS] = {};   // When it joined it (monotonic ms)
    int prev[WATCH_FDS] = {};             // List links; -1 ends a list
    int next[WATCH_FDS] = {};
    int first[LISTS] = {-1, -1, -1}; // Listed longest
    int last[LISTS] = {-1, -1, -1};
    int count[LISTS] = {};
    int high = 0; // One past the highest descriptor seen
    int stopping = 0;
    long long shut = 0;    // Sockets shut for a missed deadline
    long long drained = 0; // Idle or slow-head sockets shut to make room
    std::mutex lock;
    std::thread ticker;
};

void WatchStart(HeadWatch& w);
void WatchStop(HeadWatch& w);
// A connection opened and must complete its head by dueMs.
void WatchDue(HeadWatch& w, int fd, long long dueMs);
// A request finished on a kept-alive connection: idle from now (the newest on the idle
// list) until its next request line is in, which must complete its head by dueMs.
void WatchIdle(HeadWatch& w, int fd, long long dueMs);
void WatchBusy(HeadWatch& w, int fd); // Its next request line is in: off the idle list
// Its head arrived, or more of its body: the request must be read whole by dueMs (0: it
// is, or there is no body; no deadline while it is served).
void WatchHeadDone(HeadWatch& w, int fd, long long dueMs);
void WatchClosed(HeadWatch& w, int fd); // The library closes it now
// Shuts up to n idle sockets, idle longest first; returns how many.
int WatchDrainIdle(HeadWatch& w, int n);
// Shuts the connection waiting longest for its first head, when it has waited since
// before olderThanMs; returns 1 when one was shut.
int WatchDrainSlowHead(HeadWatch& w, long long olderThanMs);
int WatchIdleCount(HeadWatch& w);

// The deadline of a body (monotonic ms): a body must keep arriving at minRate bytes/s on
// average, counted from startMs (its head complete) after a grace of graceMs. With
// readBytes in, that is when they would become too few; as readBytes never pass the
// Content-Length, no request outlives graceMs + Content-Length / minRate after its head.
long long BodyDueMs(long long startMs, long long graceMs, long long readBytes, double minRate);

// Open things (connections, uploads) per address group, in a fixed table; a full table
// admits nothing new.
struct AddressSlot {
    char key[ADDRESS_CHARS];
    int count;
};
struct AddressCounts {
    AddressSlot slot[COUNT_SLOTS] = {};
    int used = 0;
    std::mutex lock;
};
// 1 and one more counted for key when it has fewer than cap; 0 when at the cap, the key
// is empty or the table is full.
int CountTake(AddressCounts& c, const char* key, int cap);
void CountGive(AddressCounts& c, const char* key); // One fewer; the slot frees at 0
int CountOf(AddressCounts& c, const char* key);

// The group an address is counted and rate-limited in: an IPv4 address (also one mapped
// into IPv6) is its own group, "192.0.2.7"; an IPv6 address is its first v6Prefix bits,
// "2001:db8:1:2::/64" (v6Prefix 1 to 128; 128 gives the bare address). One subscriber
// is commonly handed a whole /64 (or a /56, /48), so counting /128s lets one client be
// thousands. out holds ADDRESS_CHARS; 1, or 0 with out "" for anything else.
int AddressGroup(const sockaddr* a, int v6Prefix, char* out);
// The same from an address's text (ClientAddress's output).
int AddressGroupText(const char* text, int v6Prefix, char* out);

// Raises the soft (and as root the hard) open-file limit so connections sockets fit.
// Returns the connection cap that fits: connections, or less when the limit stayed low.
int RaiseFileLimit(int connections);

// The client address as text: the socket's peer, or, when the peer is exactly the
// trusted proxy (text, "" for none) and the request carries X-Forwarded-For, the last
// address of that header (the one the proxy itself appended). A header that is not a
// valid address is ignored. out holds ADDRESS_CHARS.
void ClientAddress(const sockaddr* peer, const char* forwardedFor, const char* trustProxy,
                   char* out);
