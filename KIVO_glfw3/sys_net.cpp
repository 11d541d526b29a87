// Sockets and web requests of the platform layer: one HTTP/1.1 GET, over a POSIX TCP
// socket for a plain host setting, through libcurl over TLS for an "https://" one (the
// certificate checked as for the background requests, sys_http.cpp). The host setting and
// the reply body are read in sys_nettext.cpp.
#include "KIVOSys.h"

#include <arpa/inet.h>  // Required for: htons()
#include <cerrno>       // Required for: errno, EINPROGRESS
#include <cstdio>       // Required for: printf(), snprintf()
#include <cstdlib>      // Required for: getenv()
#include <cstring>      // Required for: memcmp(), memcpy(), strlen()
#include <curl/curl.h>  // Required for: curl_easy_perform()
#include <fcntl.h>      // Required for: fcntl()
#include <netdb.h>      // Required for: getaddrinfo()
#include <netinet/in.h> // Required for: sockaddr_in
#include <poll.h>       // Required for: poll()
#include <pwd.h>        // Required for: getpwuid_r()
#include <sys/socket.h> // Required for: socket(), connect(), send(), recv()
#include <unistd.h>     // Required for: close(), getlogin_r()

namespace {

const int DEFAULT_PORT = 80;
const char CA_FILE_ENV[] = "COBALT_CA_FILE"; // A private CA bundle instead of the system's

enum {
    TLS_REPLY_BYTES = 65536, // Reply body kept from an https exchange; the rest is dropped
    TLS_URL_CHARS = KIVOSys::URL_REQUEST_CHARS + KIVOSys::URL_HOST_CHARS + 16, // incl. scheme
};

struct TlsReply {
    unsigned char data[TLS_REPLY_BYTES];
    int len;
};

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

size_t KeepTlsBody(char* data, size_t size, size_t count, void* user) {
    TlsReply& r = *(TlsReply*)user;
    size_t n = size * count;
    size_t kept = n < (size_t)(TLS_REPLY_BYTES - r.len) ? n : (size_t)(TLS_REPLY_BYTES - r.len);
    memcpy(r.data + r.len, data, kept);
    r.len += (int)kept;
    return n; // What does not fit is read and dropped, as the socket path drops it
}

// Options of the blocking https GET; 0 when curl refuses one. The connect (TLS handshake
// included) has ms; afterwards the exchange ends once less than a byte a second came
// for ms rounded up to whole seconds, as the socket's receive time-out.
int SetUpTls(CURL* e, const char* url, int ms, curl_slist* headers, TlsReply* reply, char* error) {
    int ok = curl_easy_setopt(e, CURLOPT_URL, url) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK; // Never a proxy from the env
    ok &= curl_easy_setopt(e, CURLOPT_IPRESOLVE, (long)CURL_IPRESOLVE_V4) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_SSLVERSION, (long)CURL_SSLVERSION_TLSv1_2) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, (long)ms) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, (long)((ms + 999) / 1000)) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, KeepTlsBody) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_WRITEDATA, reply) == CURLE_OK;
    ok &= curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error) == CURLE_OK;
    const char* ca = getenv(CA_FILE_ENV);
    if (ca && ca[0]) ok &= curl_easy_setopt(e, CURLOPT_CAINFO, ca) == CURLE_OK;
    return ok;
}

// One blocking GET over https with the socket path's outcome: 0 when no connection was
// made (the TLS handshake included: a certificate that fails the check is no connection),
// else 1 with the received body run through TakeChunk_Sys in receive-sized pieces.
int GetOverTls(KIVOSys& sys, const char* name, int port, const char* pathAndQuery) {
    static char url[TLS_URL_CHARS];
    static TlsReply reply;
    static char error[CURL_ERROR_SIZE];
    int n = snprintf(url, sizeof url, "https://%s:%d/%s", name, port, pathAndQuery);
    if (n <= 0 || n >= (int)sizeof url) return 0;
    CURL* e = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Connection: close");
    reply.len = 0;
    error[0] = 0;
    CURLcode rc = CURLE_FAILED_INIT;
    if (e && headers && SetUpTls(e, url, sys.UrlTimeoutMs, headers, &reply, error))
        rc = curl_easy_perform(e);
    curl_off_t handshake = 0;
    if (e) curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &handshake);
    curl_easy_cleanup(e);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK && handshake <= 0) {
        if (rc == CURLE_COULDNT_RESOLVE_HOST) return 0; // As the socket path: quietly
        sys.Debuglog(sys.fstrSys("Score exchange over https failed: %s",
                                 error[0] ? error : curl_easy_strerror(rc)));
        printf("\n-=Unable to Connect=-\n");
        fflush(stdout);
        return 0;
    }
    sys.URLGrabbedLen = 0;
    sys.URLGrabbed[0] = 0;
    sys.website_HTML[0] = 0;
    for (int at = 0; at < reply.len; at += KIVOSys::WEB_BUFFER_BYTES) {
        int piece =
            reply.len - at < KIVOSys::WEB_BUFFER_BYTES ? reply.len - at : KIVOSys::WEB_BUFFER_BYTES;
        memcpy(sys.webBuffer, reply.data + at, (size_t)piece);
        sys.TakeChunk_Sys(sys.webBuffer, piece);
    }
    return 1;
}

} // namespace

int KIVOSys::URLData(const char* host, const char* pathAndQuery) {
    static char request[URL_REQUEST_CHARS];
    char name[URL_HOST_CHARS];
    int port = DEFAULT_PORT;
    int tls = 0;
    if (!ParseHost_Sys(host, name, (int)sizeof name, &port)) return 0;
    // "http://" changes nothing on the wire: the Host header is the setting without it.
    const char* hostPart = host + HostScheme_Sys(host, &tls);
    if (tls) return GetOverTls(*this, name, port, pathAndQuery ? pathAndQuery : "");
    if (!BuildRequest(request, (int)sizeof request, hostPart, pathAndQuery ? pathAndQuery : ""))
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
    int tls = 0;
    sockaddr_in addr;
    if (!ParseHost_Sys(host, name, (int)sizeof name, &port)) return 0;
    const char* hostPart = host + HostScheme_Sys(host, &tls);
    if (tls) return GetOverTls(*this, name, port, pathAndQuery ? pathAndQuery : "");
    if (!BuildRequest(request, (int)sizeof request, hostPart, pathAndQuery ? pathAndQuery : "") ||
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
