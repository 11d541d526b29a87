// The browser build's files under /play/ (server/static_site.h): paths that leave the root
// are refused however they are spelt, content types by extension, a gzip copy when the
// client takes one, /play redirected; the option in all its forms; and the real server
// serving a folder beside the score exchange. The headers a public site sends: policies,
// nosniff, ETags and 304 answers, on /play/ and on the board page.
#include "config.h"
#include "server_support.h"
#include "site_headers.h"
#include "static_site.h"

#include <sodium.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace scoretest;

namespace {

// A site folder: index.html, a script, a picture, a sub-folder and a secret beside it.
struct SiteFolder {
    // root is the folder handed to Open, and base is its parent, which also holds secret.txt. A
    // path that climbs one level out of root therefore reaches a file that really exists.
    std::string base, root;
    // 4014 bytes, nearly all the same letter, so the gzip copy is bound to come out shorter than
    // the plain text.
    std::string script = std::string(4000, 'x') + "// the script\n";
    // mkdir makes one level at a time, so the parents come first: base, then root, then sub.
    SiteFolder() {
        base = TempPath("site");
        root = base + "/site";
        mkdir(base.c_str(), 0700);
        mkdir(root.c_str(), 0700);
        mkdir((root + "/sub").c_str(), 0700);
        Write(root + "/index.html", "<!doctype html><title>page</title>" + std::string(400, ' '));
        Write(root + "/cobalt.js", script);
        Write(root + "/cobalt.wasm", std::string(3000, '\0'));
        Write(root + "/pic.png", std::string(1000, 'p'));
        Write(root + "/sub/a.json", "{}");
        Write(root + "/manifest.webmanifest", "{\"name\": \"x\"}");
        Write(root + "/sw.js", "self.addEventListener(\"fetch\", () => {});");
        Write(root + "/odd.xyz", "?");
        Write(base + "/secret.txt", "secret");
        // A link's target is resolved from the folder that holds the link, so this one names
        // base/secret.txt. That file exists, so a 404 for out.txt cannot be put down to a dangling
        // link.
        symlink("../secret.txt", (root + "/out.txt").c_str()); // Leaves the root
        symlink("cobalt.js", (root + "/alias.js").c_str());    // Stays inside
    }
    // The string's own length decides how much is written, so the zero bytes of cobalt.wasm arrive
    // whole. An existing file is truncated first, which is how the tests change a file. The
    // temporary stream closes at the end of the statement, so the content is on disk before the
    // next request.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

// Unpacks a whole gzip stream in one call. Input that is damaged or cut short, or that unpacks to
// more than the 1 MiB buffer, does not reach Z_STREAM_END and gives the marker text, which fails
// the caller's comparison.
std::string Gunzip(const std::string& gz) {
    z_stream z = {};
    // 15 is the largest window; adding 16 makes zlib accept the gzip wrapper alone, so a body in
    // zlib or raw deflate form fails here.
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 20, '\0');
    z.next_in = (Bytef*)gz.data();
    z.avail_in = (uInt)gz.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    // avail_out is the space left over: for the 4014-byte script it is 1048576 - 4014 = 1044562,
    // so out shrinks to 4014 bytes.
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<bad gzip>";
}

// Uses a fresh reply for each target, so a status from an earlier request cannot be mistaken for
// this one's.
int StatusFor(StaticSite& site, const std::string& target) {
    SiteReply r;
    site.Answer(target, nullptr, r);
    return r.status;
}

// The site served from a fresh SiteFolder.
struct ServedSite : ::testing::Test {
    // Declared before site, so the folder is written before the site object exists. googletest
    // builds a new fixture for each test, so a file changed in one test starts with its first
    // content in the next.
    SiteFolder f;
    StaticSite site;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a site
    // that did not open.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
    }
};

} // namespace

