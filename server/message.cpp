// Score messages: request target parsing, message checks and the reply layout.
#include "message.h"

#include "textcodec.h"

#include <cstdio>  // Required for: snprintf()
#include <cstring> // Required for: memcmp(), memcpy(), memset()

namespace {

// Turns a request target into a checked score record, and a table of top entries into reply text.
// ReadScoreRequest runs the incoming path: ParseScoreTarget locates the escaped value inside the
// target, then DecodeScoreMessage unescapes it, unscrambles it and hands the plain text to
// CheckFields. Each stage stops at the first problem and returns its verdict. WriteScoreReply is
// the separate outgoing path and builds its text piece by piece through Put. No state is kept
// between calls.
const char PATH[] = "/Scores.php";
const char GAME_TEXT[] = "0571";
const char DATA_MARKER[] = "[-\r\nData-]";
const char END_MARKER[] = "[-\r\nEnd-]";
const int MESSAGE_FIELDS = 12; // ID, name, game, version, mode, 6 scores, "KIVO"

// Indexed by MessageVerdict, so the order must follow that enum; a missing text would leave a null
// pointer at the end.
const char* const VERDICTS[MSG_VERDICTS] = {
    "ok",
    "unknown path",
    "bad query",
    "wrong game",
    "too long",
    "bad field count",
    "bad player id",
    "bad name",
    "bad game, version or mode",
    "bad score",
};

int Equal(const char* s, int n, const char* lit) {
    int len = (int)strlen(lit);
    return n == len && memcmp(s, lit, (size_t)n) == 0;
}

// A whole number 0..SCORE_MAX written with digits only; -1 otherwise.
int ReadScore(const char* s, int n) {
    // Ten digits is the width of SCORE_MAX and keeps v far from overflow. Leading zeros pass, so
    // "0000000007" reads as 7, while "2000000001" gives -1.
    if (n < 1 || n > 10) return -1;
    long long v = 0;
    for (int i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v > SCORE_MAX ? -1 : (int)v;
}

int CheckId(const char* s, int n, ScoreMessage& out) {
    if (n < 1 || n > SCORE_ID_MAX) return MSG_BAD_ID;
    for (int i = 0; i < n; i++)
        if (s[i] < 'A' || s[i] > 'Z') return MSG_BAD_ID;
    memcpy(out.id, s, (size_t)n);
    out.id[n] = 0;
    return MSG_OK;
}

int CheckName(const char* s, int n, ScoreMessage& out) {
    if (n != SCORE_NAME_CHARS) return MSG_BAD_NAME;
    int blank = 1;
    for (int i = 0; i < n; i++) {
        if (!NameChar(s[i])) return MSG_BAD_NAME;
        if (s[i] != ' ') blank = 0;
    }
    if (blank) return MSG_BAD_NAME;
    memcpy(out.name, s, (size_t)n);
    out.name[n] = 0;
    return MSG_OK;
}

// Checks the fields of an unscrambled message of n characters.
int CheckFields(const char* m, int n, ScoreMessage& out) {
    const char* field[MESSAGE_FIELDS];
    int len[MESSAGE_FIELDS];
    int count = 0, start = 0;
    // Each '{' closes a field rather than separating two. In "AB{CD{" the brace at 2 closes a
    // field of length 2 and moves start to 3; the brace at 5 closes the next and leaves start at
    // 6, the full length.
    for (int i = 0; i < n; i++) {
        if (m[i] != '{') continue;
        // A thirteenth brace is refused here, before it could write past the two arrays.
        if (count == MESSAGE_FIELDS) return MSG_BAD_FIELDS;
        field[count] = m + start;
        len[count++] = i - start;
        start = i + 1;
    }
    // Exactly 12 fields, each closed by '{', nothing after the last one.
    if (count != MESSAGE_FIELDS || start != n) return MSG_BAD_FIELDS;
    if (!Equal(field[11], len[11], "KIVO")) return MSG_BAD_FIELDS;
    int v = CheckId(field[0], len[0], out);
    if (v != MSG_OK) return v;
    v = CheckName(field[1], len[1], out);
    if (v != MSG_OK) return v;
    // These are compared as text, so the leading zeros are required: "571" is refused.
    if (!Equal(field[2], len[2], GAME_TEXT) || !Equal(field[3], len[3], "0001") ||
        !Equal(field[4], len[4], "0000"))
        return MSG_BAD_HEADER;
    // Best and latest scores alternate from field 5 on; b = 2 reads fields 9 and 10, just before
    // the closing marker at 11.
    for (int b = 0; b < SCORE_BOARDS; b++) {
        out.best[b] = ReadScore(field[5 + 2 * b], len[5 + 2 * b]);
        out.latest[b] = ReadScore(field[6 + 2 * b], len[6 + 2 * b]);
        if (out.best[b] < 0 || out.latest[b] < 0) return MSG_BAD_SCORE;
    }
    return MSG_OK;
}

// Appends text to out at *w; 0 when it does not fit (capacity cap incl. terminator).
int Put(char* out, int cap, int* w, const char* text) {
    int n = (int)strlen(text);
    // The last byte is kept for the terminator. With cap 10 and *w at 5, four more characters fit
    // and five do not; on failure neither out nor *w changes.
    if (*w + n > cap - 1) return 0;
    memcpy(out + *w, text, (size_t)n);
    *w += n;
    out[*w] = 0;
    return 1;
}

} // namespace

const char* VerdictText(int verdict) {
    return (verdict >= 0 && verdict < MSG_VERDICTS) ? VERDICTS[verdict] : "unknown";
}

int NameChar(char c) {
    return c == ' ' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

int ParseScoreTarget(const char* target, int n, const char** value, int* valueLen) {
    if (n > SCORE_TARGET_MAX) return MSG_TOO_LONG;
    int q = 0;
    while (q < n && target[q] != '?') q++;
    if (!Equal(target, q, PATH)) return MSG_BAD_PATH;
    const char* game = nullptr;
    int gameLen = 0, haveScore = 0;
    // Running to i == n lets an empty last parameter be seen, so a target ending in '?' or '&' is
    // a bad query. Without any '?', i starts past n, the loop is skipped and the missing
    // parameters are caught below.
    for (int i = q + 1; i <= n;) {
        int end = i;
        while (end < n && target[end] != '&') end++;
        int eq = i;
        while (eq < end && target[eq] != '=') eq++;
        if (eq == end) return MSG_BAD_QUERY;
        // The two parameters may come in either order. A second Game or Score fails its "not yet
        // seen" test and falls through to the refusal.
        if (Equal(target + i, eq - i, "Game") && !game) {
            game = target + eq + 1;
            gameLen = end - eq - 1;
        } else if (Equal(target + i, eq - i, "Score") && !haveScore) {
            haveScore = 1;
            *value = target + eq + 1;
            *valueLen = end - eq - 1;
        } else {
            return MSG_BAD_QUERY;
        }
        i = end + 1;
    }
    if (!game || !haveScore) return MSG_BAD_QUERY;
    // Tested only once the whole query has been read, so a malformed query is reported ahead of a
    // wrong game.
    if (!Equal(game, gameLen, GAME_TEXT)) return MSG_BAD_GAME;
    return MSG_OK;
}

int DecodeScoreMessage(const signed char* table, const char* escaped, int n, ScoreMessage& out) {
    memset(&out, 0, sizeof out);
    char plain[SCORE_MESSAGE_MAX + 1];
    if (n > 5 * SCORE_MESSAGE_MAX) return MSG_TOO_LONG;
    int len = UnescapeText(escaped, n, plain, (int)sizeof plain);
    if (len < 0) return MSG_TOO_LONG;
    // Works in place: source and destination are the same buffer, and the length stays as it was.
    UnscrambleChars(table, plain, plain, len);
    int v = CheckFields(plain, len, out);
    // CheckFields fills out as it goes, so a bad score would leave the ID and name behind.
    // Clearing again means a refused message yields an empty record.
    if (v != MSG_OK) memset(&out, 0, sizeof out);
    return v;
}

int ReadScoreRequest(const signed char* table, const char* target, int n, ScoreMessage& out) {
    // Needed here as well, because a target that fails to parse returns before DecodeScoreMessage
    // clears the record.
    memset(&out, 0, sizeof out);
    const char* value = nullptr;
    int valueLen = 0;
    int v = ParseScoreTarget(target, n, &value, &valueLen);
    if (v != MSG_OK) return v;
    return DecodeScoreMessage(table, value, valueLen, out);
}

int WriteScoreReply(const TopTable& top, char* out, int cap) {
    if (cap <= 0) return 0;
    int w = 0;
    out[0] = 0;
    if (!Put(out, cap, &w, DATA_MARKER)) return 0;
    char field[64];
    // Each board writes its title and number, then four fields for each of five places: 2 + 5 * 4
    // = 22, which is SCORE_FIELDS_PER_BOARD.
    for (int b = 0; b < SCORE_BOARDS; b++) {
        snprintf(field, sizeof field, "OnlineScores{%d{", b + 1);
        if (!Put(out, cap, &w, field)) return 0;
        for (int i = 0; i < SCORE_TOP; i++) {
            const TopEntry& e = top.entry[b][i];
            char name[SCORE_NAME_CHARS + 1] = {};
            // Places beyond count are still written, so the field count never varies: an empty
            // third place becomes "{0{3{0{".
            int filled = i < top.count[b];
            for (int k = 0; filled && k < SCORE_NAME_CHARS && e.name[k]; k++)
                name[k] = NameChar(e.name[k]) ? e.name[k] : ' ';
            // Name, best score, place, latest score.
            snprintf(field, sizeof field, "%s{%d{%d{%d{", name, filled ? e.best : 0, i + 1,
                     filled ? e.latest : 0);
            if (!Put(out, cap, &w, field)) return 0;
        }
    }
    if (!Put(out, cap, &w, END_MARKER)) return 0;
    return w;
}
