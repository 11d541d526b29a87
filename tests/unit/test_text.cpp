// Text and number utilities: the ring, conversions, alphabet, splitting, padding, the
// run-length coder and the checksum.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <climits>
#include <random>
#include <string>

namespace {

// Slots taken since TempstrUse was `before`. Adding TEMPSTR_SLOTS keeps the difference from going
// negative when the ring wraps: with 30 slots, from 29 to 1 gives (1 - 29 + 30) % 30 = 2. A full
// turn reads as 0.
int RingAdvance(int before) {
    return (ThisGame.TempstrUse - before + KIVOCore::TEMPSTR_SLOTS) % KIVOCore::TEMPSTR_SLOTS;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

} // namespace

// Works from whatever slot the ring stands at: the first call and the 29 in the loop fill all 30
// slots, so the next one must return the first address again.
TEST(TextRing, ThirtyFirstResultReusesTheFirstSlot) {
    const char* first = ThisGame.fstr("first %d", 1);
    // A copy is needed because `first` points into the ring; comparing the pointer's text with
    // itself would pass even after an overwrite.
    std::string firstText = first;
    for (int i = 2; i <= 30; i++) ThisGame.fstr("n%d", i);
    EXPECT_EQ(std::string(first), firstText); // Still alive after 29 further uses
    const char* again = ThisGame.fstr("thirty-first");
    EXPECT_EQ(again, first);
    EXPECT_STREQ(first, "thirty-first");
}

// TempstrUse is the slot used last and moves on before the write, so from 29 the next text lands
// in slot 0. tstr returns the length instead of the text, which is then found at
// Tempstr[TempstrUse].
TEST(TextRing, SlotsRotateAndTstrCounts) {
    ThisGame.TempstrUse = 29;
    const char* a = ThisGame.fstr("%s-%d", "x", 7);
    EXPECT_EQ(ThisGame.TempstrUse, 0);
    EXPECT_EQ(a, ThisGame.Tempstr[0]);
    EXPECT_STREQ(a, "x-7");
    EXPECT_EQ(ThisGame.tstr("%05d", 42), 5);
    EXPECT_STREQ(ThisGame.Tempstr[ThisGame.TempstrUse], "00042");
    EXPECT_EQ(ThisGame.TempstrUse, 1);
    // A plain remainder would not give 0 here: 12346 % 30 is 16. The expected 0 shows that an
    // index out of range restarts the ring.
    ThisGame.TempstrUse = 12345; // A corrupted index restarts the ring instead of overrunning
    EXPECT_STREQ(ThisGame.fstr("ok"), "ok");
    EXPECT_EQ(ThisGame.TempstrUse, 0);
}

// One character of the slot goes to the terminating zero. tstr reports the length stored, not the
// length wanted as snprintf would, and Trim has the same limit although it takes a std::string.
TEST(TextRing, LongResultsAreTruncatedToOneSlot) {
    std::string big = Repeat('w', 20000);
    const char* r = ThisGame.fstr("%s", big.c_str());
    EXPECT_EQ(strlen(r), (size_t)KIVOCore::TEMPSTR_CHARS - 1);
    EXPECT_EQ(ThisGame.tstr("%s%s", big.c_str(), "tail"), KIVOCore::TEMPSTR_CHARS - 1);
    EXPECT_EQ(ThisGame.Trim(big).size(), (size_t)KIVOCore::TEMPSTR_CHARS - 1);
}

// After 29 further uses the next slot is the one `old` points into, so the call reads its argument
// from the slot its result goes to. The argument must be read before that slot is overwritten.
TEST(TextRing, ArgumentFromTheReusedSlotKeepsItsText) {
    const char* old = ThisGame.fstr("old");
    for (int i = 0; i < 29; i++) ThisGame.fstr("-");
    EXPECT_STREQ(ThisGame.fstr("%s+new", old), "old+new");
}

// Both functions read the int as an unsigned 32-bit value, so -1 becomes 2^32 - 1. Hex gives
// capitals without leading zeros; the texts expected of Bin are decimal digits, 255 staying "255".
TEST(TextNumbers, HexAndBinFormatting) {
    struct Case {
        int n;
        const char *hex, *bin;
    } cases[] = {
        {0, "0", "0"},
        {5, "5", "5"},
        {255, "FF", "255"},
        {-1, "FFFFFFFF", "4294967295"},
        {INT_MIN, "80000000", "2147483648"},
        {0x1234abcd, "1234ABCD", "305441741"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThisGame.Hex(c.n), c.hex);
        EXPECT_EQ(ThisGame.Bin(c.n), c.bin);
    }
    int before = ThisGame.TempstrUse;
    ThisGame.Hex(1);
    ThisGame.Bin(1);
    EXPECT_EQ(RingAdvance(before), 2);
}

// Leading white space, one sign and, in base 16, a 0x prefix are accepted; reading stops at the
// first character that is no digit, and no digits at all give 0. Values outside int are clamped,
// not wrapped: "FFFFFFFF" gives INT_MAX, so Hex(-1) does not read back as -1.
TEST(TextNumbers, ParsingSaturatesAndStopsAtOtherCharacters) {
    std::string ones40 = Repeat('1', 40);
    struct Case {
        int base;
        std::string s;
        int want;
    } cases[] = {
        {16, "FFFFFFFF", INT_MAX},
        {16, "ff", 255},
        {16, " \t0x1A", 26},
        {16, "+0Xff", 255},
        {16, "-10", -16},
        {16, "-80000000", INT_MIN},
        {16, "-80000001", INT_MIN},
        {16, "7FFFFFFF", INT_MAX},
        {16, "12g4", 0x12},
        {16, "", 0},
        {16, "zz", 0},
        {16, "0x", 0},
        {16, "0xg", 0},
        {16, Repeat('F', 60), INT_MAX},
        {2, "101", 5},
        {2, " -11", -3},
        {2, "1012", 5},
        {2, "2", 0},
        {2, ones40, INT_MAX},
        {2, "-" + ones40, INT_MIN},
        {10, "42", 42},
        {10, "  -17x", -17},
        {10, "+5", 5},
        {10, "abc", 0},
        {10, "2147483647", INT_MAX},
        {10, "-2147483648", INT_MIN},
        {10, "99999999999", INT_MAX},
        {10, "-99999999999", INT_MIN},
        {10, "- 5", 0},
        {10, "\n12 34", 12},
    };
    for (const Case& c : cases) {
        int got = c.base == 16  ? ThisGame.HexToInt(c.s)
                  : c.base == 2 ? ThisGame.BinToInt(c.s)
                                : ThisGame.StrToInt(c.s);
        EXPECT_EQ(got, c.want) << "base " << c.base << " '" << c.s << "'";
        // ToInt has to agree with StrToInt on every base 10 case.
        if (c.base == 10) {
            EXPECT_EQ(ThisGame.ToInt(c.s), c.want);
        }
    }
}

// Only the low six bits of n count, so 64 reads as 0 and -1 as 63. The order is '_', '-', ten
// digits from 2, capitals from 12 and small letters from 38; Char64b differs only in writing 0 as
// a space.
TEST(TextAlphabet, Char64AndInt64) {
    struct Case {
        int n;
        char c, b;
    } cases[] = {{0, '_', ' '},  {1, '-', '-'},  {2, '0', '0'},   {11, '9', '9'},
                 {12, 'A', 'A'}, {37, 'Z', 'Z'}, {38, 'a', 'a'},  {63, 'z', 'z'},
                 {64, '_', ' '}, {-1, 'z', 'z'}, {-64, '_', ' '}, {INT_MIN, '_', ' '}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThisGame.Char64(c.n), c.c) << c.n;
        EXPECT_EQ(ThisGame.Char64b(c.n), c.b) << c.n;
    }
    for (int v = 0; v < 64; v++) EXPECT_EQ(ThisGame.Int64(ThisGame.Char64(v)), v);
    // A space does not read back as 0, so text from Char64b cannot be decoded with Int64 where it
    // holds zeros.
    EXPECT_EQ(ThisGame.Int64(' '), 50);
    EXPECT_EQ(ThisGame.Int64('_'), 0);
    // Every char value, negative ones included, must give 0 to 63, since callers may pass any
    // byte. An int counter is used because a signed char could never reach 128.
    for (int code = -128; code < 128; code++) {
        int v = ThisGame.Int64((char)code);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 63);
    }
}

