// Shared helpers of the score-server tests; see server_support.h.
#include "server_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <libpq-fe.h>
#include <cstdlib>

namespace scoretest {

// Milliseconds of a clock that never steps back, so the deadlines built on it survive a change of
// the system time. Its zero point is arbitrary: only differences between two readings mean
// anything.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// send may accept only part of the bytes, so each pass goes on from the count already sent.
// MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
// would end the test process. The caller is not told of a failure and finds out from what it reads
// back.
void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += (size_t)n;
    }
}

// Binding the source address before connecting lets one test appear as several clients: host 2
// gives 0x7f000002, which is 127.0.0.2. The source port stays 0, so the kernel picks one. The
// caller owns the returned descriptor and closes it.
int Dial(int port, int host) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src = {}, dst = {};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(0x7f000000u | (unsigned)host);
    dst.sin_port = htons((uint16_t)port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&src, sizeof src) != 0 ||
        connect(fd, (sockaddr*)&dst, sizeof dst) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Polls in slices of 20 ms so that the deadline is checked again even when nothing arrives. A
// receive error such as a reset counts as closed, just like an orderly end. Bytes are appended to
// got, which is not cleared first; with a null got they are read and dropped.
int ReadUntilClosed(int fd, int ms, std::string* got) {
    long long until = NowMs() + ms;
    char buf[4096];
    while (NowMs() < until) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 1;
        if (got) got->append(buf, (size_t)n);
    }
    return 0;
}

// The initializer of a static local runs once, on the first call, so the table is built a single
// time and later calls return the same array.
const signed char* Table() {
    static signed char table[SCRAMBLE_TABLE];
    static int built = ScrambleTableBuild(SCORE_KEYWORD, SCORE_GAME, table);
    (void)built;
    return table;
}

// Best and latest scores alternate by board: best {1,2,3} with latest {4,5,6} gives
// "1{4{2{5{3{6{". Each field ends with "{", the last one too, so a "{" inside id or name would
// shift the fields after it.
std::string PlainMessage(const std::string& id, const std::string& name, const int best[3],
                         const int latest[3]) {
    std::string m = id + "{" + name + "{0571{0001{0000{";
    for (int b = 0; b < 3; b++)
        m += std::to_string(best[b]) + "{" + std::to_string(latest[b]) + "{";
    return m + "KIVO{";
}

// The output is first sized for every character becoming a full escape code, plus one for the
// terminator, then cut to the length EscapeText returns.
std::string WireMessage(const std::string& plain) {
    std::string s(plain.size(), ' ');
    ScrambleChars(Table(), plain.data(), &s[0], (int)s.size());
    std::string out(s.size() * ESCAPE_CODE_CHARS + 1, 0);
    out.resize((size_t)EscapeText(s.c_str(), &out[0], (int)out.size()));
    return out;
}

std::string Target(const std::string& plain) {
    return "/Scores.php?Game=0571&Score=" + WireMessage(plain);
}

// The process id keeps test programs running side by side apart, the counter separates calls
// within one. Leftovers of an earlier process with the same id are removed, with SQLite's -wal and
// -shm companions. The file itself is not created.
std::string TempPath(const char* stem) {
    static std::atomic<int> n(0);
    std::string p = std::string(KIVO_TEST_TMP) + "/" + stem + "_" + std::to_string(getpid()) + "_" +
                    std::to_string(n++);
    unlink(p.c_str());
    unlink((p + "-wal").c_str());
    unlink((p + "-shm").c_str());
    return p;
}

// Port 0 lets the kernel choose, so the real port is learned from the server's own output. Returns
// 0 when the pipe fails, when the output ends early, or after 10 seconds without a port line.
int ServerProcess::Start(const std::string& db, const std::vector<std::string>& extra) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return 0;
    std::vector<std::string> args = {
        COBALT_SCORES_BIN, "--host", "127.0.0.1", "--port", "0", "--db", db};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process; the parent then sees the pipe end and returns 0.
        _exit(127);
    }
    // The parent must drop its write end, or a read here and in Stop would never see end of file
    // after the child has gone.
    close(pipefd[1]);
    out = pipefd[0];
    long long until = NowMs() + 10000;
    char buf[512];
    while (NowMs() < until) {
        pollfd p = {out, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) return 0;
        log.append(buf, (size_t)n);
        size_t at = log.find("port ");
        // The newline must have arrived as well: a read could end at "port 85" when the full line
        // says "port 8571".
        if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
            port = atoi(log.c_str() + at + 5);
            return port > 0;
        }
    }
    return 0;
}

