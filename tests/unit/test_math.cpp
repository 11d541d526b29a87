// Degree math, the two random generators and the collision tests.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

// Fixed clock for the time-based generator.
long long FixedNow = 0;
// The time is read from FixedNow at each call, so changing FixedNow moves the clock without
// installing the hook again.
long long FixedClock() { return FixedNow; }

// Replaces the clock for the life of the object. The destructor sets the hook to null and does not
// put back an earlier one, so scopes must not be nested.
struct FixedClockScope {
    explicit FixedClockScope(long long now) {
        FixedNow = now;
        ASys.ClockHook = FixedClock;
    }
    ~FixedClockScope() { ASys.ClockHook = nullptr; }
};

// Game number set for one test, restored afterwards.
struct GameNumScope {
    // The constructor's initialiser list fills this before the body overwrites GameNum, which is
    // how the old value survives for the destructor.
    int saved;
    explicit GameNumScope(int n) : saved(ThisGame.GameNum) { ThisGame.GameNum = n; }
    ~GameNumScope() { ThisGame.GameNum = saved; }
};

// Reseeds first, so the result depends only on the seed and the current GameNum, not on earlier
// draws. It leaves the shared generator n draws into the sequence, so a caller that wants the
// start must seed again.
std::vector<float> Draws(int seed, int n) {
    ThisGame.SeedRnd(seed);
    std::vector<float> out;
    for (int i = 0; i < n; i++) out.push_back(ThisGame.Rnd(0, 1000));
    return out;
}

// Reference model of the seeded generator written straight from the step list, valid
// while every sum stays non-negative and inside 32 bits (small non-negative seeds).
struct RefRand {
    // The seed is split in two: the remainder by 256 is the table cursor and the quotient plus the
    // game number is the first addend. Seed 70000 with game 571 gives bit 112 and plus 273 + 571 =
    // 844.
    int seed, count = 0, bit, plus, out = 0;
    RefRand(int s, int game) : seed(s), bit(s % 256), plus(s / 256 + game) {}
    // The cast fixes the signedness, since plain char may be signed or unsigned by platform. The
    // index must be 0..255, which Next ensures by reducing modulo 256 before each lookup.
    int T(int i) { return (signed char)KIVOCore::qRand_Txt[i]; }
    // The order of the steps is part of the sequence: the cursor moves three times, and each move
    // uses the plus just computed. Seed 0 with game 571 starts with count 7 and bit 571 % 256 =
    // 59, so plus becomes T(59) + 578.
    int Next() {
        count += 7;
        bit = (bit + plus) % 256;
        plus = (T(bit) + count + plus) % 13817278;
        bit = (bit + plus) % 256;
        plus = (T(bit) + plus + seed) % 15215178;
        bit = (bit + plus + count) % 256;
        // count grows by 7 per draw without being reduced, so it needs its own modulo before it
        // can serve as a table index.
        out = T(bit) + T(count % 256);
        out = (out * 16 + bit + count) % 371716;
        // The previous line leaves at most 371715, so this sum stays below 396 million and fits an
        // int. The result is 0..1310724, hence the division by 1310725 for a fraction below 1.
        out = (out * 1024 + plus) % 1310725;
        return out;
    }
};

} // namespace

