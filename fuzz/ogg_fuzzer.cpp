// libFuzzer target: opening an Ogg Vorbis stream the way the music player does (decoder
// memory capped by its fixed arena), then decoding a few refill blocks and one rewind.
#include "KIVOSys.h"

#include <cstdint>
#include <cstdio> // Required for: fmemopen()

#define STB_VORBIS_HEADER_ONLY
#include "stb_vorbis.h"

enum {
    FUZZ_MAX_BLOCKS = 8, // Refill blocks decoded per input, bounding the time per run
};

static short Block[KIVOSys::OGG_BLOCK_SAMPLES];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0; // fmemopen refuses an empty buffer
    FILE* f = fmemopen((void*)data, size, "rb");
    if (!f) return 0;
    stb_vorbis* v = ASys.OpenOggDecoder(f);
    if (v) {
        int channels = stb_vorbis_get_info(v).channels;
        int rewound = 0;
        for (int i = 0; i < FUZZ_MAX_BLOCKS; i++) {
            int n = stb_vorbis_get_samples_short_interleaved(v, channels, Block,
                                                             KIVOSys::OGG_BLOCK_SAMPLES);
            if (n > 0) continue;
            if (rewound) break;
            stb_vorbis_seek_start(v); // As a looping stream does at its end
            rewound = 1;
        }
        stb_vorbis_close(v);
    }
    fclose(f);
    return 0;
}
