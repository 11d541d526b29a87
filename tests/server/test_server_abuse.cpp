// The real cobalt-scores process against clients that hold its connections: uploads
// checked from their head before any body byte (with and without "Expect: 100-continue"),
// the upload quota among those checks,
// the uploads one address group may have open, bodies that arrive below the minimum rate,
// and idle keep-alive connections closed oldest first as the connection cap nears.
#include "message.h"
#include "runs.h"
#include "server_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace scoretest;

namespace {

// Reads until a whole response head is in, the server closes or ms pass.
std::string ReadHead(int fd, int ms) {
    std::string got;
    long long until = NowMs() + ms;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos && NowMs() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, (size_t)n);
    }
    return got;
}

std::string PostHead(const std::string& target, long long length, const std::string& key,
                     int expect) {
    std::string h = "POST " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" +
                    "Content-Length: " + std::to_string(length) + "\r\n";
    if (!key.empty()) h += "Authorization: Bearer " + key + "\r\n";
    if (expect) h += "Expect: 100-continue\r\n";
    return h + "\r\n";
}

std::string Post(int port, const std::string& target, const std::string& body,
                 const std::string& key = "") {
    return RawExchange(port, PostHead(target, (long long)body.size(), key, 0) + body);
}

// The text value of "name" in a JSON reply, "" when absent.
std::string JsonText(const std::string& reply, const std::string& name) {
    size_t at = reply.find("\"" + name + "\":\"");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return reply.substr(at, reply.find('"', at) - at);
}

struct IssuedRun {
    std::string id, key;
};

// A fresh player and a run of it; with final, the run's final stamp too, so its
// recording may be uploaded. Empty fields when a step failed.
IssuedRun MakeRun(int port, int final) {
    static int made = 0; // Each run's player has a name of its own
    IssuedRun run;
    std::string player = Post(port, "/api/v1/players", "{}");
    run.key = JsonText(player, "key");
    std::string body = "{\"player\":\"" + JsonText(player, "player") + "\",\"name\":\"Tester " +
                       std::to_string(++made) +
                       "\",\"difficulty\":1,\"game\":" + std::to_string(SCORE_GAME) +
                       ",\"game_version\":1,\"sim_version\":1}";
    run.id = JsonText(Post(port, "/api/v1/runs", body, run.key), "run");
    if (run.id.empty() || !final) return run;
    std::string stamp = "{\"update\":60,\"hash\":\"0123456789abcdef\",\"final\":true,\"score\":5}";
    if (StatusOf(Post(port, "/api/v1/runs/" + run.id + "/stamps", stamp, run.key)) != 201)
        run.id.clear();
    return run;
}

std::string Upload(const std::string& id) { return "/api/v1/runs/" + id + "/replay"; }

} // namespace

// Every refusal an upload's head allows comes before any body byte: no "100 Continue",
// the refusal itself, and the connection closed though the body never came. A sound
// head gets "100 Continue" and its body is taken.
TEST(ScoreServerAbuse, UploadsRefusedFromTheirHead) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("headcheck.sqlite"), {"--rate", "0"})) << s.log;
    IssuedRun ready = MakeRun(s.port, 1), unstamped = MakeRun(s.port, 0),
              other = MakeRun(s.port, 1);
    ASSERT_FALSE(ready.id.empty());
    ASSERT_FALSE(unstamped.id.empty());
    ASSERT_FALSE(other.id.empty());
    const std::string body(3000, 'r');
    struct Case {
        const char* what;
        std::string target, key;
        long long length;
        int expect; // Sends "Expect: 100-continue"
        int status; // 100: continue, the body is sent and 202 comes
    } cases[] = {
        {"made-up run", Upload("00112233aabbccdd"), ready.key, 3000, 1, 404},
        {"made-up run, no Expect", Upload("00112233aabbccdd"), ready.key, 3000, 0, 404},
        {"no key", Upload(ready.id), "", 3000, 1, 401},
        {"another player's key", Upload(ready.id), other.key, 3000, 1, 401},
        {"before the final stamp", Upload(unstamped.id), unstamped.key, 3000, 1, 409},
        {"over the size cap", Upload(ready.id), ready.key, RUN_REPLAY_MAX + 1, 1, 413},
        {"stamp of a made-up run", "/api/v1/runs/00112233aabbccdd/stamps", ready.key, 60, 1, 404},
        {"sound upload", Upload(ready.id), ready.key, 3000, 1, 100},
        {"second upload of the run", Upload(ready.id), ready.key, 3000, 1, 409},
        {"second upload, no Expect", Upload(ready.id), ready.key, 3000, 0, 409},
    };
    for (const Case& c : cases) {
        int fd = Dial(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, PostHead(c.target, c.length, c.key, c.expect));
        std::string head = ReadHead(fd, 3000);
        EXPECT_EQ(StatusOf(head), c.status) << c.what << ": " << head.substr(0, 60);
        if (c.status == 100) {
            SendAll(fd, body);
            std::string rest;
            ReadUntilClosed(fd, 3000, &rest);
            EXPECT_EQ(StatusOf(rest), 202) << c.what << ": " << rest.substr(0, 60);
        } else {
            EXPECT_TRUE(ReadUntilClosed(fd, 3000)) << c.what << ": left open for its body";
        }
        close(fd);
    }
}

