// Shared helpers of the score-server tests: valid messages made the game's way, a real
// cobalt-scores process on a loopback port, and raw HTTP over a socket.
#pragma once

#include "ScoreKeyword.h"
#include "message.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace scoretest {

// The scramble table the game and server share.
const signed char* Table();

// The unscrambled message text of a game (fields as the game writes them).
std::string PlainMessage(const std::string& id, const std::string& name, const int best[3],
                         const int latest[3]);

// Scrambled and escaped: the Score value exactly as the game sends it.
std::string WireMessage(const std::string& plain);

// "/Scores.php?Game=0571&Score=" + WireMessage(plain).
std::string Target(const std::string& plain);

// A unique temporary path under the tests' tmp folder.
std::string TempPath(const char* stem);

// A cobalt-scores process on 127.0.0.1 and a free port, with the given store.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    int out = -1; // Read end of its standard output
    std::string log;
    // Starts it; extra arguments are appended. Returns 1 once it listens.
    int Start(const std::string& db, const std::vector<std::string>& extra = {});
    // Sends sig and waits up to ms for the exit; returns the exit status or -1.
    int Stop(int sig, int ms = 5000);
    ~ServerProcess();
};

// Sends raw bytes to 127.0.0.1:port and returns everything received until the server
// closes or timeoutMs passes.
std::string RawExchange(int port, const std::string& bytes, int timeoutMs = 5000);
long long NowMs(); // Milliseconds of the steady clock
// A connected socket from 127.0.0.<host> to 127.0.0.1:port; -1 when the connection failed.
int Dial(int port, int host = 1);
void SendAll(int fd, const std::string& bytes); // Until sent or the connection fails
// Reads until the server closes (returns 1) or ms pass (returns 0); got gets the bytes.
int ReadUntilClosed(int fd, int ms, std::string* got = nullptr);

// GET target with Connection: close; returns the whole response.
std::string Get(int port, const std::string& target);

// Status code of a raw response, 0 when none.
int StatusOf(const std::string& response);

// The text between the reply markers, or "<no markers>".
std::string BodyOf(const std::string& response);

// Field n (from 1) of a "{"-separated body.
std::string Field(const std::string& body, int n);

// A free loopback TCP port (bound and released).
int FreePort();

// A private PostgreSQL for the life of one test (pg_temp.sh), as a non-root user.
struct TempPostgres {
    std::string dir;
    int port = 0;
    int up = 0;
    TempPostgres();
    ~TempPostgres();
    std::string Url(const std::string& db) const;
    int Halt();   // Stops the database (fast: sessions are ended); 1 when stopped
    int Resume(); // Starts it again on the same folder and port; 1 when it answers
    int CreateDatabase(const std::string& db) const; // db: one of the tests' fixed names
};

} // namespace scoretest
