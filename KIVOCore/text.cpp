// Text and number utilities: the Tempstr ring, number/text conversions, the 64-character
// alphabet, six letters in one integer, settings-line and field splitting, trimming,
// substrings, padding, run-length coding and the keyed checksum.
//
// Stored files and the online exchange depend on these results character for character.
// Every utility here is safe on any input: out-of-range positions are clamped (the
// header says to what), numbers saturate, ring results are truncated to one slot.
#include "KIVOCore.h"

#include <cctype>  // Required for: isspace()
#include <climits> // Required for: INT_MAX, INT_MIN
#include <cstdarg> // Required for: va_list
#include <cstdint> // Required for: uint32_t, int64_t
#include <cstdio>  // Required for: vsnprintf()
#include <cstring> // Required for: memcpy()

static const char* NOT_FOUND = "-=+=-"; // Result of iniLeft/iniRight/Split when nothing fits

// Keyed checksum constants: weight = i + (i + D) / E + a * (i + 1) + 1, sum mod M.
static const uint32_t CHECKSUM_D = 13;   // Offset
static const uint32_t CHECKSUM_E = 7;    // Divisor
static const uint32_t CHECKSUM_M = 4093; // Modulus: largest prime below 2^12

enum {
    SQUEEZE_MAX_RUN = 52,    // Longest run one pair can carry ('A'..'Z', 'a'..'z')
    SQUEEZE_PAIRS_GROUP = 10 // A space follows every 10th pair inside the walk
};

// Formatting scratch: the result is formatted here first, so an argument that points
// into the slot being reused still reads its old text.
static char FormatScratch[KIVOCore::TEMPSTR_CHARS];

char* KIVOCore::NextTempstr() {
    // Any stored value outside the ring (a caller's mistake) restarts it at slot 0.
    TempstrUse = TempstrUse >= 0 && TempstrUse < TEMPSTR_SLOTS - 1 ? TempstrUse + 1 : 0;
    Tempstr[TempstrUse][0] = 0;
    return Tempstr[TempstrUse];
}

// Formats into the next ring slot; returns the characters stored.
static int FormatRing(KIVOCore& core, const char* fmt, va_list args) {
    int n = vsnprintf(FormatScratch, sizeof FormatScratch, fmt ? fmt : "", args);
    if (n < 0) n = 0;
    if (n > KIVOCore::TEMPSTR_CHARS - 1) n = KIVOCore::TEMPSTR_CHARS - 1;
    char* slot = core.NextTempstr();
    memcpy(slot, FormatScratch, (size_t)n);
    slot[n] = 0;
    return n;
}

const char* KIVOCore::fstr(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatRing(*this, fmt, args);
    va_end(args);
    return Tempstr[TempstrUse];
}

int KIVOCore::tstr(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = FormatRing(*this, fmt, args);
    va_end(args);
    return n;
}

// Copies len characters into the next ring slot (truncated to the slot) and returns them.
static std::string Ring(KIVOCore& core, const char* data, size_t len) {
    if (len > (size_t)KIVOCore::TEMPSTR_CHARS - 1) len = KIVOCore::TEMPSTR_CHARS - 1;
    char* slot = core.NextTempstr();
    memcpy(slot, data, len);
    slot[len] = 0;
    return std::string(slot, len);
}
static std::string Ring(KIVOCore& core, const std::string& s, size_t pos, size_t len) {
    return Ring(core, s.data() + pos, len);
}

std::string KIVOCore::Hex(int n) { return fstr("%X", (unsigned)n); }
std::string KIVOCore::Bin(int n) { return fstr("%u", (unsigned)n); }