// The result is the raw wait status: 0 is a normal exit with code 0, other values need the wait
// macros. On a timeout pid stays set, so the destructor still kills the process.
int ServerProcess::Stop(int sig, int ms) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    long long until = NowMs() + ms;
    int status = 0;
    while (NowMs() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Once reaped, the id may be given to another process, so it is forgotten before the
            // destructor could signal it.
            pid = -1;
            char buf[512];
            ssize_t n;
            while ((n = read(out, buf, sizeof buf)) > 0) log.append(buf, (size_t)n);
            return status;
        }
        usleep(10000);
    }
    return -1;
}

// Kills and reaps a server still running, as after a failed assertion that left the test early.
ServerProcess::~ServerProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
}

// An empty result means no connection or no reply; StatusOf turns both into 0. A timeout returns
// whatever came so far.
std::string RawExchange(int port, const std::string& bytes, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        close(fd);
        return got;
    }
    SendAll(fd, bytes);
    ReadUntilClosed(fd, timeoutMs, &got);
    close(fd);
    return got;
}

std::string Get(int port, const std::string& target) {
    return RawExchange(port, "GET " + target +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The prefix is 9 characters long and atoi stops at the next space, so "HTTP/1.1 404 Not Found"
// gives 404.
int StatusOf(const std::string& response) {
    if (response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return atoi(response.c_str() + 9);
}

std::string BodyOf(const std::string& response) {
    size_t a = response.find("[-\r\nData-]");
    size_t b = response.find("[-\r\nEnd-]");
    if (a == std::string::npos || b == std::string::npos || b < a) return "<no markers>";
    // The opening marker is 10 characters, counting its line break, so the text starts at a + 10
    // and is b - a - 10 long.
    return response.substr(a + 10, b - a - 10);
}

// Skips n - 1 separators, then takes the text up to the next one or the end: in "a{b{c" field 2 is
// "b" and field 3 is "c". Field 4 gives "<missing>", while an empty field gives an empty string.
std::string Field(const std::string& body, int n) {
    size_t start = 0;
    for (int i = 1; i < n; i++) {
        start = body.find('{', start);
        if (start == std::string::npos) return "<missing>";
        start++;
    }
    size_t end = body.find('{', start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Binding to port 0 makes the kernel assign a port, which getsockname reads back in network byte
// order.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The template is a local array because mkdtemp writes the chosen name into it. On failure up
// stays 0, so a test can check it before using the server.
TempPostgres::TempPostgres() {
    char tmpl[] = "/tmp/cobalt_pg_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    port = FreePort();
    std::string cmd = "bash " PG_TEMP_SCRIPT " start " + dir + " " + std::to_string(port);
    up = std::system(cmd.c_str()) == 0;
}

// The server is stopped before its folder is deleted. The folder goes even when the start failed,
// but not when it was never made.
TempPostgres::~TempPostgres() {
    if (up) std::system(("bash " PG_TEMP_SCRIPT " stop " + dir).c_str());
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
}

int TempPostgres::Halt() {
    if (up) up = std::system(("bash " PG_TEMP_SCRIPT " stop " + dir).c_str()) != 0;
    return !up;
}

int TempPostgres::Resume() {
    std::string cmd = "bash " PG_TEMP_SCRIPT " start " + dir + " " + std::to_string(port);
    up = std::system(cmd.c_str()) == 0;
    return up;
}

std::string TempPostgres::Url(const std::string& db) const {
    return "postgresql://cobalt@127.0.0.1:" + std::to_string(port) + "/" + db;
}

// CREATE DATABASE needs a connection to an existing database, hence "postgres". If the connection
// fails, the result status is not PGRES_COMMAND_OK and 0 is returned.
int TempPostgres::CreateDatabase(const std::string& db) const {
    PGconn* c = PQconnectdb(Url("postgres").c_str());
    std::string sql = "CREATE DATABASE " + db; // db is one of our fixed names
    PGresult* r = PQexec(c, sql.c_str());
    int ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
}

} // namespace scoretest