TEST_F(ServedSite, PathsOutsideTheRootAreRefused) {
    // Three outcomes are kept apart: 400 for a path refused by its spelling, 404 for an acceptable
    // path with nothing to serve, and 0 for a target outside /play/. Dot segments are refused, not
    // resolved: /play/sub/%2e%2e/cobalt.js would end at a file inside the root and still gets 400.
    // Escapes must be decoded before the check, since %2e%2e is ".." and ..%2f is "../". The %00
    // row would name cobalt.js if the path were cut at the zero byte.
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/play/", 200},
        {"/play/cobalt.js", 200},
        {"/play/cobalt.js?v=3", 200},
        {"/play/alias.js", 200}, // A link inside the root
        {"/play/sub/a.json", 200},
        {"/play/sub/", 404}, // A folder without index.html
        {"/play/missing.js", 404},
        {"/play/out.txt", 404}, // A link out of the root
        {"/play/../secret.txt", 400},
        {"/play/%2e%2e/secret.txt", 400},
        {"/play/%2E%2E/secret.txt", 400},
        {"/play/sub/..%2f..%2fsecret.txt", 400},
        {"/play/sub/%2e%2e/cobalt.js", 400},
        {"/play/./cobalt.js", 400},
        {"/play//cobalt.js", 400},
        {"/play/cobalt.js%00.png", 400},
        {"/play/sub%5c..%5ccobalt.js", 400},
        {"/play/%zz", 400},
        {"/play/%2", 400},
        {"/Scores.php", 0}, // Not the site's: routed on
        {"/playground", 0},
        {"/", 0},
    };
    // EXPECT lets the loop go on after a failure, so one run reports every row that is wrong, each
    // with its target.
    for (const auto& c : cases) EXPECT_EQ(StatusFor(site, c.target), c.status) << c.target;
}