static int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Reads blanks, a sign, an optional 0x prefix (base 16 only) and digits of the base.
// The magnitude is capped early, so the result saturates at the int range.
static int ParseInt(const std::string& s, int base) {
    size_t i = 0, n = s.size();
    while (i < n && isspace((unsigned char)s[i])) i++;
    int neg = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (base == 16 && i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        i + 2 < n && DigitValue(s[i + 2]) < 16)
        i += 2;
    int64_t v = 0;
    const int64_t cap = (int64_t)INT_MAX + 1;
    for (; i < n && DigitValue(s[i]) < base; i++) {
        v = v * base + DigitValue(s[i]);
        if (v > cap) v = cap;
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

int KIVOCore::HexToInt(const std::string& s) { return ParseInt(s, 16); }
int KIVOCore::BinToInt(const std::string& s) { return ParseInt(s, 2); }
int KIVOCore::StrToInt(const std::string& s) { return ParseInt(s, 10); }
int KIVOCore::ToInt(const std::string& s) { return ParseInt(s, 10); }

// Alphabet: 0 '_', 1 '-', 2..11 '0'..'9', 12..37 'A'..'Z', 38..63 'a'..'z'.
char KIVOCore::Char64(int n) {
    int v = n & 63;
    if (v == 0) return '_';
    if (v == 1) return '-';
    if (v <= 11) return (char)(v + 46);
    if (v <= 37) return (char)(v + 53);
    return (char)(v + 59);
}

char KIVOCore::Char64b(int n) { return (n & 63) == 0 ? ' ' : Char64(n); }

int KIVOCore::Int64(char c) {
    int code = (signed char)c;
    if (c == '_') code = 46;
    if (c == '-') code = 47;
    if (code > 'Z') code -= 6;
    if (code >= 58) code -= 7;
    return ((code - 46) % 64 + 64) % 64;
}

std::string KIVOCore::Char64x4(long n) {
    std::string out(4, '_');
    for (int i = 0; i < 4; i++, n >>= 6) out[i] = Char64((int)(n & 63));
    return out;
}

int KIVOCore::Int64x4(const char* s) {
    if (!s) return 0;
    int len = 0;
    while (len < 4 && s[len]) len++;
    int v = 0;
    for (int i = 3; i >= 0; i--) v = v * 64 + (i < len ? Int64(s[i]) : 0);
    return v;
}

int KIVOCore::SixDigitString(const std::string& s) {
    int v = 0;
    for (size_t i = 0; i < 6 && i < s.size(); i++) {
        char c = s[i];
        int g = 0;
        if (c >= 'a' && c <= 'z') g = c - 'a' + 1;
        if (c >= 'A' && c <= 'Z') g = c - 'A' + 1;
        v += g << (25 - 5 * i);
    }
    return v;
}

std::string KIVOCore::SixDigitString(long a) {
    std::string out(6, ' ');
    for (int i = 0; i < 6; i++) {
        int g = (int)((a >> (25 - 5 * i)) & 31);
        if (g >= 1 && g <= 26) out[i] = (char)('A' + g - 1);
    }
    return out;
}

std::string KIVOCore::SixDigitString(long a, long b) {
    return SixDigitString(a) + SixDigitString(b);
}

std::string KIVOCore::SixDigitString(long a, long b, long c) {
    return SixDigitString(a) + SixDigitString(b) + SixDigitString(c);
}

const char* KIVOCore::nth(int n) {
    int last = n % 10;
    if (n == 1 || (n > 20 && last == 1)) return fstr("%dst", n);
    if (n == 2 || (n > 20 && last == 2)) return fstr("%dnd", n);
    if (n == 3 || (n > 20 && last == 3)) return fstr("%drd", n);
    return fstr("%dth", n);
}

std::string KIVOCore::iniLeft(const std::string& s) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) return NOT_FOUND;
    return Ring(*this, s, 0, eq);
}

std::string KIVOCore::iniRight(const std::string& s) {
    size_t eq = s.find('=');
    if (eq == std::string::npos) return NOT_FOUND;
    return Ring(*this, s, eq + 1, s.size() - eq - 1);
}

static bool IsText(char c) { return (signed char)c >= 33; }

std::string KIVOCore::Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && !IsText(s[a])) a++;
    while (b > a && !IsText(s[b - 1])) b--;
    return Ring(*this, s, a, b - a);
}

std::string KIVOCore::Mid(const std::string& s, int start, int len) {
    size_t from = start < 0 ? 0 : (size_t)start;
    if (from > s.size()) from = s.size();
    size_t n = s.size() - from;
    if (len >= 0 && (size_t)len < n) n = (size_t)len;
    return Ring(*this, s, from, n);
}

