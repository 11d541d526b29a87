// The real cobalt-scores process held by hostile or unlucky clients, with short limits
// so each case runs in seconds: trickled heads and idle connections are closed on time
// while others are served, connection caps per address and in total, the head-size
// cap, the bounded store queue, X-Forwarded-For only from the trusted proxy, and a stop
// on SIGTERM that still answers the request in flight.
#include "http_front.h"
#include "server_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace scoretest;

namespace {

std::string Request(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n";
}

std::string Played(const std::string& id, int best) {
    int b[3] = {best, 0, 0}, l[3] = {best, 0, 0};
    return Target(PlainMessage(id, "Tester      ", b, l));
}

// A read that stores nothing and is answered 200 with the top.
std::string Read() {
    const int none[3] = {0, 0, 0};
    return Target(PlainMessage("READER", "Reader      ", none, none));
}

int Status(int port, const std::string& target, const std::string& headers = "") {
    return StatusOf(RawExchange(port, Request(target, headers + "Connection: close\r\n")));
}

// Holds the SQLite store's write lock from the test, as another process would. The server
// may still be writing when it is asked for (its answer can come first), so it waits up to
// 5 s for the lock; `held` says whether it got it.
struct StoreLock {
    sqlite3* db = nullptr;
    int held = 0;
    explicit StoreLock(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
        sqlite3_busy_timeout(db, 5000);
        held = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void Release() {
        if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }
    ~StoreLock() { Release(); }
};

} // namespace

// Tricklers (a byte every 200 ms, so the library's inactivity time-out never fires) and
// silent keep-alive connections are closed by their deadlines; a client is served
// meanwhile.
TEST(ScoreServerLimits, HeadAndIdleDeadlines) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("deadline.sqlite"),
                        {"--rate", "0", "--head-timeout", "1", "--idle-timeout", "2"}))
        << s.log;
    struct Case {
        const char* what;
        std::string first; // Sent at once
        int trickle;       // 1: then one more header byte every 200 ms
        int minMs, maxMs;  // When the server must close it
    } cases[] = {
        {"trickled request line", "GET /Scores.php?Game=0571&Score=", 1, 800, 3000},
        {"trickled headers", "GET /Scores.php HTTP/1.1\r\nHost: t\r\n", 1, 800, 3000},
        {"silent after connecting", "", 0, 800, 3000},
        {"keep-alive after a reply", Request(Read()), 0, 1800, 5500},
    };
    for (const Case& c : cases) {
        int fd = Dial(s.port);
        ASSERT_GE(fd, 0) << c.what;
        long long t0 = NowMs();
        SendAll(fd, c.first);
        int closed = 0;
        std::string got;
        while (!closed && NowMs() - t0 < c.maxMs) {
            closed = ReadUntilClosed(fd, 200, &got);
            if (c.trickle && !closed) SendAll(fd, "X");
        }
        long long took = NowMs() - t0;
        close(fd);
        EXPECT_TRUE(closed) << c.what << " still open after " << took << " ms";
        EXPECT_GE(took, c.minMs) << c.what << " closed too early";
        EXPECT_EQ(Status(s.port, Read()), 200) << "after " << c.what;
    }
}

// Many tricklers from several addresses, fewer threads than tricklers: every legitimate
// request is still answered while they trickle.
TEST(ScoreServerLimits, SlowClientsDoNotHoldTheServer) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("slowmany.sqlite"), {"--rate", "0", "--threads", "1"})) << s.log;
    std::vector<int> slow;
    for (int i = 0; i < 200; i++) {
        int fd = Dial(s.port, 1 + i % 10);
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET /Scores.php?Game=05");
        slow.push_back(fd);
    }
    for (int i = 0; i < 10; i++) {
        long long t0 = NowMs();
        EXPECT_EQ(Status(s.port, Read()), 200) << "request " << i;
        EXPECT_LT(NowMs() - t0, 3000) << "request " << i << " waited for the tricklers";
        for (int fd : slow) SendAll(fd, "7");
    }
    for (int fd : slow) close(fd);
}

