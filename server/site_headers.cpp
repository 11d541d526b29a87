// The headers of the site's pages; see site_headers.h.
#include "site_headers.h"

#include <microhttpd.h>
#include <sodium.h>

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: strlen(), strncmp()

namespace {

enum {
    ETAG_HASH_BYTES = 16, // 128 bits: a collision between two versions of a page is moot
    SHA256_BASE64 = 45,   // Base64 of 32 bytes incl. terminator
};

// Everything a page may do is named; the rest falls to default-src 'none'.
const char* const COMMON_TAIL = " frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// libsodium is made ready once before its first use here (idempotent, thread-safe).
void Ready() {
    static const int ready = sodium_init();
    (void)ready;
}

// " 'sha256-...'" of bytes, appended to out.
void AddHash(const char* data, size_t n, std::string& out) {
    Ready();
    unsigned char sum[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(sum, (const unsigned char*)data, n);
    char b64[SHA256_BASE64];
    sodium_bin2base64(b64, sizeof b64, sum, sizeof sum, sodium_base64_VARIANT_ORIGINAL);
    out += " 'sha256-";
    out += b64;
    out += "'";
}

// The hashes of each inline block <tag>...</tag> (no src attribute) into out, at most
// left of them; what is left.
int HashBlocks(const std::string& html, const char* tag, std::string& out, int left) {
    std::string open = std::string("<") + tag, close = std::string("</") + tag + ">";
    size_t at = 0;
    while (left > 0 && (at = html.find(open, at)) != std::string::npos) {
        size_t gt = html.find('>', at);
        if (gt == std::string::npos) break;
        size_t end = html.find(close, gt);
        if (end == std::string::npos) break;
        std::string head = html.substr(at, gt - at);
        if (head.find(" src=") == std::string::npos) {
            AddHash(html.data() + gt + 1, end - gt - 1, out);
            left--;
        }
        at = end + close.size();
    }
    return left;
}

// The hashes of on...="..." attributes outside <script> blocks.
int HashHandlers(const std::string& html, std::string& out, int left) {
    size_t at = 0;
    int found = 0;
    while (left > 0 && (at = html.find(" on", at)) != std::string::npos) {
        size_t open = html.rfind('<', at), close = html.rfind('>', at);
        size_t script = html.rfind("<script", at), ended = html.rfind("</script>", at);
        int inTag = open != std::string::npos && (close == std::string::npos || close < open);
        int inScript =
            script != std::string::npos && (ended == std::string::npos || ended < script);
        size_t p = at + 3;
        while (p < html.size() && html[p] >= 'a' && html[p] <= 'z') p++;
        at += 3;
        if (!inTag || inScript || p == at || html.compare(p, 2, "=\"") != 0) continue;
        size_t end = html.find('"', p + 2);
        if (end == std::string::npos) break;
        AddHash(html.data() + p + 2, end - p - 2, out);
        found++, left--;
        at = end;
    }
    return found;
}

} // namespace

const char* const SITE_BOARD_POLICY = "default-src 'none'; style-src 'unsafe-inline';"
                                      " img-src 'self'; frame-ancestors 'none';"
                                      " base-uri 'none'; form-action 'none'";

void SiteEtag(const void* data, size_t n, const char* suffix, char out[SITE_ETAG_CHARS]) {
    Ready();
    unsigned char sum[ETAG_HASH_BYTES];
    crypto_generichash(sum, sizeof sum, (const unsigned char*)data, n, nullptr, 0);
    char hex[2 * ETAG_HASH_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, sum, sizeof sum);
    snprintf(out, SITE_ETAG_CHARS, "\"%s%s\"", hex, suffix ? suffix : "");
}

int SiteEtagMatches(const char* header, const char* etag) {
    if (!header || !etag || !etag[0]) return 0;
    size_t n = strlen(etag);
    for (const char* p = header; *p;) {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (*p == '*') return 1;
        if (p[0] == 'W' && p[1] == '/') p += 2; // Weak comparison, as If-None-Match asks
        if (strncmp(p, etag, n) == 0 && (p[n] == 0 || p[n] == ',' || p[n] == ' ' || p[n] == '\t'))
            return 1;
        while (*p && *p != ',') p++;
    }
    return 0;
}

std::string SiteGamePolicy(const std::string& html) {
    std::string scripts, styles;
    int left = HashBlocks(html, "script", scripts, SITE_INLINE_MAX);
    std::string handlers;
    if (HashHandlers(html, handlers, left) > 0) scripts += " 'unsafe-hashes'" + handlers;
    HashBlocks(html, "style", styles, SITE_INLINE_MAX);
    return "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'" + scripts +
           "; style-src 'self'" + styles +
           "; img-src 'self' data: blob:; connect-src 'self'; worker-src 'self';"
           " manifest-src 'self';" +
           COMMON_TAIL;
}

void SiteHeaders(MHD_Response* r, int kind, const char* etag, const char* policy) {
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    if (kind == SITE_API) return;
    MHD_add_response_header(r, "X-Frame-Options", "DENY"); // For browsers before CSP 2
    static const std::string strict = SiteGamePolicy("");  // A game file with no page of its own
    if (!policy) policy = kind == SITE_BOARD ? SITE_BOARD_POLICY : strict.c_str();
    if (policy) MHD_add_response_header(r, "Content-Security-Policy", policy);
    // Stored, but asked about again before each use: a 304 costs a few hundred bytes.
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    if (etag && etag[0]) MHD_add_response_header(r, MHD_HTTP_HEADER_ETAG, etag);
}
