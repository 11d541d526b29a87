// libFuzzer target: the WAV reader (effect loading and the music stream's header) on
// arbitrary bytes. Every byte handed to the sink is read, so ASan sees any overrun.
#include "KIVOSys.h"

#include <cstdint>
#include <cstdio> // Required for: fmemopen()

static void TouchData(void* user, const KIVOSys::WavFormat& fmt, const unsigned char* data,
                      int bytes) {
    unsigned* sum = (unsigned*)user;
    for (int i = 0; i < bytes; i++) *sum += data[i];
    *sum += (unsigned)fmt.alFormat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0; // fmemopen refuses an empty buffer
    FILE* f = fmemopen((void*)data, size, "rb");
    if (!f) return 0;
    unsigned sum = 0;
    ASys.ReadWAVFile(f, TouchData, &sum);
    fclose(f);
    return 0;
}