// With two points the angle is a heading: up is 0, right is 90, down is 180, with y growing
// downwards. With two numbers the arguments go in atan2 order, so (1, 0) is also a quarter turn.
TEST(MathTrig, DegreeConventionsAndAtanFactor) {
    struct Case {
        // A tolerance of 0 demands the exact value.
        float got, want, tol;
    } cases[] = {
        {ThisGame.Sin(90), 1.0f, 1e-6f},
        {ThisGame.Sin(30), 0.5f, 1e-6f},
        {ThisGame.Cos(0), 1.0f, 0},
        {ThisGame.Cos(180), -1.0f, 1e-6f},
        {ThisGame.Sin(-90), -1.0f, 1e-6f},
        // The coarse divisor 0.017453 makes right 90.0015 and down 180.003.
        {ThisGame.Atan2(0, 0, 10, 0), 90.0015f, 1e-4f},
        {ThisGame.Atan2(0, 0, 0, 10), 180.003f, 1e-3f},
        {ThisGame.Atan2(0, 0, 0, -10), 0.0f, 0},
        {ThisGame.Atan2(0, 0, -10, 0), -90.0015f, 1e-4f},
        {ThisGame.Atan2(1.0f, 0.0f), 90.0015f, 1e-4f},
        {ThisGame.Atan2(0.0f, -1.0f), 180.003f, 1e-3f},
        {ThisGame.aTan2(5, 5, 15, 5), 90.0015f, 1e-4f},
        {ThisGame.aTan2(-1.0f, 0.0f), -90.0015f, 1e-4f},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_NEAR(cases[i].got, cases[i].want, cases[i].tol) << "case " << i;
    // Pins the coarse divisor: an exact radian-to-degree factor would give 90 here.
    EXPECT_NE(ThisGame.Atan2(0, 0, 10, 0), 90.0f);
}

TEST(MathTrig, HeadingFromAtan2MovesTowardsTarget) {
    // A body at (100, 100) moving along the heading to (160, 20) with Sin for x and
    // -Cos for y must end near the target.
    float a = ThisGame.Atan2(100, 100, 160, 20);
    // The offset is (60, -80), so the distance is 100, the sine 0.6 and the cosine 0.8. The coarse
    // divisor turns the heading by about 0.0006 degrees, some 0.001 units at this distance, well
    // inside the tolerance of 0.01.
    float d = ThisGame.Dist(100, 100, 160, 20);
    EXPECT_NEAR(100 + ThisGame.Sin(a) * d, 160, 0.01);
    EXPECT_NEAR(100 - ThisGame.Cos(a) * d, 20, 0.01);
}

TEST(MathBasics, ModAbsDistPyth) {
    EXPECT_FLOAT_EQ(ThisGame.Mod(7, 3), 1);
    // The remainder takes the sign of the dividend, as fmod does; the sign of the divisor has no
    // effect.
    EXPECT_FLOAT_EQ(ThisGame.Mod(-7, 3), -1);
    EXPECT_FLOAT_EQ(ThisGame.Mod(7, -3), 1);
    EXPECT_FLOAT_EQ(ThisGame.Mod(5.5f, 2), 1.5f);
    EXPECT_FLOAT_EQ(ThisGame.Abs(-2.5f), 2.5f);
    EXPECT_FLOAT_EQ(ThisGame.Abs(2.5f), 2.5f);
    // This literal is a double, unlike the float above, so the call takes a different path through
    // overload resolution.
    EXPECT_FLOAT_EQ(ThisGame.Abs(-2.5), 2.5f);
    EXPECT_EQ(ThisGame.Abs(-7), 7);
    // The positive counterpart of INT_MIN does not fit an int, so the result is held at INT_MAX.
    EXPECT_EQ(ThisGame.Abs(INT_MIN), INT_MAX);
    EXPECT_FLOAT_EQ(ThisGame.Dist(1, 2, 4, 6), 5);
    EXPECT_FLOAT_EQ(ThisGame.Pyth(-3, 4), 5);
}

// The shorter way round wins, and both limits belong to the circle, so 0..359 has 360 places. An
// upward turn is reported in full, a downward one as one less than its distance: 350 to 10 is 20,
// 10 to 350 is -19. A half turn goes down as -179, and 10 to 9 gives 0. Values outside the limits
// are wrapped first, so -10 counts as 350.
TEST(MathTurn, WhichWayDoIGo) {
    struct Case {
        float from, to, lo, hi, want;
    } cases[] = {
        {350, 10, 0, 359, 20}, {10, 350, 0, 359, -19}, {10, 9, 0, 359, 0},
        {20, 10, 0, 359, -9},  {10, 20, 0, 359, 10},   {0, 180, 0, 359, -179},
        {-10, 10, 0, 359, 20}, {720, 730, 0, 359, 10}, {10, -20, 0, 359, -29},
        {1, 7, 0, 7, -1},      {1, 4, 0, 7, 3},        {0, 0, 0, 359, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ThisGame.WhichWayDoIGo(c.from, c.to, c.lo, c.hi), c.want)
            << c.from << " -> " << c.to << " on " << c.lo << ".." << c.hi;
    // Without limits the results equal those for 0..359.
    EXPECT_FLOAT_EQ(ThisGame.WhichWayDoIGo(350, 10), 20);
    EXPECT_FLOAT_EQ(ThisGame.WhichWayDoIGo(10, 350), -19);
}

// Step 1 is the centre, step 2 the cell above it, and the walk then runs clockwise: right to 3,
// down to 5, left to 7 and up to 9.
TEST(MathSpiral, ThreeByThreeOrder) {
    // Rows are y = 1..3, columns x = 1..3.
    const int want[3][3] = {{9, 2, 3}, {8, 1, 4}, {7, 6, 5}};
    for (int y = 1; y <= 3; y++)
        for (int x = 1; x <= 3; x++)
            EXPECT_EQ(ThisGame.SpiralAt(x, y, 3, 3), want[y - 1][x - 1]) << x << "," << y;
}

TEST(MathSpiral, OddGridsAreAPermutationOfTheSteps) {
    for (int n : {1, 5, 7}) {
        std::set<int> steps;
        for (int y = 1; y <= n; y++)
            for (int x = 1; x <= n; x++) steps.insert(ThisGame.SpiralAt(x, y, n, n));
        // Only distinct values are counted, so n * n of them with lowest 1 and highest n * n means
        // that no step is missing or repeated.
        EXPECT_EQ((int)steps.size(), n * n) << n;
        EXPECT_EQ(*steps.begin(), 1);
        EXPECT_EQ(*steps.rbegin(), n * n);
    }
    // Each ring is entered upwards from the previous ring's last cell, so it ends at its
    // top-left corner: on 5x5 the corners run 13 (5,1), 17 (5,5), 21 (1,5), 25 (1,1).
    EXPECT_EQ(ThisGame.SpiralAt(2, 1, 5, 5), 10);
    // Step 10 is at (2,1), so three steps right make 13; each further side of the ring adds four.
    EXPECT_EQ(ThisGame.SpiralAt(5, 1, 5, 5), 13);
    EXPECT_EQ(ThisGame.SpiralAt(5, 5, 5, 5), 17);
    EXPECT_EQ(ThisGame.SpiralAt(1, 5, 5, 5), 21);
    EXPECT_EQ(ThisGame.SpiralAt(1, 1, 5, 5), 25);
}

// Zero means the walk does not number that cell. An even side has its centre at (side + 1) / 2
// rounded down: on 4x2 that is (2,1), which gets step 1, and on 4x4 it is (2,2), leaving the last
// row and column at 0.
TEST(MathSpiral, EvenGridsAndOutsideCells) {
    struct Case {
        int x, y, w, h, want;
    } cases[] = {
        {4, 4, 4, 4, 0}, {1, 1, 4, 2, 0}, {2, 1, 4, 2, 1}, {1, 1, 4, 4, 9},   {4, 1, 4, 4, 0},
        {1, 4, 4, 4, 0}, {0, 2, 3, 3, 0}, {2, 4, 3, 3, 0}, {-1, -1, 3, 3, 0}, {5, 5, 4, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThisGame.SpiralAt(c.x, c.y, c.w, c.h), c.want)
            << c.x << "," << c.y << " on " << c.w << "x" << c.h;
    // The 3x3 block of a 4x4 grid is covered like a 3x3 grid.
    for (int y = 1; y <= 3; y++)
        for (int x = 1; x <= 3; x++)
            EXPECT_EQ(ThisGame.SpiralAt(x, y, 4, 4), ThisGame.SpiralAt(x, y, 3, 3));
    // A huge grid with an unreachable target ends at once instead of walking.
    EXPECT_EQ(ThisGame.SpiralAt(INT_MAX, INT_MAX, 100, 100), 0);
}

TEST(RandomTable, FormOfTheTable) {
    const char* t = KIVOCore::qRand_Txt;
    // A length of exactly 256 means no zero byte comes earlier, so every cursor value 0..255 finds
    // a table character.
    EXPECT_EQ(strlen(t), 256u);
    std::set<char> distinct;
    for (int i = 0; i < 256; i++) {
        EXPECT_GE(t[i], 48) << i;
        EXPECT_LE(t[i], 112) << i;
        distinct.insert(t[i]);
    }
    // The bounds above allow 65 codes, so exactly one of them does not occur.
    EXPECT_EQ(distinct.size(), 64u);
}

TEST(RandomSeeded, SeedSetsState) {
    GameNumScope g(571);
    // A draw first makes the state dirty, so the zeros checked below must come from SeedRnd.
    ThisGame.Rnd(1);
    ThisGame.SeedRnd(70000);
    EXPECT_EQ(ThisGame.qRand_Seed, 70000);
    EXPECT_EQ(ThisGame.qRand_Bit, 70000 % 256);
    EXPECT_EQ(ThisGame.qRand_Plus, 70000 / 256 + 571);
    EXPECT_EQ(ThisGame.qRand_Count, 0);
    EXPECT_EQ(ThisGame.qRand_Out, 0);
}

TEST(RandomSeeded, MatchesStepByStepModel) {
    GameNumScope g(571);
    // 255 and 256 lie on either side of the split: the first starts with bit 255 and plus 571, the
    // second with bit 0 and plus 572.
    for (int seed : {0, 1, 255, 256, 12345, 999999}) {
        RefRand ref(seed, 571);
        ThisGame.SeedRnd(seed);
        for (int i = 0; i < 2000; i++) {
            int want = ref.Next();
            float r = ThisGame.Rnd(0, 1);
            // The internal state is compared as well as the result, and the first mismatch ends
            // the test because later draws build on it.
            ASSERT_EQ(ThisGame.qRand_Out, want) << "seed " << seed << " draw " << i;
            ASSERT_EQ(ThisGame.qRand_Plus, ref.plus);
            ASSERT_EQ(ThisGame.qRand_Bit, ref.bit);
            ASSERT_EQ(r, (float)(want / 1310725.0));
        }
    }
}

TEST(RandomSeeded, SameSeedSameSequenceOtherGameOther) {
    GameNumScope g(571);
    std::vector<float> a = Draws(4242, 200), b = Draws(4242, 200);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Draws(4243, 200));
    // Raises the starting plus by one with the seed unchanged, which must be enough to change the
    // sequence. The scope object restores the number.
    ThisGame.GameNum = 572;
    EXPECT_NE(a, Draws(4242, 200));
}

TEST(RandomSeeded, TimeBasedDrawsDoNotDisturbTheSequence) {
    GameNumScope g(571);
    FixedClockScope clock(123456);
    std::vector<float> plain = Draws(99, 50);
    ThisGame.SeedRnd(99);
    for (int i = 0; i < 50; i++) {
        // Both time-based calls come between seeded draws, so if either touched the seeded state,
        // the next Rnd would leave the plain sequence.
        ThisGame.tRnd(0, 1);
        ThisGame.tRand(10);
        EXPECT_EQ(ThisGame.Rnd(0, 1000), plain[i]) << i;
    }
}

TEST(RandomSeeded, RandCoversExactlyTheRange) {
    GameNumScope g(571);
    ThisGame.SeedRnd(31337);
    struct Case {
        float lo, hi;
    } cases[] = {{0, 0}, {0, 1}, {0, 6}, {-5, 5}, {3, 3}, {10, 12}};
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 20000; i++) {
            // Ranges that start at 0 go through the one-argument form, so both forms are covered.
            int v = c.lo == 0 ? ThisGame.Rand(c.hi) : ThisGame.Rand(c.lo, c.hi);
            ASSERT_GE(v, (int)c.lo);
            ASSERT_LE(v, (int)c.hi);
            seen.insert(v);
        }
        // Both ends are included: -5..5 has 11 values. With 20000 draws each is expected about
        // 1800 times, so a missing value points to the range and not to chance.
        EXPECT_EQ((int)seen.size(), (int)(c.hi - c.lo) + 1) << c.lo << ".." << c.hi;
    }
}

