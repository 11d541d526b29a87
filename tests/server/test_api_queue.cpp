// The verified-runs API answered off the event threads: the API queue alone (its bound,
// its stop that answers what is queued) and the real process behind a slow store, where
// exchange reads on the same event thread go on while an API request waits.
#include "server_support.h"
#include "store_queue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace scoretest;

namespace {

std::atomic<int> finished{0};
void Finished(ApiJob*) { finished++; }

// 1 when the server has sent something on fd (or closed it) by now.
int Replied(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

std::string ReadRequest() {
    const int none[3] = {0, 0, 0};
    return Target(PlainMessage("READER", "Reader      ", none, none));
}

// A server whose API store calls each take delayMs; the variable is read at its start.
int StartSlow(ServerProcess& s, const char* stem, int delayMs, int threads) {
    setenv("COBALT_SCORES_TEST_API_DELAY_MS", std::to_string(delayMs).c_str(), 1);
    int up = s.Start(TempPath(stem), {"--threads", std::to_string(threads), "--rate", "0"});
    unsetenv("COBALT_SCORES_TEST_API_DELAY_MS");
    return up;
}

} // namespace

// Beyond its capacity the queue refuses at once; on stop every job it took is answered,
// each exactly once, none refused left out.
TEST(ScoreServerApiQueue, BoundedAndAnsweredOnStop) {
    Api api; // No store: the target below is answered without one
    ApiQueue q;
    q.delayMs = 200;
    const int capacity = 3, tries = 12;
    ApiQueueStart(q, api, capacity);
    finished = 0;
    static ApiJob jobs[tries];
    std::string target = "/api/v1/nothing", body;
    int taken = 0;
    for (ApiJob& j : jobs) {
        j.method = "GET";
        j.target = &target;
        j.body = &body;
        j.address = "127.0.0.1";
        j.done = Finished;
        taken += ApiQueuePush(q, &j);
    }
    // Each thread may already hold one job out of the queue.
    EXPECT_GE(taken, capacity);
    EXPECT_LE(taken, capacity + (int)API_THREADS);
    ApiQueueStop(q);
    EXPECT_EQ(finished.load(), taken);
    for (int i = 0; i < taken; i++) EXPECT_EQ(jobs[i].reply.status, 404) << i;
    ApiJob late;
    EXPECT_EQ(ApiQueuePush(q, &late), 0) << "stopped: refused";
}

// One event thread, an API request held up by the store: the exchange reads sent after
// it on other connections are all answered while it still waits, and it is answered
// after them, as it would have been.
TEST(ScoreServerApiQueue, ExchangeReadsGoOnWhileTheApiWaits) {
    ServerProcess s;
    ASSERT_TRUE(StartSlow(s, "apislow.sqlite", 1500, 1)) << s.log;
    const std::string paths[] = {"/", "/api/v1/boards/easy"};
    for (const std::string& path : paths) {
        int slow = Dial(s.port);
        ASSERT_GE(slow, 0);
        SendAll(slow, "GET " + path + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
        int reads = 0;
        for (int i = 0; i < 20; i++) reads += StatusOf(Get(s.port, ReadRequest())) == 200;
        EXPECT_EQ(reads, 20) << path;
        EXPECT_FALSE(Replied(slow)) << path << ": answered before the store call ended";
        std::string reply;
        EXPECT_TRUE(ReadUntilClosed(slow, 10000, &reply)) << path;
        EXPECT_EQ(StatusOf(reply), 200) << path << ": " << reply.substr(0, 60);
        close(slow);
    }
}

// On SIGTERM the API requests already queued are answered before the process ends.
TEST(ScoreServerApiQueue, QueuedApiRequestsAnsweredOnStop) {
    ServerProcess s;
    ASSERT_TRUE(StartSlow(s, "apistop.sqlite", 400, 1)) << s.log;
    int fds[5];
    for (int& fd : fds) {
        fd = Dial(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET /api/v1/boards/normal HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    }
    // Every head in before the signal: a read on one more connection is answered only
    // after the server has read all those sent before it on this thread.
    EXPECT_EQ(StatusOf(Get(s.port, ReadRequest())), 200);
    EXPECT_EQ(s.Stop(SIGTERM, 15000), 0) << s.log;
    for (int fd : fds) {
        std::string reply;
        ReadUntilClosed(fd, 1000, &reply);
        EXPECT_EQ(StatusOf(reply), 200) << reply.substr(0, 60);
        close(fd);
    }
}

// The head of an upload is checked by an API thread while its connection is suspended
// in the library's first call: with the store slow, a refused head still gets its
// refusal alone, never a "100 Continue" sent while the check was pending.
TEST(ScoreServerApiQueue, SlowHeadCheckSendsNoContinueBeforeItsVerdict) {
    ServerProcess s;
    ASSERT_TRUE(StartSlow(s, "apihead.sqlite", 800, 1)) << s.log;
    const char* targets[] = {"/api/v1/runs/00112233aabbccdd/replay",
                             "/api/v1/runs/00112233aabbccdd/stamps"};
    for (const char* target : targets) {
        int fd = Dial(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, std::string("POST ") + target +
                        " HTTP/1.1\r\nHost: t\r\nContent-Length: 60\r\n"
                        "Authorization: Bearer 00\r\nExpect: 100-continue\r\n\r\n");
        std::string got;
        EXPECT_TRUE(ReadUntilClosed(fd, 10000, &got)) << target << ": left open for its body";
        EXPECT_EQ(StatusOf(got), 404) << target << ": " << got.substr(0, 60);
        EXPECT_EQ(got.find("100 Continue"), std::string::npos) << target;
        close(fd);
    }
}

// A full API queue answers at once: 503 with Retry-After, as the exchange does; the
// requests it took are answered in full.
TEST(ScoreServerApiQueue, FullQueueAnswers503) {
    ServerProcess s;
    setenv("COBALT_SCORES_TEST_API_QUEUE", "1", 1);
    int up = StartSlow(s, "apifull.sqlite", 1000, 1);
    unsetenv("COBALT_SCORES_TEST_API_QUEUE");
    ASSERT_TRUE(up) << s.log;
    const int sent = 6;
    int fds[sent];
    for (int& fd : fds) {
        fd = Dial(s.port);
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
    }
    int ok = 0, busy = 0;
    for (int fd : fds) {
        std::string reply;
        EXPECT_TRUE(ReadUntilClosed(fd, 10000, &reply));
        int status = StatusOf(reply);
        ok += status == 200;
        if (status == 503) {
            busy++;
            EXPECT_NE(reply.find("Retry-After:"), std::string::npos) << reply.substr(0, 200);
        }
        close(fd);
    }
    // One queued, and one more held by each API thread at most.
    EXPECT_GE(ok, 1);
    EXPECT_LE(ok, 1 + (int)API_THREADS);
    EXPECT_EQ(ok + busy, sent);
}
