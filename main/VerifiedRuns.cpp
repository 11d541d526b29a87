// Verified runs: the score server issues each online game's seed, receives its replay when
// the game ends, re-runs it and gives a verdict; its top verified runs fill a page of the
// chooser's panel and can be watched. Every request runs in the background: the game never
// waits on the network except for RUN_WAIT_MS before a game, with a notice on screen.
//
// Index (search for "[SECTION]"):
//   [SECTION] Replies        reading the server's JSON, every field checked before use
//   [SECTION] Player key     registration and the key file
//   [SECTION] Issuing a run  before a game
//   [SECTION] Progress stamps
//   [SECTION] Upload and verdict
//   [SECTION] Verified board and its replays
#include "MyGame.h"

#ifndef JSON_NOEXCEPTION // Builds may define it for every file
#define JSON_NOEXCEPTION // Malformed input is a discarded value, never an exception
#endif
#include <nlohmann/json.hpp>

#include <cstring> // Required for: memcpy(), strcmp(), strlen()

using json = nlohmann::json;

namespace {

enum {
    RUN_WAIT_MS = 1500,          // Longest wait for a run before a game plays a local seed
    UPLOAD_TIMEOUT_MS = 10000,   // Idle time-out of an upload and of a replay download
    READ_TIMEOUT_MS = 5000,      // Idle time-out of a verdict or board request
    VERDICT_PERIOD_MS = 2000,    // Between verdict requests while the run is checked
    RETRY_FIRST_MS = 5000,       // First wait after a failed upload or verdict request
    RETRY_MAX_MS = 320000,       // The wait doubles up to this
    NAME_SHOWN_CHARS = 12,       // Characters of a verified name kept, as the online page
    NOTICE_UPDATES = 120,        // How long the download notice stays after it ends
    WATCH_VERIFIED_CONTROL = 15, // Right shoulder (N, O; pad RB): free on the chooser
    BODY_CHARS = 512,            // The run request's JSON text incl. terminator
    MAX_SEED = 2147483647,       // The generator wants a non-negative int seed
    LOG_EXCERPT_CHARS = 60,      // Characters of a reply quoted in the log
    KEY_FILE_BYTES = 512,        // The key file is ~120 bytes; a larger one is not ours
    STAMP_CHARS = 128,           // A stamp's JSON text incl. terminator (~80 characters)
    STAMP_RETRY_MS = 10000,      // A stamp not accepted this long after its first try is lost
    STAMP_TIMEOUT_MS = 4000,     // Idle time-out of one try: two or three fit in the above
    STAMP_GAP_MS = 1000,         // Between the tries of one stamp
};
// The registered player's ID and key, with the server they belong to:
//   server=HOST[:PORT]\nplayer=ID\nkey=64 HEX\n
// Written owner-only (0600) and replaced in one step like every user file; in the browser
// it lives in the save folder, which IndexedDB keeps.
const char PLAYER_KEY_FILE[] = "PlayerKey.txt";
const char VERIFIED_REPLAY[] = "Replays/verified.replay";
const float PRESS = 0.5f, RELEASE = 0.3f;

unsigned char UploadFile[KIVOSys::HTTP_SEND_BYTES]; // The replay waiting to go up
char RunBody[BODY_CHARS];                           // The run request's body
char StampBody[STAMP_CHARS];                        // The stamp going out

// A run ID is 16 lowercase hex digits; anything else is never put in a path.
int RunIdText(const json& v) {
    if (!v.is_string()) return 0;
    const std::string& s = v.get_ref<const std::string&>();
    return RunIdValid(s.data(), s.size());
}

// An integer field inside lo..hi into out; 0 when absent, of another type or out of range.
int IntField(const json& o, const char* key, long long lo, long long hi, int& out) {
    auto it = o.find(key);
    if (it == o.end()) return 0;
    long long v;
    if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        if (u > (uint64_t)hi) return 0;
        v = (long long)u;
    } else if (it->is_number_integer()) {
        v = it->get<long long>();
    } else {
        return 0;
    }
    if (v < lo || v > hi) return 0;
    out = (int)v;
    return 1;
}

// The parsed reply when it is a JSON object, else a discarded value.
json ParseObject(const unsigned char* text, int n) {
    json j = json::parse(text, text + n, nullptr, false);
    if (!j.is_object()) return json(json::value_t::discarded);
    return j;
}