// Beyond the per-address cap a new connection from that address is closed at once,
// others are served; beyond the total cap anyone's new connection is. The open-file
// limit is raised to what the cap needs.
TEST(ScoreServerLimits, ConnectionCapsPerAddressAndInTotal) {
    ServerProcess s;
    ASSERT_TRUE(
        s.Start(TempPath("caps.sqlite"), {"--rate", "0", "--threads", "1", "--max-per-address", "3",
                                          "--max-connections", "5"}))
        << s.log;
    std::vector<int> held;
    for (int i = 0; i < 3; i++) held.push_back(Dial(s.port, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Fourth from 127.0.0.2: closed without a reply.
    int extra = Dial(s.port, 2);
    ASSERT_GE(extra, 0);
    SendAll(extra, Request(Read()));
    std::string got;
    EXPECT_TRUE(ReadUntilClosed(extra, 2000, &got)) << "over the per-address cap";
    EXPECT_EQ(StatusOf(got), 0) << got;
    close(extra);
    // Another address is unaffected; then fill the total (3 + 2 = 5).
    EXPECT_EQ(Status(s.port, Read()), 200);
    for (int i = 0; i < 2; i++) held.push_back(Dial(s.port, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    extra = Dial(s.port, 4);
    got.clear();
    if (extra >= 0) {
        SendAll(extra, Request(Read()));
        EXPECT_TRUE(ReadUntilClosed(extra, 2000, &got))
            << "over the total cap: " << got.substr(0, 40);
        EXPECT_EQ(StatusOf(got), 0) << got;
        close(extra);
    }
    // Freed slots serve again.
    for (int fd : held) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Status(s.port, Read()), 200);

    ServerProcess big;
    // Started with a soft limit of 1024; two descriptors per connection are needed (the
    // library's own cap sits at twice ours).
    rlimit mine;
    getrlimit(RLIMIT_NOFILE, &mine);
    rlimit low = {1024, mine.rlim_max};
    setrlimit(RLIMIT_NOFILE, &low);
    int started = big.Start(TempPath("nofile.sqlite"), {"--max-connections", "4000"});
    setrlimit(RLIMIT_NOFILE, &mine);
    ASSERT_TRUE(started) << big.log;
    ASSERT_GE(mine.rlim_max, 8064u) << "hard open-file limit too low to test raising it";
    std::ifstream limits("/proc/" + std::to_string(big.pid) + "/limits");
    std::string line;
    long soft = 0;
    while (std::getline(limits, line))
        if (line.rfind("Max open files", 0) == 0) soft = atol(line.c_str() + 26);
    EXPECT_GE(soft, 8000) << "open-file limit not raised for the connection cap";
}

// The head-size cap: a request line over it is 414, headers over it 431, under it the
// request is read; a line that keeps coming is refused before its end is sent.
TEST(ScoreServerLimits, OversizedHeadIsRefused) {
    ServerProcess s;
    ASSERT_TRUE(s.Start(TempPath("head.sqlite"), {"--rate", "0", "--max-head", "2048"})) << s.log;
    const std::string CLOSE = "Connection: close\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    } cases[] = {
        {"line under the cap",
         Request("/Scores.php?Game=0571&Score=" + std::string(1500, 'a'), CLOSE), 400},
        {"line over the cap", Request("/Scores.php?Game=0571&Score=" + std::string(3000, 'a')),
         414},
        {"headers under the cap",
         Request(Read(), "X-Pad: " + std::string(1500, 'h') + "\r\n" + CLOSE), 200},
        {"headers over the cap", Request(Read(), "X-Pad: " + std::string(3000, 'h') + "\r\n"), 431},
        {"many headers over the cap",
         Request(Read(),
                 [] {
                     std::string h;
                     for (int i = 0; i < 200; i++) h += "X-" + std::to_string(i) + ": v\r\n";
                     return h;
                 }()),
         431},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOf(RawExchange(s.port, c.bytes)), c.status) << c.what;
    }
    // 20 KB of request line and no end: refused while the client is still sending.
    int fd = Dial(s.port);
    SendAll(fd, "GET /Scores.php?Game=0571&Score=" + std::string(20000, 'a'));
    std::string got;
    ReadUntilClosed(fd, 3000, &got);
    close(fd);
    EXPECT_EQ(StatusOf(got), 414) << got.substr(0, 60);
    EXPECT_EQ(Status(s.port, Read()), 200);
}

// With the store held by another process, one write waits in the store, one in the
// queue (capacity 1), and the next is refused at once with 503 and Retry-After. Once the
// store is free the two waiting writes are stored and answered.
TEST(ScoreServerLimits, FullStoreQueueAnswers503) {
    std::string db = TempPath("queue.sqlite");
    ServerProcess s;
    ASSERT_TRUE(s.Start(db, {"--rate", "0", "--queue", "1", "--retry-after", "7"})) << s.log;
    ASSERT_EQ(Status(s.port, Read()), 200); // Schema made, store ready
    StoreLock lock(db);
    ASSERT_TRUE(lock.held) << "the store's write lock";
    std::string first, second;
    std::thread a([&] { first = Get(s.port, Played("FIRST", 100)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread b([&] { second = Get(s.port, Played("SECOND", 200)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long long t0 = NowMs();
    std::string third = Get(s.port, Played("THIRD", 300));
    EXPECT_LT(NowMs() - t0, 2000) << "a full queue must refuse at once";
    EXPECT_EQ(StatusOf(third), 503) << third.substr(0, 80);
    EXPECT_NE(third.find("Retry-After: 7\r\n"), std::string::npos) << third;
    lock.Release();
    a.join();
    b.join();
    EXPECT_EQ(StatusOf(first), 200) << first.substr(0, 80);
    EXPECT_EQ(StatusOf(second), 200) << second.substr(0, 80);
    std::string body = BodyOf(Get(s.port, Read()));
    EXPECT_EQ(Field(body, 4), "200") << body;
    EXPECT_EQ(Field(body, 8), "100");
    EXPECT_EQ(Field(body, 11), ""); // No third entry: the refused write was not stored
}

// The rate limit counts the address X-Forwarded-For names only when the connection
// comes from the trusted proxy; anyone else's header changes nothing.
TEST(ScoreServerLimits, ForwardedForOnlyFromTheTrustedProxy) {
    struct Case {
        const char* what;
        const char* trust; // --trust-proxy, "" for none
        int sameHeader;    // 1: every request names the same client
        int served;        // Of 4 requests, burst 2, 4 different (or equal) headers
    } cases[] = {
        {"no proxy trusted: forged headers ignored", "", 0, 2},
        {"another address trusted: forged headers ignored", "127.0.0.9", 0, 2},
        {"connection from the trusted proxy: each client its own limit", "127.0.0.1", 0, 4},
        {"trusted proxy, one client behind it", "127.0.0.1", 1, 2},
    };
    for (const Case& c : cases) {
        ServerProcess s;
        std::vector<std::string> args = {"--rate", "0.01", "--burst", "2"};
        if (c.trust[0]) args.insert(args.end(), {"--trust-proxy", c.trust});
        ASSERT_TRUE(s.Start(TempPath("proxy.sqlite"), args)) << s.log;
        int served = 0;
        for (int i = 0; i < 4; i++) {
            std::string client = "203.0.113." + std::to_string(c.sameHeader ? 5 : 10 + i);
            int st = Status(s.port, Read(), "X-Forwarded-For: 198.51.100.1, " + client + "\r\n");
            served += st == 200;
        }
        EXPECT_EQ(served, c.served) << c.what;
    }
}

// SIGTERM while a write waits for the store: the listener closes, the write is stored
// and answered, then the process exits 0.
TEST(ScoreServerLimits, SigtermFinishesTheRequestInFlight) {
    std::string db = TempPath("graceful.sqlite");
    ServerProcess s;
    ASSERT_TRUE(s.Start(db, {"--rate", "0"})) << s.log;
    ASSERT_EQ(Status(s.port, Read()), 200);
    StoreLock lock(db);
    ASSERT_TRUE(lock.held) << "the store's write lock";
    std::string reply;
    std::thread w([&] { reply = Get(s.port, Played("LAST", 4321)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(s.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(Dial(s.port), 0) << "still accepting after SIGTERM";
    lock.Release();
    w.join();
    EXPECT_EQ(StatusOf(reply), 200) << reply.substr(0, 80);
    int status = s.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ServerProcess again;
    ASSERT_TRUE(again.Start(db)) << again.log;
    EXPECT_EQ(Field(BodyOf(Get(again.port, Read())), 4), "4321");
}
