// The game's side of the score exchange against real sockets on loopback: a refused and
// a silent server switch online access off after one failure; the game's own exchange
// stores a score in a real cobalt-scores and reads back the top five.
#include "MyGame.h"
#include "server_support.h"
#include "store_queue.h"

#include <cstdlib>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

using namespace scoretest;

namespace {

const int SHORT_TIMEOUT_MS = 1500; // Keeps the silent-server cases short

// A listening socket on 127.0.0.1 and a free port; backlog as given.
int Listen(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, backlog) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Starts a connection without waiting for it (the queue may be full).
int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, (sockaddr*)&a, sizeof a);
    return fd;
}

std::unique_ptr<MyGame> Player(const char* id, int best, int latest) {
    std::unique_ptr<MyGame> g(new MyGame());
    g->GameNum = 571;
    g->GameVersion = 1;
    g->BoardCount = 3;
    g->SetKeyword(SCORE_KEYWORD);
    g->Options[24] = g->SixDigitString(std::string(id));
    g->LocalScores[20] = best;
    g->LocalScores[25] = latest;
    return g;
}

struct Online {
    Online() {
        ASys.CanConnect = 1;
        ASys.UrlTimeoutMs = SHORT_TIMEOUT_MS;
    }
    ~Online() {
        ASys.CanConnect = 1;
        ASys.UrlTimeoutMs = KIVOSys::URL_TIMEOUT_MS;
    }
};

// One GetURL, with what it printed and how long it took.
std::string Fetch(const std::string& host, std::string* printed, long long* ms) {
    auto t0 = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    std::string got = ThisGame.GetURL(host, "Scores.php?Game=0571&Score=", "x");
    *printed = testing::internal::GetCapturedStdout();
    *ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    return got;
}

} // namespace

TEST(GameExchange, RefusedConnectionSwitchesOnlineOff) {
    Online on;
    int port = 0;
    int fd = Listen(1, &port);
    ASSERT_GE(fd, 0);
    close(fd); // Nothing listens there now: the connect is refused
    std::string printed;
    long long ms = 0;
    std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Fetch(host, &printed, &ms), "");
    EXPECT_EQ(printed, "\n-=Unable to Connect=-\n");
    EXPECT_EQ(ASys.CanConnect, 0);
    EXPECT_EQ(Fetch(host, &printed, &ms), "");
    EXPECT_EQ(printed, "No Connection \n");
}

TEST(GameExchange, ServerThatNeverAcceptsSwitchesOnlineOff) {
    Online on;
    int port = 0;
    int fd = Listen(0, &port);
    ASSERT_GE(fd, 0);
    // Fill the accept queue; further connection attempts then get no answer at all.
    int filler[4];
    for (int& f : filler) f = ConnectTo(port);
    std::string printed;
    long long ms = 0;
    EXPECT_EQ(Fetch("127.0.0.1:" + std::to_string(port), &printed, &ms), "");
    EXPECT_EQ(printed, "\n-=Unable to Connect=-\n");
    EXPECT_GE(ms, SHORT_TIMEOUT_MS - 100);
    EXPECT_LT(ms, SHORT_TIMEOUT_MS + 2000);
    EXPECT_EQ(ASys.CanConnect, 0);
    EXPECT_EQ(Fetch("127.0.0.1:" + std::to_string(port), &printed, &ms), "");
    EXPECT_EQ(printed, "No Connection \n");
    EXPECT_LT(ms, 100);
    for (int f : filler) close(f);
    close(fd);
}

TEST(GameExchange, SilentAfterConnectEndsAtTheReceiveTimeout) {
    Online on;
    int port = 0;
    int fd = Listen(4, &port);
    ASSERT_GE(fd, 0);
    // Connected but never answered: the exchange ran (1), with an empty body.
    memcpy(ASys.URLGrabbed, "old", 4);
    ASys.URLGrabbedLen = 3;
    std::string printed;
    long long ms = 0;
    EXPECT_EQ(Fetch("127.0.0.1:" + std::to_string(port), &printed, &ms), "");
    EXPECT_EQ(printed, "");
    EXPECT_GE(ms, SHORT_TIMEOUT_MS - 100);
    EXPECT_EQ(ASys.CanConnect, 1);
    close(fd);
}

TEST(GameExchange, TwoPlayersSeeEachOtherOnTheServer) {
    Online on;
    ServerProcess s;
    std::string db = TempPath("exchange.sqlite");
    ASSERT_TRUE(s.Start(db, {"--rate", "0"})) << s.log;
    std::string host = "127.0.0.1:" + std::to_string(s.port);

    auto first = Player("ALICE", 4200, 4200);
    snprintf(first->ScoreServer, sizeof first->ScoreServer, "%s", host.c_str());
    first->ExchangeScores("Alice       ", 0);
    EXPECT_EQ(first->OnlineReady, 1);
    EXPECT_STREQ(first->OnlineNames[20], "Alice       ");
    EXPECT_EQ(first->OnlineScores[20], 4200);

    auto second = Player("BOB", 900, 0); // Latest 0 with a best: sent as 1
    snprintf(second->ScoreServer, sizeof second->ScoreServer, "%s", host.c_str());
    second->LocalScores[60] = 77; // Board 3
    second->ExchangeScores("Bob-2       ", 0);
    EXPECT_EQ(second->OnlineReady, 1);
    EXPECT_STREQ(second->OnlineNames[20], "Alice       ");
    EXPECT_EQ(second->OnlineScores[20], 4200);
    EXPECT_STREQ(second->OnlineNames[21], "Bob-2       ");
    EXPECT_EQ(second->OnlineScores[21], 900);
    EXPECT_EQ(second->OnlineScores[22], 0);
    EXPECT_EQ(second->OnlineScores[40], 0); // Board 2: nobody
    EXPECT_STREQ(second->OnlineNames[60], "Bob-2       ");
    EXPECT_EQ(second->OnlineScores[60], 77);
    EXPECT_EQ(ASys.CanConnect, 1);

    // The server kept the latest score sent as 1.
    std::string body = BodyOf(Get(s.port, "/Scores.php"));
    EXPECT_EQ(Field(body, 10), "1");

    // The operator hides Alice's name beside the running server: within the cached top's
    // lifetime the exchange shows her place under "Hidden".
    std::string hide = std::string(COBALT_SCORES_BIN) + " admin --db " + db + " hide-name ALICE";
    ASSERT_EQ(std::system((hide + " >/dev/null").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(TOP_FRESH_MS + 300));
    body = BodyOf(Get(s.port, "/Scores.php"));
    EXPECT_EQ(Field(body, 3), "Hidden      ") << body;
    EXPECT_EQ(Field(body, 4), "4200") << body;
}
