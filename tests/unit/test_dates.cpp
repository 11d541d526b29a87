// Date and time: fields and text forms at fixed local times through the clock hook, and
// format properties of the real clock.
#include "MyGame.h"

#include <gtest/gtest.h>
#include <ctime>
#include <string>

namespace {

// The clock hook is a plain function with no arguments, so the time it returns and the count of
// its calls have to live in these two variables. DateHookScope sets both before a test reads them.
long long HookSeconds = 0;
int HookCalls = 0;
long long HookClock() {
    HookCalls++;
    return HookSeconds;
}

// Epoch seconds of a local calendar time.
long long LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    // The calendar fields are offset as struct tm requires: 5 March 2018 becomes tm_year 118,
    // tm_mon 2, tm_mday 5.
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out daylight saving for that date. A 0 would claim
    // standard time, and a summer time such as 1 June 10:20:30 could come back an hour off.
    t.tm_isdst = -1;
    return (long long)mktime(&t);
}

// Holds the clock at one moment for the life of the object. The destructor clears the hook even
// when an expectation fails, which lets RealClockFormats see the real clock. Scopes must not be
// nested, as the destructor sets null instead of restoring an earlier hook.
struct DateHookScope {
    explicit DateHookScope(long long seconds) {
        HookSeconds = seconds;
        HookCalls = 0;
        ThisGame.DateClockHook = HookClock;
    }
    ~DateHookScope() { ThisGame.DateClockHook = nullptr; }
};

} // namespace

TEST(Dates, FieldsAndTextsAtFixedTimes) {
    // The rows cover zero padding of single digits, midnight on the last day of a year, the last
    // second of a leap day, and a five-digit year that must not be cut to four. That last row
    // needs a time_t wider than 32 bits.
    struct Case {
        int y, mo, d, h, mi, s;
        const char *date, *time, *both, *file, *fileb;
    } cases[] = {
        {2018, 3, 5, 9, 7, 3, "05/03/2018", "09:07:03", "05/03/2018 09:07:03",
         "05-03-2018_09-07-03", "2018-03-05_09-07-03"},
        {2021, 12, 31, 0, 0, 0, "31/12/2021", "00:00:00", "31/12/2021 00:00:00",
         "31-12-2021_00-00-00", "2021-12-31_00-00-00"},
        {2024, 2, 29, 23, 59, 59, "29/02/2024", "23:59:59", "29/02/2024 23:59:59",
         "29-02-2024_23-59-59", "2024-02-29_23-59-59"},
        {10123, 1, 9, 12, 30, 45, "09/01/10123", "12:30:45", "09/01/10123 12:30:45",
         "09-01-10123_12-30-45", "10123-01-09_12-30-45"},
    };
    for (const Case& c : cases) {
        DateHookScope hook(LocalSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_EQ(ThisGame.Date_Day(), c.d);
        EXPECT_EQ(ThisGame.Date_Month(), c.mo);
        EXPECT_EQ(ThisGame.Date_Year(), c.y);
        EXPECT_EQ(ThisGame.Time_Hour(), c.h);
        EXPECT_EQ(ThisGame.Time_Minute(), c.mi);
        EXPECT_EQ(ThisGame.Time_Second(), c.s);
        EXPECT_EQ(ThisGame.Date_str(), c.date);
        EXPECT_EQ(ThisGame.Time_str(), c.time);
        EXPECT_EQ(ThisGame.DateTime_str(), c.both);
        EXPECT_EQ(ThisGame.DateTime_file(), c.file);
        EXPECT_EQ(ThisGame.DateTime_fileb(), c.fileb);
    }
}

// A text put together from two clock reads could join the old date to the new time when midnight
// falls between them. One read for DateTime_str and one for each of the four calls after it make
// 5.
TEST(Dates, CompositeTextsReadTheClockOnce) {
    DateHookScope hook(LocalSeconds(2019, 6, 1, 10, 20, 30));
    ThisGame.DateTime_str();
    EXPECT_EQ(HookCalls, 1);
    ThisGame.DateTime_fileb();
    ThisGame.Time_str();
    ThisGame.Date_str();
    ThisGame.DateTime_file();
    EXPECT_EQ(HookCalls, 5);
}

TEST(Dates, TextsGoThroughTheRing) {
    DateHookScope hook(LocalSeconds(2019, 6, 1, 10, 20, 30));
    // The copy into a std::string is compared by content with the slot that TempstrUse selects
    // after the call, so the result must have been written to that ring slot.
    std::string text = ThisGame.DateTime_fileb();
    EXPECT_STREQ(ThisGame.Tempstr[ThisGame.TempstrUse], text.c_str());
}

// Whether text has the shape of pattern: '9' stands for any digit, other characters for
// themselves. The real clock's year has four digits until 9999.
static bool HasShape(const std::string& s, const char* pattern) {
    const char* text = s.c_str();
    for (; *pattern; text++, pattern++) {
        int digit = *text >= '0' && *text <= '9';
        // A text that ends early fails here, because its terminating zero is neither a digit nor
        // equal to a pattern character; the loop therefore stops before reading past the end.
        if (*pattern == '9' ? !digit : *text != *pattern) return false;
    }
    // Rejects a text that goes on after the pattern has ended.
    return *text == 0;
}

// No hook is installed here, so shapes and ranges are checked instead of values. The year check
// needs a machine clock set to 2020 or later.
TEST(Dates, RealClockFormats) {
    EXPECT_TRUE(HasShape(ThisGame.Date_str(), "99/99/9999"));
    EXPECT_TRUE(HasShape(ThisGame.Time_str(), "99:99:99"));
    EXPECT_TRUE(HasShape(ThisGame.DateTime_str(), "99/99/9999 99:99:99"));
    EXPECT_TRUE(HasShape(ThisGame.DateTime_file(), "99-99-9999_99-99-99"));
    EXPECT_TRUE(HasShape(ThisGame.DateTime_fileb(), "9999-99-99_99-99-99"));
    EXPECT_FALSE(HasShape("12/31/999", "99/99/9999")); // The matcher itself rejects a short year
    int d = ThisGame.Date_Day(), m = ThisGame.Date_Month(), h = ThisGame.Time_Hour();
    EXPECT_TRUE(d >= 1 && d <= 31);
    EXPECT_TRUE(m >= 1 && m <= 12);
    EXPECT_TRUE(h >= 0 && h <= 23);
    EXPECT_GE(ThisGame.Date_Year(), 2020);
}
