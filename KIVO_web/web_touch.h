// Touches on the page's canvas (web_touch.cpp), polled with the mouse by web_input.cpp.
#pragma once

#include "KIVOSys.h"

// Stores every finger into its pointer record (positions in canvas pixels mapped as the
// mouse's, for a winW x winH window) and returns 1 while the fingers own the pointer: from
// the first touch until the mouse moves (mouseMoved) with no finger down. Then it returns 0
// and the mouse feeds record 0. Hooks the page's touch events on its first call.
int PollTouches(KIVOSys& s, int winW, int winH, int mouseMoved);
