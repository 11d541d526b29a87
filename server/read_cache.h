// The replies read most, kept rendered so that the event threads answer them with no
// store call: the three verified boards (their first BOARD_LIMIT_MAX entries, cut per
// limit), the board page (with its ETag, so a revalidation is answered 304 here too) and
// the states of the runs asked about lately (a fixed table; a run takes its slot from
// whichever run held it). A request whose entry is not current goes to an API thread, which
// reads the store, refills the entry and answers from it.
//
// An entry is current when it was filled at the generations that hold now and the cache is
// in step with the store. A generation rises on every committed change that can alter what
// its entries show; the store reports the changes itself, from triggers on its tables, so
// every writer is seen (this server, the operator's commands, other servers, hand-made SQL):
//   'b'      the boards and the page: a run's verdict, a verified run changed, a name
//            hidden or shown
//   't'      the page: exchange scores deleted (a removed player)
//   'r'+ID   that run's state (the slot it hashes to)
//   '*'      everything: runs removed (pruning, a removed player), a table emptied
// With SQLite the triggers live on this server's own connection and call back within the
// writer's turn, before its commit returns; the operator's command is another process,
// whose commits the watcher sees in PRAGMA data_version. With PostgreSQL the triggers send
// NOTIFY, which the watcher's own connection LISTENs to; a lost or re-made connection
// counts as everything changed.
//
// Staleness bound: the watcher checks every READ_CHECK_MS (SQLite: data_version; PostgreSQL:
// a round trip on the listening connection, which the server answers only after the
// notifications committed before it). An entry is answered only while the last check that
// passed started at most READ_STALE_MS ago, so a change committed at time t is never served
// stale after t + READ_STALE_MS, whatever fails (a silent connection, a stalled store).
// Normally: this server's own writes on SQLite at once; another process's on SQLite within
// READ_CHECK_MS; any server's on PostgreSQL as soon as its notification arrives
// (milliseconds). NOTE: a PostgreSQL session that switches triggers off
// (session_replication_role = replica) sends no notification: its changes show only once
// the listening connection is made again (or another change renews the same entries).
// The page's exchange boards alone follow a time bound instead: a score written to the
// exchange shows on the page within READ_TOP_MS.
//
// Threads: ReadCacheAnswer on the event threads, ReadCacheServe and ReadCacheWrote on the
// API threads, the watcher on its own; the trigger callbacks on whichever thread writes.
#pragma once

#include "runs.h"
#include "site_headers.h"
#include "store.h"

#include <atomic> // Required for: std::atomic
#include <mutex>  // Required for: std::mutex
#include <string> // Required for: std::string
#include <thread> // Required for: std::thread

struct ApiReply;

enum {
    READ_BOARD_CHARS = 32768, // A board's first BOARD_LIMIT_MAX entries (~150 bytes each)
    READ_PAGE_CHARS = 65536,  // The board page's HTML (~7 KB full; names escaped may grow it)
    READ_RUN_SLOTS = 4096,    // Run states kept; a power of two (an ID's hash picks its slot)
    READ_RUN_CHARS = 512,     // One run state's JSON (its reason is at most 159 characters)
    READ_CHECK_MS = 100,      // The watcher checks that the cache is in step this often
    READ_STALE_MS = 1000,     // Nothing is answered unless a check this recent passed
    // The page's exchange boards (the top five of each, which every exchange write may
    // change) are read again once the page is this old: the exchange's own cached top has
    // the same window, and a trigger on every score written cost PostgreSQL a quarter of
    // its exchange writes.
    READ_TOP_MS = 2000,
    READ_PAYLOAD_CHARS = 64, // A change's text ('r' and a run ID, or one letter)
    // Replies the HTTP front may keep prebuilt per fill: the page, its 304, and each board
    // at each limit (ReadHit.key).
    READ_PREBUILT_KEYS = 2 + 3 * BOARD_LIMIT_MAX,
};
static_assert((READ_RUN_SLOTS & (READ_RUN_SLOTS - 1)) == 0, "an ID's hash is cut by a mask");

// The generations an entry was filled at (0: never filled).
struct ReadGens {
    unsigned long long boards = 0, top = 0, runs = 0;
    unsigned slot = 0;
};

