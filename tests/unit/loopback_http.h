// A small HTTP server on a loopback port for the web-request tests: one connection at a
// time on its own thread, each request (head and Content-Length body) handed to a handler
// that says what to answer. It records every request it read.
#pragma once

#include "KIVOSys.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct FakeRequest {
    std::string method, path, head, body;
};

struct FakeReply {
    int status;
    std::string body;
    int silent;      // 1: read the request, then never answer (the connection stays open)
    std::string raw; // Sent as it is instead of a built reply, then the connection closes
    FakeReply(int st = 200, std::string b = "", int si = 0, std::string r = "")
        : status(st), body(std::move(b)), silent(si), raw(std::move(r)) {}
};

class LoopbackHttp {
  public:
    std::function<FakeReply(const FakeRequest&)> handler;

    // Listens on 127.0.0.1 at a free port; the handler must be set before requests come.
    LoopbackHttp() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(fd, (sockaddr*)&a, sizeof a), 0);
        EXPECT_EQ(listen(fd, 16), 0);
        getsockname(fd, (sockaddr*)&a, &len);
        port = ntohs(a.sin_port);
        worker = std::thread([this] { Serve(); });
    }
    ~LoopbackHttp() {
        stop = 1;
        worker.join();
        for (int c : held) close(c);
        close(fd);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    std::vector<FakeRequest> Seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    int port = 0;

  private:
    int fd = -1;
    std::atomic<int> stop{0};
    std::thread worker;
    std::mutex mutex;
    std::vector<FakeRequest> seen;
    std::vector<int> held; // Connections of silent replies, closed at the end

    void Serve() {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            FakeRequest r;
            if (!ReadRequest(c, r)) {
                close(c);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(r);
            }
            FakeReply out = handler ? handler(r) : FakeReply{404, "", 0, ""};
            if (out.silent) {
                held.push_back(c);
                continue;
            }
            std::string text = out.raw;
            if (text.empty())
                text = "HTTP/1.1 " + std::to_string(out.status) +
                       " Reply\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(out.body.size()) + "\r\nConnection: close\r\n\r\n" + out.body;
            SendAll(c, text);
            close(c);
        }
    }

    // The head up to its blank line and as many body bytes as Content-Length says.
    int ReadRequest(int c, FakeRequest& r) {
        std::string data;
        char buf[65536];
        size_t headEnd = std::string::npos, want = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && !stop) {
            pollfd p = {c, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            ssize_t got = recv(c, buf, sizeof buf, 0);
            if (got <= 0) return 0;
            data.append(buf, (size_t)got);
            if (headEnd == std::string::npos &&
                (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                r.head = data.substr(0, headEnd + 4);
                size_t at = r.head.find("Content-Length: ");
                want = at == std::string::npos ? 0 : std::stoul(r.head.substr(at + 16));
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want) {
                r.body = data.substr(headEnd + 4, want);
                size_t sp = r.head.find(' ');
                r.method = r.head.substr(0, sp);
                r.path = r.head.substr(sp + 1, r.head.find(' ', sp + 1) - sp - 1);
                return 1;
            }
        }
        return 0;
    }

    static void SendAll(int c, const std::string& s) {
        size_t at = 0;
        while (at < s.size()) {
            ssize_t n = send(c, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += (size_t)n;
        }
    }
};

// HttpBegin_Sys, tried again while every slot is taken (a released slot's worker may still
// be ending); -1 when none came free within seconds.
inline int BeginHttp(const char* method, const char* host, const char* path, const char* type,
                     const void* body, int len, int timeoutMs, int seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int slot = -1;
    while ((slot = ASys.HttpBegin_Sys(method, host, path, type, body, len, timeoutMs)) < 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return slot;
}

// Polls slot until it is no longer busy (the wall clock bounds the wait, so a broken
// request fails the test instead of hanging it); returns its state.
inline int WaitHttp(int slot, int seconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ASys.HttpState_Sys(slot) == KIVOSys::HTTP_BUSY &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ASys.HttpState_Sys(slot);
}

// Every slot free with its worker ended (requests a test abandoned end within a moment):
// each slot taken once, its request to a closed port finished, then all released.
inline void DrainSlots() {
    int slots[KIVOSys::HTTP_SLOTS];
    for (int& s : slots) {
        s = BeginHttp("GET", "127.0.0.1:1", "/", nullptr, nullptr, 0, 100);
        WaitHttp(s);
    }
    for (int s : slots) ASys.HttpRelease_Sys(s);
}