std::string KIVOCore::Left(const std::string& s, int len) {
    size_t n = s.size();
    if (len >= 0 && (size_t)len < n) n = (size_t)len;
    return Ring(*this, s, 0, n);
}

std::string KIVOCore::Right(const std::string& s, int len) {
    size_t n = len < 0 ? 0 : (size_t)len;
    if (n > s.size()) n = s.size();
    return Ring(*this, s, s.size() - n, n);
}

// Shared by the pads: limits len, then leaves the run of c and the joined text in the
// ring (two advances); the caller cuts the result from the joined text (third advance).
static unsigned PadLength(const std::string& s, unsigned len) {
    size_t room = (size_t)KIVOCore::PAD_LIMIT;
    if (s.size() <= room && room - s.size() < len) len = (unsigned)(room - s.size());
    if (len > (unsigned)KIVOCore::TEMPSTR_CHARS - 1) len = KIVOCore::TEMPSTR_CHARS - 1;
    return len;
}

std::string KIVOCore::LeftPad(const std::string& s, unsigned len, char c) {
    len = PadLength(s, len);
    std::string run(len, c);
    Ring(*this, run, 0, run.size());
    std::string joined = s + run;
    Ring(*this, joined, 0, joined.size());
    return Ring(*this, joined, 0, len);
}

std::string KIVOCore::RightPad(const std::string& s, unsigned len, char c) {
    len = PadLength(s, len);
    std::string run(len, c);
    Ring(*this, run, 0, run.size());
    std::string joined = run + s;
    Ring(*this, joined, 0, joined.size());
    return Ring(*this, joined, joined.size() - len, len);
}

std::string KIVOCore::Strip(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ' ') out += c;
    return Ring(*this, out, 0, out.size());
}

std::string KIVOCore::Split(const std::string& s, char sep, int n) {
    if (n <= 0) return NOT_FOUND;
    size_t start = 0, count = 0, last = s.size() - 1;
    for (size_t p = 0; p < s.size(); p++) {
        if (s[p] != sep && p != last) continue;
        count++;
        size_t end = p == last ? p + 1 : p;
        if (count == (size_t)n) return Ring(*this, s, start, end - start);
        start = p + 1;
    }
    return NOT_FOUND;
}

int KIVOCore::SplitCount(const std::string& s, char sep) {
    int n = 1;
    for (char c : s) n += c == sep;
    return n;
}

static void AddPair(std::string& out, char c, int run) {
    out += (char)(run <= 26 ? 'A' + run - 1 : 'a' + run - 27);
    out += c;
}

std::string KIVOCore::Squeeze(const std::string& s) {
    std::string out;
    if (s.empty()) return out;
    char cur = s[0];
    int run = 1, pairs = 0;
    for (size_t i = 1; i < s.size(); i++) {
        bool flush = s[i] != cur || run == SQUEEZE_MAX_RUN;
        if (!flush) {
            run++;
            continue;
        }
        AddPair(out, cur, run);
        if (++pairs % SQUEEZE_PAIRS_GROUP == 0) out += ' ';
        cur = s[i];
        run = 1;
    }
    AddPair(out, cur, run);
    return out;
}

// A count letter in the last position has no character to repeat and adds nothing.
std::string KIVOCore::Unsqueeze(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c < 'A' || c > 'z') {
            i++;
            continue;
        }
        if (i + 1 >= s.size()) break;
        out.append((size_t)(c <= 'Z' ? c - 64 : c - 70), s[i + 1]);
        i += 2;
    }
    return out;
}

int KIVOCore::Checksum(const std::string& s, int a) {
    uint32_t sum = 0, key = (uint32_t)a;
    for (uint32_t i = 0; i < (uint32_t)s.size(); i++) {
        uint32_t c = (uint32_t)(int32_t)(signed char)s[i];
        uint32_t weight = i + (i + CHECKSUM_D) / CHECKSUM_E + key * (i + 1) + 1;
        sum = (weight * c + sum) % CHECKSUM_M;
    }
    return (int)sum;
}

int KIVOCore::Checksum(const std::string& s) { return Checksum(s, GameNum); }
