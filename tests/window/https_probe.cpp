// Web requests of the desktop layer from outside the game, for the https test script.
//
//   https_probe get SERVER PATH   one background GET (HttpBegin_Sys, polled until it ends);
//                                 prints "state S status N bytes B" and the body's first
//                                 line; exit 0 when DONE
//   https_probe exchange SERVER   the game's blocking score exchange (ExchangeScores as a
//                                 player named PROBE on Normal); prints "online R connect C";
//                                 exit 0 when the reply filled the online boards
//
// SERVER is the score-server setting as the game reads it ("https://127.0.0.1:8443").
#include "MyGame.h"
#include "ScoreKeyword.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

const int GET_TIMEOUT_MS = 5000;
const int GET_WALL_SECONDS = 30; // The probe never hangs, whatever the request does

int Get(const char* server, const char* path) {
    int slot = ASys.HttpBegin_Sys("GET", server, path, nullptr, nullptr, 0, GET_TIMEOUT_MS);
    if (slot < 0) {
        printf("refused\n");
        return 2;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(GET_WALL_SECONDS);
    while (ASys.HttpState_Sys(slot) == KIVOSys::HTTP_BUSY &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int state = ASys.HttpState_Sys(slot);
    int len = 0;
    const unsigned char* body = ASys.HttpReply_Sys(slot, &len);
    std::string text = body ? std::string((const char*)body, (size_t)len) : "";
    printf("state %d status %d bytes %d\n%s\n", state, ASys.HttpStatus_Sys(slot), len,
           text.substr(0, text.find('\n')).c_str());
    ASys.HttpRelease_Sys(slot);
    return state == KIVOSys::HTTP_DONE ? 0 : 1;
}

int Exchange(const char* server) {
    std::unique_ptr<MyGame> g(new MyGame());
    g->GameNum = 571;
    g->GameVersion = 1;
    g->BoardCount = 3;
    g->SetKeyword(SCORE_KEYWORD);
    snprintf(g->ScoreServer, sizeof g->ScoreServer, "%s", server);
    g->ExchangeScores("PROBE", 2);
    printf("online %d connect %d\n", g->OnlineReady, ASys.CanConnect);
    return g->OnlineReady ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "exchange") == 0) return Exchange(argv[2]);
    fprintf(stderr, "usage: https_probe get SERVER PATH | exchange SERVER\n");
    return 2;
}
