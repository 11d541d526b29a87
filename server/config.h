// The score server's settings: defaults, then a config file, then the environment, then
// the command line, each overriding the one before. Every setting has all four forms:
//   --head-timeout 5   head-timeout = 5   COBALT_SCORES_HEAD_TIMEOUT=5
#pragma once

#include <string>

enum {
    SERVER_HOST_CHARS = 256,  // Listen or proxy address text incl. terminator
    SERVER_DB_CHARS = 1024,   // Database path or URL incl. terminator
    SERVER_THREADS_MAX = 256, // Largest event-loop thread pool accepted
    // Default seconds for a whole request line and headers (a body then has the minimum
    // rate's deadline).
    SERVER_HEAD_TIMEOUT_S = 5,
    SERVER_CONNECTIONS_MAX = 30000, // Largest total connection cap accepted (2 sockets each)
    SERVER_QUEUE_MAX = 65536,       // Largest store queue accepted
    SERVER_HEAD_MIN = 1024,         // Smallest head-size cap accepted (bytes)
    SERVER_HEAD_MAX = 65536,        // Largest head-size cap accepted (bytes)
};

// Every setting's default, range and --help words are in the one settings table in
// config.cpp; the constructor sets the defaults from it. Fields here say what they mean.
struct ServerConfig {
    ServerConfig();
    char host[SERVER_HOST_CHARS]; // Listen address
    int port;                     // 0: any free port, printed on start
    char db[SERVER_DB_CHARS];     // SQLite path or postgresql:// URL
    int threads;                  // Event-loop threads, each serving its share; 0: one per core
    double rate;                  // Requests per second per client address; 0 switches it off
    double burst;                 // Requests one address may make at once
    double headTimeout;           // Seconds for a whole request head
    int idleTimeout;              // Seconds a connection may sit silent (keep-alive or not)
    int maxConnections;           // Open connections in total
    int maxPerAddress;            // Open connections per client address group
    // Connection abuse (kept together): a body must keep arriving at minRate bytes/s on
    // average after the head time-out's grace; requests with a body (uploads, runs,
    // stamps) being read at once per address group; the IPv6 prefix that is one group.
    double minRate;
    int uploadsPerAddress;
    int ipv6Prefix;                      // Bits of an IPv6 address that make its group
    int maxHead;                         // Bytes of request line plus headers
    int queue;                           // Requests waiting for the store; beyond: 503
    int retryAfter;                      // Seconds sent in Retry-After with a 503
    char trustProxy[SERVER_HOST_CHARS];  // Proxy whose X-Forwarded-For is believed; "": none
    char metricsFrom[SERVER_HOST_CHARS]; // Client address that may read /metrics; "": none
    int verbose;                         // 1: one log line per refused request
    // Verified runs
    int workers;                     // Runs verified at once; 0: one per core but one (at least 1)
    int verifyCpu;                   // CPU seconds a worker may use on one run
    int verifyMemory;                // Address space of a worker, MiB
    double runsPerMinute;            // Runs issued per client address per minute; 0: off
    char workerExe[SERVER_DB_CHARS]; // Worker executable; "": this server's own
    int keepRunsDays;                // Run rows outside each board's first entries go after this
    int uploadQuotaMb;               // MiB of recordings of one address's runs per 24 h; 0: off
    int simVersion = 0;              // The simulation the workers run (set by main, not a setting)
    char webRoot[SERVER_DB_CHARS];   // Folder of the browser build served under /play/; "": none
    // Verification queue
    int queuePerAddress; // Uploads of one address waiting for a worker; beyond: 429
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
