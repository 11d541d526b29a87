// libFuzzer target: request targets for the browser build's files (server/static_site.cpp).
// The site's root holds one file beside a secret outside it; whatever the target, a reply
// with status 200 carries that file, a cleaned path has no "..", "." or NUL segment, and
// Accept-Encoding values never crash the parser.
#include "static_site.h"

#include <cstdint>
#include <cstdio>  // Required for: fopen(), fputs()
#include <cstdlib> // Required for: mkdtemp()
#include <string>

#include <sys/stat.h> // Required for: mkdir()

namespace {

const char FILE_TEXT[] = "<!doctype html>the one file";

StaticSite* MakeSite() {
    static char base[] = "/tmp/kivo_site_fuzz.XXXXXX";
    if (!mkdtemp(base)) return nullptr;
    std::string root = std::string(base) + "/site";
    mkdir(root.c_str(), 0700);
    FILE* f = fopen((root + "/index.html").c_str(), "wb");
    if (f) fputs(FILE_TEXT, f), fclose(f);
    f = fopen((std::string(base) + "/secret").c_str(), "wb");
    if (f) fputs("secret", f), fclose(f);
    static StaticSite site;
    std::string why;
    return site.Open(root.c_str(), why) ? &site : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StaticSite* site = MakeSite();
    std::string input((const char*)data, size);
    std::string clean;
    if (SiteCleanPath(input, clean)) {
        if (clean.find('\0') != std::string::npos) __builtin_trap();
        std::string seg;
        for (size_t i = 0; i <= clean.size(); i++) {
            if (i < clean.size() && clean[i] != '/') {
                seg += clean[i];
                continue;
            }
            if (seg == ".." || seg == ".") __builtin_trap();
            seg.clear();
        }
    }
    AcceptsGzip(input.c_str());
    if (!site) return 0;
    SiteReply r;
    site->Answer("/play/" + input, input.c_str(), r);
    if (r.status == 200 && !r.gzip && *r.body != FILE_TEXT) __builtin_trap();
    return 0;
}
