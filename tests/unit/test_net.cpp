// Web requests without a network: the reply-body state machine, the host setting, the
// switched-off GetURL, and the score exchange's message and reply handling.
#include "MyGame.h"
#include "ScoreKeyword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The length comes from URLGrabbedLen rather than from a closing zero, so a wrong count shows up
// in every comparison made through this helper.
std::string Body() { return std::string(ASys.URLGrabbed, (size_t)ASys.URLGrabbedLen); }

// Runs the chunks through the state machine as one exchange would.
std::string Receive(std::initializer_list<std::string> chunks) {
    // ASys is shared by all tests and TakeChunk_Sys adds to what is already there, so the count
    // must go back to zero before the first chunk.
    ASys.URLGrabbedLen = 0;
    ASys.URLGrabbed[0] = 0;
    // Each list element stands for one receive, and the tests rely on where one chunk ends and the
    // next begins.
    for (const std::string& c : chunks) ASys.TakeChunk_Sys(c.data(), (int)c.size());
    return Body();
}

// The number and version set here come back in the score message as 0571 and 0001. With three
// boards, the message carries three pairs of scores.
std::unique_ptr<MyGame> ScoreGame() {
    std::unique_ptr<MyGame> g(new MyGame());
    g->GameNum = 571;
    g->GameVersion = 1;
    g->BoardCount = 3;
    g->SetKeyword(SCORE_KEYWORD);
    return g;
}

// Both markers contain a line break. This one is 10 bytes long, a length the size checks in
// LongBodyIsBounded depend on.
const std::string DATA = "[-\r\nData-]";
const std::string END = "[-\r\nEnd-]";

} // namespace

TEST(ReplyBody, TextBetweenTheMarkers) {
    // The body starts right after the data marker and stops right before the end marker, so the
    // header and "tail" both drop out.
    EXPECT_EQ(Receive({"HTTP/1.1 200 OK\r\n\r\n" + DATA + "OnlineScores{1{Ann{5{" + END + "tail"}),
              "OnlineScores{1{Ann{5{");
    EXPECT_EQ(Receive({"no markers at all"}), "");
    EXPECT_EQ(Receive({DATA + END}), "");
    // Without the end marker (a receive time-out) the body so far is kept, nothing cut.
    EXPECT_EQ(Receive({DATA + "partial"}), "partial");
}

TEST(ReplyBody, TabsAndHighBytesNeverReachTheBody) {
    // The literal is split because a hex escape takes in every hex digit after it: "\x80c" in one
    // piece would be read as a single, larger number. Tab, 0x80, 0xff and 0x01 are dropped, while
    // CR and LF stay.
    EXPECT_EQ(Receive({DATA +
                       "a\tb\x80"
                       "c\xff\x01"
                       "d\r\ne" +
                       END}),
              "abcd\r\ne");
    // A dropped byte inside a marker does not break it.
    EXPECT_EQ(Receive({"[-\r\n\tData-]x[-\r\nE\x90nd-]"}), "x");
}

TEST(ReplyBody, OnlyOneReceiveCarriesTheBody) {
    // Split across receives: each chunk starts before the data marker again, so the second
    // half is never taken and the end marker is not seen.
    EXPECT_EQ(Receive({DATA + "first", "second" + END}), "first");
    // A chunk without the data marker adds nothing, and a later chunk that holds both markers is
    // still taken whole.
    EXPECT_EQ(Receive({"header\r\n", DATA + "whole" + END}), "whole");
    // The marker must arrive within one chunk. Cut in two it is not recognised, and the text
    // behind it is lost.
    EXPECT_EQ(Receive({"[-\r\nDa", "ta-]body" + END}), "");
}

TEST(ReplyBody, EndMarkerBeforeTheBodyIsNotCut) {
    // Only an end marker behind the data marker cuts the body; the leading one is passed over.
    EXPECT_EQ(Receive({END + DATA + "ab" + END}), "ab");
    EXPECT_EQ(Receive({END + DATA + "x"}), "x");
}

TEST(ReplyBody, LongBodyIsBounded) {
    std::string part = DATA + std::string(9990, 'z');
    // Marker and text make 10 + 9990 = 10000 bytes, which still fit in one receive, so nothing is
    // lost.
    EXPECT_EQ(Receive({part}).size(), 9990u);
    // Bodies of several chunks add up only to the body capacity.
    EXPECT_EQ(Receive({part, part, part}).size(), (size_t)KIVOSys::URL_BODY_CHARS - 1);
    // A chunk longer than one receive is read only as far as one receive goes.
    std::string big = DATA + std::string(20000, 'y');
    // 20010 bytes are offered but only WEB_BUFFER_BYTES are read, and the marker's 10 bytes use up
    // part of that.
    EXPECT_EQ(Receive({big}).size(), (size_t)KIVOSys::WEB_BUFFER_BYTES - DATA.size());
}

