// The headers a public site sends with its pages: a content security policy per kind of
// page, no type sniffing, no referrer, no framing, and validators (ETag, Cache-Control) so
// that a browser revalidates a page (304) instead of fetching it again.
//   SITE_API    JSON and recordings: nosniff and no referrer only.
//   SITE_BOARD  the board page (/): runs no script; its one <style> is inline.
//   SITE_GAME   the browser build (/play/): its own scripts, WebAssembly, its own requests,
//               its own service worker and web app manifest; an HTML file's inline scripts
//               and event handlers are allowed by hash only.
#pragma once

#include <cstddef> // Required for: size_t
#include <string>

struct MHD_Response;

enum SiteKind { SITE_API = 0, SITE_BOARD = 1, SITE_GAME = 2 };

enum {
    SITE_ETAG_CHARS = 40,     // '"', 32 hex digits, a "-gz" suffix, '"', terminator
    SITE_INLINE_MAX = 16,     // Inline scripts and handlers hashed into one page's policy
    SITE_POLICY_CHARS = 2048, // Longest policy text incl. terminator
};

// The board page's policy (fixed: the page has no script, no image, no form).
extern const char* const SITE_BOARD_POLICY;

// A strong ETag of bytes, "\"<hash><suffix>\"" (suffix may be null), into out.
void SiteEtag(const void* data, size_t n, const char* suffix, char out[SITE_ETAG_CHARS]);
// 1 when an If-None-Match header value (may be null) names etag, or is "*".
int SiteEtagMatches(const char* ifNoneMatch, const char* etag);
// The policy of a game page whose bytes are html: 'self' scripts plus the SHA-256 of each
// inline <script> block and each on...="..." handler (at most SITE_INLINE_MAX; beyond,
// they are left out and so blocked by the browser).
std::string SiteGamePolicy(const std::string& html);
// Adds the headers of a reply of this kind. etag: null for none. policy: the page's own
// policy (SITE_GAME HTML), or null for the kind's (none for SITE_API and game files).
void SiteHeaders(MHD_Response* r, int kind, const char* etag, const char* policy);
