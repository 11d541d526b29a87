// A small blocking HTTP/1.1 client for the cluster's load: one keep-alive connection per
// client, from a loopback source address of its own (127.0.0.HOST), so the proxy forwards
// a distinct client address for each. Loopback only.
#pragma once

#include <string>

enum {
    HTTP_REPLY_MAX = 1 << 20, // Longest reply read (the board page is a few KB)
};

struct HttpConn {
    int fd = -1;
    int port = 0; // 127.0.0.1:port
    int host = 1; // Source address 127.0.0.host
};

struct HttpReply {
    int status = 0; // 0: no whole reply (connection refused, cut or timed out)
    std::string body;
};

// Sends one request on c (connecting first when it has no connection) and reads the whole
// reply within timeoutMs. A failure closes the connection, so the next call starts afresh;
// so does a reply that says "Connection: close". Returns out.status.
int HttpDo(HttpConn& c, const char* method, const std::string& target, const std::string& headers,
           const std::string& body, HttpReply& out, int timeoutMs);
void HttpClose(HttpConn& c);
long long HttpNowMs(); // Milliseconds of the steady clock
long long WallNowMs(); // Milliseconds since the epoch (the log's time stamps)