// Printable ASCII of s, at most cap - 1 characters; others become '?' (the font has no more).
void CopyShown(char* out, int cap, const std::string& s) {
    int n = 0;
    for (size_t i = 0; i < s.size() && n < cap - 1; i++) {
        unsigned char c = (unsigned char)s[i];
        out[n++] = c >= 32 && c < 127 ? (char)c : '?';
    }
    out[n] = 0;
}

// The first characters of a reply for a log line, control bytes as '.'.
const char* Excerpt(const unsigned char* text, int n) {
    static char out[LOG_EXCERPT_CHARS + 1];
    int k = 0;
    for (; text && k < n && k < LOG_EXCERPT_CHARS; k++)
        out[k] = text[k] >= 32 && text[k] < 127 ? (char)text[k] : '.';
    out[k] = 0;
    return out;
}

// Player IDs are 1..18 letters A-Z, keys 64 lowercase hex digits: nothing else is kept.
int PlayerIdText(const std::string& s) {
    if (s.empty() || s.size() >= MyGame::KEY_PLAYER_CHARS) return 0;
    for (char c : s)
        if (c < 'A' || c > 'Z') return 0;
    return 1;
}

int KeyText(const std::string& s) {
    if (s.size() != MyGame::KEY_CHARS - 1) return 0;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    return 1;
}

// The value of "name=" on its own line of text, or "".
std::string KeyFileValue(const std::string& text, const char* name) {
    std::string want = std::string(name) + "=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, want.size(), want) == 0)
            return text.substr(at + want.size(), end - at - want.size());
        at = end + 1;
    }
    return "";
}

int NextDelay(int ms) {
    if (ms <= 0) return RETRY_FIRST_MS;
    return ms >= RETRY_MAX_MS / 2 ? RETRY_MAX_MS : ms * 2;
}

} // namespace

// [SECTION] Replies
int MyGame::ReadIssuedRun(const unsigned char* text, int n) {
    json j = ParseObject(text, n);
    int seed = 0;
    if (j.is_discarded() || !RunIdText(j.value("run", json())) ||
        !IntField(j, "seed", 0, MAX_SEED, seed)) {
        Debuglog(fstr("Run reply not understood: %s", Excerpt(text, n)));
        return 0;
    }
    snprintf(IssuedRun, sizeof IssuedRun, "%s", j["run"].get_ref<const std::string&>().c_str());
    IssuedSeed = seed;
    return 1;
}

int MyGame::ReadVerdict(const unsigned char* text, int n) {
    json j = ParseObject(text, n);
    auto state = j.is_discarded() ? j.end() : j.find("state");
    if (state == j.end() || !state->is_string()) {
        Debuglog(fstr("Run verdict not understood: %s", Excerpt(text, n)));
        return 0;
    }
    const std::string& s = state->get_ref<const std::string&>();
    int code = RunStateOf(s.c_str());
    if (code == RUN_ISSUED || code == RUN_QUEUED) return 1; // Still being checked: asked again
    int score = 0;
    if (code == RUN_VERIFIED && IntField(j, "score", 0, 2147483647, score)) {
        RunLine = RUNLINE_VERIFIED;
        RunLineScore = score;
        Debuglog(fstr("Run %s verified: score %d", VerdictRun, score));
    } else if (code == RUN_REJECTED || code == RUN_UNVERIFIABLE) {
        auto why = j.find("reason");
        CopyShown(RunLineReason, (int)sizeof RunLineReason,
                  why != j.end() && why->is_string() ? why->get_ref<const std::string&>()
                                                     : std::string("no reason given"));
        RunLine = RUNLINE_REJECTED;
        Debuglog(fstr("Run %s %s: %s", VerdictRun, s.c_str(), RunLineReason));
    } else {
        Debuglog(fstr("Run verdict not understood: %s", Excerpt(text, n)));
        return 0;
    }
    VerdictRun[0] = 0; // Final: no more requests
    return 1;
}

