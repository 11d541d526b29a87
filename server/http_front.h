// The score server's HTTP front: an event-driven server (a few threads, each polling its
// share of the connections with epoll) with the one route GET /Scores.php; the limits
// of config.h enforced per connection; answers come from the store thread
// (store_queue.h) while the connection waits suspended, holding no thread; a clean stop
// on SIGTERM or SIGINT.
#pragma once

#include "config.h"

// Serves until SIGTERM or SIGINT; returns the process exit code.
int RunScoreServer(const ServerConfig& cfg);

long long WallMs(); // Milliseconds since the epoch
