// The server's settings: defaults, config file, environment and command line in rising
// precedence; malformed values refused; --help and --version exit 0 from the real binary.
#include "config.h"
#include "server_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace scoretest;

namespace {

int Parse(std::vector<std::string> args, ServerConfig& cfg, std::string& why) {
    args.insert(args.begin(), "cobalt-scores");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    return ParseServerArgs((int)argv.size(), argv.data(), cfg, why);
}

// Runs the binary with args; returns the exit code and its standard output.
int RunBinary(const std::string& args, std::string& out) {
    FILE* p = popen((std::string(COBALT_SCORES_BIN) + " " + args + " 2>/dev/null").c_str(), "r");
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ServerConfig, FileThenEnvironmentThenCommandLine) {
    std::string path = TempPath("cobalt-scores.conf");
    std::ofstream(path) << "# settings\nport = 9001\nhead-timeout = 2.5\nqueue=64\n"
                           "max-per-address = 7 # trailing comment\ntrust-proxy = 127.0.0.1\n"
                           "threads = 3\nverbose = yes\n";
    setenv("COBALT_SCORES_QUEUE", "128", 1);
    setenv("COBALT_SCORES_THREADS", "5", 1);
    setenv("COBALT_SCORES_IDLE_TIMEOUT", "30", 1);
    ServerConfig cfg;
    std::string why;
    int r = Parse({"--config", path, "--threads", "6", "--max-head", "4096"}, cfg, why);
    unsetenv("COBALT_SCORES_QUEUE");
    unsetenv("COBALT_SCORES_THREADS");
    unsetenv("COBALT_SCORES_IDLE_TIMEOUT");
    ASSERT_EQ(r, PARSE_RUN) << why;
    EXPECT_EQ(cfg.port, 9001);              // File
    EXPECT_DOUBLE_EQ(cfg.headTimeout, 2.5); // File
    EXPECT_EQ(cfg.maxPerAddress, 7);        // File
    EXPECT_STREQ(cfg.trustProxy, "127.0.0.1");
    EXPECT_EQ(cfg.verbose, 1);
    EXPECT_EQ(cfg.queue, 128);                                    // Environment over file
    EXPECT_EQ(cfg.idleTimeout, 30);                               // Environment
    EXPECT_EQ(cfg.threads, 6);                                    // Command line over both
    EXPECT_EQ(cfg.maxHead, 4096);                                 // Command line
    EXPECT_EQ(cfg.maxConnections, ServerConfig().maxConnections); // Default kept
}

TEST(ServerConfig, MalformedSettingsAreRefused) {
    std::string path = TempPath("bad.conf");
    std::ofstream(path) << "port = 80\nno-such-setting = 1\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "70000"},
        {"--port"},
        {"--threads", "-1"},
        {"--head-timeout", "x"},
        {"--max-head", "10"},
        {"--queue", "-1"},
        {"--bogus"},
        {"--config", path},
        {"--config", "/nonexistent/x.conf"},
    };
    for (const auto& c : cases) {
        ServerConfig cfg;
        std::string why;
        EXPECT_EQ(Parse(c, cfg, why), PARSE_FAILED) << c[0];
        EXPECT_FALSE(why.empty()) << c[0];
    }
    setenv("COBALT_SCORES_RATE", "lots", 1);
    ServerConfig cfg;
    std::string why;
    EXPECT_EQ(Parse({}, cfg, why), PARSE_FAILED);
    unsetenv("COBALT_SCORES_RATE");
}

TEST(ServerConfig, HelpAndVersionExitZero) {
    std::string out;
    EXPECT_EQ(RunBinary("--help", out), 0);
    EXPECT_NE(out.find("usage: cobalt-scores"), std::string::npos) << out;
    EXPECT_NE(out.find("--trust-proxy"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunBinary("--version", out), 0);
    EXPECT_EQ(out.rfind("cobalt-scores ", 0), 0u) << out;
    out.clear();
    EXPECT_EQ(RunBinary("--no-such-option", out), 2);
}

// The connection-abuse settings in their four forms, and their bounds.
TEST(ServerConfig, ConnectionAbuseSettings) {
    ServerConfig defaults;
    EXPECT_EQ(defaults.maxPerAddress, 64);
    EXPECT_DOUBLE_EQ(defaults.minRate, 2048);
    EXPECT_EQ(defaults.uploadsPerAddress, 4);
    EXPECT_EQ(defaults.ipv6Prefix, 64);
    std::string path = TempPath("abuse.conf");
    std::ofstream(path) << "min-rate = 512.5\nuploads-per-address = 3\nipv6-prefix = 56\n";
    setenv("COBALT_SCORES_UPLOADS_PER_ADDRESS", "6", 1);
    setenv("COBALT_SCORES_IPV6_PREFIX", "48", 1);
    ServerConfig cfg;
    std::string why;
    int r = Parse({"--config", path, "--ipv6-prefix", "128"}, cfg, why);
    unsetenv("COBALT_SCORES_UPLOADS_PER_ADDRESS");
    unsetenv("COBALT_SCORES_IPV6_PREFIX");
    ASSERT_EQ(r, PARSE_RUN) << why;
    EXPECT_DOUBLE_EQ(cfg.minRate, 512.5); // File
    EXPECT_EQ(cfg.uploadsPerAddress, 6);  // Environment over file
    EXPECT_EQ(cfg.ipv6Prefix, 128);       // Command line over both
    const std::vector<std::vector<std::string>> bad = {
        {"--min-rate", "0"},      {"--min-rate", "-5"},
        {"--min-rate", "fast"},   {"--uploads-per-address", "0"},
        {"--ipv6-prefix", "0"},   {"--ipv6-prefix", "129"},
        {"--ipv6-prefix", "64x"},
    };
    for (const auto& c : bad) {
        ServerConfig b;
        EXPECT_EQ(Parse(c, b, why), PARSE_FAILED) << c[0] << " " << c[1];
    }
}