// The rate limit is taken from the head: over it, an upload is refused before its body.
TEST(ScoreServerAbuse, RateLimitFromTheHead) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("headrate.sqlite"), {"--rate", "0.01", "--burst", "4"})) << s.log;
    IssuedRun run = MakeRun(s.port, 1); // Three requests of the burst
    ASSERT_FALSE(run.id.empty());
    int statuses[2] = {};
    for (int& st : statuses) {
        int fd = Dial(s.port);
        SendAll(fd, PostHead(Upload(run.id), 100, run.key, 1));
        st = StatusOf(ReadHead(fd, 3000));
        close(fd);
    }
    EXPECT_EQ(statuses[0], 100);
    EXPECT_EQ(statuses[1], 429);
}

// The upload quota of an address is judged from the head: once the recordings taken would
// pass it, the next upload is refused 429 before its body, with no "100 Continue"; an
// upload that still fits is taken.
TEST(ScoreServerAbuse, UploadQuotaFromTheHead) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("quota.sqlite"), {"--rate", "0", "--upload-quota-mb", "1"}))
        << s.log;
    const std::string body(250000, 'r'); // Four fit in 1 MiB (1,048,576 bytes), a fifth not
    for (int i = 0; i < 5; i++) {
        IssuedRun run = MakeRun(s.port, 1);
        ASSERT_FALSE(run.id.empty());
        int fd = Dial(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, PostHead(Upload(run.id), (long long)body.size(), run.key, 1));
        std::string head = ReadHead(fd, 3000);
        if (i < 4) {
            EXPECT_EQ(StatusOf(head), 100) << "upload " << i;
            SendAll(fd, body);
            std::string rest;
            ReadUntilClosed(fd, 5000, &rest);
            EXPECT_EQ(StatusOf(rest), 202) << "upload " << i << ": " << rest.substr(0, 60);
        } else {
            std::string rest;
            EXPECT_TRUE(ReadUntilClosed(fd, 3000, &rest)) << "left open for its body";
            EXPECT_EQ(StatusOf(head), 429) << head.substr(0, 60);
            EXPECT_NE((head + rest).find("quota"), std::string::npos) << head + rest;
        }
        close(fd);
    }
}

// Uploads being read at once per address: beyond the setting 429 from the head; another
// address is unaffected; a finished upload frees its place.
TEST(ScoreServerAbuse, UploadsPerAddress) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("uploads.sqlite"), {"--rate", "0", "--uploads-per-address", "2"}))
        << s.log;
    IssuedRun run = MakeRun(s.port, 1);
    ASSERT_FALSE(run.id.empty());
    std::string head = PostHead(Upload(run.id), 100, run.key, 1);
    auto open = [&](int host) {
        int fd = Dial(s.port, host);
        SendAll(fd, head);
        return std::make_pair(fd, StatusOf(ReadHead(fd, 3000)));
    };
    auto a = open(2), b = open(2), c = open(2), d = open(3);
    EXPECT_EQ(a.second, 100);
    EXPECT_EQ(b.second, 100);
    EXPECT_EQ(c.second, 429) << "a third upload from one address";
    EXPECT_EQ(d.second, 100) << "another address";
    close(a.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto e = open(2);
    EXPECT_EQ(e.second, 100) << "a place freed by a closed upload";
    for (int fd : {b.first, c.first, d.first, e.first}) close(fd);
}

