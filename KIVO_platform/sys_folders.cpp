// Folders: whether the game may write where it lives, and making its per-user folder.
#include "KIVOSys.h"

#include <cerrno>  // Required for: errno, EEXIST
#include <cstring> // Required for: strlen(), memcpy()

#include <sys/stat.h> // Required for: mkdir()
#include <unistd.h>   // Required for: access()

enum {
    FOLDER_CHARS = 4200, // Longest folder path handled, incl. terminator
};

int KIVOSys::FolderWritable_Sys(const char* path) {
    if (!path || !IsFolder(path)) return 0;
    return access(path, W_OK | X_OK) == 0 ? 1 : 0;
}

int KIVOSys::MakeFolders_Sys(const char* path) {
    if (!path || !*path) return 0;
    size_t n = strlen(path);
    if (n >= FOLDER_CHARS) return 0;
    char buf[FOLDER_CHARS];
    memcpy(buf, path, n + 1);
    // Each parent in turn, then the folder itself; one that exists already is fine.
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != 0) continue;
        char keep = buf[i];
        buf[i] = 0;
        if (mkdir(buf, 0700) != 0 && errno != EEXIST) return 0;
        buf[i] = keep;
    }
    return IsFolder(path);
}
