// Drawing state and the command queue.
#include "KIVOCore.h"

void KIVOCore::ResetDraw() {
    float* d = ASys.DrawSet;
    d[0] = 255.0f;
    d[1] = d[2] = d[3] = 255.0f;
    d[4] = 255.0f;
    d[5] = d[6] = d[7] = 255.0f;
    d[8] = 0.0f;
    d[9] = 0.5f;
    d[11] = 1.0f / ASys.ViewScale;
    d[12] = -1.0f / ASys.ViewScale;
    d[31] = d[32] = 0.5f;
}

void KIVOCore::SetSize(float s) {
    ASys.DrawSet[11] = s / ASys.ViewScale;
    ASys.DrawSet[12] = -s / ASys.ViewScale;
}

void KIVOCore::Smooth(int on) { ASys.DrawSet[49] = (float)on; }
void KIVOCore::SetSmooth(int on) { Smooth(on); }
