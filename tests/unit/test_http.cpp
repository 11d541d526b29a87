// Background web requests against a loopback server inside the test: what goes out, what
// comes back, and every way a request fails (refused, silent, too long a reply, no slot,
// arguments that would break the request text).
#include "loopback_http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Releases the slot when the test leaves, whatever it asserted.
struct Held {
    // Holds whatever HttpBegin_Sys returned, including the -1 of a refused request, so tests check
    // it before they wait on it.
    int slot;
    // A failing ASSERT returns from the test at once, and this destructor still runs then. Tests
    // declare Held after the server, so the slot is released before the server goes away.
    ~Held() { ASys.HttpRelease_Sys(slot); }
};

// Builds the text from pointer and length, so NUL bytes in a reply survive. A null pointer becomes
// "(null)", which keeps "no reply held" apart from a finished reply with an empty body; the
// outcome table relies on that difference.
std::string ReplyText(int slot) {
    int len = -1;
    const unsigned char* r = ASys.HttpReply_Sys(slot, &len);
    return r ? std::string((const char*)r, (size_t)len) : std::string("(null)");
}

// A port nothing listens on: bound, then closed.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialiser, so bind lets the system pick a free one and
    // getsockname reads back which. Without a call to listen, a connection to it is refused.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr*)&a, sizeof a);
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

// One chunk of the whole text, as chunked transfer coding sends it.
std::string Chunked(const std::string& text) {
    char size[16];
    // Chunk sizes are written in hexadecimal: a text of 26 bytes gets the size line "1a". The text
    // must not be empty, as a chunk of size 0 would already end the body.
    snprintf(size, sizeof size, "%zx", text.size());
    return std::string(size) + "\r\n" + text + "\r\n0\r\n\r\n";
}

} // namespace

TEST(Http, GetBringsStatusAndBody) {
    LoopbackHttp server;
    // Echoing the path in the body proves that the query string reached the server and that the
    // reply belongs to this request.
    server.handler = [](const FakeRequest& r) { return FakeReply{200, "hello " + r.path}; };
    Held h{ASys.HttpBegin_Sys("GET", server.Host().c_str(), "/api/v1/boards/normal?limit=5",
                              nullptr, nullptr, 0, 5000)};
    ASSERT_GE(h.slot, 0);
    ASSERT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_DONE);
    EXPECT_EQ(ASys.HttpStatus_Sys(h.slot), 200);
    EXPECT_EQ(ReplyText(h.slot), "hello /api/v1/boards/normal?limit=5");
    std::vector<FakeRequest> seen = server.Seen();
    // Exactly one request: a repeated attempt would show up here. The ASSERT also guards the index
    // used below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    // The line end is part of the searched text, so a Host value with anything after the port does
    // not match.
    EXPECT_NE(seen[0].head.find("Host: " + server.Host() + "\r\n"), std::string::npos);
    EXPECT_NE(seen[0].head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(seen[0].head.find("Content-Length"), std::string::npos) << "a GET has no body";
    EXPECT_EQ(seen[0].body, "");
}

