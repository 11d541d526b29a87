// The fixed key map and the sticky-press rule, shared by every platform that samples a
// keyboard (sys_controllers.cpp). Private to the platform layers.
#pragma once

#include "KIVOSys.h"

// Fills Button from KeyState (sampled just before) in the map's order; CloseRequested
// sets the quit button too.
void MapKeys(KIVOSys& s);
// A press counts when the input is down now, or when it went down and up again unseen
// since the last poll saw it up (first: pressed since the last read, now: down now).
int StickyPress(int first, int now, int wasDown);
// Updates pointer record 0 (Touch) from one sample: buttons, the position in window
// coordinates of a ww x wh window, the position before and the move since.
void StorePointer(KIVOSys& s, int left, int right, double cx, double cy, int ww, int wh);
// The same for pointer record p (0..9; others are ignored): a finger of a touch screen.
void StorePointerRecord(KIVOSys& s, int p, int left, int right, double cx, double cy, int ww,
                        int wh);