int MyGame::ReadVerifiedBoard(const unsigned char* text, int n, int difficulty) {
    json j = ParseObject(text, n);
    auto entries = j.is_discarded() ? j.end() : j.find("entries");
    auto board = j.is_discarded() ? j.end() : j.find("board");
    int ok = entries != j.end() && entries->is_array() && board != j.end() && board->is_string() &&
             board->get_ref<const std::string&>() == DIFFICULTY_KEYS[difficulty];
    int count = 0;
    char names[VERIFIED_ENTRIES][ONLINE_NAME_CHARS] = {};
    char runs[VERIFIED_ENTRIES][SERVER_RUN_CHARS] = {};
    int scores[VERIFIED_ENTRIES] = {};
    for (size_t i = 0; ok && i < entries->size() && count < VERIFIED_ENTRIES; i++) {
        const json& e = (*entries)[i];
        auto name = e.is_object() ? e.find("name") : e.end();
        ok = e.is_object() && name != e.end() && name->is_string() &&
             RunIdText(e.value("run", json())) &&
             IntField(e, "score", 0, 2147483647, scores[count]);
        if (!ok) break;
        CopyShown(names[count], NAME_SHOWN_CHARS + 1, name->get_ref<const std::string&>());
        snprintf(runs[count], SERVER_RUN_CHARS, "%s",
                 e["run"].get_ref<const std::string&>().c_str());
        count++;
    }
    if (!ok) {
        Debuglog(fstr("Verified board reply not understood: %s", Excerpt(text, n)));
        return 0;
    }
    memcpy(VerifiedNames, names, sizeof names);
    memcpy(VerifiedRuns, runs, sizeof runs);
    memcpy(VerifiedScores, scores, sizeof scores);
    VerifiedCount = count;
    VerifiedBoard = difficulty;
    Debuglog(fstr("Verified board %s: %d entries", DIFFICULTY_KEYS[difficulty], count));
    return 1;
}

// [SECTION] Player key
int MyGame::ReadRegistration(const unsigned char* text, int n) {
    json j = ParseObject(text, n);
    auto player = j.is_discarded() ? j.end() : j.find("player");
    auto key = j.is_discarded() ? j.end() : j.find("key");
    if (player == j.end() || !player->is_string() ||
        !PlayerIdText(player->get_ref<const std::string&>()) || key == j.end() ||
        !key->is_string() || !KeyText(key->get_ref<const std::string&>())) {
        Debuglog("Registration reply not understood"); // Never quoted: it may hold a key
        return 0;
    }
    snprintf(KeyPlayer, sizeof KeyPlayer, "%s", player->get_ref<const std::string&>().c_str());
    snprintf(PlayerKey, sizeof PlayerKey, "%s", key->get_ref<const std::string&>().c_str());
    return 1;
}

void MyGame::LoadPlayerKey() {
    if (PlayerKeyLoaded) return;
    PlayerKeyLoaded = 1;
    char data[KEY_FILE_BYTES];
    int n = LoadUserFile(PLAYER_KEY_FILE, data, (int)sizeof data);
    if (n == -1) return; // None yet: the first online game registers
    std::string text(data, n > 0 ? (size_t)n : 0);
    std::string server = KeyFileValue(text, "server"), player = KeyFileValue(text, "player"),
                key = KeyFileValue(text, "key");
    if (n < 0 || !PlayerIdText(player) || !KeyText(key)) {
        Debuglog(fstr("%s not understood; registering again", PLAYER_KEY_FILE));
        return;
    }
    if (server != ScoreServer) {
        Debuglog(
            fstr("%s is for another score server; registering with this one", PLAYER_KEY_FILE));
        return;
    }
    snprintf(KeyPlayer, sizeof KeyPlayer, "%s", player.c_str());
    snprintf(PlayerKey, sizeof PlayerKey, "%s", key.c_str());
    Debuglog(fstr("Player %s (key kept in %s)", KeyPlayer, PLAYER_KEY_FILE));
}

void MyGame::SavePlayerKey() {
    char text[KEY_FILE_BYTES];
    int n = snprintf(text, sizeof text, "server=%s\nplayer=%s\nkey=%s\n", ScoreServer, KeyPlayer,
                     PlayerKey);
    const char* why =
        n > 0 && n < (int)sizeof text ? SaveUserFile(PLAYER_KEY_FILE, text, n, 1) : "too long";
    if (why)
        Debuglog(fstr("%s not saved (%s); the key lasts this session", PLAYER_KEY_FILE, why));
    else
        Debuglog(fstr("Registered as player %s; key saved in %s", KeyPlayer, PLAYER_KEY_FILE));
}

