// Score messages: reading a request target into a checked record, and writing the reply
// with the online top five of every board. Pure functions of their inputs (no store, no
// network), so they can be fuzzed and tested alone.
#pragma once

enum {
    SCORE_GAME = 571,            // The only game number accepted
    SCORE_BOARDS = 3,            // Boards 1..3 (Easy, Normal, Hard)
    SCORE_TOP = 5,               // Entries of a board's online top
    SCORE_NAME_CHARS = 12,       // A player's name, always exactly this long
    SCORE_ID_MAX = 18,           // Longest player ID (three groups of 6 letters)
    SCORE_MAX = 2000000000,      // Highest score accepted
    SCORE_TARGET_MAX = 8192,     // Longest request target read
    SCORE_MESSAGE_MAX = 1024,    // Longest unescaped message (a real one is about 80)
    SCORE_REPLY_MAX = 4096,      // Reply capacity incl. terminator; a full reply is ~1300
    SCORE_FIELDS_PER_BOARD = 22, // Reply fields per board
};

// Why a request was refused; MSG_OK when it is a valid score message.
enum MessageVerdict {
    MSG_OK = 0,
    MSG_BAD_PATH,   // Not /Scores.php
    MSG_BAD_QUERY,  // Missing, repeated or unknown parameters
    MSG_BAD_GAME,   // Game parameter is not 0571
    MSG_TOO_LONG,   // Target or message over its limit
    MSG_BAD_FIELDS, // Not the 12 fields closed by "KIVO{"
    MSG_BAD_ID,     // ID is not 1..18 upper-case letters
    MSG_BAD_NAME,   // Name is not 12 characters of the name set, or blank
    MSG_BAD_HEADER, // Game, version or mode field wrong
    MSG_BAD_SCORE,  // A score is not a whole number 0..SCORE_MAX
    MSG_VERDICTS,
};

struct ScoreMessage {
    char id[SCORE_ID_MAX + 1];
    char name[SCORE_NAME_CHARS + 1];
    int best[SCORE_BOARDS]; // Board b + 1 at index b
    int latest[SCORE_BOARDS];
};

struct TopEntry {
    char name[SCORE_NAME_CHARS + 1];
    int best;
    int latest;
};

struct TopTable {
    TopEntry entry[SCORE_BOARDS][SCORE_TOP]; // Best first; unused entries are zeroed
    int count[SCORE_BOARDS];
};

const char* VerdictText(int verdict); // Our own words, safe to log

// 1 when c belongs to the name set (space, '-', digits, letters).
int NameChar(char c);

// Finds the escaped Score value in a request target "/Scores.php?Game=0571&Score=...".
// On MSG_OK, *value points into target and *valueLen is its length.
int ParseScoreTarget(const char* target, int n, const char** value, int* valueLen);

// Unescapes, unscrambles with table and checks every field of the message.
int DecodeScoreMessage(const signed char* table, const char* escaped, int n, ScoreMessage& out);

// Both steps: a request target to a checked message.
int ReadScoreRequest(const signed char* table, const char* target, int n, ScoreMessage& out);

// Writes the marked reply (markers included) for top into out; returns its length, or 0
// when cap is too small. Names are reduced to the name set, so no stored text can break
// the layout.
int WriteScoreReply(const TopTable& top, char* out, int cap);