// Four characters of six bits hold 64^4 = 2^24 values, and all of them are tried. ASSERT stops at
// the first mismatch instead of reporting up to 16 million.
TEST(TextAlphabet, FourCharactersRoundTripBelow2To24) {
    for (long n = 0; n < (1L << 24); n++) {
        std::string s = ThisGame.Char64x4(n);
        ASSERT_EQ(ThisGame.Int64x4(s.c_str()), n);
    }
    EXPECT_EQ(ThisGame.Char64x4(2), "0___"); // Least significant group first
    EXPECT_EQ(ThisGame.Char64x4(64 * 12), "_A__");
    // Only the low 24 bits are kept, so a negative number does not survive the round trip: "zzzz"
    // reads back as 2^24 - 1.
    EXPECT_EQ(ThisGame.Char64x4(-1), "zzzz");
}

// Reading must stop at the terminating zero, or at once for a null pointer. Missing characters
// count like '_', so "0A" equals "0A__": 2 + 12 * 64 = 770.
TEST(TextAlphabet, ShortTextsReadMissingCharactersAsZero) {
    EXPECT_EQ(ThisGame.Int64x4(nullptr), 0);
    EXPECT_EQ(ThisGame.Int64x4(""), 0);
    EXPECT_EQ(ThisGame.Int64x4("0"), 2);
    EXPECT_EQ(ThisGame.Int64x4("0A"), 2 + 12 * 64);
    EXPECT_EQ(ThisGame.Int64x4("___A"), 12 * 64 * 64 * 64);
}

