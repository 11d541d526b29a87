// The user folder: where settings, scores and screenshots are written.
#include "KIVOCore.h"

#include <cstdlib> // Required for: getenv()
#include <cstring> // Required for: strlen(), memcpy()

const char* KIVOCore::XdgDataFolder(const char* xdgDataHome, const char* userHome,
                                    const char* appName) {
    // Only absolute folders count; a relative XDG_DATA_HOME is ignored by convention.
    if (xdgDataHome && xdgDataHome[0] == '/') return fstr("%s/%s", xdgDataHome, appName);
    if (userHome && userHome[0] == '/') return fstr("%s/.local/share/%s", userHome, appName);
    return "";
}

void KIVOCore::ChooseUserFolder(const char* appName) {
    memcpy(userdir, home, sizeof(userdir));
    if (!ASys.FolderWritable_Sys(home)) {
        const char* own = XdgDataFolder(getenv("XDG_DATA_HOME"), getenv("HOME"), appName);
        size_t n = strlen(own);
        if (n > 0 && n < sizeof(userdir) && ASys.MakeFolders_Sys(own)) memcpy(userdir, own, n + 1);
    }
    Debuglog(fstr("User Folder %s", userdir));
}
