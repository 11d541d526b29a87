// Score messages: what the server accepts from a request target, and the reply layout
// the game reads.
#include "server_support.h"

#include <algorithm>
#include <cstring>

using namespace scoretest;

namespace {

// Scores for the three boards, chosen at the edges: board 2 is never played, and 2000000000 is the
// highest score the server accepts, since the table of malformed fields below expects 2000000001
// to be refused.
const int BEST[3] = {1200, 0, 2000000000};
const int LAST[3] = {800, 0, 1};

// Passes the target by pointer and length, as the reader takes it, and hands back only the
// verdict. When out is given it receives the message whatever the verdict, so its fields mean
// something only after MSG_OK.
int Verdict(const std::string& target, ScoreMessage* out = nullptr) {
    ScoreMessage m;
    int v = ReadScoreRequest(Table(), target.data(), (int)target.size(), m);
    if (out) *out = m;
    return v;
}

} // namespace

TEST(ScoreMessage, GameMessageDecodesToItsFields) {
    ScoreMessage m;
    // An ID of 18 letters is the longest shown to pass; the same ID with an S added is refused in
    // the next test. The assertion stops the test here because the field checks below need a
    // decoded message.
    ASSERT_EQ(Verdict(Target(PlainMessage("ABCDEFGHIJKLMNOPQR", "Ann-Marie 07", BEST, LAST)), &m),
              MSG_OK);
    EXPECT_STREQ(m.id, "ABCDEFGHIJKLMNOPQR");
    EXPECT_STREQ(m.name, "Ann-Marie 07");
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(m.best[b], BEST[b]);
        EXPECT_EQ(m.latest[b], LAST[b]);
    }
    // The game's example message with empty boards, and a one-letter ID.
    EXPECT_EQ(Verdict(Target("A{BOB         {0571{0001{0000{1200{800{0{0{0{0{KIVO{")), MSG_OK);
}