// Each letter takes five bits, A = 1 to Z = 26 with 0 for a space, the first letter in the highest
// group at bit 25. Case is lost and other characters become spaces.
TEST(TextSixLetters, PackAndUnpack) {
    EXPECT_EQ(ThisGame.SixDigitString(std::string("abc")), (1 << 25) + (2 << 20) + (3 << 15));
    EXPECT_EQ(ThisGame.SixDigitString(ThisGame.SixDigitString(std::string("abc"))), "ABC   ");
    EXPECT_EQ(ThisGame.SixDigitString(ThisGame.SixDigitString(std::string("a1b-zZq!"))),
              "A B ZZ"); // Only the first six characters count
    EXPECT_EQ(ThisGame.SixDigitString(std::string("")), 0);
    EXPECT_EQ(ThisGame.SixDigitString(27L << 25), "      "); // Groups 27..31 read as spaces
    EXPECT_EQ(ThisGame.SixDigitString(-1L), "      ");
    // With two or three numbers the texts are joined, each keeping its full six characters, so the
    // trailing spaces mark where the next begins.
    int cat = ThisGame.SixDigitString(std::string("CAT")),
        dog = ThisGame.SixDigitString(std::string("DOGS"));
    EXPECT_EQ(ThisGame.SixDigitString(cat, dog), "CAT   DOGS  ");
    EXPECT_EQ(ThisGame.SixDigitString(dog, cat, dog), "DOGS  CAT   DOGS  ");
}

// The fixed seed gives the same 5000 texts on every run. Texts shorter than six letters come back
// padded with spaces, hence the suffix on the expected text.
TEST(TextSixLetters, CapitalsRoundTrip) {
    std::mt19937 rng(571);
    for (int i = 0; i < 5000; i++) {
        std::string s(1 + rng() % 6, 'A');
        for (char& c : s) c = (char)('A' + rng() % 26);
        std::string back = ThisGame.SixDigitString((long)ThisGame.SixDigitString(s));
        EXPECT_EQ(back, s + std::string(6 - s.size(), ' '));
    }
}