TEST(RandomSeeded, NonFiniteAndHugeRangesGiveClampedIntegers) {
    ThisGame.SeedRnd(3);
    // Converting NaN or an out-of-range float to int is undefined in C++, so fixed results are
    // required: 0 for NaN and the nearest int limit for huge values.
    EXPECT_EQ(ThisGame.Rand(NAN), 0);
    EXPECT_EQ(ThisGame.Rand(1e30f, 2e30f), INT_MAX);
    EXPECT_EQ(ThisGame.Rand(-2e30f, -1e30f), INT_MIN);
    EXPECT_EQ(ThisGame.tRand(NAN, 5), 0);
}

TEST(RandomSeeded, RndStaysInHalfOpenRange) {
    GameNumScope g(571);
    ThisGame.SeedRnd(7);
    // The start values are the wrong way round so that the first draw replaces both.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 50000; i++) {
        float v = ThisGame.Rnd(-2, 3);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -2.0f);
    EXPECT_LT(hi, 3.0f);
    EXPECT_LT(lo, -1.9f); // The draws spread over the range
    EXPECT_GT(hi, 2.9f);
}

TEST(RandomSeeded, HostileStatesKeepCursorAndOutputInRange) {
    GameNumScope g(571);
    struct Case {
        int seed, count;
    } cases[] = {
        {-1, 0},
        {-70000, 0},
        {INT_MIN, 0},
        {INT_MAX, 0},
        {12345, INT_MAX - 3000},
        {-99999, INT_MAX - 5},
        {INT_MAX, INT_MAX - 100},
    };
    for (const Case& c : cases) {
        ThisGame.SeedRnd(c.seed);
        // Must follow SeedRnd, which sets the count to 0. From INT_MAX - 3000 the count reaches
        // the int limit at draw 429, from INT_MAX - 5 at the first.
        ThisGame.qRand_Count = c.count;
        for (int i = 0; i < 3000; i++) {
            float v = ThisGame.Rnd(5, 6);
            // A C++ remainder keeps the sign of the dividend, so -1 % 256 is -1 and would index
            // before the table. Negative seeds and overflowing sums must still give a cursor of
            // 0..255.
            ASSERT_GE(ThisGame.qRand_Bit, 0);
            ASSERT_LE(ThisGame.qRand_Bit, 255);
            ASSERT_GE(ThisGame.qRand_Count, 0);
            ASSERT_GE(ThisGame.qRand_Out, 0);
            ASSERT_LE(ThisGame.qRand_Out, 1310724);
            ASSERT_GE(v, 5.0f) << c.seed << " draw " << i;
            ASSERT_LT(v, 6.0f);
        }
    }
}

