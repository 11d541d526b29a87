// The browser build's files, served under /play/ when the server runs with --web-root DIR,
// so the page, the score exchange and the verified runs share one origin. Independent of
// the HTTP library: a request target in, a reply (status, type, body) out.
//
// Safety: the path is percent-decoded once; a NUL, a backslash, an empty, "." or ".."
// segment is refused (400), and the file found must resolve (symbolic links followed)
// to a regular file inside the root, or it is not there (404). Files are read once and
// kept, with a gzip copy made then, and read again when their size or time changes.
#pragma once

#include "site_headers.h"

#include <cstddef> // Required for: size_t
#include <mutex>   // Required for: std::mutex
#include <string>

enum {
    SITE_PATH_CHARS = 4096,          // Root or file path incl. terminator
    SITE_ENTRIES = 256,              // File versions kept; beyond, files are read per request
    SITE_FILE_MAX_BYTES = 256 << 20, // Largest file served
    SITE_GZIP_MIN_BYTES = 256,       // Smaller files go as they are
};

// One kept file. Its buffers stay valid while the site lives (a changed file gets a new
// entry; the old one is kept until the site closes, since replies may still send it).
struct SiteFile {
    std::string path;    // Real path of the file
    long long size = -1; // Size and change time it was read at
    long long mtimeNs = 0;
    std::string raw, gzip; // gzip empty when it would not be smaller
    const char* type = "";
    char etag[SITE_ETAG_CHARS] = {}, gzipEtag[SITE_ETAG_CHARS] = {}; // Of raw and of gzip
    std::string policy; // An HTML file's content security policy (site_headers.h)
};

struct SiteReply {
    int status = 0; // 0: the target is not the site's (the caller routes it on)
    const char* type = "text/plain";
    const std::string* body = nullptr; // Kept by the site, or &text
    std::string text;                  // Messages, and files read for this reply alone
    std::string location;              // Set for a 301
    int gzip = 0;                      // 1: body is gzip data (Content-Encoding: gzip)
    char etag[SITE_ETAG_CHARS] = {};   // The body's validator; "" for a message
    const char* policy = nullptr;      // The page's policy when it is an HTML file
};

class StaticSite {
  public:
    // Opens root (must be a folder); 0 with why set when it is not one.
    int Open(const char* root, std::string& why);
    int IsOpen() const { return !root_.empty(); }
    // Answers a GET or HEAD of target (the raw request target, query allowed).
    // acceptEncoding is the request's Accept-Encoding header (may be null); ifNoneMatch its
    // If-None-Match (may be null): a 304 with no body when it names the file's ETag.
    void Answer(const std::string& target, const char* acceptEncoding, SiteReply& out,
                const char* ifNoneMatch = nullptr);
    ~StaticSite();

  private:
    const SiteFile* Kept(const std::string& real, long long size, long long mtimeNs);
    std::string root_;                   // Real path of the root, without a trailing '/'
    std::mutex lock_;                    // Guards files_ (the server answers from several threads)
    SiteFile* files_[SITE_ENTRIES] = {}; // Kept entries, old versions included
    int fileCount_ = 0;
};

// 1 when the target's path is /play or lies under /play/.
int SitePath(const std::string& target);
// The content type of a file name by its extension; application/octet-stream otherwise.
const char* SiteContentType(const std::string& name);
// Whether an Accept-Encoding header value accepts gzip (a "gzip" token not given q=0).
int AcceptsGzip(const char* acceptEncoding);
// Percent-decodes path and checks every segment (see above); 0 when it is refused.
int SiteCleanPath(const std::string& path, std::string& out);