// 11, 12 and 13 take "th" in spite of their last digit, and so do zero and the negative numbers:
// -21 gives "-21th".
TEST(TextOrdinals, Suffixes) {
    struct Case {
        int n;
        const char* want;
    } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},     {4, "4th"},
                 {11, "11th"}, {12, "12th"}, {13, "13th"},   {21, "21st"},
                 {22, "22nd"}, {23, "23rd"}, {101, "101st"}, {111, "111st"},
                 {0, "0th"},   {-1, "-1th"}, {-21, "-21th"}, {1000, "1000th"}};
    for (const Case& c : cases) EXPECT_STREQ(ThisGame.nth(c.n), c.want);
}

// The cut is at the first '=', so a value may hold more of them. "-=+=-" means there was no '=' at
// all, which keeps "noequals" apart from "k=", whose value is empty.
TEST(TextSettings, IniLeftAndRight) {
    struct Case {
        const char *s, *left, *right;
    } cases[] = {{"key=value=x", "key", "value=x"},
                 {"noequals", "-=+=-", "-=+=-"},
                 {"=v", "", "v"},
                 {"k=", "k", ""},
                 {"", "-=+=-", "-=+=-"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThisGame.iniLeft(c.s), c.left) << c.s;
        EXPECT_EQ(ThisGame.iniRight(c.s), c.right) << c.s;
    }
    int before = ThisGame.TempstrUse;
    ThisGame.iniLeft("none");
    EXPECT_EQ(RingAdvance(before), 0); // "-=+=-" takes no slot
    ThisGame.iniLeft("a=b");
    EXPECT_EQ(RingAdvance(before), 1);
}

// Trim cuts at both ends only and leaves the inner tab. Besides white space it drops the bytes
// 0x80 and 0xff there.
TEST(TextCuts, TrimMidLeftRight) {
    EXPECT_EQ(ThisGame.Trim("  a\tb "), "a\tb");
    EXPECT_EQ(ThisGame.Trim(" \t\n\r "), "");
    EXPECT_EQ(ThisGame.Trim(""), "");
    // The literal is split because a hex escape takes every hex digit that follows: "\x80a" would
    // be read as one escape.
    EXPECT_EQ(ThisGame.Trim("\x80"
                            "a b\xff"),
              "a b");
    EXPECT_EQ(ThisGame.Trim("!x!"), "!x!");
    // A length of -1 means up to the end, and a length past the end is cut. A negative start
    // counts as 0 without shortening the length: -3 with 2 gives "ab".
    struct Case {
        int start, len;
        const char* want;
    } mids[] = {{0, 3, "abc"}, {2, 2, "cd"}, {4, 10, "ef"}, {3, -1, "def"},
                {6, 2, ""},    {9, 2, ""},   {-3, 2, "ab"}, {0, 0, ""}};
    for (const Case& c : mids) EXPECT_EQ(ThisGame.Mid("abcdef", c.start, c.len), c.want);
    // A negative length is treated differently by the two: Left returns the whole text, Right an
    // empty one.
    struct Side {
        int len;
        const char *left, *right;
    } sides[] = {{2, "ab", "ef"},
                 {0, "", ""},
                 {6, "abcdef", "abcdef"},
                 {9, "abcdef", "abcdef"},
                 {-1, "abcdef", ""}};
    for (const Side& c : sides) {
        EXPECT_EQ(ThisGame.Left("abcdef", c.len), c.left) << c.len;
        EXPECT_EQ(ThisGame.Right("abcdef", c.len), c.right) << c.len;
    }
}

