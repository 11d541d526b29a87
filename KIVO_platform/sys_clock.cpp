// Process clock: monotonic wall time in milliseconds, and sleeping.
#include "KIVOSys.h"

#include <chrono> // Required for: steady_clock
#include <thread> // Required for: sleep_for()

long long KIVOSys::ClockMs() {
    if (ClockHook) return ClockHook();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void KIVOSys::SleepMs(int ms) {
    if (SleepHook) {
        SleepHook(ms);
        return;
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::microseconds((long long)ms * 1000));
}
