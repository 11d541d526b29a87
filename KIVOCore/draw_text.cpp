// Text commands.
// NOTE: text recording arrives with the font bank; until then nothing is recorded.
#include "KIVOCore.h"

void KIVOCore::Text(float x, float y, const char* text, int align, int valign) {
    (void)x, (void)y, (void)text, (void)align, (void)valign;
}
