// Text codec shared by the game and the score server: the keyed scrambler of score
// messages and the escape codes of request queries. Pure arithmetic on caller-owned
// buffers: no engine state, no window, audio or GL, no allocation, so the score server
// links it on its own (library kivo_scramble).
#pragma once

enum {
    SCRAMBLE_TABLE = 64,   // Offsets in a scramble table; longer texts reuse it from entry 0
    SCRAMBLE_FIRST = 32,   // Lowest character code a scrambled text uses (space)
    SCRAMBLE_CODES = 92,   // Codes 32..123; value of a character = code - 32
    ESCAPE_CODE_CHARS = 5, // Every escape code is "*!X!*"
};

// Builds table[0..63] = (i + keyword[i mod L] + gameNum) mod 92 from a zero-terminated
// keyword of length L. Returns 0 and leaves the table alone when L is 0 or gameNum <= 0.
int ScrambleTableBuild(const char* keyword, int gameNum, signed char* table);

// Scrambles n characters of in into out (out[n] is not written; in == out is allowed).
// Characters outside 32..123 count as a space; every output code lies in 32..123.
void ScrambleChars(const signed char* table, const char* in, char* out, int n);

// The inverse of ScrambleChars with the same table: returns each character's original
// code, or a space for one that was outside 32..123 before scrambling.
void UnscrambleChars(const signed char* table, const char* in, char* out, int n);

// The escape code of character c ("*!A!*" ...), or null when c is sent as it is.
const char* EscapeCodeOf(char c);

// Escapes the zero-terminated text in into out (capacity cap incl. terminator): listed
// characters become their codes, other codes 1..127 are copied, codes 128+ are dropped.
// Returns the characters written; it stops before the first code that does not fit whole.
int EscapeText(const char* in, char* out, int cap);

// Undoes EscapeText on n characters of in: each "*!X!*" with a known letter becomes its
// character, everything else is copied. Returns the length written to out (capacity cap
// incl. terminator), or -1 when the result does not fit.
int UnescapeText(const char* in, int n, char* out, int cap);
