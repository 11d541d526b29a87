// A stand-in for the score server's verified-runs API, for the game's real-window test of
// its client: a registration (one player ID and key), run requests and uploads refused
// (401) without that key as a Bearer token, one run ID, a seed, progress stamps (each
// logged; an upload before the final one is refused 409 as the server does), the uploaded
// replay kept
// and served back, a verdict that is "queued" once and then "verified" with the score
// given on the command line, and a board of two entries (one with a hostile name).
// Everything else answers 404. One connection at a time; the run request is answered
// after a pause so the game's notice can be seen.
//
//   fake_run_api PORT_FILE SCORE [DELAY_MS]
//
// Listens on a free loopback port and writes its number to PORT_FILE; logs each request
// on stdout. Ends on SIGTERM.
#include <arpa/inet.h>  // Required for: htonl(), ntohs()
#include <netinet/in.h> // Required for: sockaddr_in
#include <sys/socket.h> // Required for: socket(), bind(), accept()
#include <unistd.h>     // Required for: close(), usleep()

#include <cstdio>  // Required for: printf(), fopen()
#include <cstdlib> // Required for: atoi()
#include <string>

static const char RUN[] = "00112233445566aa";
static const char PLAYER[] = "FAKEPLAYERABCDEFGH";
static const char KEY[] = "0f1e2d3c4b5a69780f1e2d3c4b5a69780f1e2d3c4b5a69780f1e2d3c4b5a6978";
static std::string Replay; // The last upload
static int Polls = 0, Stamps = 0, Final = 0;

static void Reply(int c, int status, const std::string& body,
                  const char* type = "application/json") {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    std::string all = head + body;
    size_t at = 0;
    while (at < all.size()) {
        ssize_t n = send(c, all.data() + at, all.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += (size_t)n;
    }
}

// Head and Content-Length body of one request; 0 when the connection ends first.
static int ReadRequest(int c, std::string& method, std::string& path, std::string& head,
                       std::string& body) {
    std::string data;
    char buf[65536];
    size_t end = std::string::npos, want = 0;
    for (;;) {
        ssize_t got = recv(c, buf, sizeof buf, 0);
        if (got <= 0) return 0;
        data.append(buf, (size_t)got);
        if (end == std::string::npos && (end = data.find("\r\n\r\n")) != std::string::npos) {
            size_t at = data.find("Content-Length: ");
            want = at < end ? (size_t)atol(data.c_str() + at + 16) : 0;
        }
        if (end != std::string::npos && data.size() >= end + 4 + want) break;
    }
    size_t sp = data.find(' ');
    method = data.substr(0, sp);
    path = data.substr(sp + 1, data.find(' ', sp + 1) - sp - 1);
    head = data.substr(0, end + 2);
    body = data.substr(end + 4, want);
    return 1;
}

static void Answer(int c, const std::string& method, const std::string& path,
                   const std::string& head, const std::string& body, int score, int delayMs) {
    const std::string run = RUN, runPath = "/api/v1/runs/" + run;
    int keyed =
        head.find(std::string("\r\nAuthorization: Bearer ") + KEY + "\r\n") != std::string::npos;
    if (method == "POST" && path == "/api/v1/players") {
        printf("registered %s\n", PLAYER);
        Reply(c, 201, std::string("{\"player\":\"") + PLAYER + "\",\"key\":\"" + KEY + "\"}");
    } else if (method == "POST" && !keyed) {
        printf("refused: no key\n");
        Reply(c, 401, "{\"error\":\"no key\"}");
    } else if (method == "POST" && path == "/api/v1/runs") {
        printf("run request %s\n", body.c_str());
        usleep((useconds_t)delayMs * 1000);
        Reply(c, 201, "{\"run\":\"" + run + "\",\"seed\":987654}");
    } else if (method == "POST" && path == runPath + "/stamps") {
        Stamps += 1;
        Final |= body.find("\"final\":true") != std::string::npos;
        printf("stamp %s\n", body.c_str());
        Reply(c, 201, "{\"stamps\":" + std::to_string(Stamps) + "}");
    } else if (method == "POST" && path == runPath + "/replay" && !Final) {
        printf("upload refused: no final stamp\n");
        Reply(c, 409, "{\"error\":\"no final stamp\"}");
    } else if (method == "POST" && path == runPath + "/replay") {
        Replay = body;
        printf("upload %zu bytes\n", body.size());
        Reply(c, 202, "{\"run\":\"" + run + "\",\"state\":\"queued\"}");
    } else if (method == "GET" && path == runPath) {
        Polls += 1;
        Reply(c, 200,
              Polls < 2 ? "{\"run\":\"" + run + "\",\"state\":\"queued\"}"
                        : "{\"run\":\"" + run +
                              "\",\"state\":\"verified\",\"score\":" + std::to_string(score) + "}");
    } else if (method == "GET" && path.rfind("/api/v1/boards/normal", 0) == 0) {
        Reply(c, 200,
              "{\"board\":\"normal\",\"entries\":[{\"rank\":1,\"name\":\"<img src=x "
              "onerror=alert(1)>\",\"score\":98765,\"run\":\"" +
                  run + "\"},{\"rank\":2,\"name\":\"AB\",\"score\":" + std::to_string(score) +
                  ",\"run\":\"" + run + "\"}]}");
    } else if (method == "GET" && path == runPath + "/replay" && !Replay.empty()) {
        Reply(c, 200, Replay, "application/octet-stream");
    } else {
        Reply(c, 404, "{}");
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fake_run_api PORT_FILE SCORE [DELAY_MS]\n");
        return 2;
    }
    int score = atoi(argv[2]), delayMs = argc > 3 ? atoi(argv[3]) : 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) return 1;
    getsockname(fd, (sockaddr*)&a, &len);
    FILE* f = fopen(argv[1], "w");
    if (!f) return 1;
    fprintf(f, "%d\n", ntohs(a.sin_port));
    fclose(f);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::string method, path, head, body;
        if (ReadRequest(c, method, path, head, body)) {
            printf("%s %s\n", method.c_str(), path.c_str());
            Answer(c, method, path, head, body, score, delayMs);
        }
        close(c);
    }
}