int MyGame::AskRegistration() {
    if (RegisterSlot >= 0) return 1; // Still in flight from an earlier game
    RegisterSlot = ASys.HttpBegin_Sys("POST", ScoreServer, "/api/v1/players", "application/json",
                                      "{}", 2, READ_TIMEOUT_MS);
    if (RegisterSlot < 0) Debuglog("Registration not sent (no request slot)");
    return RegisterSlot >= 0;
}

void MyGame::StepRegister() {
    if (RegisterSlot < 0) return;
    int state = ASys.HttpState_Sys(RegisterSlot);
    if (state == KIVOSys::HTTP_BUSY) return;
    int status = ASys.HttpStatus_Sys(RegisterSlot), len = 0;
    const unsigned char* reply = ASys.HttpReply_Sys(RegisterSlot, &len);
    if (state != KIVOSys::HTTP_DONE)
        Debuglog("Registration failed (no connection)");
    else if (status != 201)
        Debuglog(fstr("Registration failed (status %d)", status));
    else if (ReadRegistration(reply, len))
        SavePlayerKey();
    ASys.HttpRelease_Sys(RegisterSlot);
    RegisterSlot = -1;
}

// [SECTION] Issuing a run
// Starts the run request for the next game (registering first when there is no key); 1
// when the game must wait for its answer.
int MyGame::AskRun() {
    IssuedRun[0] = 0;
    RunAskPhase = RUN_ASK_DECIDED;
    if (!ScoreServer[0] || ReplayRole != ROLE_LIVE || strcmp(ShowName(), NO_NAME_TEXT) == 0)
        return 0; // Offline or nameless: a local seed, as always
    LoadPlayerKey();
    if (PlayerKey[0]) return AskRunRequest(Mills());
    if (!AskRegistration()) return 0;
    RunAskPhase = RUN_ASK_REGISTERING;
    RunAskStart = Mills();
    return 1;
}

int MyGame::AskRunRequest(int startedAt) {
    RunAskPhase = RUN_ASK_DECIDED;
    std::string name = ShowName();
    name.erase(name.find_last_not_of(' ') + 1); // Names are padded to their 12 places
    json body = {{"player", KeyPlayer},
                 {"name", name},
                 {"difficulty", Difficulty >= 1 && Difficulty <= 3 ? Difficulty : 1},
                 {"game", GameNum},
                 {"game_version", GameVersion},
                 {"sim_version", (int)SIM_VERSION}};
    std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    snprintf(RunBody, sizeof RunBody, "%s", text.c_str()); // A few dozen characters
    RunAskSlot = ASys.HttpBegin_Sys("POST", ScoreServer, "/api/v1/runs", "application/json",
                                    RunBody, (int)strlen(RunBody), RUN_WAIT_MS, PlayerKey);
    if (RunAskSlot < 0) {
        Debuglog("Run not issued (no request slot); playing a local seed");
        return 0;
    }
    RunAskPhase = RUN_ASK_WAITING;
    RunAskStart = startedAt;
    return 1;
}

// While the registration runs, the game waits (within RUN_WAIT_MS in all); a registration
// still running then goes on in the background (UpdateRuns) for the next game.
int MyGame::RegistrationPending() {
    StepRegister();
    if (PlayerKey[0]) return AskRunRequest(RunAskStart);
    RunAskPhase = RUN_ASK_DECIDED;
    if (RegisterSlot >= 0 && Mills() - RunAskStart < RUN_WAIT_MS) {
        RunAskPhase = RUN_ASK_REGISTERING;
        return 1;
    }
    Debuglog(RegisterSlot >= 0 ? "Run not issued (registration still running); playing a local "
                                 "seed"
                               : "Run not issued (not registered); playing a local seed");
    return 0;
}

