// Window start-up and canvas geometry shared by the layers that open a window (desktop and
// browser): sys_canvas.cpp (device-free) and device/sys_context.cpp. Private to them.
#pragma once

#include "KIVOSys.h"

extern int GlfwStarted; // 1 once glfwInit succeeded (device/sys_context.cpp)

// The first steps of SysInit: the title (cut to fit), no key held, the 800-unit canvas.
void StartSysTitle(KIVOSys& s, const char* title);
// The tables SysInit starts from: draw settings, buttons, pointer and controller records,
// empty image slots, the output buffer (made once), windowed mode.
void ClearSysTables(KIVOSys& s);
