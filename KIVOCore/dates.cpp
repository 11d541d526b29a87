// Date and time: local calendar fields of the system clock, and fixed text forms.
// Apart from Mills, which counts milliseconds since start-up.
#include "KIVOCore.h"

#include <ctime> // Required for: time(), localtime_r()

namespace {

// One reading of the clock, converted to local time.
struct Stamp {
    int day, month, year, hour, minute, second;
};

Stamp ReadClock(const KIVOCore& core) {
    time_t now = core.DateClockHook ? (time_t)core.DateClockHook() : time(nullptr);
    struct tm t = {};
    if (!localtime_r(&now, &t)) t.tm_mday = 1; // Unconvertible time: 1 January 1900
    return Stamp{t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace

long long KIVOCore::UnixTime() {
    return DateClockHook ? DateClockHook() : (long long)time(nullptr);
}

int KIVOCore::Date_Day() { return ReadClock(*this).day; }
int KIVOCore::Date_Month() { return ReadClock(*this).month; }
int KIVOCore::Date_Year() { return ReadClock(*this).year; }
int KIVOCore::Time_Hour() { return ReadClock(*this).hour; }
int KIVOCore::Time_Minute() { return ReadClock(*this).minute; }
int KIVOCore::Time_Second() { return ReadClock(*this).second; }

std::string KIVOCore::Date_str() {
    Stamp s = ReadClock(*this);
    return fstr("%02i/%02i/%i", s.day, s.month, s.year);
}

std::string KIVOCore::Time_str() {
    Stamp s = ReadClock(*this);
    return fstr("%02i:%02i:%02i", s.hour, s.minute, s.second);
}

std::string KIVOCore::DateTime_str() {
    Stamp s = ReadClock(*this);
    return fstr("%02i/%02i/%i %02i:%02i:%02i", s.day, s.month, s.year, s.hour, s.minute, s.second);
}

std::string KIVOCore::DateTime_file() {
    Stamp s = ReadClock(*this);
    return fstr("%02i-%02i-%i_%02i-%02i-%02i", s.day, s.month, s.year, s.hour, s.minute, s.second);
}

std::string KIVOCore::DateTime_fileb() {
    Stamp s = ReadClock(*this);
    return fstr("%i-%02i-%02i_%02i-%02i-%02i", s.year, s.month, s.day, s.hour, s.minute, s.second);
}
