// The real cobalt-scores process on a loopback port: malformed requests of every kind,
// each followed by a valid one that must still work; clean stop on SIGTERM; scores kept
// through SIGKILL.
#include "server_support.h"
#include "http_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace scoretest;

namespace {

const int NONE[3] = {0, 0, 0};

std::string Valid(const std::string& id, const std::string& name, int best, int latest) {
    int b[3] = {best, 0, 0}, l[3] = {latest, 0, 0};
    return Target(PlainMessage(id, name, b, l));
}

// A valid request stores and answers 200 with the stored name at the top.
void ExpectServes(int port, const std::string& why) {
    std::string r = Get(port, Valid("CHECK", "Checker     ", 2000000000, 5));
    ASSERT_EQ(StatusOf(r), 200) << "after " << why;
    EXPECT_EQ(Field(BodyOf(r), 3), "Checker     ") << "after " << why;
}

} // namespace

TEST(ScoreServer, SurvivesMalformedRequestsAndKeepsServing) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("malformed.sqlite"), {"--rate", "0"})) << s.log;
    std::string wire = WireMessage(PlainMessage("ANN", "Ann         ", NONE, NONE));
    const std::string line = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status; // Expected status, 0: any (or none)
        int marked; // 1: the reply carries the top five between the markers
    } cases[] = {
        {"bad escapes", "GET /Scores.php?Game=0571&Score=*!Z!**!A" + line, 400, 1},
        {"percent codes", "GET /Scores.php?Game=0571&Score=%00%ff%" + line, 400, 1},
        {"too few fields", "GET " + Target("A{Ann         {0571{KIVO{") + line, 400, 1},
        {"too many fields",
         "GET " + Target("A{Ann         {0571{0001{0000{1{1{1{1{1{1{1{KIVO{") + line, 400, 1},
        {"negative score",
         "GET " + Target("A{Ann         {0571{0001{0000{-1{1{0{0{0{0{KIVO{") + line, 400, 1},
        {"huge score",
         "GET " + Target("A{Ann         {0571{0001{0000{4294967296{1{0{0{0{0{KIVO{") + line, 400,
         1},
        {"wrong game", "GET /Scores.php?Game=0572&Score=" + wire + line, 400, 1},
        {"no query", "GET /Scores.php" + line, 400, 1},
        {"other path", "GET /etc/passwd" + line, 404, 0},
        {"100 KB request line",
         "GET /Scores.php?Game=0571&Score=" + std::string(100000, 'a') + line, 414, 0},
        {"huge header", "GET /Scores.php HTTP/1.1\r\nX: " + std::string(20000, 'h') + "\r\n\r\n",
         431, 0},
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 0, 0},
        {"binary junk", std::string(3000, '\0') + "\r\n\r\n", 0, 0},
        {"half request", "GET /Scores.php?Game=05", 0, 0},
        {"body on GET", "GET /Scores.php HTTP/1.1\r\nContent-Length: 100000\r\n\r\nxx", 0, 0},
    };
    for (const Case& c : cases) {
        std::string r = RawExchange(s.port, c.bytes, 7000);
        if (c.status) {
            EXPECT_EQ(StatusOf(r), c.status) << c.what << ": " << r.substr(0, 60);
        }
        if (c.marked) {
            EXPECT_NE(BodyOf(r), "<no markers>") << c.what;
        }
        ExpectServes(s.port, c.what);
    }
    // Refused messages stored nothing: only the checker is on board 1.
    std::string body = BodyOf(Get(s.port, "/Scores.php"));
    EXPECT_EQ(Field(body, 3), "Checker     ");
    EXPECT_EQ(Field(body, 7), "");
}

TEST(ScoreServer, SlowClientDoesNotBlockOthers) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("slow.sqlite"), {"--rate", "0", "--threads", "2"})) << s.log;
    // Two clients trickle a request line; the pool still answers a third client, and the
    // slow ones are dropped after the read time-out.
    std::thread slow[2];
    std::string slowGot[2];
    for (int k = 0; k < 2; k++) {
        slow[k] = std::thread([&, k] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons((uint16_t)s.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, (sockaddr*)&a, sizeof a) != 0) return;
            send(fd, "GET /Sco", 8, MSG_NOSIGNAL);
            char buf[256];
            ssize_t n = recv(fd, buf, sizeof buf, 0); // Waits until the server gives up
            if (n > 0) slowGot[k].assign(buf, (size_t)n);
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    ExpectServes(s.port, "two slow clients");
    auto waited = std::chrono::steady_clock::now() - t0;
    for (auto& t : slow) t.join();
    // Both workers were held, so the third client waited for a time-out, but no longer.
    EXPECT_LT(waited, std::chrono::seconds(SERVER_HEAD_TIMEOUT_S + 3));
    ExpectServes(s.port, "slow clients dropped");
}

TEST(ScoreServer, RateLimitPerAddress) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("rate.sqlite"), {"--rate", "1", "--burst", "3"})) << s.log;
    int ok = 0, limited = 0;
    for (int i = 0; i < 6; i++) {
        int st = StatusOf(Get(s.port, Valid("RATE", "Rater       ", 10 + i, 1)));
        ok += st == 200;
        limited += st == 429;
    }
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(limited, 3);
}