TEST_F(ServedSite, ContentTypesAndTheIndex) {
    const struct {
        const char* target;
        const char* type;
    } cases[] = {
        {"/play/", "text/html; charset=utf-8"},
        {"/play/cobalt.js", "text/javascript; charset=utf-8"},
        {"/play/cobalt.wasm", "application/wasm"},
        {"/play/pic.png", "image/png"},
        {"/play/sub/a.json", "application/json"},
        {"/play/manifest.webmanifest", "application/manifest+json"},
        {"/play/sw.js", "text/javascript; charset=utf-8"}, // A service worker must be script
        {"/play/odd.xyz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SiteReply r;
        site.Answer(c.target, nullptr, r);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_STREQ(r.type, c.type) << c.target;
    }
    // These names have no file in the folder, so the extension table is asked directly. Both
    // arrays must stay the same length and in step with the 4 in the loop.
    const char* more[] = {"a.html", "b.data", "c.ogg", "d.css"};
    const char* types[] = {"text/html; charset=utf-8", "application/octet-stream", "audio/ogg",
                           "text/css; charset=utf-8"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(SiteContentType(more[i]), types[i]) << more[i];
    SiteReply r;
    site.Answer("/play/", nullptr, r);
    ASSERT_EQ(r.status, 200);
    // rfind with position 0 can only match at the very start, so this checks a prefix and not
    // merely that the text occurs somewhere.
    EXPECT_EQ(r.body->rfind("<!doctype html>", 0), 0u);
    // Without the final slash a browser resolves relative names against "/", so the page's
    // cobalt.js would be asked for as /cobalt.js. The same reply object is used again, so the
    // redirect must overwrite the earlier 200.
    site.Answer("/play", nullptr, r);
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.location, "/play/");
}

TEST_F(ServedSite, GzipWhenTheClientTakesIt) {
    // The coding name is matched as a whole word without regard to case, so GZIP counts and xgzip
    // does not. A weight of zero refuses it, written as 0 or 0.0 and with a space before the
    // semicolon too, while q=0.5 still accepts. "*" stands for any coding, and an absent header
    // means no gzip.
    const struct {
        const char* header;
        int gzip;
    } cases[] = {
        {nullptr, 0},       {"", 0},         {"identity", 0}, {"gzip", 1},
        {"GZIP", 1},        {"br, gzip", 1}, {"gzip;q=0", 0}, {"gzip; q=0.5", 1},
        {"deflate, br", 0}, {"*", 1},        {"xgzip", 0},    {"gzip ;q=0.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << (c.header ? c.header : "null");
    SiteReply r;
    site.Answer("/play/cobalt.js", "gzip, deflate", r);
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(r.gzip, 1);
    // Size alone would pass for a truncated body, so the next line unpacks it and compares every
    // byte.
    EXPECT_LT(r.body->size(), f.script.size());
    EXPECT_EQ(Gunzip(*r.body), f.script);
    // r still holds the compressed reply, so Answer has to clear the gzip flag and replace the
    // body, not just leave them as they were.
    site.Answer("/play/cobalt.js", nullptr, r);
    EXPECT_EQ(r.gzip, 0);
    EXPECT_EQ(*r.body, f.script);
    site.Answer("/play/pic.png", "gzip", r); // Pictures are compressed already
    EXPECT_EQ(r.gzip, 0);
}

// The site stays open across the write, so the second answer shows that content read earlier is
// not served once the file differs.
TEST_F(ServedSite, AChangedFileIsReadAgain) {
    SiteReply r;
    site.Answer("/play/sub/a.json", nullptr, r);
    EXPECT_EQ(*r.body, "{}");
    // The new text is 7 bytes against 2, so the change shows in the file's size even if both
    // writes fall within one tick of the file clock.
    SiteFolder::Write(f.root + "/sub/a.json", "{\"a\":1}");
    site.Answer("/play/sub/a.json", nullptr, r);
    EXPECT_EQ(*r.body, "{\"a\":1}");
}

TEST(StaticSite, RootMustBeAFolder) {
    SiteFolder f;
    // An empty name, a path that does not exist and a regular file: each must fail in Open with a
    // message that mentions the web root.
    const std::string roots[] = {"", f.base + "/nothing", f.root + "/cobalt.js"};
    for (const auto& root : roots) {
        StaticSite site;
        std::string why;
        EXPECT_FALSE(site.Open(root.c_str(), why)) << root;
        EXPECT_NE(why.find("web root"), std::string::npos) << why;
        // A site whose Open failed can still be asked. It answers 0, the same as for a target that
        // is not its own, so the caller goes on to its other routes.
        EXPECT_EQ(StatusFor(site, "/play/"), 0) << root;
    }
}

TEST(StaticSite, WebRootInEveryForm) {
    std::string file = TempPath("web-root.conf");
    std::ofstream(file) << "web-root = /srv/from-file\n";
    // Each row adds a stronger source than the one before: nothing gives the empty default, the
    // file gives a value, the environment beats the file, and the command line beats both.
    const struct {
        std::vector<std::string> args;
        const char* env;
        const char* want;
    } cases[] = {
        {{}, nullptr, ""},
        {{"--config", file}, nullptr, "/srv/from-file"},
        {{"--config", file}, "/srv/from-env", "/srv/from-env"},
        {{"--config", file, "--web-root", "/srv/from-line"}, "/srv/from-env", "/srv/from-line"},
    };
    for (const auto& c : cases) {
        if (c.env) setenv("COBALT_SCORES_WEB_ROOT", c.env, 1);
        std::vector<std::string> args = c.args;
        // ParseServerArgs takes the arguments as main does, with the program's name in front of
        // the options.
        args.insert(args.begin(), "cobalt-scores");
        std::vector<char*> argv;
        // argv points into the strings of args, so args must not be altered or destroyed from here
        // until the last check on cfg.
        for (auto& a : args) argv.push_back(&a[0]);
        ServerConfig cfg;
        std::string why;
        EXPECT_EQ(ParseServerArgs((int)argv.size(), argv.data(), cfg, why), PARSE_RUN) << why;
        // The environment belongs to the whole process. Without this, the last row's value would
        // stay set for the tests that run later.
        unsetenv("COBALT_SCORES_WEB_ROOT");
        EXPECT_STREQ(cfg.webRoot, c.want);
    }
}

TEST(StaticSite, TheServerServesTheFolderBesideTheExchange) {
    SiteFolder f;
    ServerProcess bad;
    // A web root that cannot be opened has to keep the server from starting at all, not leave it
    // running without the site.
    EXPECT_FALSE(bad.Start(TempPath("site.sqlite"), {"--web-root", f.base + "/nothing"}));
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("site.sqlite"), {"--web-root", f.root})) << s.log;
    std::string page = Get(s.port, "/play/");
    EXPECT_EQ(StatusOf(page), 200) << page;
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << page;
    EXPECT_NE(page.find("<!doctype html>"), std::string::npos);
    // Written out by hand because the request needs its own Accept-Encoding line.
    std::string gz = RawExchange(s.port, "GET /play/cobalt.js HTTP/1.1\r\nHost: x\r\n"
                                         "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(gz), 200);
    EXPECT_NE(gz.find("Content-Encoding: gzip"), std::string::npos) << gz.substr(0, 300);
    size_t body = gz.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // Everything after the blank line goes to Gunzip as it stands, so this also fails if other
    // bytes, such as chunk sizes, are mixed into the body.
    EXPECT_EQ(Gunzip(gz.substr(body + 4)), f.script);
    std::string moved = Get(s.port, "/play");
    EXPECT_EQ(StatusOf(moved), 301);
    EXPECT_NE(moved.find("Location: /play/"), std::string::npos) << moved;
    EXPECT_EQ(StatusOf(Get(s.port, "/play/%2e%2e/secret.txt")), 400);
    EXPECT_EQ(StatusOf(Get(s.port, "/play/out.txt")), 404);
    // The path is a valid page, so it is the method that is refused: 405, not 404.
    std::string post = RawExchange(s.port, "POST /play/ HTTP/1.1\r\nHost: x\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(post), 405);
    // The exchange still answers its own path (refusing a message without a score).
    EXPECT_EQ(StatusOf(Get(s.port, "/Scores.php?Game=0571")), 400);
    EXPECT_EQ(s.Stop(SIGTERM), 0);
}

namespace {

// The value of a header in a raw response ("" when absent).
std::string HeaderOf(const std::string& response, const std::string& name) {
    // The leading line break ties the match to the start of a header line, so a name that is only
    // the tail of a longer one is not found. The match is case-sensitive, and the first one wins.
    size_t at = response.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the two characters of the line break, the name and the two of ": ". For ETag that is 4
    // + 4 = 8.
    at += name.size() + 4;
    return response.substr(at, response.find("\r\n", at) - at);
}

// Builds a hash source as a Content-Security-Policy writes it, with the single quotes as part of
// the value. The tests work out the expected hash here, apart from the code under test.
std::string Sha256Source(const std::string& text) {
    unsigned char sum[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(sum, (const unsigned char*)text.data(), text.size());
    char b64[64];
    // The 32-byte digest becomes 44 characters of padded base64 and a closing zero, which fits in
    // 64.
    sodium_bin2base64(b64, sizeof b64, sum, sizeof sum, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

// etag is sent as given, so it must include its double quotes. extra goes in between two header
// lines and must therefore be empty or complete lines, each with its own line break.
std::string Conditional(int port, const std::string& target, const std::string& etag,
                        const char* extra = "") {
    return RawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag +
                                 "\r\n" + extra + "Connection: close\r\n\r\n");
}

} // namespace

TEST(SiteHeaders, EtagsMatchAsIfNoneMatchReadsThem) {
    char a[SITE_ETAG_CHARS], b[SITE_ETAG_CHARS], gz[SITE_ETAG_CHARS];
    // 8 is the length of both texts. The third argument marks a variant of the same content, so
    // the plain and gzip copies of one page get different tags.
    SiteEtag("page one", 8, nullptr, a);
    SiteEtag("page two", 8, nullptr, b);
    SiteEtag("page one", 8, "-gz", gz);
    EXPECT_NE(std::string(a), std::string(b));
    EXPECT_NE(std::string(a), std::string(gz));
    EXPECT_EQ(a[0], '"');
    EXPECT_EQ(a[strlen(a) - 1], '"');
    std::string A = a;
    // A weak tag (W/) matches its strong form, because If-None-Match uses weak comparison. A tag
    // may stand anywhere in a list, but it must match whole: one character less or more is a miss.
    const struct {
        std::string header;
        int match;
    } cases[] = {
        {A, 1},
        {"W/" + A, 1},
        {std::string(b) + ", " + A, 1},
        {std::string(b), 0},
        {"*", 1},
        {"", 0},
        {A.substr(0, A.size() - 1), 0}, // Cut short
        {A + "x", 0},
        {std::string(gz), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteEtagMatches(c.header.c_str(), a), c.match) << c.header;
    EXPECT_EQ(SiteEtagMatches(nullptr, a), 0);
    EXPECT_EQ(SiteEtagMatches("*", ""), 0); // A reply with no validator is never a 304
}

// Inline scripts, styles and handlers are allowed by their hash alone; a script loaded by
// src is not hashed (script-src 'self' covers it).
TEST(SiteHeaders, GamePolicyHashesTheInlineCode) {
    // The line breaks at both ends belong to the script. A browser hashes the exact text between
    // the tags, so a policy built from trimmed text would block it.
    const std::string script = "\nvar a = 1; s.onerror = function() {};\n";
    const std::string style = "body { margin: 0 }";
    // Holds one of each kind: a style, a handler attribute, plain text that only looks like a
    // handler, a script loaded by src and an inline script.
    const std::string html = "<html><head><style>" + style +
                             "</style></head><body><canvas oncontextmenu=\"event.preventDefault()"
                             "\"></canvas><p>on=\"not a handler\"</p><script src=\"x.js\">"
                             "</script><script>" +
                             script + "</script></body></html>";
    std::string p = SiteGamePolicy(html);
    EXPECT_NE(p.find("default-src 'none'"), std::string::npos) << p;
    // The search text runs unbroken to the semicolon, so it also proves that there are no further
    // hashes, for instance from the s.onerror assignment inside the script. 'unsafe-hashes' is
    // needed because a hash does not apply to handler attributes without it.
    EXPECT_NE(p.find("script-src 'self' 'wasm-unsafe-eval' " + Sha256Source(script) +
                     " 'unsafe-hashes' " + Sha256Source("event.preventDefault()") + ";"),
              std::string::npos)
        << p;
    EXPECT_NE(p.find("style-src 'self' " + Sha256Source(style) + ";"), std::string::npos) << p;
    EXPECT_EQ(p.find(Sha256Source("not a handler")), std::string::npos) << p;
    EXPECT_EQ(p.find(Sha256Source("")), std::string::npos) << p; // The src script's body
    EXPECT_EQ(p.find("unsafe-inline"), std::string::npos) << p;
    EXPECT_NE(p.find("frame-ancestors 'none'"), std::string::npos) << p;
    EXPECT_NE(p.find("connect-src 'self'"), std::string::npos) << p;
    // The page's service worker and manifest, from its own origin and nowhere else.
    EXPECT_NE(p.find("worker-src 'self';"), std::string::npos) << p;
    EXPECT_NE(p.find("manifest-src 'self';"), std::string::npos) << p;
    // Base64 has no asterisk, so a hash cannot trip this check; a hit would be a wildcard source.
    EXPECT_EQ(p.find('*'), std::string::npos) << p;
    EXPECT_EQ(p.find("child-src"), std::string::npos) << p;
    // A page with none: no hash, and no 'unsafe-hashes'.
    std::string none = SiteGamePolicy("<p>plain</p>");
    EXPECT_EQ(none.find("sha256"), std::string::npos) << none;
    EXPECT_EQ(none.find("unsafe-hashes"), std::string::npos) << none;
    // Cut-off markup ends the search without reading past the page.
    EXPECT_EQ(SiteGamePolicy("<script>var x;").find("sha256"), std::string::npos);
    EXPECT_EQ(SiteGamePolicy("<a onclick=\"x").find("sha256"), std::string::npos);
}

TEST(StaticSite, AnUnchangedFileIsAnswered304) {
    SiteFolder f;
    StaticSite site;
    std::string why;
    ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
    SiteReply plain, gz, again;
    site.Answer("/play/cobalt.js", nullptr, plain);
    site.Answer("/play/cobalt.js", "gzip", gz);
    ASSERT_EQ(plain.status, 200);
    // An empty tag would match nothing and make the 304 checks below meaningless, so the test
    // stops here.
    ASSERT_TRUE(plain.etag[0]);
    EXPECT_STRNE(plain.etag, gz.etag); // Two representations, two validators
    site.Answer("/play/cobalt.js", nullptr, again, plain.etag);
    EXPECT_EQ(again.status, 304);
    // body is dereferenced after a 304 too, so it must point to an empty string and not be null.
    EXPECT_TRUE(again.body->empty());
    site.Answer("/play/cobalt.js", "gzip", again, plain.etag); // Not the gzip copy's
    EXPECT_EQ(again.status, 200);
    site.Answer("/play/cobalt.js", "gzip", again, gz.etag);
    EXPECT_EQ(again.status, 304);
    // The page carries its policy; a changed file has a new ETag and is sent again.
    site.Answer("/play/", nullptr, again);
    ASSERT_NE(again.policy, nullptr);
    EXPECT_NE(std::string(again.policy).find("script-src 'self'"), std::string::npos);
    // The site is still open and the client sends the old tag, so a tag remembered from before the
    // write would wrongly give 304.
    SiteFolder::Write(f.root + "/cobalt.js", f.script + "// changed\n");
    site.Answer("/play/cobalt.js", nullptr, again, plain.etag);
    EXPECT_EQ(again.status, 200);
    EXPECT_STRNE(again.etag, plain.etag);
}

// Over HTTP: every page of the site and the board page carry the policy, nosniff, a
// referrer policy and a validator; If-None-Match brings a 304 with no body.
TEST(StaticSite, TheServerSendsTheHeadersAndAnswers304) {
    SiteFolder f;
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("site.sqlite"), {"--web-root", f.root})) << s.log;
    // The page's policy lets its scripts run, other files get a policy that starts from nothing,
    // and the board page allows inline styles only.
    const struct {
        const char* target;
        const char* policy; // Part of the Content-Security-Policy
    } cases[] = {
        {"/play/", "script-src 'self' 'wasm-unsafe-eval'"},
        {"/play/cobalt.js", "default-src 'none'"},
        {"/play/cobalt.wasm", "default-src 'none'"},
        {"/", "default-src 'none'; style-src 'unsafe-inline'"},
    };
    for (const auto& c : cases) {
        std::string r = Get(s.port, c.target);
        ASSERT_EQ(StatusOf(r), 200) << c.target << r.substr(0, 400);
        std::string csp = HeaderOf(r, "Content-Security-Policy");
        EXPECT_NE(csp.find(c.policy), std::string::npos) << c.target << ": " << csp;
        EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << c.target;
        EXPECT_EQ(HeaderOf(r, "X-Content-Type-Options"), "nosniff") << c.target;
        EXPECT_EQ(HeaderOf(r, "Referrer-Policy"), "no-referrer") << c.target;
        // no-cache lets a browser keep its copy but makes it ask before each use, which is what
        // brings the If-None-Match requests answered below.
        EXPECT_EQ(HeaderOf(r, "Cache-Control"), "no-cache") << c.target;
        std::string etag = HeaderOf(r, "ETag");
        ASSERT_FALSE(etag.empty()) << c.target;
        std::string again = Conditional(s.port, c.target, etag);
        EXPECT_EQ(StatusOf(again), 304) << c.target << again.substr(0, 400);
        EXPECT_EQ(HeaderOf(again, "ETag"), etag) << c.target;
        size_t end = again.find("\r\n\r\n");
        // The blank line must be the last thing sent. If it were missing, npos + 4 would wrap
        // round to 3 and the check would fail as well.
        EXPECT_EQ(end + 4, again.size()) << c.target << ": a 304 has no body";
        // A tag that does not match gets the full reply, so the 304 above came from the comparison
        // and not from the mere presence of the header.
        EXPECT_EQ(StatusOf(Conditional(s.port, c.target, "\"other\"")), 200) << c.target;
    }
    // The gzip copy has its own validator, and a 304 of its own.
    std::string gz = RawExchange(s.port, "GET /play/cobalt.js HTTP/1.1\r\nHost: x\r\n"
                                         "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    std::string etag = HeaderOf(gz, "ETag");
    EXPECT_NE(etag, HeaderOf(Get(s.port, "/play/cobalt.js"), "ETag"));
    // Accept-Encoding has to be sent again: without it the request selects the plain copy, whose
    // tag is different.
    EXPECT_EQ(StatusOf(Conditional(s.port, "/play/cobalt.js", etag, "Accept-Encoding: gzip\r\n")),
              304);
    // The JSON API: nosniff, no page policy.
    std::string api = Get(s.port, "/api/v1/boards/easy");
    EXPECT_EQ(StatusOf(api), 200) << api.substr(0, 300);
    EXPECT_EQ(HeaderOf(api, "X-Content-Type-Options"), "nosniff");
    // HeaderOf gives an empty string for an absent header, so this checks that no policy is sent.
    EXPECT_EQ(HeaderOf(api, "Content-Security-Policy"), "");
    EXPECT_EQ(s.Stop(SIGTERM), 0);
}
