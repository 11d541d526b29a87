// Online score exchange: one request sends the player's best and latest score of every
// board to the score server and brings back the online top five of every board.
#include "MyGame.h"

#include <cstdio>  // Required for: fopen(), fgets()
#include <cstdlib> // Required for: getenv()
#include <cstring> // Required for: strcmp(), strncpy(), memset(), memcpy()

namespace {

const char SERVER_ENV[] = "COBALT_SCORE_SERVER";
const char SERVER_FILE[] = "ScoreServer.txt";
const char ONLINE_MARK[] = "OnlineScores";
const int REPLY_MIN_CHARS = 10;    // A reply this short or shorter is ignored
const int ONLINE_NAME_USED = 12;   // Characters of a name kept
const int REPLY_BOARD_FIELDS = 22; // Fields per board in a reply

// The first line of f without its line end and surrounding blanks, into out.
void FirstLine(FILE* f, char* out, int cap) {
    out[0] = 0;
    if (!fgets(out, cap, f)) out[0] = 0;
    int n = (int)strlen(out);
    while (n > 0 && (unsigned char)out[n - 1] <= ' ') out[--n] = 0;
    int lead = 0;
    while (out[lead] && (unsigned char)out[lead] <= ' ') lead++;
    memmove(out, out + lead, (size_t)(n - lead + 1));
}

} // namespace

void MyGame::LoadScoreServer() {
    char value[KIVOSys::URL_HOST_CHARS + 2] = {};
    const char* env = getenv(SERVER_ENV);
    if (env && env[0]) {
        snprintf(value, sizeof value, "%s", env);
    } else {
        FILE* f = fopen(fstr("%s/%s", home, SERVER_FILE), "rb");
        if (f) {
            FirstLine(f, value, (int)sizeof value);
            fclose(f);
        }
    }
    ScoreServer[0] = 0;
    if (!value[0]) return; // No server: the game stays offline, quietly
    char name[KIVOSys::URL_HOST_CHARS];
    int port = 0;
    if (!ASys.ParseHost_Sys(value, name, (int)sizeof name, &port) ||
        strlen(value) >= sizeof ScoreServer) {
        Debuglog("Score server setting is not [http:// or https://]host[:port]; offline");
        return;
    }
    memcpy(ScoreServer, value, strlen(value) + 1); // Fits: its length was checked above
    Debuglog(fstr("Score server %s", ScoreServer));
}

std::string MyGame::ScoreMessage(const char* name, int mode) {
    std::string m = Strip(SixDigitString(Options[OPT_ID_FIRST], Options[OPT_ID_FIRST + 1],
                                         Options[OPT_ID_FIRST + 2]));
    m += "{";
    m += name;
    m += "{";
    m += fstr("%04d{%04d{%04d{", GameNum, GameVersion, mode);
    for (int b = 1; b <= BoardCount; b++) {
        int best = LocalScores[BOARD_ENTRIES * b];
        int latest = LocalScores[BOARD_ENTRIES * b + 5];
        if (latest == 0 && best > 0) latest = 1; // The server takes 0 for "never played"
        m += fstr("%d{%d{", best, latest);
    }
    return m + "KIVO{";
}

void MyGame::ReadOnlineReply(const std::string& reply) {
    if ((int)reply.size() <= REPLY_MIN_CHARS) return;
    for (int b = 0; b < BoardCount; b++) {
        int first = REPLY_BOARD_FIELDS * b + 1;
        if (Split(reply, '{', first) != ONLINE_MARK) continue; // Board left as it was
        OnlineReady = 1;
        int base = BOARD_ENTRIES * (b + 1);
        for (int i = 0; i < 5; i++) {
            std::string name = Split(reply, '{', first + 4 * i + 2);
            memset(OnlineNames[base + i], 0, ONLINE_NAME_USED);
            strncpy(OnlineNames[base + i], name.c_str(), ONLINE_NAME_USED);
            OnlineScores[base + i] = StrToInt(Split(reply, '{', first + 4 * i + 3));
        }
    }
}

void MyGame::ExchangeScores(const char* name, int mode) {
    std::string message = ScrambleTxt(ScoreMessage(name, mode));
    Debuglog("Sending Highscores");
    std::string reply = GetURL(ScoreServer, fstr("Scores.php?Game=%04d&Score=", GameNum), message);
    ReadOnlineReply(reply);
}

void MyGame::SendScores(int mode) {
    OnlineReady = 0;
    const char* name = ShowName();
    if (strcmp(name, NO_NAME_TEXT) == 0) return; // No name entered: nothing is sent
    if (!ScoreServer[0]) return;                 // Offline: no request at all
    ExchangeScores(name, mode);
}
