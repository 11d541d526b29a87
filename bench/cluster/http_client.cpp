// The cluster load's HTTP client; see http_client.h.
#include "http_client.h"

#include <arpa/inet.h>   // Required for: htonl(), htons()
#include <netinet/in.h>  // Required for: sockaddr_in
#include <netinet/tcp.h> // Required for: TCP_NODELAY
#include <poll.h>        // Required for: poll()
#include <sys/socket.h>  // Required for: socket(), connect(), send(), recv()
#include <unistd.h>      // Required for: close()

#include <chrono>  // Required for: steady_clock, system_clock
#include <cstdlib> // Required for: strtol()
#include <cstring> // Required for: strncasecmp()

namespace {

int Connect(HttpConn& c) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in src = {}, dst = {};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)c.host);
    dst.sin_port = htons((uint16_t)c.port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (bind(fd, (sockaddr*)&src, sizeof src) != 0 ||
        connect(fd, (sockaddr*)&dst, sizeof dst) != 0) {
        close(fd);
        return 0;
    }
    c.fd = fd;
    return 1;
}

int SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return 0;
        sent += (size_t)n;
    }
    return 1;
}

// Reads more bytes into got before deadline: 1, or 0 when closed, failed or late.
int ReadMore(int fd, std::string& got, long long deadline) {
    char buf[16384];
    for (;;) {
        long long left = deadline - HttpNowMs();
        if (left <= 0) return 0;
        pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0) return 0;
        if (r == 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        got.append(buf, (size_t)n);
        return 1;
    }
}

// The value of header name in head (lines after the status line), or "".
std::string HeaderOf(const std::string& head, const char* name) {
    size_t len = strlen(name), at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        size_t start = at + 2, end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        if (end - start > len && head[start + len] == ':' &&
            strncasecmp(head.c_str() + start, name, len) == 0) {
            size_t v = start + len + 1;
            while (v < end && head[v] == ' ') v++;
            return head.substr(v, end - v);
        }
        at = end;
    }
    return "";
}

// A chunked body from got (after the head) into out: 1 once whole, 0 when more is needed,
// -1 when malformed.
int Dechunk(const std::string& got, size_t from, std::string& out) {
    out.clear();
    for (;;) {
        size_t eol = got.find("\r\n", from);
        if (eol == std::string::npos) return 0;
        char* end = nullptr;
        long size = strtol(got.c_str() + from, &end, 16);
        if (end == got.c_str() + from || size < 0 || size > HTTP_REPLY_MAX) return -1;
        if (size == 0) return got.find("\r\n", eol + 2) != std::string::npos ? 1 : 0;
        if (got.size() < eol + 2 + (size_t)size + 2) return 0;
        out.append(got, eol + 2, (size_t)size);
        from = eol + 2 + (size_t)size + 2;
    }
}

// Reads one whole reply: 1 with out filled, 0 on failure; close: the server ends the
// connection after it.
int ReadReply(HttpConn& c, int head, HttpReply& out, long long deadline, int& closeAfter) {
    std::string got;
    size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos)
        if (got.size() > HTTP_REPLY_MAX || !ReadMore(c.fd, got, deadline)) return 0;
    std::string h = got.substr(0, end);
    if (h.compare(0, 9, "HTTP/1.1 ") != 0 && h.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
    int status = atoi(h.c_str() + 9);
    std::string conn = HeaderOf(h, "Connection");
    closeAfter = strncasecmp(conn.c_str(), "close", 5) == 0 || h[7] == '0';
    size_t from = end + 4;
    if (strncasecmp(HeaderOf(h, "Transfer-Encoding").c_str(), "chunked", 7) == 0 && !head) {
        int whole;
        while ((whole = Dechunk(got, from, out.body)) == 0)
            if (!ReadMore(c.fd, got, deadline)) return 0;
        out.status = whole > 0 ? status : 0;
        return whole > 0;
    }
    std::string cl = HeaderOf(h, "Content-Length");
    long long length = head || status == 204 || status == 304 ? 0
                       : cl.empty()                           ? -1
                                                              : atoll(cl.c_str());
    if (length < 0 || length > HTTP_REPLY_MAX) return 0; // A body to the close: not ours
    while (got.size() < from + (size_t)length)
        if (!ReadMore(c.fd, got, deadline)) return 0;
    out.body.assign(got, from, (size_t)length);
    out.status = status;
    return 1;
}

} // namespace

long long HttpNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long WallNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void HttpClose(HttpConn& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
}

int HttpDo(HttpConn& c, const char* method, const std::string& target, const std::string& headers,
           const std::string& body, HttpReply& out, int timeoutMs) {
    out.status = 0;
    out.body.clear();
    long long deadline = HttpNowMs() + timeoutMs;
    std::string req =
        std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    if (strcmp(method, "POST") == 0)
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n";
    req += body;
    if (c.fd < 0 && !Connect(c)) return 0;
    int closeAfter = 0;
    if (!SendAll(c.fd, req) ||
        !ReadReply(c, strcmp(method, "HEAD") == 0, out, deadline, closeAfter)) {
        HttpClose(c);
        out.status = 0;
        return 0;
    }
    if (closeAfter) HttpClose(c);
    return out.status;
}
