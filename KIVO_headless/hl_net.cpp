// Headless network: a simulation never talks to anyone. Every request fails at once, as
// when no connection can be made.
#include "KIVOSys.h"

int KIVOSys::URLData(const char*, const char*) {
    URLGrabbed[0] = 0;
    URLGrabbedLen = 0;
    return 0;
}
int KIVOSys::URLDataOld(const char* host, const char* path) { return URLData(host, path); }
const char* KIVOSys::SystemUsername() { return ""; }

// No host is ever usable: the game stays offline.
int KIVOSys::ParseHost_Sys(const char*, char* name, int nameCap, int* port) {
    if (name && nameCap > 0) name[0] = 0;
    if (port) *port = 0;
    return 0;
}