int MyGame::RunSeedPending() {
    if (RunAskPhase == RUN_ASK_DECIDED) return 0;
    if (RunAskPhase == RUN_ASK_NONE) return AskRun();
    if (RunAskPhase == RUN_ASK_REGISTERING) return RegistrationPending();
    int state = ASys.HttpState_Sys(RunAskSlot);
    if (state == KIVOSys::HTTP_BUSY && Mills() - RunAskStart < RUN_WAIT_MS) return 1;
    int len = 0;
    const unsigned char* reply = ASys.HttpReply_Sys(RunAskSlot, &len);
    int status = ASys.HttpStatus_Sys(RunAskSlot);
    if (state == KIVOSys::HTTP_BUSY)
        Debuglog("Run not issued (time-out); playing a local seed");
    else if (state != KIVOSys::HTTP_DONE)
        Debuglog("Run not issued (no connection); playing a local seed");
    else if (status == 409)
        Debuglog("Run not issued: the name is another player's (409); playing a local seed");
    else if (status == 401)
        ForgetPlayerKey();
    else if (status != 201)
        Debuglog(fstr("Run not issued (status %d); playing a local seed", status));
    else if (ReadIssuedRun(reply, len))
        Debuglog(fstr("Verified run %s issued, seed %d", IssuedRun, IssuedSeed));
    ASys.HttpRelease_Sys(RunAskSlot);
    RunAskSlot = -1;
    RunAskPhase = RUN_ASK_DECIDED;
    return 0;
}

// The server does not take the key (its player was removed, or the server's store is
// new): the next online game registers again and replaces the key file.
void MyGame::ForgetPlayerKey() {
    Debuglog("Run not issued: the server refused this player's key (401); playing a local "
             "seed, registering again next game");
    KeyPlayer[0] = PlayerKey[0] = 0;
}

void MyGame::DrawRunWait() {
    Menu_Background();
    ResetDraw();
    SetSize(0.75f);
    int dots = (Mills() / 300) % 4; // Moves while it waits: the frame is not frozen
    Text(ScreenW / 2, ScreenH - 60, fstr("Contacting score server%.*s", dots, "..."), 1);
    ResetDraw();
}

// [SECTION] Progress stamps
void MyGame::QueueStamp(uint32_t update, uint64_t hash, int score, int final) {
    if (!GameRun[0]) return;
    if (strcmp(StampRun, GameRun) != 0) { // A newer run: the older one's stamps are moot
        if (StampCount > 0) Debuglog(fstr("Run %s stamps dropped for a newer run", StampRun));
        if (StampSlot >= 0) ASys.HttpRelease_Sys(StampSlot);
        StampSlot = -1;
        StampHead = StampCount = 0;
        memcpy(StampRun, GameRun, sizeof StampRun);
    }
    if (StampCount >= STAMP_QUEUE) return StampsLost("stamps not delivered");
    Stamps[(StampHead + StampCount) % STAMP_QUEUE] = RunStampOut{update, hash, score, final};
    if (StampCount++ == 0) StampAt = Mills(), StampFirstTry = -1;
}

int MyGame::StampsPending() { return StampCount > 0 && strcmp(StampRun, UploadRun) == 0; }

// The run can no longer show how it was played: it is kept as a local game.
void MyGame::StampsLost(const char* why) {
    Debuglog(fstr("Run %s is not verifiable: a progress stamp was not delivered (%s); kept "
                  "locally, not uploaded",
                  StampRun, why));
    if (StampSlot >= 0) ASys.HttpRelease_Sys(StampSlot);
    StampSlot = -1;
    StampHead = StampCount = 0;
    if (!strcmp(GameRun, StampRun)) GameRun[0] = 0; // Still playing: no upload at its end
    if (!strcmp(UploadRun, StampRun)) UploadRun[0] = 0;
    StampRun[0] = 0;
    RunLine = RUNLINE_REJECTED;
    snprintf(RunLineReason, sizeof RunLineReason, "offline");
}