TEST(RandomSeeded, CountRestartsAtZeroInsteadOfWrapping) {
    GameNumScope g(571);
    ThisGame.SeedRnd(5);
    // Adding 7 would pass INT_MAX by 4. The count must become 0 for this draw, not a wrapped
    // value, and go on to 7 with the next.
    ThisGame.qRand_Count = INT_MAX - 3;
    ThisGame.Rnd(1);
    EXPECT_EQ(ThisGame.qRand_Count, 0);
    ThisGame.Rnd(1);
    EXPECT_EQ(ThisGame.qRand_Count, 7);
}

TEST(RandomTime, DiffersWithinOneMillisecondAndStaysInRange) {
    // The clock stands still, so any difference between the draws must come from something other
    // than the time.
    FixedClockScope clock(5000);
    ThisGame.SeedRnd(1);
    std::set<float> seen;
    for (int i = 0; i < 100; i++) {
        float v = ThisGame.tRnd(10, 20);
        EXPECT_GE(v, 10.0f);
        EXPECT_LT(v, 20.0f);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 90u);
}

TEST(RandomTime, CounterAndClockExtremesStayInRange) {
    for (long long now : {0LL, 3LL, (long long)INT_MAX - 10, -1000LL}) {
        // The offset is added to GameStartTime, so the cases are elapsed times: none, a few units,
        // close to the int limit, and negative.
        FixedClockScope clock(ThisGame.GameStartTime + now);
        ThisGame.qRand_tSeed = INT_MAX - 50;
        ThisGame.SeedRnd(-123456);
        std::set<int> seen;
        for (int i = 0; i < 100; i++) {
            int v = ThisGame.tRand(-3, 3);
            ASSERT_GE(v, -3);
            ASSERT_LE(v, 3);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), 7u) << now;
    }
}