TEST(HostSetting, NameAndOptionalPort) {
    // For rows with ok 0 the name and port are placeholders: the loop leaves before comparing
    // them.
    struct Case {
        const char* text;
        int ok;
        const char* name;
        int port;
    } cases[] = {
        {"scores.example.org", 1, "scores.example.org", 80},
        {"127.0.0.1:8571", 1, "127.0.0.1", 8571},
        {"localhost:65535", 1, "localhost", 65535},
        {"my-host:1", 1, "my-host", 1},
        {"", 0, "", 0},
        {":80", 0, "", 0},
        {"host:", 0, "", 0},
        {"host:0", 0, "", 0},
        {"host:65536", 0, "", 0},
        {"host:123456", 0, "", 0},
        {"host:8o", 0, "", 0},
        {"host:80:81", 0, "", 0},
        {"-host", 0, "", 0},
        {"ho st", 0, "", 0},
        {"host/path", 0, "", 0},
        {"host\r\nX-Evil: 1", 0, "", 0},
        {"user@host", 0, "", 0},
        {"[::1]:80", 0, "", 0},
        // With a scheme: https defaults to 443, http to 80, and the rest is read as above.
        {"https://scores.example.org", 1, "scores.example.org", 443},
        {"https://127.0.0.1:8443", 1, "127.0.0.1", 8443},
        {"HTTPS://Scores.Example.org:80", 1, "Scores.Example.org", 80},
        {"http://scores.example.org", 1, "scores.example.org", 80},
        {"http://localhost:8571", 1, "localhost", 8571},
        {"https://", 0, "", 0},
        {"http://", 0, "", 0},
        {"https://:443", 0, "", 0},
        {"https://host:0", 0, "", 0},
        {"https://host:65536", 0, "", 0},
        {"https://host/", 0, "", 0},
        {"https://host:8443/api", 0, "", 0},
        {"https://user:pw@host", 0, "", 0},
        {"https://user@host", 0, "", 0},
        {"https://ho st", 0, "", 0},
        {"https:// host", 0, "", 0},
        {" https://host", 0, "", 0},
        {"https://host\r\nX: 1", 0, "", 0},
        {"https://https://host", 0, "", 0},
        {"https:/host", 0, "", 0},
        {"https:host", 0, "", 0},
        {"ftp://host", 0, "", 0},
        {"httpx://host", 0, "", 0},
        {"//host", 0, "", 0},
        {"https://[::1]:443", 0, "", 0},
    };
    for (const Case& c : cases) {
        // The start values match no row's expected result, so a parse that reports success without
        // writing its outputs fails the comparison.
        char name[KIVOSys::URL_HOST_CHARS] = "unchanged";
        int port = -1;
        EXPECT_EQ(ASys.ParseHost_Sys(c.text, name, (int)sizeof name, &port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(port, c.port);
    }
    // A name of 300 characters must be refused outright, not shortened into a different host.
    std::string longName(300, 'a');
    char name[KIVOSys::URL_HOST_CHARS];
    int port = 0;
    EXPECT_EQ(ASys.ParseHost_Sys(longName.c_str(), name, (int)sizeof name, &port), 0);
}

TEST(HostSetting, SchemeLengthAndTls) {
    // The length counts the scheme with its "://", so it is also the offset of the host: 8 for
    // https, 7 for http, 0 without a scheme. Port 443 alone does not turn TLS on.
    struct Case {
        const char* text;
        int length, tls;
    } cases[] = {
        {"https://a", 8, 1},  {"HtTpS://a", 8, 1}, {"http://a", 7, 0},
        {"HTTP://a:1", 7, 0}, {"a:443", 0, 0},     {"https:a", 0, 0},
        {"httpsx://a", 0, 0}, {"", 0, 0},          {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 proves that tls is written as 0 even when there is no scheme or the
        // text is null.
        int tls = -1;
        EXPECT_EQ(ASys.HostScheme_Sys(c.text, &tls), c.length) << (c.text ? c.text : "null");
        EXPECT_EQ(tls, c.tls) << (c.text ? c.text : "null");
    }
    EXPECT_EQ(ASys.HostScheme_Sys("https://a", nullptr), 8);
}

TEST(GetURL, SwitchedOffPrintsNoConnectionAndSendsNothing) {
    ASys.CanConnect = 0;
    // Four bytes include the closing zero. This leftover body would come back from GetURL if the
    // switched-off path returned the buffer as it stands.
    memcpy(ASys.URLGrabbed, "old", 4);
    ASys.URLGrabbedLen = 3;
    testing::internal::CaptureStdout();
    std::string got = ThisGame.GetURL("127.0.0.1:1", "Scores.php?x=", "a b");
    std::string out = testing::internal::GetCapturedStdout();
    // The switch is shared state, so it is put back before the checks and later tests find it on.
    ASys.CanConnect = 1;
    EXPECT_EQ(got, "");
    EXPECT_EQ(out, "No Connection \n");
}

TEST(GetURL, UnusableHostSettingSwitchesOffWithoutTraffic) {
    ASys.CanConnect = 1;
    // A space is not allowed in a host name, so the setting is refused and GetURL clears
    // CanConnect, which also stops later requests.
    ThisGame.GetURL("bad host", "x", "y");
    EXPECT_EQ(ASys.CanConnect, 0);
    ASys.CanConnect = 1;
}

TEST(ScoreExchange, MessageFieldsAsTheGameSendsThem) {
    auto g = ScoreGame();
    // The name is stored in pieces of up to six characters over slots 24 to 26. "ABCDEF" and "GH"
    // join to "ABCDEFGH" at the head of the message, and the zero slot adds nothing.
    g->Options[24] = g->SixDigitString(std::string("ABCDEF"));
    g->Options[25] = g->SixDigitString(std::string("GH"));
    g->Options[26] = 0;
    // Board b keeps its best score at 20 * b and its latest at 20 * b + 5, so 20 and 25 form the
    // first pair of board 1.
    g->LocalScores[20] = 1200;
    g->LocalScores[25] = 800;
    EXPECT_EQ(g->ScoreMessage("NAME        ", 0),
              "ABCDEFGH{NAME        {0571{0001{0000{1200{800{0{0{0{0{KIVO{");
    // A best score without a latest one sends 1 in its place.
    g->LocalScores[40] = 500;
    // Board 2 has 500 at slot 40 and nothing at 45, hence "500{1". Board 3 has neither and stays
    // "0{0". The second argument is padded to four digits, 7 becoming 0007.
    EXPECT_EQ(g->ScoreMessage("N", 7), "ABCDEFGH{N{0571{0001{0007{1200{800{500{1{0{0{KIVO{");
}

TEST(ScoreExchange, ReplyFillsOnlyTheBoardsItCarries) {
    auto g = ScoreGame();
    // Slots 60 to 64 belong to board 3. Filling them first shows whether the reader clears boards
    // the reply leaves out.
    for (int i = 0; i < 5; i++) {
        g->OnlineScores[60 + i] = 77;
        snprintf(g->OnlineNames[60 + i], ONLINE_NAME_CHARS, "keep");
    }
    // After the tag and the board number, each entry has four fields, with name and score first.
    // Entry n, counted from 0, lands in slot 20 * board + n.
    std::string board1 = "OnlineScores{1{";
    board1 += "TwentyCharacterName!{9000{1{0{";
    board1 += "Bob{8000{2{0{";
    board1 += "Cy{notanumber{3{0{";
    board1 += "{0{4{0{";
    board1 += "Dee{12{5{0{";
    // The block for board 2 has the wrong tag, so its slots are not filled.
    g->ReadOnlineReply(board1 + "NotOnline{2{x{1{");
    EXPECT_EQ(g->OnlineReady, 1);
    // The 20-character name is cut to its first 12 characters.
    EXPECT_STREQ(g->OnlineNames[20], "TwentyCharac");
    EXPECT_EQ(g->OnlineScores[20], 9000);
    EXPECT_STREQ(g->OnlineNames[21], "Bob");
    // A score that is no number reads as 0 and the entry keeps its place, so the entries behind it
    // do not shift.
    EXPECT_EQ(g->OnlineScores[22], 0);
    EXPECT_STREQ(g->OnlineNames[23], "");
    EXPECT_EQ(g->OnlineScores[24], 12);
    // Boards 2 and 3 were not in the reply.
    EXPECT_EQ(g->OnlineScores[40], 0);
    EXPECT_EQ(g->OnlineScores[60], 77);
    EXPECT_STREQ(g->OnlineNames[64], "keep");
}

TEST(ScoreExchange, ShortOrForeignRepliesAreIgnored) {
    auto g = ScoreGame();
    g->OnlineScores[20] = 5;
    // The cases are an empty reply, the tag cut short, ten unrelated characters, and a text with
    // separators but another tag.
    for (const char* r : {"", "OnlineScor", "0123456789", "Nothing{like{a{reply{at{all"}) {
        g->ReadOnlineReply(r);
        EXPECT_EQ(g->OnlineReady, 0) << r;
        EXPECT_EQ(g->OnlineScores[20], 5) << r;
    }
}

TEST(ScoreExchange, NoNameSendsNothing) {
    auto g = ScoreGame();
    // Set beforehand so the check below proves that SendScores clears it even when it sends
    // nothing.
    g->OnlineReady = 1;
    snprintf(g->ScoreServer, sizeof g->ScoreServer, "bad host"); // Would switch off if used
    ASys.CanConnect = 1;
    testing::internal::CaptureStdout();
    g->SendScores(0); // No name stored yet
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->OnlineReady, 0);
    EXPECT_EQ(ASys.CanConnect, 1);
    EXPECT_EQ(out, "");
    ASys.CanConnect = 1;
}

TEST(ScoreServerSetting, EnvironmentThenFileThenOffline) {
    auto g = ScoreGame();
    std::string dir = std::string(KIVO_TEST_TMP) + "/server_setting";
    mkdir(dir.c_str(), 0755);
    snprintf(g->home, sizeof g->home, "%s", dir.c_str());
    std::string file = dir + "/ScoreServer.txt";
    // A file left by an earlier run, or a variable from the caller's environment, would spoil the
    // offline case that comes first.
    unlink(file.c_str());
    unsetenv("COBALT_SCORE_SERVER");
    testing::internal::CaptureStdout();
    g->LoadScoreServer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // Offline makes no noise
    EXPECT_STREQ(g->ScoreServer, "");
    FILE* f = fopen(file.c_str(), "wb");
    // Only the first line counts, and the blanks and the CR around it are trimmed.
    fputs("  scores.example.org:8571 \r\nsecond.line\n", f);
    fclose(f);
    g->LoadScoreServer();
    EXPECT_STREQ(g->ScoreServer, "scores.example.org:8571");
    // The file still names another server here, so this shows that the variable wins.
    setenv("COBALT_SCORE_SERVER", "127.0.0.1:9", 1);
    g->LoadScoreServer();
    EXPECT_STREQ(g->ScoreServer, "127.0.0.1:9");
    setenv("COBALT_SCORE_SERVER", "https://scores.example.org", 1);
    g->LoadScoreServer();
    // The scheme stays in the stored setting, because the default port and TLS are worked out from
    // it.
    EXPECT_STREQ(g->ScoreServer, "https://scores.example.org");
    setenv("COBALT_SCORE_SERVER", "https://scores.example.org/api", 1);
    testing::internal::CaptureStdout();
    g->LoadScoreServer();
    // A refused variable does not fall back to the file, which still holds a usable host: the
    // setting ends up empty.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("offline"), std::string::npos);
    EXPECT_STREQ(g->ScoreServer, "");
    setenv("COBALT_SCORE_SERVER", "evil.org/x?y", 1);
    testing::internal::CaptureStdout();
    g->LoadScoreServer();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("offline"), std::string::npos);
    EXPECT_STREQ(g->ScoreServer, "");
    unsetenv("COBALT_SCORE_SERVER");
    unlink(file.c_str());
}

TEST(OpenBrowser, AddressIsOneArgumentAndNeverShellText) {
    // A stand-in xdg-open first on PATH records its arguments, one per line.
    std::string dir = std::string(KIVO_TEST_TMP) + "/fake_opener";
    mkdir(dir.c_str(), 0755);
    std::string out = dir + "/args.txt", pwned = dir + "/pwned";
    unlink(out.c_str());
    unlink(pwned.c_str());
    FILE* f = fopen((dir + "/xdg-open").c_str(), "wb");
    fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\n",
            out.c_str());
    fclose(f);
    chmod((dir + "/xdg-open").c_str(), 0755);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    // Run through a shell, this text would split at the blanks and the semicolon, and either touch
    // would create the file.
    const std::string address = "http://x.org/a b;touch " + pwned + " $(touch " + pwned + ")";
    ThisGame.OpenBrowser(address);
    ThisGame.OpenBrowser("--help"); // Would be an option to the opener: refused
    setenv("PATH", oldPath.c_str(), 1);
    // Gives an empty string until the opener has written something, which the wait loop below uses
    // as its signal to go on.
    auto readArgs = [&out] {
        FILE* r = fopen(out.c_str(), "rb");
        if (!r) return std::string();
        char buf[512] = {};
        std::string text(buf, fread(buf, 1, sizeof buf - 1, r));
        fclose(r);
        return text;
    };
    // Waits at most 200 * 10 ms, about two seconds.
    for (int i = 0; i < 200 && readArgs().empty(); i++) usleep(10000); // Runs detached
    usleep(200000); // Time for a second opener, had one been started
    // One line means one argument from one call; a start with "--help" would have added a second.
    EXPECT_EQ(readArgs(), address + "\n");
    EXPECT_NE(access(pwned.c_str(), F_OK), 0);
}

TEST(UserName, SystemNameIsKnown) {
    std::string name = ThisGame.MyName();
    EXPECT_FALSE(name.empty());
    // Strictly less, which leaves room for the closing zero in a buffer of that size.
    EXPECT_LT(name.size(), (size_t)KIVOSys::USER_NAME_CHARS);
    EXPECT_EQ(name, ASys.UserName);
}
