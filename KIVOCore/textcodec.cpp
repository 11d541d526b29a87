// Text codec shared by the game and the score server; see textcodec.h.
#include "textcodec.h"

namespace {

// Converts text in two separate ways, each with its inverse. For scrambling, ScrambleTableBuild
// must fill the table first; both directions then sum its entries in the same order, one adding
// the sum to each character, the other taking it away. For queries, the ESCAPES list drives both
// directions, so an edited entry changes what is written and what is recognised.
struct EscapeCode {
    char c;
    const char* code;
};

// Characters a query may not carry as they are. The letters N and O are not used.
const EscapeCode ESCAPES[] = {
    {'&', "*!A!*"}, {'\\', "*!B!*"}, {'\'', "*!C!*"}, {'`', "*!D!*"}, {'"', "*!E!*"},
    {'/', "*!F!*"}, {'>', "*!G!*"},  {'#', "*!H!*"},  {'^', "*!I!*"}, {'{', "*!J!*"},
    {'}', "*!K!*"}, {'<', "*!L!*"},  {'|', "*!M!*"},  {'%', "*!P!*"}, {'?', "*!Q!*"},
    {'+', "*!R!*"}, {'$', "*!S!*"},  {',', "*!T!*"},  {' ', "*!U!*"},
};
const int ESCAPE_COUNT = (int)(sizeof ESCAPES / sizeof ESCAPES[0]);
static_assert(sizeof ESCAPES / sizeof ESCAPES[0] == 19, "one code per listed character");

// The C++ remainder keeps the sign of x, hence the second step: -5 gives 87.
int Mod92(int x) { return ((x % SCRAMBLE_CODES) + SCRAMBLE_CODES) % SCRAMBLE_CODES; }

// Value 0..91 of a character; anything outside 32..123 (read as signed) counts as 0.
int ValueOf(char c) {
    int v = (int)(signed char)c - SCRAMBLE_FIRST;
    return (v < 0 || v >= SCRAMBLE_CODES) ? 0 : v;
}

} // namespace

int ScrambleTableBuild(const char* keyword, int gameNum, signed char* table) {
    int len = 0;
    while (keyword && keyword[len]) len++;
    if (len == 0 || gameNum <= 0) return 0;
    int num = gameNum % SCRAMBLE_CODES; // Same residue; keeps the sum far from overflow
    for (int i = 0; i < SCRAMBLE_TABLE; i++)
        table[i] = (signed char)Mod92(i + (int)(signed char)keyword[i % len] + num);
    return 1;
}

void ScrambleChars(const signed char* table, const char* in, char* out, int n) {
    int o = 0;
    for (int i = 0; i < n; i++) {
        int v = ValueOf(in[i]);
        // The sum runs on across table repeats and depends on the table alone, so a damaged
        // character spoils only itself. With entries 5 and 6, "AA" (values 33, 33) gets offsets 5
        // and 11 and becomes "FL".
        o = Mod92(o + table[i % SCRAMBLE_TABLE]);
        out[i] = (char)(SCRAMBLE_FIRST + Mod92(v + o));
    }
}

void UnscrambleChars(const signed char* table, const char* in, char* out, int n) {
    int o = 0;
    for (int i = 0; i < n; i++) {
        o = Mod92(o + table[i % SCRAMBLE_TABLE]);
        out[i] = (char)(SCRAMBLE_FIRST + Mod92((int)(signed char)in[i] - SCRAMBLE_FIRST - o));
    }
}

const char* EscapeCodeOf(char c) {
    for (int i = 0; i < ESCAPE_COUNT; i++)
        if (ESCAPES[i].c == c) return ESCAPES[i].code;
    return nullptr;
}

int EscapeText(const char* in, char* out, int cap) {
    if (cap <= 0) return 0;
    int w = 0;
    for (const char* p = in; p && *p; p++) {
        unsigned char u = (unsigned char)*p;
        if (u >= 128) continue;
        const char* code = EscapeCodeOf(*p);
        int need = code ? ESCAPE_CODE_CHARS : 1;
        // One place stays free for the terminator: with cap 6, "a b" ends as "a".
        if (w + need > cap - 1) break;
        if (!code) {
            out[w++] = *p;
            continue;
        }
        for (int k = 0; k < ESCAPE_CODE_CHARS; k++) out[w++] = code[k];
    }
    out[w] = 0;
    return w;
}

int UnescapeText(const char* in, int n, char* out, int cap) {
    if (cap <= 0) return -1;
    int w = 0;
    for (int i = 0; i < n;) {
        char c = in[i];
        int used = 1;
        // The length test comes first, so the later reads stay within n. An unknown letter leaves
        // used at 1: the '*' is copied and the scan resumes right after it.
        if (c == '*' && i + ESCAPE_CODE_CHARS <= n && in[i + 1] == '!' && in[i + 3] == '!' &&
            in[i + 4] == '*') {
            for (int k = 0; k < ESCAPE_COUNT; k++) {
                if (ESCAPES[k].code[2] != in[i + 2]) continue;
                c = ESCAPES[k].c;
                used = ESCAPE_CODE_CHARS;
                break;
            }
        }
        // On this return out holds a partial result with no terminator.
        if (w >= cap - 1) return -1;
        out[w++] = c;
        i += used;
    }
    out[w] = 0;
    return w;
}
