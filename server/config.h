// The score server's settings: defaults, then a config file, then the environment, then
// the command line, each overriding the one before. Every setting has all four forms:
//   --head-timeout 5   head-timeout = 5   COBALT_SCORES_HEAD_TIMEOUT=5
#pragma once

#include <string>

enum {
    SERVER_HOST_CHARS = 256,  // Listen or proxy address text incl. terminator
    SERVER_DB_CHARS = 1024,   // Database path or URL incl. terminator
    SERVER_THREADS_MAX = 256, // Largest event-loop thread pool accepted
    // Kept for the tests written against the first front: the default head deadline.
    SERVER_READ_TIMEOUT_S = 5,
    SERVER_CONNECTIONS_MAX = 30000, // Largest total connection cap accepted (2 sockets each)
    SERVER_QUEUE_MAX = 65536,       // Largest store queue accepted
    SERVER_HEAD_MIN = 1024,         // Smallest head-size cap accepted (bytes)
    SERVER_HEAD_MAX = 65536,        // Largest head-size cap accepted (bytes)
};

struct ServerConfig {
    char host[SERVER_HOST_CHARS] = "0.0.0.0";
    int port = 8571; // 0: any free port, printed on start
    char db[SERVER_DB_CHARS] = "scores.sqlite";
    int threads = 0;    // Event-loop threads, each serving its share; 0: one per CPU core
    double rate = 10.0; // Requests per second per client address; 0 switches it off
    double burst = 20.0;
    double headTimeout = SERVER_READ_TIMEOUT_S; // Seconds for a whole request head
    int idleTimeout = 15;       // Seconds a connection may sit silent (keep-alive or not)
    int maxConnections = 10000; // Open connections in total
    // Open connections per client address group. The game holds 1-2 and a browser ~6, but
    // a carrier-grade NAT puts many players behind one address: 64 lets some 10-30 of them
    // play at once from one address, while ten hostile addresses hold a few hundred
    // connections at most, not the whole server.
    int maxPerAddress = 64;
    // Connection abuse (kept together): a body must keep arriving at minRate bytes/s on
    // average after the head time-out's grace; requests with a body (uploads, runs,
    // stamps) being read at once per address group; the IPv6 prefix that is one group.
    double minRate = 2048;     // A 13 KB recording in ~6 s on the slowest link we serve
    int uploadsPerAddress = 4; // A player uploads one at a time; a few share a NAT address
    int ipv6Prefix = 64;       // Bits of an IPv6 address that make its group (a subscriber's /64)
    int maxHead = 32768;       // Bytes of request line plus headers
    int queue = 1024;          // Requests waiting for the store; beyond: 503
    int retryAfter = 1;        // Seconds sent in Retry-After with a 503
    char trustProxy[SERVER_HOST_CHARS] = ""; // Proxy whose X-Forwarded-For is believed
    int verbose = 0;                         // 1: one log line per refused request
    // Verified runs
    int workers = 0;           // Runs verified at once; 0: one per core but one (at least 1)
    int verifyCpu = 60;        // CPU seconds a worker may use on one run
    int verifyMemory = 512;    // Address space of a worker, MiB
    double runsPerMinute = 30; // Runs issued per client address per minute; 0: off
    char workerExe[SERVER_DB_CHARS] = ""; // Worker executable; "": this server's own
    int keepRunsDays = 30;  // Run rows outside each board's first entries go after this
    int uploadQuotaMb = 16; // MiB of recordings of the runs issued to one address per 24 h; 0: off
    int simVersion = 0;     // The simulation the workers run (set by main, not a setting)
    char webRoot[SERVER_DB_CHARS] = ""; // Folder of the browser build served under /play/; "" none
    // Verification queue
    int queuePerAddress = 20; // Uploads of one address waiting for a worker; beyond: 429
};

enum ParseResult {
    PARSE_FAILED = 0, // why holds the message; exit 2
    PARSE_RUN = 1,    // Serve with cfg
    PARSE_EXIT = 2,   // --help or --version: why holds the text for stdout; exit 0
};

// Reads the config file (--config PATH or COBALT_SCORES_CONFIG), the environment
// (COBALT_SCORES_*) and the command line, in that order of rising precedence.
int ParseServerArgs(int argc, char** argv, ServerConfig& cfg, std::string& why);

// The usage text printed by --help.
const char* ServerUsage();