// A body must keep arriving at the minimum rate after the head time-out's grace: one
// that stops or trickles is cut, one above the rate is taken whole.
TEST(ScoreServerAbuse, SlowBodiesAreCut) {
    ServerProcess s;
    ASSERT_TRUE(
        s.Start(TempPath("slowbody.sqlite"), {"--rate", "0", "--head-timeout", "1", "--min-rate",
                                              "1000", "--idle-timeout", "30"}))
        << s.log;
    struct Case {
        const char* what;
        int first; // Bytes sent with the head
        int piece; // Then this many every 100 ms, up to 4000 in all
        int taken; // 1: answered 202; 0: cut without a reply
        int maxMs; // Cut by then (ms after the head)
    } cases[] = {
        {"stops after 500 bytes", 500, 0, 0, 4000},
        {"trickles at 200 bytes/s", 100, 20, 0, 4000},
        {"trickles at 500 bytes/s", 0, 50, 0, 4000},
        {"at 4000 bytes/s", 400, 400, 1, 4000},
    };
    for (const Case& c : cases) {
        IssuedRun run = MakeRun(s.port, 1);
        ASSERT_FALSE(run.id.empty());
        int fd = Dial(s.port);
        long long t0 = NowMs();
        SendAll(fd, PostHead(Upload(run.id), 4000, run.key, 0) + std::string(c.first, 'x'));
        int sent = c.first, closed = 0;
        std::string got;
        while (!closed && NowMs() - t0 < c.maxMs + 2000) {
            closed = ReadUntilClosed(fd, 100, &got);
            int n = std::min(c.piece, 4000 - sent);
            if (!closed && n > 0) SendAll(fd, std::string((size_t)n, 'x'));
            sent += n;
        }
        long long took = NowMs() - t0;
        close(fd);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(StatusOf(got) == 202 ? 1 : 0, c.taken) << c.what << ": " << got.substr(0, 60);
        if (!c.taken) {
            EXPECT_EQ(StatusOf(got), 0) << c.what << ": " << got.substr(0, 60);
            EXPECT_GE(took, 900) << c.what << ": cut within the grace";
            EXPECT_LE(took, c.maxMs + 1000) << c.what;
        }
    }
}

