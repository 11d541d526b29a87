// The text side of the score exchange, shared by every platform that goes online: the
// host setting ("name", "name:port", either behind "http://" or "https://") and the marker
// state machine that keeps the reply body out of what the server sent.
#include "KIVOSys.h"

#include <cstring>   // Required for: memcmp()
#include <strings.h> // Required for: strncasecmp()

namespace {

const char DATA_MARKER[] = "[-\r\nData-]";
const char END_MARKER[] = "[-\r\nEnd-]";
const int DATA_MARKER_LEN = (int)sizeof DATA_MARKER - 1;
const int END_MARKER_LEN = (int)sizeof END_MARKER - 1; // 9
const int DEFAULT_PORT = 80;
const int DEFAULT_TLS_PORT = 443;
const char HTTP_SCHEME[] = "http://";
const char HTTPS_SCHEME[] = "https://";
const int HOST_NAME_MAX_CHARS = 253;

enum { BEFORE_DATA, IN_DATA, DONE };

int EndsWith(const char* s, int n, const char* tail, int tailLen) {
    return n >= tailLen && memcmp(s + n - tailLen, tail, (size_t)tailLen) == 0;
}

int HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

} // namespace

int KIVOSys::HostScheme_Sys(const char* host, int* tls) {
    int secure = host && strncasecmp(host, HTTPS_SCHEME, sizeof HTTPS_SCHEME - 1) == 0;
    if (tls) *tls = secure;
    if (secure) return (int)sizeof HTTPS_SCHEME - 1;
    if (host && strncasecmp(host, HTTP_SCHEME, sizeof HTTP_SCHEME - 1) == 0)
        return (int)sizeof HTTP_SCHEME - 1;
    return 0;
}

int KIVOSys::ParseHost_Sys(const char* host, char* name, int nameCap, int* port) {
    if (!host || nameCap <= 0) return 0;
    int tls = 0;
    host += HostScheme_Sys(host, &tls);
    int n = 0;
    while (host[n] && host[n] != ':') {
        if (!HostChar(host[n]) || n >= HOST_NAME_MAX_CHARS || n >= nameCap - 1) return 0;
        name[n] = host[n];
        n++;
    }
    name[n] = 0;
    if (n == 0 || name[0] == '-' || name[0] == '.') return 0;
    *port = tls ? DEFAULT_TLS_PORT : DEFAULT_PORT;
    if (!host[n]) return 1;
    const char* p = host + n + 1;
    int v = 0, digits = 0;
    for (; *p; p++, digits++) {
        if (*p < '0' || *p > '9' || digits >= 5) return 0;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0 || v < 1 || v > 65535) return 0;
    *port = v;
    return 1;
}

void KIVOSys::TakeChunk_Sys(const char* data, int n) {
    if (n > WEB_BUFFER_BYTES) n = WEB_BUFFER_BYTES; // One receive never holds more
    int kept = 0, state = BEFORE_DATA, bodyStart = 0;
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)data[i];
        if (!((c >= 32 && c <= 127) || c == '\r' || c == '\n')) continue; // Dropped bytes
        website_HTML[kept++] = (char)c;
        if (state == IN_DATA && URLGrabbedLen < URL_BODY_CHARS - 1)
            URLGrabbed[URLGrabbedLen++] = (char)c;
        if (state == BEFORE_DATA && EndsWith(website_HTML, kept, DATA_MARKER, DATA_MARKER_LEN)) {
            state = IN_DATA;
            bodyStart = URLGrabbedLen;
        } else if (state == IN_DATA && EndsWith(URLGrabbed + bodyStart, URLGrabbedLen - bodyStart,
                                                END_MARKER, END_MARKER_LEN)) {
            // The end marker counts only after the start of the body, so the cut never
            // reaches text from before it.
            state = DONE;
            URLGrabbedLen -= END_MARKER_LEN;
        }
    }
    website_HTML[kept] = 0;
    URLGrabbed[URLGrabbedLen] = 0;
}
