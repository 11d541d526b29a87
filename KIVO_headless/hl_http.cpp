// Headless background requests: a simulation never goes online, so no request starts and
// every slot reads as idle.
#include "KIVOSys.h"

int KIVOSys::HttpBegin_Sys(const char*, const char*, const char*, const char*, const void*, int,
                           int, const char*) {
    return -1;
}
int KIVOSys::HttpState_Sys(int) { return HTTP_IDLE; }
int KIVOSys::HttpStatus_Sys(int) { return 0; }
const unsigned char* KIVOSys::HttpReply_Sys(int, int* len) {
    if (len) *len = 0;
    return nullptr;
}
void KIVOSys::HttpRelease_Sys(int) {}
