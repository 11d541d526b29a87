// The board page served at "/": the three verified boards and the three boards of the
// score exchange, rendered on the server as plain HTML (no script), readable on a phone.
// Every stored text goes through HtmlEscape.
#include "api.h"

#include "message.h"

#include <cstdio> // Required for: snprintf()

namespace {

// Sizes the row array and is passed for both counts in the RunBoard call, so the three stay equal.
enum { PAGE_VERIFIED_ROWS = 10 };

// Leaves the body element open; RenderBoardPage appends the sections and then the closing tags.
const char* const HEAD =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Cobalt Lantern - Scores</title><style>"
    "body{margin:0;padding:1em;background:#0b1230;color:#dfe6ff;font:16px/1.4 sans-serif}"
    "h1{font-size:1.6em;color:#7fb2ff;margin:.2em 0}h2{font-size:1.2em;margin:1em 0 .3em}"
    "section{display:flex;flex-wrap:wrap;gap:1em}"
    "div.board{flex:1 1 18em;background:#131c45;border-radius:8px;padding:.6em 1em}"
    "table{width:100%;border-collapse:collapse}td,th{padding:.25em .3em;text-align:left}"
    "td.score,th.score{text-align:right;font-variant-numeric:tabular-nums}"
    "tr:nth-child(even){background:#18235a}a{color:#9cc4ff}p.empty{color:#8a93b8}"
    "</style></head><body>\n<h1>Cobalt Lantern</h1>"
    "<p><a href=\"/play/\">Play in your browser</a></p>\n";

// Appends to out without clearing it. The longest 64-bit value takes 20 characters with its sign,
// so 32 bytes hold any v and the terminator.
void Number(long long v, std::string& out) {
    char text[32];
    snprintf(text, sizeof text, "%lld", v);
    out += text;
}

// 1 when the store answered.
int VerifiedBoard(ScoreStore& store, int difficulty, std::string& out) {
    BoardEntry rows[PAGE_VERIFIED_ROWS];
    int n = RunBoard(store, difficulty, PAGE_VERIFIED_ROWS, rows, PAGE_VERIFIED_ROWS);
    out += "<div class=\"board\" id=\"verified-";
    out += DIFFICULTY_TITLES[difficulty];
    out += "\"><h2>";
    out += DIFFICULTY_TITLES[difficulty];
    out += "</h2>";
    if (n <= 0) {
        out += n < 0 ? "<p class=\"empty\">Not available</p></div>\n"
                     : "<p class=\"empty\">No verified runs yet</p></div>\n";
        return n == 0;
    }
    out += "<table><tr><th>#</th><th>Name</th><th class=\"score\">Score</th><th>Replay</th></tr>";
    for (int i = 0; i < n; i++) {
        out += "<tr><td>";
        Number(i + 1, out);
        out += "</td><td class=\"name\">";
        HtmlEscape(rows[i].name, out);
        out += "</td><td class=\"score\">";
        Number(rows[i].score, out);
        // Watched in the browser game, or the file itself for the desktop game.
        out += "</td><td><a href=\"/play/?watch=";
        HtmlEscape(rows[i].id, out);
        out += "\">watch</a> <a href=\"/api/v1/runs/";
        HtmlEscape(rows[i].id, out);
        out += "/replay\" download>download</a></td></tr>";
    }
    out += "</table></div>\n";
    return 1;
}

// Boards count from 0 but titles from 1, so b = 0 takes DIFFICULTY_TITLES[1]. A null top gives the
// same text as an empty board.
void ExchangeBoard(const TopTable* top, int b, std::string& out) {
    out += "<div class=\"board\" id=\"exchange-";
    out += DIFFICULTY_TITLES[b + 1];
    out += "\"><h2>";
    out += DIFFICULTY_TITLES[b + 1];
    out += "</h2>";
    if (!top || top->count[b] == 0) {
        out += "<p class=\"empty\">No scores yet</p></div>\n";
        return;
    }
    out += "<table><tr><th>#</th><th>Name</th><th class=\"score\">Best</th></tr>";
    for (int i = 0; i < top->count[b]; i++) {
        out += "<tr><td>";
        Number(i + 1, out);
        out += "</td><td class=\"name\">";
        HtmlEscape(top->entry[b][i].name, out);
        out += "</td><td class=\"score\">";
        Number(top->entry[b][i].best, out);
        out += "</td></tr>";
    }
    out += "</table></div>\n";
}

} // namespace

// Appends in one pass, so the ampersands it writes are not escaped again: a<b& becomes
// a&lt;b&amp;. With both quote characters covered, the result fits element text and quoted
// attributes. UTF-8 bytes pass through unchanged; text must not be null.
void HtmlEscape(const char* text, std::string& out) {
    for (const char* c = text; *c; c++) {
        switch (*c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += *c;
        }
    }
}

int RenderBoardPage(ScoreStore& store, std::string& out) {
    out = HEAD;
    out += "<h2>Verified</h2><p>Every run here was replayed by the server from the player's "
           "recorded inputs.</p>\n<section>\n";
    int whole = 1;
    for (int d = 1; d <= 3; d++) whole &= VerifiedBoard(store, d, out);
    out += "</section>\n<h2>All scores</h2><section>\n";
    static thread_local TopTable top;
    int ok = StoreTop(store, top) == 1;
    for (int b = 0; b < SCORE_BOARDS; b++) ExchangeBoard(ok ? &top : nullptr, b, out);
    out += "</section>\n</body></html>\n";
    return whole && ok;
}
