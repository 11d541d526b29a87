// The browser build's files under /play/; see static_site.h.
#include "static_site.h"

#include <zlib.h> // Required for: deflateInit2(), deflate()

#include <sys/stat.h> // Required for: stat()

#include <cerrno>    // Required for: errno
#include <cstdio>    // Required for: fopen(), fread()
#include <cstdlib>   // Required for: realpath(), free()
#include <cstring>   // Required for: strncmp()
#include <strings.h> // Required for: strcasecmp()

namespace {

// Answers requests under /play/ from a folder on disk. Answer turns the target into a relative
// path, resolves it to a real file inside the root opened by Open, and picks the plain or gzip
// bytes by what the client accepts. File versions are read and compressed on first use and then
// kept in a table guarded by a lock. Replies point into those entries rather than copying them,
// which works because entries stay until the StaticSite is destroyed. Open must succeed before
// Answer produces anything.
const char PREFIX[] = "/play";
const size_t PREFIX_LEN = sizeof PREFIX - 1;
const int GZIP_WINDOW = 15 + 16; // Deflate window of 2^15 with a gzip wrapper
const int GZIP_LEVEL = 9;        // Made once per file: the smallest is worth the time

struct TypeRow {
    const char* ext;
    const char* type;
    int compress; // 0: already compressed, sent as it is
};
const TypeRow TYPES[] = {
    {".html", "text/html; charset=utf-8", 1},
    {".js", "text/javascript; charset=utf-8", 1},
    {".wasm", "application/wasm", 1},
    {".data", "application/octet-stream", 1},
    {".json", "application/json", 1},
    {".webmanifest", "application/manifest+json", 1},
    {".css", "text/css; charset=utf-8", 1},
    {".png", "image/png", 0},
    {".ogg", "audio/ogg", 0},
};

// Goes by the last dot of the last path segment: "a.b/c" has no type and "x.data.js" is a script.
// The match is case-sensitive, and an unknown extension gives null.
const TypeRow* TypeOf(const std::string& name) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    for (const TypeRow& t : TYPES)
        if (name.compare(dot, std::string::npos, t.ext) == 0) return &t;
    return nullptr;
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// gzip of raw, or "" when deflate fails or saves nothing.
std::string Gzip(const std::string& raw) {
    z_stream z = {};
    if (deflateInit2(&z, GZIP_LEVEL, Z_DEFLATED, GZIP_WINDOW, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    // deflateBound gives enough room for the whole result, so the single deflate call with
    // Z_FINISH can end the stream.
    std::string out(deflateBound(&z, (uLong)raw.size()), '\0');
    z.next_in = (Bytef*)raw.data();
    z.avail_in = (uInt)raw.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    // Bytes actually written, as avail_out counts what is left of the buffer.
    size_t n = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END || n >= raw.size()) return "";
    out.resize(n);
    return out;
}

// The whole file, or 0 when it cannot be read whole.
int ReadAll(const std::string& path, long long size, std::string& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    out.assign((size_t)size, '\0');
    size_t got = size ? fread(&out[0], 1, (size_t)size, f) : 0;
    fclose(f);
    // The size comes from an earlier stat, so a file that has shrunk since then reads short and is
    // refused. An empty file counts as read.
    return got == (size_t)size;
}

void Message(SiteReply& out, int status, const char* text) {
    out.status = status;
    out.type = "text/plain";
    out.text = text;
    // The body points at the reply's own text, so the reply has to stay in place until it is sent;
    // a copy would still point at the original's text.
    out.body = &out.text;
    out.gzip = 0;
}

} // namespace

// The query is cut off first. "/play", "/play?x=1" and "/play/a.js" belong to the site; "/player"
// doesn't.
int SitePath(const std::string& target) {
    size_t end = target.find('?');
    std::string path = target.substr(0, end);
    return path == PREFIX || path.compare(0, PREFIX_LEN + 1, "/play/") == 0;
}

const char* SiteContentType(const std::string& name) {
    const TypeRow* t = TypeOf(name);
    return t ? t->type : "application/octet-stream";
}

// Walks the comma-separated items, and the first one that is gzip or * settles the answer. "br,
// gzip;q=0.5" gives 1, "gzip;q=0" gives 0, and no header means no gzip.
int AcceptsGzip(const char* header) {
    if (!header) return 0;
    std::string h = header;
    size_t at = 0;
    while (at <= h.size()) {
        size_t comma = h.find(',', at);
        std::string item =
            h.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // One past the end after the last item, which stops the loop.
        at = comma == std::string::npos ? h.size() + 1 : comma + 1;
        size_t a = item.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        size_t semi = item.find(';', a);
        std::string token =
            item.substr(a, semi == std::string::npos ? std::string::npos : semi - a);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.pop_back();
        if (strcasecmp(token.c_str(), "gzip") != 0 && token != "*") continue;
        if (semi == std::string::npos) return 1;
        size_t q = item.find("q=", semi);
        if (q == std::string::npos) return 1;
        return strtod(item.c_str() + q + 2, nullptr) > 0.0;
    }
    return 0;
}

int SiteCleanPath(const std::string& path, std::string& out) {
    out.clear();
    for (size_t i = 0; i < path.size(); i++) {
        char c = path[i];
        if (c == '%') {
            // An escape needs two more characters, so "%4" at the end of a path is refused rather
            // than read past the end.
            int hi = i + 2 < path.size() ? Hex(path[i + 1]) : -1;
            int lo = i + 2 < path.size() ? Hex(path[i + 2]) : -1;
            if (hi < 0 || lo < 0) return 0;
            c = (char)(hi * 16 + lo);
            i += 2;
        }
        // A zero byte would end the path early once it is passed on as a C string.
        if (c == 0 || c == '\\') return 0;
        out += c;
    }
    // Every segment between slashes: no empty one (but a final '/'), no "." or "..".
    size_t at = 0;
    // Runs on the decoded text, so "%2e%2e" is caught as ".." and "%2F" splits segments like a
    // plain slash. "a/" passes, while "a//b" and "/a" are refused for their empty segment.
    while (at < out.size()) {
        size_t slash = out.find('/', at);
        std::string seg =
            out.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (seg == "." || seg == ".." || (seg.empty() && slash != std::string::npos)) return 0;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return 1;
}

int StaticSite::Open(const char* root, std::string& why) {
    // Resolved once here because Answer compares resolved file paths with root_; a root that still
    // held a link wouldn't match them.
    char* real = root && root[0] ? realpath(root, nullptr) : nullptr;
    struct stat st;
    if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = std::string("web root is not a folder: ") + (root ? root : "");
        free(real);
        return 0;
    }
    root_ = real;
    free(real);
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    return 1;
}

StaticSite::~StaticSite() {
    // The table owns its entries, so the site must outlive the replies that point into them.
    for (int i = 0; i < fileCount_; i++) delete files_[i];
}

// The kept entry of this version of the file, read (with its gzip copy) on first use;
// null when the table is full or the file cannot be read.
const SiteFile* StaticSite::Kept(const std::string& real, long long size, long long mtimeNs) {
    // Held through reading and compressing, so two requests for a new file don't both do the work.
    // The entry can be used after the lock is released, as nothing changes or removes it later.
    std::lock_guard<std::mutex> hold(lock_);
    // Newest first. A file changed on disk gets a further entry, and the old one keeps its slot.
    for (int i = fileCount_ - 1; i >= 0; i--)
        if (files_[i]->path == real && files_[i]->size == size && files_[i]->mtimeNs == mtimeNs)
            return files_[i];
    if (fileCount_ >= SITE_ENTRIES) return nullptr;
    SiteFile* f = new SiteFile;
    f->path = real;
    f->size = size;
    f->mtimeNs = mtimeNs;
    const TypeRow* t = TypeOf(real);
    f->type = t ? t->type : "application/octet-stream";
    if (!ReadAll(real, size, f->raw)) {
        delete f;
        return nullptr;
    }
    if (t && t->compress && size >= SITE_GZIP_MIN_BYTES) f->gzip = Gzip(f->raw);
    // Validators and policy once per version of the file; the gzip copy is another
    // representation, so it has an ETag of its own.
    SiteEtag(f->raw.data(), f->raw.size(), nullptr, f->etag);
    SiteEtag(f->raw.data(), f->raw.size(), "-gz", f->gzipEtag);
    if (t && !strcmp(t->ext, ".html")) f->policy = SiteGamePolicy(f->raw);
    files_[fileCount_++] = f;
    return f;
}

void StaticSite::Answer(const std::string& target, const char* acceptEncoding, SiteReply& out,
                        const char* ifNoneMatch) {
    // Starts from a fresh reply, so nothing of an earlier one remains when the next line returns.
    out = SiteReply();
    if (!IsOpen() || !SitePath(target)) return;
    std::string path = target.substr(0, target.find('?'));
    // Without the final slash a browser would resolve the page's relative links against / instead
    // of /play/.
    if (path == PREFIX) {
        Message(out, 301, "moved to /play/\n");
        out.location = "/play/";
        return;
    }
    std::string rel;
    // Skips the six characters of "/play/", so "/play/a/b.js" leaves "a/b.js".
    if (!SiteCleanPath(path.substr(PREFIX_LEN + 1), rel)) return Message(out, 400, "bad path\n");
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    std::string joined = root_ + "/" + rel;
    char* real = realpath(joined.c_str(), nullptr);
    struct stat st;
    // Checks the resolved path, so a link leading out of the root is refused. The character after
    // the prefix matters: with root "/srv/web", "/srv/web2/x" shares the prefix but has '2' where
    // a slash must be.
    int inside = real && strncmp(real, root_.c_str(), root_.size()) == 0 &&
                 (root_ == "/" || real[root_.size()] == '/');
    if (!inside || stat(real, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > SITE_FILE_MAX_BYTES) {
        free(real);
        return Message(out, 404, "not found\n");
    }
    std::string realPath = real;
    free(real);
    // Nanoseconds tell apart two writes within the same second, which would otherwise share a kept
    // entry if the size is equal.
    long long mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    const SiteFile* f = Kept(realPath, (long long)st.st_size, mtime);
    out.status = 200;
    if (!f) { // Table full: this reply reads the file for itself, sent uncompressed
        if (!ReadAll(realPath, (long long)st.st_size, out.text))
            return Message(out, 404, "not found\n");
        out.type = SiteContentType(realPath);
        out.body = &out.text;
        SiteEtag(out.text.data(), out.text.size(), nullptr, out.etag);
    } else {
        out.type = f->type;
        out.gzip = !f->gzip.empty() && AcceptsGzip(acceptEncoding);
        out.body = out.gzip ? &f->gzip : &f->raw;
        // The tag must belong to the bytes chosen above, since the plain and gzip copies have
        // different ones.
        snprintf(out.etag, sizeof out.etag, "%s", out.gzip ? f->gzipEtag : f->etag);
        out.policy = f->policy.empty() ? nullptr : f->policy.c_str();
    }
    // Compared last, once the tag of the chosen copy is known. A match sends an empty body but
    // keeps the tag and policy set above.
    if (SiteEtagMatches(ifNoneMatch, out.etag)) {
        out.status = 304;
        out.text.clear();
        out.body = &out.text;
    }
}