TEST(ScoreServer, SigtermStopsCleanly) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("term.sqlite"))) << s.log;
    ExpectServes(s.port, "start");
    int status = s.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(s.log.find("cobalt-scores: stopped"), std::string::npos) << s.log;
}

TEST(ScoreServer, AcknowledgedScoresSurviveSigkill) {
    std::string db = TempPath("kill.sqlite");
    const int PLAYERS = 40;
    {
        ServerProcess s;
        ASSERT_TRUE(s.Start(db, {"--rate", "0"})) << s.log;
        for (int i = 0; i < PLAYERS; i++) {
            std::string id(1, (char)('A' + i % 26));
            id += (char)('A' + i / 26);
            ASSERT_EQ(StatusOf(Get(s.port, Valid(id, "Killed      ", 1000 + i, 1))), 200);
        }
        s.Stop(SIGKILL);
    }
    ServerProcess again;
    ASSERT_TRUE(again.Start(db, {"--rate", "0"})) << again.log;
    std::string body = BodyOf(Get(again.port, "/Scores.php"));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Field(body, 4 + 4 * i), std::to_string(1000 + PLAYERS - 1 - i));
}

// A load balancer's health check: ready while the store answers, 503 once it does not
// (PostgreSQL stopped under the running server), with no store detail in the reply.
TEST(ScoreServerProcess, HealthFollowsTheStore) {
    std::unique_ptr<TempPostgres> pg(new TempPostgres());
    ASSERT_TRUE(pg->up) << "PostgreSQL did not start in " << pg->dir;
    ASSERT_TRUE(pg->CreateDatabase("health"));
    ServerProcess s;
    ASSERT_TRUE(s.Start(pg->Url("health"), {"--rate", "0"})) << s.log;
    std::string up = Get(s.port, "/healthz");
    EXPECT_EQ(StatusOf(up), 200) << up;
    EXPECT_NE(up.find("\"ready\":true"), std::string::npos) << up;
    EXPECT_EQ(StatusOf(Get(s.port, "/healthz?probe=1")), 200);
    pg.reset(); // Stops the database
    std::string down = Get(s.port, "/healthz");
    EXPECT_EQ(StatusOf(down), 503) << down;
    EXPECT_NE(down.find("\"ready\":false"), std::string::npos) << down;
    EXPECT_EQ(down.find("127.0.0.1"), std::string::npos) << "store detail in the reply: " << down;
}

// One series of a /metrics text ("name{labels}"), or -1 when it is not there.
double Metric(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    return at == std::string::npos ? -1.0 : strtod(text.c_str() + at + series.size() + 2, nullptr);
}

// The operator's counters in the Prometheus text format: replies by status and refusals by
// reason counted as they happen, the connections and the verification queue's depth.
TEST(ScoreServerProcess, MetricsCountWhatHappens) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("metrics.sqlite"), {"--rate", "0"})) << s.log;
    const std::string before = Get(s.port, "/metrics");
    ASSERT_EQ(StatusOf(before), 200) << before;
    EXPECT_NE(before.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(before.find("# TYPE cobalt_verify_seconds histogram"), std::string::npos);
    EXPECT_EQ(Metric(before, "cobalt_verify_queue_depth"), 0.0) << before;
    EXPECT_EQ(StatusOf(Get(s.port, "/api/v1/runs/0123456789abcdef")), 404); // No such run
    int fd = Dial(s.port);
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /api/v1/players HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string refused;
    ReadUntilClosed(fd, 5000, &refused);
    close(fd);
    EXPECT_EQ(StatusOf(refused), 411) << refused;
    const std::string after = Get(s.port, "/metrics");
    const struct {
        const char* series;
        double added;
    } cases[] = {
        {"cobalt_http_replies_total{code=\"200\"}", 1}, // The first scrape
        {"cobalt_http_replies_total{code=\"404\"}", 1},
        {"cobalt_http_replies_total{code=\"other\"}", 1}, // The 411
        {"cobalt_refusals_total{reason=\"body_length\"}", 1},
        {"cobalt_refusals_total{reason=\"rate_limit\"}", 0},
        {"cobalt_connections_accepted_total", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Metric(after, c.series) - Metric(before, c.series), c.added) << c.series;
    EXPECT_GE(Metric(after, "cobalt_connections_open"), 1.0); // The scrape's own
}

// Counters are the operator's: any other client address is told there is nothing there.
TEST(ScoreServerProcess, MetricsOnlyForTheOperatorsAddress) {
    ServerProcess s;
    ASSERT_TRUE(
        s.Start(TempPath("metrics_other.sqlite"), {"--rate", "0", "--metrics-from", "192.0.2.7"}))
        << s.log;
    std::string reply = Get(s.port, "/metrics");
    EXPECT_EQ(StatusOf(reply), 404) << reply;
    EXPECT_EQ(reply.find("cobalt_"), std::string::npos);
}