void MyGame::StepStamp() {
    if (StampCount == 0) return;
    const RunStampOut& t = Stamps[StampHead];
    if (StampSlot < 0) {
        if (Mills() - StampAt < 0) return;
        int n = t.Final
                    ? snprintf(StampBody, sizeof StampBody,
                               "{\"update\":%u,\"hash\":\"%016llx\",\"score\":%d,"
                               "\"final\":true}",
                               (unsigned)t.Update, (unsigned long long)t.Hash, t.Score)
                    : snprintf(StampBody, sizeof StampBody, "{\"update\":%u,\"hash\":\"%016llx\"}",
                               (unsigned)t.Update, (unsigned long long)t.Hash);
        StampSlot =
            ASys.HttpBegin_Sys("POST", ScoreServer, fstr("/api/v1/runs/%s/stamps", StampRun),
                               "application/json", StampBody, n, STAMP_TIMEOUT_MS, PlayerKey);
        if (StampSlot >= 0 && StampFirstTry < 0) StampFirstTry = Mills();
        return; // No free slot: tried again next update
    }
    int state = ASys.HttpState_Sys(StampSlot);
    if (state == KIVOSys::HTTP_BUSY) return; // Ends by its own time-out at the latest
    int status = ASys.HttpStatus_Sys(StampSlot);
    ASys.HttpRelease_Sys(StampSlot);
    StampSlot = -1;
    // 409: the server holds this stamp already (a try whose answer was lost) or a later one.
    if (state == KIVOSys::HTTP_DONE && (status == 201 || status == 409)) {
        StampHead = (StampHead + 1) % STAMP_QUEUE;
        StampCount--;
        StampAt = Mills(), StampFirstTry = -1;
        return;
    }
    if (state == KIVOSys::HTTP_DONE && status >= 400 && status < 500 && status != 429)
        return StampsLost(fstr("status %d", status)); // Refused: trying again changes nothing
    // Timed from the first try, not from the stamp's update: the updates (and this step)
    // stand still while the window has no focus, and a try after that is still made.
    if (Mills() - StampFirstTry >= STAMP_RETRY_MS) return StampsLost("offline");
    StampAt = Mills() + STAMP_GAP_MS;
}

// [SECTION] Upload and verdict
void MyGame::QueueUpload(const unsigned char* data, int n) {
    if (!GameRun[0]) return;
    if (PausesBroken) { // Kept as a local game: the server would refuse it
        Debuglog(fstr("Run %s not uploaded: more pauses than a verified run may take", GameRun));
        RunLine = RUNLINE_REJECTED;
        snprintf(RunLineReason, sizeof RunLineReason, "pauses");
        GameRun[0] = 0;
        return;
    }
    if (n <= 0 || n > KIVOSys::HTTP_SEND_BYTES) {
        Debuglog(fstr("Run %s not uploaded: the replay is too large", GameRun));
        GameRun[0] = 0;
        return;
    }
    if (UploadRun[0]) Debuglog(fstr("Run %s upload dropped for a newer run", UploadRun));
    if (UploadSlot >= 0) ASys.HttpRelease_Sys(UploadSlot);
    UploadSlot = -1;
    memcpy(UploadFile, data, (size_t)n);
    UploadBytes = n;
    // The run was issued to the registered player: its recording names that player.
    std::string id = KeyPlayer;
    id.resize(KEY_PLAYER_CHARS - 1, ' '); // Three words of six letters; blanks are 0
    int32_t ids[REPLAY_ID_INTS] = {};     // The fourth word, the settings file's check, stays 0
    for (int i = 0; i < 3; i++) ids[i] = SixDigitString(id.substr(6 * (size_t)i, 6));
    if (KeyPlayer[0] && !ReplaySetPlayer(UploadFile, (size_t)n, ids))
        Debuglog(fstr("Run %s: the replay is not readable; uploaded as it is", GameRun));
    // The final stamp first: the server takes the upload only after it.
    QueueStamp(RunHeader.Updates, RunHeader.FinalHash, (int)RunHeader.Score, 1);
    if (!GameRun[0]) return; // Its stamps were lost
    memcpy(UploadRun, GameRun, sizeof UploadRun);
    GameRun[0] = 0;
    UploadAt = Mills();
    UploadDelayMs = 0;
    if (VerdictSlot >= 0) ASys.HttpRelease_Sys(VerdictSlot); // The newer run's verdict counts
    VerdictSlot = -1;
    VerdictRun[0] = 0;
    RunLine = RUNLINE_CHECKING;
}

