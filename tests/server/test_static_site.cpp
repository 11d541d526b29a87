// The browser build's files under /play/ (server/static_site.h): paths that leave the root
// are refused however they are spelt, content types by extension, a gzip copy when the
// client takes one, /play redirected; the option in all its forms; and the real server
// serving a folder beside the score exchange.
#include "config.h"
#include "server_support.h"
#include "static_site.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace scoretest;

namespace {

// A site folder: index.html, a script, a picture, a sub-folder and a secret beside it.
struct SiteFolder {
    std::string base, root;
    std::string script = std::string(4000, 'x') + "// the script\n";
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
        Write(root + "/odd.xyz", "?");
        Write(base + "/secret.txt", "secret");
        symlink("../secret.txt", (root + "/out.txt").c_str()); // Leaves the root
        symlink("cobalt.js", (root + "/alias.js").c_str());    // Stays inside
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

std::string Gunzip(const std::string& gz) {
    z_stream z = {};
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 20, '\0');
    z.next_in = (Bytef*)gz.data();
    z.avail_in = (uInt)gz.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<bad gzip>";
}

int StatusFor(StaticSite& site, const std::string& target) {
    SiteReply r;
    site.Answer(target, nullptr, r);
    return r.status;
}

} // namespace

TEST(StaticSite, PathsOutsideTheRootAreRefused) {
    SiteFolder f;
    StaticSite site;
    std::string why;
    ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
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
    for (const auto& c : cases) EXPECT_EQ(StatusFor(site, c.target), c.status) << c.target;
}

TEST(StaticSite, ContentTypesAndTheIndex) {
    SiteFolder f;
    StaticSite site;
    std::string why;
    ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
    const struct {
        const char* target;
        const char* type;
    } cases[] = {
        {"/play/", "text/html; charset=utf-8"},
        {"/play/cobalt.js", "text/javascript; charset=utf-8"},
        {"/play/cobalt.wasm", "application/wasm"},
        {"/play/pic.png", "image/png"},
        {"/play/sub/a.json", "application/json"},
        {"/play/odd.xyz", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SiteReply r;
        site.Answer(c.target, nullptr, r);
        EXPECT_EQ(r.status, 200) << c.target;
        EXPECT_STREQ(r.type, c.type) << c.target;
    }
    const char* more[] = {"a.html", "b.data", "c.ogg", "d.css"};
    const char* types[] = {"text/html; charset=utf-8", "application/octet-stream", "audio/ogg",
                           "text/css; charset=utf-8"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(SiteContentType(more[i]), types[i]) << more[i];
    SiteReply r;
    site.Answer("/play/", nullptr, r);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body->rfind("<!doctype html>", 0), 0u);
    site.Answer("/play", nullptr, r);
    EXPECT_EQ(r.status, 301);
    EXPECT_EQ(r.location, "/play/");
}

TEST(StaticSite, GzipWhenTheClientTakesIt) {
    SiteFolder f;
    StaticSite site;
    std::string why;
    ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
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
    EXPECT_LT(r.body->size(), f.script.size());
    EXPECT_EQ(Gunzip(*r.body), f.script);
    site.Answer("/play/cobalt.js", nullptr, r);
    EXPECT_EQ(r.gzip, 0);
    EXPECT_EQ(*r.body, f.script);
    site.Answer("/play/pic.png", "gzip", r); // Pictures are compressed already
    EXPECT_EQ(r.gzip, 0);
}

TEST(StaticSite, AChangedFileIsReadAgain) {
    SiteFolder f;
    StaticSite site;
    std::string why;
    ASSERT_TRUE(site.Open(f.root.c_str(), why)) << why;
    SiteReply r;
    site.Answer("/play/sub/a.json", nullptr, r);
    EXPECT_EQ(*r.body, "{}");
    SiteFolder::Write(f.root + "/sub/a.json", "{\"a\":1}");
    site.Answer("/play/sub/a.json", nullptr, r);
    EXPECT_EQ(*r.body, "{\"a\":1}");
}

TEST(StaticSite, RootMustBeAFolder) {
    SiteFolder f;
    const std::string roots[] = {"", f.base + "/nothing", f.root + "/cobalt.js"};
    for (const auto& root : roots) {
        StaticSite site;
        std::string why;
        EXPECT_FALSE(site.Open(root.c_str(), why)) << root;
        EXPECT_NE(why.find("web root"), std::string::npos) << why;
        EXPECT_EQ(StatusFor(site, "/play/"), 0) << root;
    }
}

TEST(StaticSite, WebRootInEveryForm) {
    std::string file = TempPath("web-root.conf");
    std::ofstream(file) << "web-root = /srv/from-file\n";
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
        args.insert(args.begin(), "cobalt-scores");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        ServerConfig cfg;
        std::string why;
        EXPECT_EQ(ParseServerArgs((int)argv.size(), argv.data(), cfg, why), PARSE_RUN) << why;
        unsetenv("COBALT_SCORES_WEB_ROOT");
        EXPECT_STREQ(cfg.webRoot, c.want);
    }
}

TEST(StaticSite, TheServerServesTheFolderBesideTheExchange) {
    SiteFolder f;
    ServerProcess bad;
    EXPECT_FALSE(bad.Start(TempPath("site.sqlite"), {"--web-root", f.base + "/nothing"}));
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("site.sqlite"), {"--web-root", f.root})) << s.log;
    std::string page = Get(s.port, "/play/");
    EXPECT_EQ(StatusOf(page), 200) << page;
    EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << page;
    EXPECT_NE(page.find("<!doctype html>"), std::string::npos);
    std::string gz = RawExchange(s.port, "GET /play/cobalt.js HTTP/1.1\r\nHost: x\r\n"
                                         "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(gz), 200);
    EXPECT_NE(gz.find("Content-Encoding: gzip"), std::string::npos) << gz.substr(0, 300);
    size_t body = gz.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(Gunzip(gz.substr(body + 4)), f.script);
    std::string moved = Get(s.port, "/play");
    EXPECT_EQ(StatusOf(moved), 301);
    EXPECT_NE(moved.find("Location: /play/"), std::string::npos) << moved;
    EXPECT_EQ(StatusOf(Get(s.port, "/play/%2e%2e/secret.txt")), 400);
    EXPECT_EQ(StatusOf(Get(s.port, "/play/out.txt")), 404);
    std::string post = RawExchange(s.port, "POST /play/ HTTP/1.1\r\nHost: x\r\n"
                                           "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(post), 405);
    // The exchange still answers its own path (refusing a message without a score).
    EXPECT_EQ(StatusOf(Get(s.port, "/Scores.php?Game=0571")), 400);
    EXPECT_EQ(s.Stop(SIGTERM), 0);
}
