// Text scrambler and escape codes: the engine's calls and the shared codec the score
// server unscrambles with.
#include "MyGame.h"
#include "ScoreKeyword.h"
#include "textcodec.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

const int GAME = 571;

std::unique_ptr<MyGame> KeyedGame(const char* keyword, int num) {
    std::unique_ptr<MyGame> g(new MyGame());
    g->GameNum = num;
    g->SetKeyword(keyword);
    return g;
}

std::string Unscramble(const MyGame& g, const std::string& s) {
    std::string out(s.size(), '?');
    UnscrambleChars(g.GameScramble, s.data(), &out[0], (int)s.size());
    return out;
}

std::string Escape(const std::string& s, int cap = 4096) {
    std::string out((size_t)cap, 0);
    int n = EscapeText(s.c_str(), &out[0], cap);
    out.resize((size_t)n);
    return out;
}

std::string Unescape(const std::string& s, int cap = 4096) {
    std::string out((size_t)cap, 0);
    int n = UnescapeText(s.data(), (int)s.size(), &out[0], cap);
    if (n < 0) return "<overflow>";
    out.resize((size_t)n);
    return out;
}

} // namespace

TEST(Scrambler, KeywordIsOfTheAgreedForm) {
    std::string k = SCORE_KEYWORD;
    ASSERT_EQ(k.size(), 67u);
    for (char c : k) EXPECT_TRUE(isalnum((unsigned char)c) || c == ' ') << c;
}

TEST(Scrambler, TableFollowsKeywordAndGameNumber) {
    auto g = KeyedGame("Ab", GAME);
    for (int i = 0; i < 64; i++) {
        int k = (i % 2) ? 'b' : 'A';
        EXPECT_EQ(g->GameScramble[i], (i + k + GAME) % 92) << i;
    }
    // The game number shifts every entry by the same amount.
    auto h = KeyedGame("Ab", GAME + 5);
    for (int i = 0; i < 64; i++) EXPECT_EQ(h->GameScramble[i], (g->GameScramble[i] + 5) % 92);
}

TEST(Scrambler, EmptyKeywordOrNonPositiveNumberKeepsTheTable) {
    auto g = KeyedGame("", GAME);
    for (int i = 0; i < 64; i++) EXPECT_EQ(g->GameScramble[i], 0);
    auto z = KeyedGame("key", 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(z->GameScramble[i], 0);
    // A built table survives a later empty keyword or a negative game number.
    auto k = KeyedGame("key", GAME);
    signed char before[64];
    memcpy(before, k->GameScramble, sizeof before);
    k->SetKeyword("");
    EXPECT_EQ(memcmp(before, k->GameScramble, sizeof before), 0);
    k->SetKeyword("key");
    k->GameNum = -3;
    k->Rescramble();
    EXPECT_EQ(memcmp(before, k->GameScramble, sizeof before), 0);
}

TEST(Scrambler, ZeroTableKeepsPrintableTextAndBlanksTheRest) {
    auto g = KeyedGame("", GAME);
    EXPECT_EQ(g->ScrambleTxt("Hello {World} 42|~\t\x80"), "Hello {World  42    ");
    EXPECT_EQ(g->ScrambleTxt(""), "");
}

TEST(Scrambler, RunningOffsetRestartsAndSharesPrefixes) {
    auto g = KeyedGame(SCORE_KEYWORD, GAME);
    std::string a = g->ScrambleTxt("ABCDEFGH{0571{");
    EXPECT_EQ(g->ScrambleTxt("ABCDEFGH{0571{"), a);
    std::string b = g->ScrambleTxt("ABCDEFGH{9999{");
    EXPECT_EQ(a.substr(0, 9), b.substr(0, 9));
    EXPECT_NE(a, b);
    // Every output code lies in 32..123, and the same letter scrambles differently along
    // the text because the offset accumulates.
    std::string same = g->ScrambleTxt(std::string(200, 'x'));
    for (char c : same) EXPECT_TRUE(c >= 32 && c <= 123);
    EXPECT_NE(same.substr(0, 64), same.substr(64, 64));
}

TEST(Scrambler, CodesOutsideTheSetScrambleAsSpace) {
    auto g = KeyedGame(SCORE_KEYWORD, GAME);
    const char odd[] = {'|', '}', '~', '\x7f', '\x80', '\xff', '\t', '\0'};
    for (int i = 0; odd[i]; i++) {
        std::string t = std::string("ab") + odd[i] + "cd";
        EXPECT_EQ(g->ScrambleTxt(t), g->ScrambleTxt("ab cd")) << (int)(unsigned char)odd[i];
    }
}

TEST(Scrambler, InverseReturnsEveryTextOfTheSet) {
    auto g = KeyedGame(SCORE_KEYWORD, GAME);
    std::string all;
    for (int c = 32; c <= 123; c++) all += (char)c;
    // Every code at every position of the table, and texts longer than the table.
    for (int shift = 0; shift < 92; shift++) {
        std::string t = all.substr((size_t)shift) + all.substr(0, (size_t)shift);
        std::string s = g->ScrambleTxt(t);
        ASSERT_EQ(Unscramble(*g, s), t) << shift;
    }
    std::string big;
    for (int i = 0; i < 1000; i++) big += (char)(32 + (i * 37) % 92);
    EXPECT_EQ(Unscramble(*g, g->ScrambleTxt(big)), big);
    EXPECT_EQ(Unscramble(*g, g->ScrambleTxt("a|b\x90")), "a b ");
    // The engine itself offers no inverse.
    EXPECT_EQ(g->UnscrambleTxt("anything"), "I haven't coded this bit yet!");
}

TEST(Scrambler, LongKeywordIsCut) {
    std::string k(5000, 'k');
    auto g = KeyedGame(k.c_str(), GAME);
    EXPECT_EQ(strlen(g->GameKey), (size_t)KIVOCore::GAME_KEY_CHARS - 1);
}

TEST(EscapeCodes, TableAndDroppedCodes) {
    EXPECT_EQ(Escape("a b&c"), "a*!U!*b*!A!*c");
    EXPECT_EQ(Escape("&\\'`\"/>#^{}<|%?+$, "),
              "*!A!**!B!**!C!**!D!**!E!**!F!**!G!**!H!**!I!**!J!**!K!**!L!**!M!**!P!**!Q!**!R!*"
              "*!S!**!T!**!U!*");
    EXPECT_EQ(Escape("x\x80y\xffz\x01~"), "xyz\x01~");
    EXPECT_EQ(Escape("abc=[]*!-_.:;@()"), "abc=[]*!-_.:;@()");
}

TEST(EscapeCodes, OutputNeverOverrunsAndCodesAreNeverCut) {
    EXPECT_EQ(Escape("ab&c", 5), "ab");    // "*!A!*" does not fit whole after "ab"
    EXPECT_EQ(Escape("abcdef", 4), "abc"); // Three characters and the terminator
    EXPECT_EQ(Escape("abc", 1), "");
}

TEST(EscapeCodes, UnescapeUndoesEscape) {
    std::string all;
    for (int c = 1; c < 128; c++) all += (char)c;
    EXPECT_EQ(Unescape(Escape(all)), all);
    // Unknown letters, short tails and stray stars are copied as they are.
    EXPECT_EQ(Unescape("*!N!*x*!A!"), "*!N!*x*!A!");
    EXPECT_EQ(Unescape("**!A!*"), "*&");
    EXPECT_EQ(Unescape("abcdef", 4), "<overflow>");
}