// LeftPad keeps the start of the text and fills after it; RightPad keeps the end and fills before
// it. The expected lengths fit a limit of 1023 less the text's size: 1000 characters leave 23
// although 50 were asked for, and "xy" leaves 1021. The 2000-character texts get the full length
// asked for.
TEST(TextPadding, PadsCutsAndLimits) {
    std::string k1000 = Repeat('k', 1000);
    // Different first and last letters show which end was kept; in a text of equal letters a cut
    // from the wrong end would look the same.
    k1000[0] = 'F';
    k1000[999] = 'L';
    std::string k2000 = Repeat('m', 2000);
    struct Case {
        std::string s;
        unsigned len;
        std::string left, right;
    } cases[] = {
        {"ab", 5, "ab...", "...ab"},
        {"abcdef", 3, "abc", "def"},
        {"", 3, "...", "..."},
        {"ab", 0, "", ""},
        {k1000, 50, k1000.substr(0, 23), k1000.substr(977)},
        {"xy", 4000000000u, "xy" + Repeat('.', 1019), Repeat('.', 1019) + "xy"}, // len 1021
        {k2000, 100, k2000.substr(0, 100), k2000.substr(1900)},
        {k2000, 3000, k2000 + Repeat('.', 1000), Repeat('.', 1000) + k2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThisGame.LeftPad(c.s, c.len, '.'), c.left) << c.s.size() << " " << c.len;
        EXPECT_EQ(ThisGame.RightPad(c.s, c.len, '.'), c.right) << c.s.size() << " " << c.len;
    }
    // This one call takes three slots, so padding uses up the ring faster than fstr does, and a
    // pointer kept from fstr lives for fewer calls.
    int before = ThisGame.TempstrUse;
    ThisGame.LeftPad("a", 4, ' ');
    EXPECT_EQ(RingAdvance(before), 3);
}

TEST(TextCuts, StripRemovesOnlySpaces) {
    EXPECT_EQ(ThisGame.Strip(" a b\tc  d "), "ab\tcd");
    EXPECT_EQ(ThisGame.Strip("   "), "");
}

// Fields count from 1, and "-=+=-" means there is no such field, while an empty field between
// separators gives "". A separator that ends the text stays with the field before it: field 2 of
// "a,b," is "b,".
TEST(TextFields, SplitQuirksAndCount) {
    struct Case {
        const char* s;
        char sep;
        int n;
        const char* want;
    } cases[] = {
        {"a,,b", ',', 2, ""},       {"a,b,", ',', 2, "b,"},    {"a,b,", ',', 3, "-=+=-"},
        {"a,b,c", ',', 1, "a"},     {"a,b,c", ',', 3, "c"},    {"a,b,c", ',', 4, "-=+=-"},
        {"a,b", ',', 0, "-=+=-"},   {"a,b", ',', -1, "-=+=-"}, {"", ',', 1, "-=+=-"},
        {"abc", ',', 1, "abc"},     {",", ',', 1, ","},        {",x", ',', 1, ""},
        {"1|22|333", '|', 2, "22"},
    };
    for (const Case& c : cases) EXPECT_EQ(ThisGame.Split(c.s, c.sep, c.n), c.want) << c.s;
    // The count is the separators plus one, so it can exceed the fields Split finds: "a,b," counts
    // 3, yet its field 3 is "-=+=-".
    EXPECT_EQ(ThisGame.SplitCount("a,b,", ','), 3);
    EXPECT_EQ(ThisGame.SplitCount("", ','), 1);
    EXPECT_EQ(ThisGame.SplitCount(",,", ','), 3);
}