// Touching counts as a hit. The point (3, 4) is exactly 5 from the origin, and the circle centres
// are 10 apart with radii 2 + 8; slightly more distance or less radius is a miss.
TEST(Collision, CirclesAndPoints) {
    EXPECT_EQ(ThisGame.Collide_Point_Circle(3, 4, 0, 0, 5), 1); // On the edge
    EXPECT_EQ(ThisGame.Collide_Point_Circle(3, 4.01f, 0, 0, 5), 0);
    EXPECT_EQ(ThisGame.Collide_Point_Circle(-1, -1, 0, 0, 2), 1);
    EXPECT_EQ(ThisGame.Collide_Circle_Circle(0, 0, 2, 6, 8, 8), 1); // Touching
    EXPECT_EQ(ThisGame.Collide_Circle_Circle(0, 0, 2, 6, 8, 7.99f), 0);
    EXPECT_EQ(ThisGame.Collide_Circle_Circle(1, 1, 5, 1, 1, 1), 1); // Inside
}

TEST(Collision, SegmentsStoreTheMeetingPoint) {
    struct Case {
        float s[8];
        int hit;
        float px, py;
    } cases[] = {
        {{0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},          // Crossing
        {{0, 0, 10, 0, 10, 0, 10, 10}, 1, 10, 0},         // Meeting at end points
        {{0, 0, 10, 0, 5, 0, 5, -3}, 1, 5, 0},            // T junction
        {{0, 0, 10, 0, 2, 0, 8, 0}, 0, -3717, -3717},     // Collinear overlapping
        {{0, 0, 10, 0, 0, 1, 10, 1}, 0, -3717, -3717},    // Parallel
        {{0, 0, 10, 10, 11, 0, 20, -9}, 0, -3717, -3717}, // Lines cross, segments not
        {{0, 0, 4, 0, 5, -1, 5, 1}, 0, -3717, -3717},     // Short of the other segment
    };
    for (const Case& c : cases) {
        // Neither a hit nor a miss in the table expects 1, so a stale value cannot pass: a miss
        // must write -3717 to both coordinates.
        ThisGame.LastColPointX = ThisGame.LastColPointY = 1;
        const float* s = c.s;
        EXPECT_EQ(ThisGame.Collide_Line_Line(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]),
                  c.hit);
        EXPECT_FLOAT_EQ(ThisGame.LastColPointX, c.px);
        EXPECT_FLOAT_EQ(ThisGame.LastColPointY, c.py);
    }
    ThisGame.LastColPointX = 1;
    ThisGame.Collide_Point_Circle(0, 0, 0, 0, 1);
    // The circle test hits here but has no meeting point to store, so it also resets the
    // coordinate.
    EXPECT_EQ(ThisGame.LastColPointX, -3717.0f);
}