TEST(ScoreMessage, EveryMalformedFieldIsRefused) {
    // A name must fill exactly 12 characters, padded with spaces. A sound message has 12 fields,
    // each closed by '{': ID, name, three header fields, six scores and KIVO. Apart from the empty
    // message and the last row, each row departs from that form in one place, so its verdict names
    // the check that caught it.
    const std::string ok12 = "BOB         ";
    struct Case {
        std::string plain;
        int verdict;
    } cases[] = {
        {"", MSG_BAD_FIELDS},
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{KIVO{", MSG_BAD_FIELDS}, // 11 fields
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{0{KIVO{", MSG_BAD_FIELDS},
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVX{", MSG_BAD_FIELDS},
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO{x", MSG_BAD_FIELDS},
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO", MSG_BAD_FIELDS},
        {"{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_ID},
        {"ABCDEFGHIJKLMNOPQRS{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_ID},
        {"Id{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_ID},
        {"I D{" + ok12 + "{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_ID},
        {"ID{BOB{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_NAME},
        {"ID{BOB          {0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_NAME}, // 13
        {"ID{BOB_'OR 1=1{0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_NAME},
        {"ID{            {0571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_NAME},
        {"ID{" + ok12 + "{0572{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_HEADER},
        {"ID{" + ok12 + "{571{0001{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_HEADER},
        {"ID{" + ok12 + "{0571{0002{0000{1{1{0{0{0{0{KIVO{", MSG_BAD_HEADER},
        {"ID{" + ok12 + "{0571{0001{0001{1{1{0{0{0{0{KIVO{", MSG_BAD_HEADER},
        {"ID{" + ok12 + "{0571{0001{0000{-5{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{2000000001{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{99999999999{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{12a{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{+5{1{0{0{0{0{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{1{1{0{0{0{ 7{KIVO{", MSG_BAD_SCORE},
        {"ID{" + ok12 + "{0571{0001{0000{2000000000{0{0{0{0{0{KIVO{", MSG_OK},
    };
    // Target() wraps each text in a sound request target, so only the message itself can cause a
    // refusal.
    for (const Case& c : cases) EXPECT_EQ(Verdict(Target(c.plain)), c.verdict) << c.plain;
}

TEST(ScoreMessage, RequestTargetIsCheckedBeforeTheMessage) {
    // One sound message serves the whole table, so the rows that carry it differ only in path or
    // query. Game and Score may come in either order, but each must appear exactly once with
    // nothing beside them.
    std::string wire = WireMessage(PlainMessage("AB", "Zed         ", BEST, LAST));
    struct Case {
        std::string target;
        int verdict;
    } cases[] = {
        {"/Scores.php?Game=0571&Score=" + wire, MSG_OK},
        {"/Scores.php?Score=" + wire + "&Game=0571", MSG_OK},
        {"/scores.php?Game=0571&Score=" + wire, MSG_BAD_PATH},
        {"/Scores.php/x?Game=0571&Score=" + wire, MSG_BAD_PATH},
        {"/Scores.php", MSG_BAD_QUERY},
        {"/Scores.php?", MSG_BAD_QUERY},
        {"/Scores.php?Score=" + wire, MSG_BAD_QUERY},
        {"/Scores.php?Game=0571", MSG_BAD_QUERY},
        {"/Scores.php?Game=0571&Score=" + wire + "&Score=" + wire, MSG_BAD_QUERY},
        {"/Scores.php?Game=0571&Score=" + wire + "&", MSG_BAD_QUERY},
        {"/Scores.php?Game=0571&Score=" + wire + "&x=1", MSG_BAD_QUERY},
        {"/Scores.php?Game=0571&Game=0571&Score=" + wire, MSG_BAD_QUERY},
        {"/Scores.php?Game=0572&Score=" + wire, MSG_BAD_GAME},
        {"/Scores.php?Game=571&Score=" + wire, MSG_BAD_GAME},
        {"/Scores.php?Game=0571&Score=", MSG_BAD_FIELDS},
        {"/Scores.php?Game=0571&Score=" + std::string(9000, 'a'), MSG_TOO_LONG},
        {"/Scores.php?Game=0571&Score=" + std::string(6000, 'a'), MSG_TOO_LONG},
    };
    // The long rows hold thousands of characters, so a failure prints just the first 80.
    for (const Case& c : cases) EXPECT_EQ(Verdict(c.target), c.verdict) << c.target.substr(0, 80);
}

TEST(ScoreMessage, BrokenEscapesNeverPass) {
    std::string wire = WireMessage(PlainMessage("AB", "Zed         ", BEST, LAST));
    // A code cut short, an unknown letter, a raw '%' sequence: each changes the text the
    // server unscrambles, so the fields no longer check out.
    size_t code = wire.find("*!");
    // The edits below index from this position, so the test cannot go on without a code in the
    // message.
    ASSERT_NE(code, std::string::npos);
    // Keeps "*!" and one character after it, then drops the next two.
    std::string cut = wire.substr(0, code + 3) + wire.substr(code + 5);
    std::string unknown = wire;
    unknown[code + 2] = 'Z';
    // The last two variants leave the message whole and add text before or after it. Only "not
    // MSG_OK" is asked for, as the check that trips depends on what the damaged text turns into.
    for (const std::string& w : {cut, unknown, "%7B%7D" + wire, wire + "*!U"})
        EXPECT_NE(Verdict("/Scores.php?Game=0571&Score=" + w), MSG_OK) << w;
}

TEST(ScoreReply, LayoutHasTwentyTwoFieldsPerBoard) {
    TopTable top;
    // Zeroing makes every place not filled below an empty name with score 0, which fields 11 and
    // 12 rely on.
    memset(&top, 0, sizeof top);
    snprintf(top.entry[0][0].name, sizeof top.entry[0][0].name, "Ann         ");
    top.entry[0][0].best = 5000;
    top.entry[0][0].latest = 40;
    // Holds the field separator and the start of the reply's end marker; copied unchanged, it
    // would add a field and shift all later ones.
    snprintf(top.entry[0][1].name, sizeof top.entry[0][1].name, "x{y}[-\r\nEnd");
    top.entry[0][1].best = 10;
    top.count[0] = 2;
    // Fills board 3 with full-width names and ten-digit scores, so the length check below sees
    // long entries. Board 2 stays empty.
    for (int i = 0; i < 5; i++) {
        snprintf(top.entry[2][i].name, sizeof top.entry[2][i].name, "zzzzzzzzzzzz");
        top.entry[2][i].best = 2000000000 - i;
    }
    top.count[2] = 5;
    char out[SCORE_REPLY_MAX];
    int n = WriteScoreReply(top, out, (int)sizeof out);
    ASSERT_GT(n, 0);
    EXPECT_LT(n, 10000);
    std::string whole(out, (size_t)n);
    std::string body = BodyOf(whole);
    // Rebuilding the reply from its body shows that nothing stands before the opening marker or
    // after the closing one.
    ASSERT_EQ(whole, "[-\r\nData-]" + body + "[-\r\nEnd-]");
    // Fields count from 1. A board takes a title, its number and five places of four fields, 2 + 5
    // * 4 = 22, so board index b starts at field 22 * b + 1: 1, 23 and 45.
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(Field(body, 22 * b + 1), "OnlineScores");
        EXPECT_EQ(Field(body, 22 * b + 2), std::to_string(b + 1));
    }
    EXPECT_EQ(Field(body, 3), "Ann         ");
    EXPECT_EQ(Field(body, 4), "5000");
    EXPECT_EQ(Field(body, 7), "x y  -  End"); // Stored text outside the name set is blanked
    EXPECT_EQ(Field(body, 8), "10");
    EXPECT_EQ(Field(body, 11), ""); // Empty places: no name, score 0
    EXPECT_EQ(Field(body, 12), "0");
    // Board index 2 starts after 44 fields and its fifth place after 4 * 4 more, so the name is
    // field 63 and the best score field 64, 2000000000 - 4.
    EXPECT_EQ(Field(body, 44 + 4 * 4 + 3), "zzzzzzzzzzzz");
    EXPECT_EQ(Field(body, 44 + 4 * 4 + 4), "1999999996");
    EXPECT_EQ(std::count(body.begin(), body.end(), '{'), 66); // Every field closed
    EXPECT_EQ(WriteScoreReply(top, out, 100), 0); // Too small: nothing half-written counts
}
