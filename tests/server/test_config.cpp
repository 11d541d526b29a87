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

// Puts a program name in front, as main would receive it, so args holds just the options. It is
// taken by value because argv points into its strings, which must be writable and live through the
// call.
int Parse(std::vector<std::string> args, ServerConfig& cfg, std::string& why) {
    args.insert(args.begin(), "cobalt-scores");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    return ParseServerArgs((int)argv.size(), argv.data(), cfg, why);
}

// Runs the binary with args; returns the exit code and its standard output.
int RunBinary(const std::string& args, std::string& out) {
    // Only standard output reaches out; error text is dropped. The bytes are appended, so a caller
    // that reuses the string clears it between runs.
    FILE* p = popen((std::string(COBALT_SCORES_BIN) + " " + args + " 2>/dev/null").c_str(), "r");
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns a wait status, not an exit code. A failed popen or an end by signal gives -1,
    // which no expected exit code equals.
    int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Some settings are given at several levels with a different value at each, so the result shows
// which level won: threads is 3 in the file, 5 in the environment and 6 on the command line, and
// must end as 6.
TEST(ServerConfig, FileThenEnvironmentThenCommandLine) {
    std::string path = TempPath("cobalt-scores.conf");
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before Parse reads it. The lines also vary the syntax: with and without
    // spaces around "=", a full comment line and a trailing comment.
    std::ofstream(path) << "# settings\nport = 9001\nhead-timeout = 2.5\nqueue=64\n"
                           "max-per-address = 7 # trailing comment\ntrust-proxy = 127.0.0.1\n"
                           "threads = 3\nverbose = yes\n";
    setenv("COBALT_SCORES_QUEUE", "128", 1);
    setenv("COBALT_SCORES_THREADS", "5", 1);
    setenv("COBALT_SCORES_IDLE_TIMEOUT", "30", 1);
    ServerConfig cfg;
    std::string why;
    int r = Parse({"--config", path, "--threads", "6", "--max-head", "4096"}, cfg, why);
    // Cleared before the assertion, because a failing ASSERT returns at once and would leave the
    // variables set for later tests in the same process.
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
    // Compared with a fresh ServerConfig, not a number, so this line still holds if the default
    // changes.
    EXPECT_EQ(cfg.maxConnections, ServerConfig().maxConnections); // Default kept
}

TEST(ServerConfig, MalformedSettingsAreRefused) {
    std::string path = TempPath("bad.conf");
    // The port line is valid by itself, so the refusal of this file has to come from the unknown
    // name on its second line.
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
    // A fresh config and message for each case, so neither a value nor an error text can carry
    // over from the case before.
    for (const auto& c : cases) {
        ServerConfig cfg;
        std::string why;
        EXPECT_EQ(Parse(c, cfg, why), PARSE_FAILED) << c[0];
        EXPECT_FALSE(why.empty()) << c[0];
    }
    // Set only after the loop, so that the failures above come from the arguments alone. Here the
    // argument list is empty and the environment is the sole source of the bad value.
    setenv("COBALT_SCORES_RATE", "lots", 1);
    ServerConfig cfg;
    std::string why;
    EXPECT_EQ(Parse({}, cfg, why), PARSE_FAILED);
    unsetenv("COBALT_SCORES_RATE");
}

// Runs the real binary, since the exit code is decided outside ParseServerArgs. An unknown option
// must exit with 2, which sets it apart from the 0 of the two information options.
TEST(ServerConfig, HelpAndVersionExitZero) {
    std::string out;
    EXPECT_EQ(RunBinary("--help", out), 0);
    EXPECT_NE(out.find("usage: cobalt-scores"), std::string::npos) << out;
    EXPECT_NE(out.find("--trust-proxy"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(RunBinary("--version", out), 0);
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves the
    // version text after the name open.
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
    // ipv6-prefix is set at all three levels, 56, 48 and 128, uploads-per-address at two and
    // min-rate in the file only, so each level wins once.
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
    // The values 0 and 129 lie outside the prefix range, whose upper end 128 was accepted above.
    // "64x" shows that a number followed by other characters is refused, not cut short.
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

namespace {

// Every field a setting reaches, as text, in one order (simVersion is no setting).
std::vector<std::string> Fields(const ServerConfig& c) {
    // Numbers pass through double, so integers and fractions share one form with six decimals: 9
    // becomes "9.000000". The position in the list matters: the tests below refer to fields by
    // index, from 0 for host to 26 for queuePerAddress, so a field inserted in the middle shifts
    // their tables.
    auto n = [](double v) { return std::to_string(v); };
    return {c.host,
            n(c.port),
            c.db,
            n(c.threads),
            n(c.rate),
            n(c.burst),
            n(c.headTimeout),
            n(c.idleTimeout),
            n(c.maxConnections),
            n(c.maxPerAddress),
            n(c.minRate),
            n(c.uploadsPerAddress),
            n(c.ipv6Prefix),
            n(c.maxHead),
            n(c.queue),
            n(c.retryAfter),
            c.trustProxy,
            n(c.verbose),
            n(c.workers),
            n(c.verifyCpu),
            n(c.verifyMemory),
            n(c.runsPerMinute),
            c.workerExe,
            n(c.keepRunsDays),
            n(c.uploadQuotaMb),
            c.webRoot,
            n(c.queuePerAddress)};
}

} // namespace

// The documented defaults, and each setting reaching its own field and no other.
TEST(ServerSettingsTable, DefaultsAndEachSettingItsOwnField) {
    const std::vector<std::string> documented = Fields(ServerConfig());
    const std::vector<std::string> expected = {"0.0.0.0", "8571", "scores.sqlite",
                                               "0",       "10",   "20",
                                               "5",       "15",   "10000",
                                               "64",      "2048", "4",
                                               "64",      "8192", "1024",
                                               "1",       "",     "0",
                                               "0",       "60",   "512",
                                               "30",      "",     "30",
                                               "16",      "",     "20"};
    ASSERT_EQ(documented.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        char* end = nullptr;
        double v = strtod(expected[i].c_str(), &end);
        bool number = !expected[i].empty() && !*end;
        EXPECT_EQ(documented[i], number ? std::to_string(v) : expected[i]) << "field " << i;
    }
    const std::vector<std::pair<std::vector<std::string>, size_t>> cases = {
        {{"--host", "::1"}, 0},
        {{"--port", "9"}, 1},
        {{"--db", "x.sqlite"}, 2},
        {{"--threads", "2"}, 3},
        {{"--rate", "2.5"}, 4},
        {{"--burst", "3"}, 5},
        {{"--head-timeout", "0.5"}, 6},
        {{"--idle-timeout", "9"}, 7},
        {{"--max-connections", "9"}, 8},
        {{"--max-per-address", "9"}, 9},
        {{"--min-rate", "9.5"}, 10},
        {{"--uploads-per-address", "9"}, 11},
        {{"--ipv6-prefix", "48"}, 12},
        {{"--max-head", "4096"}, 13},
        {{"--queue", "9"}, 14},
        {{"--retry-after", "9"}, 15},
        {{"--trust-proxy", "::1"}, 16},
        {{"--verbose"}, 17},
        {{"--workers", "9"}, 18},
        {{"--verify-cpu", "9"}, 19},
        {{"--verify-memory", "99"}, 20},
        {{"--runs-per-minute", "0.5"}, 21},
        {{"--worker-exe", "/bin/w"}, 22},
        {{"--keep-runs-days", "9"}, 23},
        {{"--upload-quota-mb", "9"}, 24},
        {{"--web-root", "/srv"}, 25},
        {{"--queue-per-address", "9"}, 26},
    };
    for (const auto& c : cases) {
        ServerConfig cfg;
        std::string why;
        ASSERT_EQ(Parse(c.first, cfg, why), PARSE_RUN) << c.first[0] << ": " << why;
        std::vector<std::string> got = Fields(cfg);
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i] != documented[i], i == c.second) << c.first[0] << " field " << i;
    }
}

// Each kind of value refused with the message naming the setting and where it came from.
TEST(ServerSettingsTable, BadValueOfEachKindNamesItsSource) {
    // A value from a file is reported under its bare name with the path in brackets, one from the
    // command line with its dashes, so the file needs a bad value of its own.
    std::string path = TempPath("kinds.conf");
    std::ofstream(path) << "verbose = maybe\n";
    // The host made of SERVER_HOST_CHARS letters is refused, so the longest accepted host is
    // shorter than that constant. An empty host is refused as well, although other text settings
    // are empty by default.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--port", "80x"}, "bad value for --port (command line)\n"},
        {{"--rate", "-1"}, "bad value for --rate (command line)\n"},
        {{"--host", ""}, "bad value for --host (command line)\n"},
        {{"--host", std::string(SERVER_HOST_CHARS, 'a')}, "bad value for --host (command line)\n"},
        {{"--config", path}, "bad value for verbose (" + path + ")\n"},
        {{"--nope"}, "unknown option --nope\n"},
    };
    for (const auto& c : cases) {
        ServerConfig cfg;
        std::string why;
        EXPECT_EQ(Parse(c.first, cfg, why), PARSE_FAILED) << c.first[0];
        // The usage text must follow the error line directly. Matching just this start keeps the
        // test independent of the rest of the usage text.
        EXPECT_EQ(why.rfind(c.second + "usage: cobalt-scores", 0), 0u) << why.substr(0, 80);
    }
    // For the environment the message gives the setting's name and then the variable it came from.
    // The value 63 is a well-formed number, so it is refused for its size; the table above accepts
    // 99.
    setenv("COBALT_SCORES_VERIFY_MEMORY", "63", 1);
    ServerConfig cfg;
    std::string why;
    EXPECT_EQ(Parse({}, cfg, why), PARSE_FAILED);
    unsetenv("COBALT_SCORES_VERIFY_MEMORY");
    EXPECT_EQ(why.rfind("bad value for verify-memory (COBALT_SCORES_VERIFY_MEMORY)\n", 0), 0u);
}