TEST(Collision, Rectangles) {
    struct Case {
        float r[8];
        int plain, complex;
    } cases[] = {
        {{0, 0, 10, 10, 10, 0, 10, 10}, 1, 1},    // Edges touch
        {{0, 0, 10, 10, 10.5f, 0, 10, 10}, 0, 0}, // Gap
        {{0, 0, 10, 10, 3, 3, 10, 10}, 1, 1},     // Corner overlap
        {{0, 0, 20, 20, 0, 0, 4, 4}, 1, 1},       // Contained
        {{0, 0, 30, 4, 0, 0, 4, 30}, 1, 0},       // Plus sign: no edge inside on both axes
        {{0, 0, 10, 10, 0, 20, 10, 10}, 0, 0},    // Apart vertically
    };
    for (const Case& c : cases) {
        const float* r = c.r;
        // Seven is a marker that must survive all three calls, unlike in the segment and circle
        // tests, which overwrite the point.
        ThisGame.LastColPointX = ThisGame.LastColPointY = 7;
        EXPECT_EQ(ThisGame.Collide_Rect_Rect(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]),
                  c.plain);
        // The same pair in swapped order must give the same answer.
        EXPECT_EQ(ThisGame.Collide_Rect_Rect(r[4], r[5], r[6], r[7], r[0], r[1], r[2], r[3]),
                  c.plain);
        EXPECT_EQ(
            ThisGame.Collide_Rect_Rect_Complex(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]),
            c.complex);
        EXPECT_EQ(ThisGame.LastColPointX, 7.0f); // Rectangle tests leave the point alone
    }
}

