// Browser clock: milliseconds of the page's monotonic clock (performance.now). The page
// never sleeps: the animation callback paces the loop (web_main.cpp), so a rest returns
// at once.
#include "KIVOSys.h"

#include <emscripten.h> // Required for: emscripten_get_now()

long long KIVOSys::ClockMs() {
    if (ClockHook) return ClockHook();
    return (long long)emscripten_get_now();
}

void KIVOSys::SleepMs(int ms) {
    if (SleepHook) SleepHook(ms);
}