void MyGame::StepUpload() {
    if (!UploadRun[0]) return;
    if (UploadSlot < 0) {
        if (Mills() - UploadAt < 0 || StampsPending()) return; // After the final stamp
        UploadSlot = ASys.HttpBegin_Sys(
            "POST", ScoreServer, fstr("/api/v1/runs/%s/replay", UploadRun),
            "application/octet-stream", UploadFile, UploadBytes, UPLOAD_TIMEOUT_MS, PlayerKey);
        return; // No free slot: tried again next update
    }
    int state = ASys.HttpState_Sys(UploadSlot);
    if (state == KIVOSys::HTTP_BUSY) return;
    int status = ASys.HttpStatus_Sys(UploadSlot);
    ASys.HttpRelease_Sys(UploadSlot);
    UploadSlot = -1;
    if (state == KIVOSys::HTTP_DONE && (status == 202 || status == 409)) {
        Debuglog(fstr(status == 202 ? "Run %s uploaded; waiting for its verdict"
                                    : "Run %s was uploaded already; waiting for its verdict",
                      UploadRun));
        memcpy(VerdictRun, UploadRun, sizeof VerdictRun);
        VerdictAt = Mills() + VERDICT_PERIOD_MS; // Checking takes the server a moment
        VerdictDelayMs = 0;
        UploadRun[0] = 0;
        RunLine = RUNLINE_CHECKING;
    } else if (state == KIVOSys::HTTP_DONE && status >= 400 && status < 500 && status != 429) {
        Debuglog(fstr("Run %s upload refused (status %d); not retried", UploadRun, status));
        snprintf(RunLineReason, sizeof RunLineReason, "upload refused (%d)", status);
        RunLine = RUNLINE_REJECTED;
        UploadRun[0] = 0;
    } else {
        UploadDelayMs = NextDelay(UploadDelayMs);
        UploadAt = Mills() + UploadDelayMs;
        const char* why = state == KIVOSys::HTTP_DONE ? fstr("status %d", status) : "no connection";
        Debuglog(fstr("Run upload failed (%s), retrying in %d s", why, UploadDelayMs / 1000));
        RunLine = RUNLINE_RETRYING;
    }
}

void MyGame::StepVerdict() {
    if (!VerdictRun[0]) return;
    if (VerdictSlot < 0) {
        if (Mills() - VerdictAt < 0) return;
        VerdictSlot = ASys.HttpBegin_Sys("GET", ScoreServer, fstr("/api/v1/runs/%s", VerdictRun),
                                         nullptr, nullptr, 0, READ_TIMEOUT_MS);
        return;
    }
    int state = ASys.HttpState_Sys(VerdictSlot);
    if (state == KIVOSys::HTTP_BUSY) return;
    int status = ASys.HttpStatus_Sys(VerdictSlot), len = 0;
    const unsigned char* reply = ASys.HttpReply_Sys(VerdictSlot, &len);
    int understood = state == KIVOSys::HTTP_DONE && status == 200 && ReadVerdict(reply, len);
    ASys.HttpRelease_Sys(VerdictSlot);
    VerdictSlot = -1;
    if (state == KIVOSys::HTTP_DONE && status == 404) {
        Debuglog(fstr("Run %s is unknown to the server; its verdict is not followed", VerdictRun));
        VerdictRun[0] = 0;
        RunLine = RUNLINE_NONE;
        return;
    }
    VerdictDelayMs = understood ? VERDICT_PERIOD_MS : NextDelay(VerdictDelayMs);
    VerdictAt = Mills() + VerdictDelayMs;
}

void MyGame::UpdateRuns() {
    if (!ScoreServer[0]) return;
    if (RunAskPhase != RUN_ASK_REGISTERING) StepRegister(); // A registration left running
    StepStamp();
    StepUpload();
    StepVerdict();
    StepBoard();
    StepDownload();
}

const char* MyGame::RunLineText() {
    switch (RunLine) {
    case RUNLINE_CHECKING:
        return "Checking your run...";
    case RUNLINE_VERIFIED:
        return fstr("Verified: %d", RunLineScore);
    case RUNLINE_REJECTED:
        return fstr("Not verified: %s", RunLineReason);
    case RUNLINE_RETRYING:
        return "Upload failed, retrying";
    default:
        return "";
    }
}

