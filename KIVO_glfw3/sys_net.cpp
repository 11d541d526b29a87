// Sockets and web requests of the platform layer: one plain HTTP/1.1 GET over a POSIX
// TCP socket. The host setting and the reply body are read in sys_nettext.cpp.
#include "KIVOSys.h"

#include <arpa/inet.h>  // Required for: htons()
#include <cerrno>       // Required for: errno, EINPROGRESS
#include <cstdio>       // Required for: printf(), snprintf()
#include <cstdlib>      // Required for: getenv()
#include <cstring>      // Required for: memcmp(), memcpy(), strlen()
#include <fcntl.h>      // Required for: fcntl()
#include <netdb.h>      // Required for: getaddrinfo()
#include <netinet/in.h> // Required for: sockaddr_in
#include <poll.h>       // Required for: poll()
#include <pwd.h>        // Required for: getpwuid_r()
#include <sys/socket.h> // Required for: socket(), connect(), send(), recv()
#include <unistd.h>     // Required for: close(), getlogin_r()

namespace {

const int DEFAULT_PORT = 80;

// The request text into out; 0 when it does not fit.
int BuildRequest(char* out, int cap, const char* host, const char* pathAndQuery) {
    int n = snprintf(out, (size_t)cap, "GET /%s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n",
                     pathAndQuery, host);
    return n > 0 && n < cap;
}

// First IPv4 address of name at port; 0 when the lookup fails.
int Resolve(const char* name, int port, sockaddr_in* out) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 0;
    memcpy(out, list->ai_addr, sizeof *out);
    out->sin_port = htons((uint16_t)port);
    freeaddrinfo(list);
    return 1;
}

void SetReceiveTimeout(int fd, int ms) {
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Non-blocking connect waited for up to ms (plus 7 microseconds); 1 when connected.
// An immediate success counts as connected, an immediate or later refusal as failed.
int ConnectWithin(int fd, const sockaddr_in& addr, int ms) {
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, (const sockaddr*)&addr, sizeof addr);
    int ok = rc == 0;
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        ok = poll(&p, 1, ms + 1) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
             err == 0;
    }
    fcntl(fd, F_SETFL, flags);
    return ok;
}

int SendAll(int fd, const char* data, int n) {
    while (n > 0) {
        ssize_t sent = send(fd, data, (size_t)n, MSG_NOSIGNAL); // No SIGPIPE on a closed peer
        if (sent <= 0) return 0;
        data += sent;
        n -= (int)sent;
    }
    return 1;
}

} // namespace

int KIVOSys::URLData(const char* host, const char* pathAndQuery) {
    static char request[URL_REQUEST_CHARS];
    char name[URL_HOST_CHARS];
    int port = DEFAULT_PORT;
    if (!ParseHost_Sys(host, name, (int)sizeof name, &port) ||
        !BuildRequest(request, (int)sizeof request, host, pathAndQuery ? pathAndQuery : ""))
        return 0;
    sockaddr_in addr;
    // A failed lookup ends online access too: every later request would block on it again.
    if (!Resolve(name, port, &addr)) return 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    SetReceiveTimeout(fd, UrlTimeoutMs);
    if (!ConnectWithin(fd, addr, UrlTimeoutMs)) {
        printf("\n-=Unable to Connect=-\n");
        fflush(stdout);
        close(fd);
        return 0;
    }
    int sent = SendAll(fd, request, (int)strlen(request));
    URLGrabbedLen = 0;
    URLGrabbed[0] = 0;
    website_HTML[0] = 0;
    for (;;) {
        if (!sent) break;
        ssize_t got = recv(fd, webBuffer, sizeof webBuffer, 0);
        if (got <= 0) break; // Closed, failed or timed out
        TakeChunk_Sys(webBuffer, (int)got);
    }
    close(fd);
    return 1;
}

int KIVOSys::URLDataOld(const char* host, const char* pathAndQuery) {
    static char request[URL_REQUEST_CHARS];
    char name[URL_HOST_CHARS];
    int port = DEFAULT_PORT;
    sockaddr_in addr;
    if (!ParseHost_Sys(host, name, (int)sizeof name, &port) ||
        !BuildRequest(request, (int)sizeof request, host, pathAndQuery ? pathAndQuery : "") ||
        !Resolve(name, port, &addr))
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    SetReceiveTimeout(fd, URL_OLD_TIMEOUT_MS);
    URLGrabbedLen = 0;
    URLGrabbed[0] = 0;
    if (connect(fd, (const sockaddr*)&addr, sizeof addr) != 0) {
        printf("Could not connect\n");
        fflush(stdout);
        close(fd);
        return 0;
    }
    if (SendAll(fd, request, (int)strlen(request))) {
        ssize_t got;
        while ((got = recv(fd, webBuffer, sizeof webBuffer, 0)) > 0)
            TakeChunk_Sys(webBuffer, (int)got);
    }
    close(fd);
    return 1;
}

const char* KIVOSys::SystemUsername() {
    UserName[0] = 0;
    if (getlogin_r(UserName, sizeof UserName) == 0 && UserName[0]) return UserName;
    passwd pw;
    passwd* found = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
        snprintf(UserName, sizeof UserName, "%s", found->pw_name);
        return UserName;
    }
    const char* env = getenv("USER");
    snprintf(UserName, sizeof UserName, "%s", env ? env : "");
    return UserName;
}
