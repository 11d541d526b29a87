// The render-side queue of the desktop and browser layers: records handed over from the
// update side once an update is complete, so renders between updates replay the same list.
#include "KIVOSys.h"

#include <cstring> // Required for: memcpy()

static_assert(KIVO_QUEUE_RECORDS <= KIVO_RENDER_RECORDS, "a whole update fits the render side");

static double DrawR[KIVO_RENDER_RECORDS * KIVO_RECORD_SLOTS]; // Render-side queue

int KIVOSys::NewRecord() {
    if (DrawTo < 0 || DrawTo >= KIVO_QUEUE_RECORDS) {
        DrawDropped += 1;
        return -1;
    }
    return KIVO_RECORD_SLOTS * DrawTo++;
}

void KIVOSys::RenderBuffer() {
    int n = DrawTo < 0 ? 0 : (DrawTo > KIVO_QUEUE_RECORDS ? KIVO_QUEUE_RECORDS : DrawTo);
    DrawToRT = n;
    memcpy(DrawR, Draw, sizeof(double) * (size_t)n * KIVO_RECORD_SLOTS);
    DrawDroppedLast = DrawDropped;
    DrawDropped = 0;
}

const double* KIVOSys::RenderRecords() { return DrawR; }

void KIVOSys::EaseClearColour() {
    float* d = DrawSet;
    float div = d[27] >= 1.0f ? d[27] : 1.0f;
    for (int c = 0; c < 3; c++) {
        float now = d[21 + c], target = d[24 + c];
        now -= (now - target) / div;
        float diff = now - target; // Within 2 (after truncation) counts as arrived
        d[21 + c] = ((diff > -2.0f && diff < 2.0f) || diff != diff) ? target : now;
    }
}