// [SECTION] Verified board and its replays
void MyGame::AskVerifiedBoard(int difficulty) {
    if (!ScoreServer[0] || difficulty < 1 || difficulty > 3) return;
    if (VerifiedAsked == difficulty || BoardSlot >= 0) return;
    BoardSlot = ASys.HttpBegin_Sys(
        "GET", ScoreServer,
        fstr("/api/v1/boards/%s?limit=%d", DIFFICULTY_KEYS[difficulty], (int)VERIFIED_ENTRIES),
        nullptr, nullptr, 0, READ_TIMEOUT_MS);
    if (BoardSlot < 0) return; // No free slot: asked again next update
    BoardSlotFor = difficulty;
    VerifiedAsked = difficulty; // Once per opening of the chooser and choice of difficulty
}

void MyGame::StepBoard() {
    if (BoardSlot < 0) return;
    int state = ASys.HttpState_Sys(BoardSlot);
    if (state == KIVOSys::HTTP_BUSY) return;
    int status = ASys.HttpStatus_Sys(BoardSlot), len = 0;
    const unsigned char* reply = ASys.HttpReply_Sys(BoardSlot, &len);
    if (state == KIVOSys::HTTP_DONE && status == 200)
        ReadVerifiedBoard(reply, len, BoardSlotFor);
    else if (state == KIVOSys::HTTP_DONE)
        Debuglog(fstr("Verified board not read (status %d)", status));
    else
        Debuglog("Verified board not read (no connection)");
    ASys.HttpRelease_Sys(BoardSlot);
    BoardSlot = -1;
}

void MyGame::StepDownload() {
    if (DownloadSlot < 0) return;
    int state = ASys.HttpState_Sys(DownloadSlot);
    if (state == KIVOSys::HTTP_BUSY) return;
    int status = ASys.HttpStatus_Sys(DownloadSlot), len = 0;
    const unsigned char* reply = ASys.HttpReply_Sys(DownloadSlot, &len);
    const char* why = nullptr;
    if (state != KIVOSys::HTTP_DONE)
        why = "no connection";
    else if (status != 200)
        why = fstr("status %d", status);
    else
        why = SaveUserFile(VERIFIED_REPLAY, reply, len);
    ASys.HttpRelease_Sys(DownloadSlot);
    DownloadSlot = -1;
    if (why) {
        Debuglog(fstr("Verified replay not downloaded (%s)", why));
        DownloadNotice = NOTICE_UPDATES;
        return;
    }
    Debuglog(fstr("Verified replay saved: %s/%s", userdir, VERIFIED_REPLAY));
    // Watched only where it was asked for: never into a game or another screen.
    if (GameMode != MODE_MENU || MenuPage != 1 || Screen != SCREEN_NONE || Watching) return;
    if (WatchReplay(fstr("%s/%s", userdir, VERIFIED_REPLAY))) {
        PlaySFX(98);
        return;
    }
    DownloadNotice = NOTICE_UPDATES; // Saved but not playable here (logged by WatchReplay)
}

void MyGame::ChooserVerifiedKey(int pageShown, float x, float y) {
    int c = WATCH_VERIFIED_CONTROL;
    if (Joy(c) < RELEASE) KeyLock[c] = 0;
    int pressed = Joy(c) > PRESS && KeyLock[c] == 0;
    if (pressed) KeyLock[c] = 1;
    if (pageShown && pressed && DownloadSlot < 0 && VerifiedCount > 0) {
        DownloadSlot =
            ASys.HttpBegin_Sys("GET", ScoreServer, fstr("/api/v1/runs/%s/replay", VerifiedRuns[0]),
                               nullptr, nullptr, 0, UPLOAD_TIMEOUT_MS);
        Debuglog(DownloadSlot >= 0 ? fstr("Downloading verified run %s", VerifiedRuns[0])
                                   : "Verified replay not downloaded (no request slot)");
        PlaySFX(DownloadSlot >= 0 ? 98 : 99, 0.8f);
    }
    if (!pageShown && DownloadSlot < 0 && DownloadNotice <= 0) return;
    ResetDraw();
    SetSize(0.5f);
    SetAlpha(0.6f);
    const char* hint = DownloadSlot >= 0    ? "Downloading the top verified run..."
                       : DownloadNotice > 0 ? "Verified replay not available"
                                            : "N: watch top verified";
    if (DownloadNotice > 0) DownloadNotice -= 1;
    Text(x, y, hint, 1);
    ResetDraw();
}