struct ReadBoard {
    std::mutex lock;
    std::mutex fill; // Held by the API thread refilling it: one store read per change
    ReadGens gens;
    unsigned long long serial = 0;      // Which fill this is (ReadHit.serial)
    char text[READ_BOARD_CHARS];        // The reply of BOARD_LIMIT_MAX entries without its "]}"
    int ends[BOARD_LIMIT_MAX + 1] = {}; // ends[k]: bytes of text holding the first k entries
    int count = 0;                      // Entries held
};

struct ReadPage {
    std::mutex lock;
    std::mutex fill;
    ReadGens gens;
    long long filledMs = 0; // Monotonic ms of the store read it was made from
    unsigned long long serial = 0;
    char text[READ_PAGE_CHARS];
    int len = 0;
    char etag[SITE_ETAG_CHARS] = {};
};

struct ReadRun {
    std::mutex lock; // Held only to copy; a refill reads the store without it
    ReadGens gens;
    char id[RUN_ID_CHARS] = {};
    char text[READ_RUN_CHARS];
    int len = 0;
};

struct ReadCache {
    ScoreStore* store = nullptr;
    int usable = 0; // 1: the store's triggers are in place and the watcher runs
    std::atomic<unsigned long long> boards{1}, top{1}, runs{1};
    std::atomic<unsigned> slot[READ_RUN_SLOTS] = {};
    std::atomic<unsigned long long> fills{0}; // Board and page fills so far: their serials
    // Monotonic ms at which the last passing check started; 0: not in step (the watcher's
    // connection is lost, or it has not checked yet).
    std::atomic<long long> inStepMs{0};
    ReadBoard board[3]; // easy, normal, hard
    ReadPage page;
    ReadRun run[READ_RUN_SLOTS];
    // The watcher (read_watch.cpp).
    std::thread watcher;
    std::atomic<int> stop{0};
    long long dataVersion = -1; // SQLite: PRAGMA data_version at the last check
    int checkMs = READ_CHECK_MS;
};

// Puts the triggers in place and starts the watcher over an open store: 1, or 0 (logged)
// when the triggers could not be made; the cache then answers nothing and every read goes
// to the store as before.
int ReadCacheStart(ReadCache& c, ScoreStore& store);
void ReadCacheStop(ReadCache& c);

// The event threads' look-up: 1 with the reply's status, type, page kind, ETag and body
// (copied into body, cap bytes; body null: all but the body) when the request (method, raw
// target, If-None-Match or null) is a cached read whose entry is current; 0 otherwise (the
// request goes on as before).
struct ReadHit {
    int status = 200;
    const char* type = "application/json";
    int page = SITE_API;
    char etag[SITE_ETAG_CHARS] = {};
    int len = 0;
    // The same key and serial are the same reply, byte for byte, so a reply built once may
    // be sent again; key -1: not to be kept (run states).
    int key = -1;
    unsigned long long serial = 0;
};
int ReadCacheAnswer(ReadCache& c, const char* method, const std::string& target,
                    const char* ifNoneMatch, ReadHit& hit, char* body, int cap);

// An API thread's answer to a cached read: refills the entry from the store when it is not
// current, then fills out from it. 1 when answered; 0 when the request is not a cached
// read or the store failed (the caller answers it the usual way).
int ReadCacheServe(ReadCache& c, const char* method, const std::string& target,
                   const char* ifNoneMatch, ApiReply& out);

// After an API request was answered: an upload accepted (202) changed its run's state,
// which this server's next read of it must show, before any notification comes back.
void ReadCacheWrote(ReadCache& c, const char* method, const std::string& target, int status);

// A change the store reported (see the kinds above): raises the generations it touches.
void ReadCacheNote(ReadCache& c, const char* payload, int len);
// Everything changed: a check saw an outside commit, or the watcher's connection was made
// again.
void ReadCacheAllChanged(ReadCache& c);
// 1 when the last passing check is recent enough to answer from the cache.
int ReadCacheInStep(const ReadCache& c);

// The watcher (read_watch.cpp): the triggers, and the thread that keeps the cache in step.
int ReadWatchStart(ReadCache& c);
void ReadWatchStop(ReadCache& c);
