// Control bindings as the game sees them; the table itself lives in the platform layer.
#include "KIVOCore.h"

void KIVOCore::SetKey(int c, int code) { ASys.DefineKey(c, code); }

int KIVOCore::KeyValue(int c, int s) {
    if (c < 0 || c >= KIVO_CONTROLS || s < 0 || s >= KIVO_REDEF_SLOTS) return 0;
    return ASys.redef[16 * s + c];
}

void KIVOCore::FlushKeys() { ASys.ClearKeys(); }
void KIVOCore::LockForGet() { ASys.LockAll(); }
int KIVOCore::GetKey() { return ASys.AnyKey(); }
const char* KIVOCore::KeyName(int code) { return ASys.ButtonName(code); }