// Each run becomes a count letter and the character: A to Z for 1 to 26, a to z for 27 to 52.
// Longer runs are split, 53 giving "zcAc" for 52 + 1. A space separates groups of ten pairs, as
// the eleven single runs of alt11 show.
TEST(TextSqueeze, EncodingExamples) {
    std::string alt11 = "ababababab"
                        "a";
    struct Case {
        std::string s, squeezed;
    } cases[] = {
        {"aaab", "CaAb"},
        {"", ""},
        {"x", "Ax"},
        {Repeat('c', 26), "Zc"},
        {Repeat('c', 27), "ac"},
        {Repeat('c', 52), "zc"},
        {Repeat('c', 53), "zcAc"},
        {Repeat('c', 104), "zczc"},
        {alt11, "AaAbAaAbAaAbAaAbAaAb Aa"},
        {"abababababababababab"
         "cd",
         "AaAbAaAbAaAbAaAbAaAb AaAbAaAbAaAbAaAbAaAb AcAd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThisGame.Squeeze(c.s), c.squeezed) << c.s;
        // Decodes the expected text and not Squeeze's own output, so an error made alike in both
        // directions cannot cancel out.
        EXPECT_EQ(ThisGame.Unsqueeze(c.squeezed), c.s);
    }
}

// Small letters count as their code less 70, and '[' follows the same rule: 91 - 70 = 21. A space
// is skipped where a count is due, which is how the group separators vanish, but right after a
// count it is ordinary data.
TEST(TextSqueeze, DecodingOddInput) {
    struct Case {
        const char *s, *want;
    } cases[] = {
        {"[x", "xxxxxxxxxxxxxxxxxxxxx"}, // Between 'Z' and 'a': 21
        {"Ab C", "b"},                   // Trailing count letter adds nothing
        {"1Ab", "b"},                    // Non-count characters are skipped
        {"Ba Bb", "aabb"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ThisGame.Unsqueeze(c.s), c.want) << c.s;
}

TEST(TextSqueeze, RoundTripOfRandomTexts) {
    std::mt19937 rng(12345);
    // 256 covers every byte value, including zeros, spaces and letters that look like counts; the
    // small alphabets give many short runs.
    for (int alphabet : {2, 3, 26, 256}) {
        for (int i = 0; i < 300; i++) {
            std::string s(rng() % 400, 'a');
            for (char& c : s) {
                c = (char)(alphabet == 256 ? rng() % 256 : 'a' + rng() % alphabet);
                // About a quarter of the characters repeat the one before, already final because
                // the loop runs forward. The first has none before it, hence the address check.
                if (rng() % 4 == 0 && &c != &s[0]) c = (&c)[-1]; // Encourage runs
            }
            ASSERT_EQ(ThisGame.Unsqueeze(ThisGame.Squeeze(s)), s) << alphabet;
        }
    }
}

TEST(TextChecksum, WeightsKeyAndRange) {
    EXPECT_EQ(ThisGame.Checksum("A", 0), 130);     // Weight 0 + 13/7 + 0 + 1 = 2
    EXPECT_EQ(ThisGame.Checksum("AB", 1), 591);    // 3*65 + 6*66
    EXPECT_EQ(ThisGame.Checksum("\xff", 0), 2302); // -1 wraps to 2^32 - 1
    EXPECT_EQ(ThisGame.Checksum("", 9), 0);
    // The weight depends on the position, so swapping two letters must change the sum.
    EXPECT_NE(ThisGame.Checksum("ab", 0), ThisGame.Checksum("ba", 0));
    // Without a key argument the checksum uses GameNum. ThisGame is shared by all tests, so the
    // number is put back; EXPECT does not leave the test early, so the restore is reached.
    int saved = ThisGame.GameNum;
    ThisGame.GameNum = 571;
    EXPECT_EQ(ThisGame.Checksum("Cobalt"), ThisGame.Checksum("Cobalt", 571));
    ThisGame.GameNum = saved;
    std::mt19937 rng(3);
    int differ = 0;
    for (int i = 0; i < 500; i++) {
        std::string s(1 + rng() % 300, 'a');
        for (char& c : s) c = (char)(rng() % 256);
        int a = (int)rng();
        int v = ThisGame.Checksum(s, a);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 4096);
        differ += v != ThisGame.Checksum(s, a + 1);
    }
    // With only 4096 possible values two keys may agree by chance, so a few equal results out of
    // 500 are allowed.
    EXPECT_GT(differ, 450); // The key changes the value
}