// Near the connection cap a new connection closes the one idle longest between requests;
// a connection still sending its head is not idle and stays.
TEST(ScoreServerAbuse, IdleConnectionsClosedOldestFirstNearTheCap) {
    ServerProcess s;
    ASSERT_TRUE(
        s.Start(TempPath("drain.sqlite"), {"--rate", "0", "--threads", "1", "--max-connections",
                                           "10", "--head-timeout", "20", "--idle-timeout", "30"}))
        << s.log;
    const int none[3] = {0, 0, 0};
    std::string read = "GET " + Target(PlainMessage("READER", "Reader      ", none, none)) +
                       " HTTP/1.1\r\nHost: t\r\n\r\n";
    int slow = Dial(s.port, 2);
    SendAll(slow, "GET /Scores.php?Game=05");
    std::vector<int> idle;
    for (int i = 0; i < 8; i++) { // 9 open: at 90 % of the cap
        int fd = Dial(s.port, 3);
        SendAll(fd, read);
        ASSERT_EQ(StatusOf(ReadHead(fd, 3000)), 200) << i;
        idle.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::string fresh =
        RawExchange(s.port, "GET " + Target(PlainMessage("NEW", "New         ", none, none)) +
                                " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(fresh), 200);
    std::string rest;
    EXPECT_TRUE(ReadUntilClosed(idle[0], 2000, &rest)) << "the oldest idle connection stays";
    for (int i = 1; i < 8; i++)
        EXPECT_FALSE(ReadUntilClosed(idle[i], 50)) << "idle connection " << i << " closed";
    EXPECT_FALSE(ReadUntilClosed(slow, 50)) << "a connection sending its head was closed";
    // The survivors still serve.
    SendAll(idle[7], read);
    EXPECT_EQ(StatusOf(ReadHead(idle[7], 3000)), 200);
    for (int fd : idle) close(fd);
    close(slow);
}

// The per-address cap holds every address but the trusted proxy, whose connections carry
// many clients.
TEST(ScoreServerAbuse, TrustedProxyIsNotCappedPerAddress) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("proxycap.sqlite"),
                        {"--rate", "0", "--max-per-address", "2", "--trust-proxy", "127.0.0.1"}))
        << s.log;
    struct Case {
        int host;
        int served; // Of 4 connections held open at once, those answered
    } cases[] = {{1, 4}, {2, 2}};
    const int none[3] = {0, 0, 0};
    std::string read = "GET " + Target(PlainMessage("READER", "Reader      ", none, none)) +
                       " HTTP/1.1\r\nHost: t\r\n\r\n";
    for (const Case& c : cases) {
        std::vector<int> fds;
        int served = 0;
        for (int i = 0; i < 4; i++) {
            fds.push_back(Dial(s.port, c.host));
            SendAll(fds.back(), read);
            served += StatusOf(ReadHead(fds.back(), 2000)) == 200;
        }
        EXPECT_EQ(served, c.served) << "from 127.0.0." << c.host;
        for (int fd : fds) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// IPv6 clients are capped per group: on ::1 (its /64 one group) the third connection of
// a cap of 2 is closed unanswered while two are held.
TEST(ScoreServerAbuse, Ipv6ConnectionsCappedPerGroup) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("v6cap.sqlite"),
                        {"--rate", "0", "--host", "::1", "--max-per-address", "2"}))
        << s.log;
    auto dial6 = [&] {
        int fd = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a = {};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons((uint16_t)s.port);
        a.sin6_addr = in6addr_loopback;
        if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    };
    const int none[3] = {0, 0, 0};
    std::string read = "GET " + Target(PlainMessage("READER", "Reader      ", none, none)) +
                       " HTTP/1.1\r\nHost: t\r\n\r\n";
    int statuses[3] = {};
    int fds[3];
    for (int i = 0; i < 3; i++) {
        fds[i] = dial6();
        ASSERT_GE(fds[i], 0) << "no IPv6 loopback";
        SendAll(fds[i], read);
        statuses[i] = StatusOf(ReadHead(fds[i], 2000));
    }
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(statuses[1], 200);
    EXPECT_EQ(statuses[2], 0) << "the group's third connection was served";
    for (int fd : fds) close(fd);
}

// At the cap with no idle connection, a new one is refused while the held ones are
// young, and replaces the one waiting longest for its head once that is a second old.
TEST(ScoreServerAbuse, SlowHeadsMakeRoomAtTheCap) {
    ServerProcess s;
    ASSERT_TRUE(
        s.Start(TempPath("slowcap.sqlite"), {"--rate", "0", "--threads", "1", "--max-connections",
                                             "4", "--head-timeout", "20", "--idle-timeout", "30"}))
        << s.log;
    const int none[3] = {0, 0, 0};
    std::string read = "GET " + Target(PlainMessage("READER", "Reader      ", none, none)) +
                       " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 4; i++) {
        held.push_back(Dial(s.port, 2));
        SendAll(held.back(), "GET /Scores.php?Game=05");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    int young = Dial(s.port, 3);
    SendAll(young, read);
    std::string got;
    EXPECT_TRUE(ReadUntilClosed(young, 2000, &got));
    EXPECT_EQ(StatusOf(got), 0) << "admitted at the cap with every head young";
    close(young);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    int late = Dial(s.port, 3);
    SendAll(late, read);
    got.clear();
    ReadUntilClosed(late, 3000, &got);
    EXPECT_EQ(StatusOf(got), 200) << "no room made at the cap";
    close(late);
    EXPECT_TRUE(ReadUntilClosed(held[0], 2000)) << "the oldest slow head stays";
    for (int i = 1; i < 4; i++)
        EXPECT_FALSE(ReadUntilClosed(held[i], 50)) << "slow head " << i << " closed";
    for (int fd : held) close(fd);
}
