// The score server's HTTP front: command line, limits (request size, time-outs, rate,
// worker threads), the one route GET /Scores.php, and a clean stop on SIGTERM or SIGINT.
#pragma once

#include "store.h"

#include <string>

enum {
    SERVER_HOST_CHARS = 256,   // Listen address text incl. terminator
    SERVER_DB_CHARS = 1024,    // Database path or URL incl. terminator
    SERVER_THREADS_MAX = 256,  // Largest worker pool accepted
    SERVER_READ_TIMEOUT_S = 5, // A client that sends nothing for this long is dropped
    SERVER_WRITE_TIMEOUT_S = 5,
    SERVER_KEEPALIVE_S = 2, // Idle time allowed between requests on one connection
    // Requests served on one connection. High: every reconnect passes through the accept
    // queue, which holds only 5 waiting connections (the HTTP library fixes that), and
    // a burst of reconnects beyond it waits for the clients to retry their SYN.
    SERVER_KEEPALIVE_MAX = 10000,
    SERVER_BODY_MAX = 1024, // Largest request body read (the game sends none)
};

struct ServerConfig {
    char host[SERVER_HOST_CHARS] = "0.0.0.0";
    int port = 8571; // 0: any free port, printed on start
    char db[SERVER_DB_CHARS] = "scores.sqlite";
    int threads = 8;
    double rate = 10.0; // Requests per second per client address; 0 switches it off
    double burst = 20.0;
    int verbose = 0; // 1: one log line per refused request
};

// Reads the command line; returns 1, or 0 with a message in why.
int ParseServerArgs(int argc, char** argv, ServerConfig& cfg, std::string& why);

// Answers one request target: fills body with the marked reply and returns the status
// (200 stored, 400 refused message; both carry the top five; 503 when the store failed).
int HandleScoreRequest(ScoreStore& store, const signed char* table, const char* target, int n,
                       std::string& body, int* verdict);

// Serves until SIGTERM or SIGINT; returns the process exit code.
int RunScoreServer(const ServerConfig& cfg);

long long WallMs(); // Milliseconds since the epoch