// The trigonometry is our own (the same bits on every build); over the angles play uses it
// stays within a float's rounding of the C library's. The measured distance is printed.
TEST(MathTrig, OwnSineCosineAndArctangentMatchTheCLibrary) {
    const double DEG = 3.14159265358979323846 / 180.0;
    double worstSin = 0, worstCos = 0, worstAtan = 0;
    // Counting in whole thousandths keeps rounding errors from adding up over some 200000 steps.
    for (int i = -720000; i <= 720000; i += 7) { // -720..720 degrees in 0.007 steps
        float d = i / 1000.0f;
        // The reference takes the already rounded float angle, so only the error of the sine
        // itself is measured.
        worstSin = std::fmax(worstSin, std::fabs(ThisGame.Sin(d) - std::sin(d * DEG)));
        worstCos = std::fmax(worstCos, std::fabs(ThisGame.Cos(d) - std::cos(d * DEG)));
    }
    for (int i = -400; i <= 400; i += 3)
        for (int j = -400; j <= 400; j += 7) {
            // Uses the same coarse divisor as Atan2. An exact factor would differ by 0.003 degrees
            // near 180, far beyond the limit below. Neither loop value is ever 0, so the axes are
            // left to the special-argument cases.
            double ref = std::atan2((double)i, (double)j) / 0.017453;
            worstAtan = std::fmax(worstAtan, std::fabs(ThisGame.Atan2((float)i, (float)j) - ref));
        }
    printf("largest distance from the C library: sin %.3g, cos %.3g, atan2 %.3g degrees\n",
           worstSin, worstCos, worstAtan);
    EXPECT_LT(worstSin, 1.2e-7); // One float ulp at 1 is 1.19e-7
    EXPECT_LT(worstCos, 1.2e-7);
    EXPECT_LT(worstAtan, 2e-5); // Float rounding of angles up to 180 degrees
}

TEST(MathTrig, SpecialArgumentsBehaveAsTheCLibrary) {
    const float inf = INFINITY;
    EXPECT_TRUE(std::isnan(ThisGame.Sin(NAN)));
    EXPECT_TRUE(std::isnan(ThisGame.Cos(inf)));
    const struct {
        float y, x;
    } cases[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {1, -inf},
                 {-1, -inf},   {inf, 1},      {-inf, 1},     {inf, inf},     {inf, -inf},
                 {-inf, -inf}, {3, 0},        {-3, 0},       {0, -5},        {1e-30f, 1e30f}};
    for (const auto& c : cases) {
        float ref = (float)(std::atan2((double)c.y, (double)c.x) / 0.017453);
        float got = ThisGame.Atan2(c.y, c.x);
        EXPECT_NEAR(got, ref, 2e-5f) << c.y << ", " << c.x;
        // The near comparison treats 0 and -0 as equal, so the sign needs its own check: atan2(-0,
        // 0) is -0, while atan2(-0, -0) is minus a half turn.
        EXPECT_EQ(std::signbit(got), std::signbit(ref)) << c.y << ", " << c.x;
    }
}
