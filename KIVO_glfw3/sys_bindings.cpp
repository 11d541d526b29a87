// Key names and the binding table.
#include "KIVOSys.h"

#include <string>

static std::string KeyName[350]; // Display name per GLFW key code

void KIVOSys::InitKeyNames() {
    for (int i = 0; i < 350; i++) KeyName[i] = "???";
}