TEST(Http, PostBodyArrivesIntact) {
    LoopbackHttp server;
    server.handler = [](const FakeRequest& r) {
        return FakeReply{202, std::to_string(r.body.size())};
    };
    // Every byte value, NULs included, and the largest body allowed.
    std::string body(KIVOSys::HTTP_SEND_BYTES, '\0');
    // Since 7 is odd, each run of 256 bytes holds all 256 values. Adding i / 256 shifts every
    // following run by one (byte 0 is 0, byte 256 is 1), so a lost, repeated or swapped block of
    // 256 bytes changes the comparison.
    for (size_t i = 0; i < body.size(); i++) body[i] = (char)(i * 7 + i / 256);
    Held h{ASys.HttpBegin_Sys("POST", server.Host().c_str(), "/api/v1/runs/00ff/replay",
                              "application/octet-stream", body.data(), (int)body.size(), 5000)};
    ASSERT_GE(h.slot, 0);
    ASSERT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_DONE);
    EXPECT_EQ(ASys.HttpStatus_Sys(h.slot), 202);
    std::vector<FakeRequest> seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/runs/00ff/replay");
    EXPECT_NE(seen[0].head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    // The body is HTTP_SEND_BYTES long, so this literal also pins that constant at 262144 (256 *
    // 1024).
    EXPECT_NE(seen[0].head.find("Content-Length: 262144\r\n"), std::string::npos);
    // Compared inside EXPECT_TRUE so that a failure does not print both binary bodies.
    EXPECT_TRUE(seen[0].body == body) << "the body differs";
    // An empty POST still says its length.
    Held empty{ASys.HttpBegin_Sys("POST", server.Host().c_str(), "/e", nullptr, nullptr, 0, 5000)};
    ASSERT_EQ(WaitHttp(empty.slot), KIVOSys::HTTP_DONE);
    ASSERT_EQ(server.Seen().size(), 2u);
    EXPECT_NE(server.Seen()[1].head.find("Content-Length: 0\r\n"), std::string::npos);
}

