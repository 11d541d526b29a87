// The score server's HTTP front: an event-driven server (a few threads, each polling its
// share of the connections with epoll) that routes the score exchange (GET /Scores.php),
// the verified-runs API and the board page (api.h) and the browser build's files under
// /play/ (static_site.h); the limits of config.h enforced per connection and per address
// group (conn_limits.h); store answers come from the store and API threads
// (store_queue.h) while the connection waits suspended, holding no thread; a clean stop
// on SIGTERM or SIGINT.
#pragma once

#include "config.h"

// Serves until SIGTERM or SIGINT; returns the process exit code.
int RunScoreServer(const ServerConfig& cfg);