// What a finished request reports for replies the server may send.
TEST(Http, RepliesAndTheirOutcome) {
    // One byte past the cap against exactly the cap: the first must fail, the second must arrive
    // whole.
    const std::string big(KIVOSys::HTTP_REPLY_BYTES + 1, 'x');
    const std::string full(KIVOSys::HTTP_REPLY_BYTES, 'y');
    // Rows with a fourth reply member spell out the whole answer, status line included. Failed
    // rows expect status 0 and no reply even where the head said 200: "cut short" promises 10
    // bytes and sends 3, and those 3 must not be handed out. Without a length or chunks, the close
    // of the connection ends the body, so "read to close" succeeds.
    struct Case {
        const char* what;
        FakeReply reply;
        int state, status;
        std::string body;
    } cases[] = {
        {"4xx",
         {404, "{\"error\":\"no such run\"}"},
         KIVOSys::HTTP_DONE,
         404,
         "{\"error\":\"no such run\"}"},
        {"empty 409", {409, ""}, KIVOSys::HTTP_DONE, 409, ""},
        {"largest body", {200, full}, KIVOSys::HTTP_DONE, 200, full},
        {"over the cap", {200, big}, KIVOSys::HTTP_FAILED, 0, "(null)"},
        {"over the cap, read to close",
         {0, "", 0, "HTTP/1.1 200 OK\r\n\r\n" + big},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        {"read to close",
         {0, "", 0, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nuntil closed"},
         KIVOSys::HTTP_DONE,
         200,
         "until closed"},
        {"cut short",
         {0, "", 0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        // A proxy in front of the server (nginx for https) may send its replies chunked.
        {"chunked",
         {0, "", 0,
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
         KIVOSys::HTTP_DONE,
         200,
         "abcde"},
        {"chunked over the cap",
         {0, "", 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(big)},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        {"chunked, cut short",
         {0, "", 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc"},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        {"head over its cap",
         {0, "", 0, "HTTP/1.1 200 OK\r\nX-Long: " + std::string(9000, 'h') + "\r\n\r\n"},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        {"length over the cap, body never sent",
         {0, "", 0, "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n"},
         KIVOSys::HTTP_FAILED,
         0,
         "(null)"},
        {"not HTTP", {0, "", 0, "SSH-2.0-OpenSSH\r\n\r\n"}, KIVOSys::HTTP_FAILED, 0, "(null)"},
        {"closed at once", {0, "", 0, " "}, KIVOSys::HTTP_FAILED, 0, "(null)"},
    };
    // Declared after the table, so the server is destroyed before the rows its handler refers to.
    LoopbackHttp server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.handler = [&](const FakeRequest&) { return c.reply; };
        // Released at the end of each pass; the table has more rows than there are slots, so held
        // slots would run out.
        Held h{ASys.HttpBegin_Sys("GET", server.Host().c_str(), "/", nullptr, nullptr, 0, 5000)};
        ASSERT_GE(h.slot, 0);
        // EXPECT instead of ASSERT from here on, so one wrong row does not hide the rows after it.
        EXPECT_EQ(WaitHttp(h.slot), c.state);
        EXPECT_EQ(ASys.HttpStatus_Sys(h.slot), c.status);
        EXPECT_TRUE(ReplyText(h.slot) == c.body);
    }
}

TEST(Http, RefusedConnectionFails) {
    std::string host = "127.0.0.1:" + std::to_string(ClosedPort());
    Held h{ASys.HttpBegin_Sys("GET", host.c_str(), "/", nullptr, nullptr, 0, 5000)};
    // The refusal is not known when the request is begun: a slot is given out first, and the
    // failure appears only as its final state.
    ASSERT_GE(h.slot, 0);
    EXPECT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_FAILED);
    EXPECT_EQ(ASys.HttpStatus_Sys(h.slot), 0);
}

TEST(Http, SilentServerFailsAfterTheTimeOut) {
    LoopbackHttp server;
    server.handler = [](const FakeRequest&) { return FakeReply{200, "", 1}; };
    // The time-out is 300 instead of the usual 5000 because the test has to sit it out.
    Held h{ASys.HttpBegin_Sys("GET", server.Host().c_str(), "/", nullptr, nullptr, 0, 300)};
    ASSERT_GE(h.slot, 0);
    EXPECT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_FAILED);
    // Shows that the time ran out while waiting for the reply, not while connecting.
    EXPECT_EQ(server.Seen().size(), 1u) << "the request reached the server";
}

// Four requests in flight take every slot; a released one is free again once its worker
// has noticed, and a busy request released is abandoned.
TEST(Http, AllSlotsBusyRefusesMore) {
    // Requests abandoned by earlier tests may still occupy slots, and this test needs all of them.
    DrainSlots();
    LoopbackHttp server;
    server.handler = [](const FakeRequest&) { return FakeReply{200, "", 1}; };
    int slots[KIVOSys::HTTP_SLOTS];
    for (int& s : slots) {
        // The long time-out keeps any of these requests from failing by itself and freeing a slot
        // during the test.
        s = BeginHttp("GET", server.Host().c_str(), "/", nullptr, nullptr, 0, 60000);
        ASSERT_GE(s, 0);
    }
    EXPECT_EQ(ASys.HttpBegin_Sys("GET", server.Host().c_str(), "/", nullptr, nullptr, 0, 60000),
              -1);
    // The refused request must leave those already running untouched.
    for (int s : slots) EXPECT_EQ(ASys.HttpState_Sys(s), KIVOSys::HTTP_BUSY);
    ASys.HttpRelease_Sys(slots[2]);
    // The state reads idle straight after the release, even though the slot can be given out again
    // only when its worker has let go.
    EXPECT_EQ(ASys.HttpState_Sys(slots[2]), KIVOSys::HTTP_IDLE);
    int again = BeginHttp("GET", server.Host().c_str(), "/", nullptr, nullptr, 0, 60000);
    // The other slots are still busy, so this is the only one that can be handed out.
    EXPECT_EQ(again, slots[2]) << "the abandoned request's slot comes back";
    ASys.HttpRelease_Sys(again);
    // The list still contains slots[2], which was released as again just above, so release is also
    // called on a slot that is already idle.
    for (int s : slots) ASys.HttpRelease_Sys(s);
    DrainSlots();
}

// Arguments that would make a broken or foreign request are refused before anything is sent.
TEST(Http, RefusedArguments) {
    // One byte longer than the cap, so sizeof body gives the first length that is too large.
    // Static storage keeps this large array off the stack.
    static char body[KIVOSys::HTTP_SEND_BYTES + 1];
    struct Case {
        const char *what, *method, *host, *path, *type;
        const void* body;
        int len;
    } cases[] = {
        {"method", "PUT", "127.0.0.1:9", "/", nullptr, nullptr, 0},
        {"no method", nullptr, "127.0.0.1:9", "/", nullptr, nullptr, 0},
        {"relative path", "GET", "127.0.0.1:9", "api", nullptr, nullptr, 0},
        {"blank in path", "GET", "127.0.0.1:9", "/a b", nullptr, nullptr, 0},
        {"line end in path", "GET", "127.0.0.1:9", "/a\r\nX-Evil: 1", nullptr, nullptr, 0},
        {"line end in type", "POST", "127.0.0.1:9", "/", "text/plain\r\nX: 1", body, 1},
        {"host", "GET", "bad host!", "/", nullptr, nullptr, 0},
        {"no host", "GET", nullptr, "/", nullptr, nullptr, 0},
        {"body over the cap", "POST", "127.0.0.1:9", "/", nullptr, body, (int)sizeof body},
        {"negative length", "POST", "127.0.0.1:9", "/", nullptr, body, -1},
        {"length without body", "POST", "127.0.0.1:9", "/", nullptr, nullptr, 5},
        {"fragment in path", "GET", "127.0.0.1:9", "/a#b", nullptr, nullptr, 0},
        {"path after the host", "GET", "https://127.0.0.1:9/x", "/", nullptr, nullptr, 0},
        {"unknown scheme", "GET", "ftp://127.0.0.1:9", "/", nullptr, nullptr, 0},
    };
    // Each row spoils one argument of an otherwise acceptable request, so the -1 can be put down
    // to that argument. No server is needed, because the refusal comes from the call itself.
    for (const Case& c : cases)
        EXPECT_EQ(ASys.HttpBegin_Sys(c.method, c.host, c.path, c.type, c.body, c.len, 100), -1)
            << c.what;
    // A bearer token that would end the header line or add another is refused too.
    const std::string longToken(600, 't');
    // Covers a blank, line ends in the middle and at the end, a control character above the
    // printable range, and a token that is too long.
    for (const char* bad : {"a b", "tok\r\nX-Evil: 1", "tok\n", "\x7f", longToken.c_str()})
        EXPECT_EQ(ASys.HttpBegin_Sys("GET", "127.0.0.1:9", "/", nullptr, nullptr, 0, 100, bad), -1)
            << bad;
    // A slot that was never started reads as idle and holds nothing.
    int len = 7;
    // The nearest numbers outside the valid range, one on each side.
    EXPECT_EQ(ASys.HttpState_Sys(-1), KIVOSys::HTTP_IDLE);
    EXPECT_EQ(ASys.HttpState_Sys(KIVOSys::HTTP_SLOTS), KIVOSys::HTTP_IDLE);
    EXPECT_EQ(ASys.HttpReply_Sys(99, &len), nullptr);
    // Preset to 7, so the 0 proves that the length is written even when there is no reply to
    // return.
    EXPECT_EQ(len, 0);
}

// The bearer token goes out as one Authorization header; none without a token.
TEST(Http, BearerTokenHeader) {
    LoopbackHttp server;
    server.handler = [](const FakeRequest&) { return FakeReply{200, "ok"}; };
    struct Case {
        const char* bearer;
        const char* header; // Expected line, or null for no Authorization header at all
    } cases[] = {
        {"k3y.ABC-_~+/=", "Authorization: Bearer k3y.ABC-_~+/=\r\n"},
        {nullptr, nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bearer ? c.bearer : "null");
        // The server is shared by all rows and its list keeps growing, so each pass counts from
        // where it started.
        size_t before = server.Seen().size();
        Held h{ASys.HttpBegin_Sys("POST", server.Host().c_str(), "/api/v1/runs", "application/json",
                                  "{}", 2, 5000, c.bearer)};
        ASSERT_GE(h.slot, 0);
        ASSERT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_DONE);
        std::vector<FakeRequest> seen = server.Seen();
        ASSERT_EQ(seen.size(), before + 1);
        const std::string& head = seen.back().head;
        if (c.header) {
            EXPECT_NE(head.find(c.header), std::string::npos) << head;
            // The first and the last match at the same position mean that the header occurs once.
            EXPECT_EQ(head.find("Authorization:"), head.rfind("Authorization:")) << "one only";
        } else {
            EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
        }
        // The body must still follow the head unchanged, with or without the extra header line.
        EXPECT_EQ(seen.back().body, "{}");
    }
}

// "http://" in the setting changes nothing on the wire; "https://" to a server that
// speaks plain HTTP fails (no TLS handshake), for the background requests and for the
// blocking score exchange alike.
TEST(Http, SchemeOfTheHostSetting) {
    LoopbackHttp server;
    // URLData hands back only the text between the Data and End marks, so the path is placed there
    // for the checks on URLGrabbed. The reply has no length and therefore ends when the connection
    // closes.
    server.handler = [](const FakeRequest& r) {
        return FakeReply{0, "", 0,
                         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[-\r\nData-]" + r.path +
                             "[-\r\nEnd-]"};
    };
    std::string plain = "http://" + server.Host();
    Held h{ASys.HttpBegin_Sys("GET", plain.c_str(), "/p", nullptr, nullptr, 0, 5000)};
    ASSERT_GE(h.slot, 0);
    ASSERT_EQ(WaitHttp(h.slot), KIVOSys::HTTP_DONE);
    ASSERT_EQ(server.Seen().size(), 1u);
    // The Host header carries the bare host and port, with the scheme stripped.
    EXPECT_NE(server.Seen()[0].head.find("Host: " + server.Host() + "\r\n"), std::string::npos);

    // The blocking exchange sends the very same bytes with and without "http://".
    ASSERT_EQ(ASys.URLData(server.Host().c_str(), "Scores.php?a=1"), 1);
    // The path was given without a leading slash, and the echo shows that one was added.
    EXPECT_EQ(std::string(ASys.URLGrabbed, (size_t)ASys.URLGrabbedLen), "/Scores.php?a=1");
    ASSERT_EQ(ASys.URLData(plain.c_str(), "Scores.php?a=1"), 1);
    EXPECT_EQ(std::string(ASys.URLGrabbed, (size_t)ASys.URLGrabbedLen), "/Scores.php?a=1");
    std::vector<FakeRequest> seen = server.Seen();
    // One background request and two blocking ones, so entries 1 and 2 are the pair to compare.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].head, seen[2].head);
    // The whole head is compared, so an added, missing or reordered header fails the test.
    EXPECT_EQ(seen[1].head, "GET /Scores.php?a=1 HTTP/1.1\r\nHost: " + server.Host() +
                                "\r\nConnection: close\r\n\r\n");

    std::string secure = "https://" + server.Host();
    Held tls{ASys.HttpBegin_Sys("GET", secure.c_str(), "/p", nullptr, nullptr, 0, 500)};
    ASSERT_GE(tls.slot, 0);
    EXPECT_EQ(WaitHttp(tls.slot), KIVOSys::HTTP_FAILED);
    int saved = ASys.UrlTimeoutMs;
    // This setting lives in the shared ASys object. It is shortened for the one call that has to
    // fail and put back before the checks, so later tests see the old value.
    ASys.UrlTimeoutMs = 500;
    testing::internal::CaptureStdout();
    int got = ASys.URLData(secure.c_str(), "Scores.php?a=1");
    std::string printed = testing::internal::GetCapturedStdout();
    ASys.UrlTimeoutMs = saved;
    EXPECT_EQ(got, 0);
    EXPECT_NE(printed.find("-=Unable to Connect=-"), std::string::npos) << printed;
    // Still the three from before: neither https attempt fell back to sending a plain request.
    EXPECT_EQ(server.Seen().size(), 3u) << "no request went out in the clear";
}
