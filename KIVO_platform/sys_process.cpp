// The process itself: standard descriptors, signals, the executable's own path.
#include "KIVOSys.h"

#include <cerrno>     // Required for: errno
#include <csignal>    // Required for: sigaction(), SIGPIPE, SIGTERM
#include <fcntl.h>    // Required for: open(), fcntl()
#include <sys/stat.h> // Required for: stat()
#include <unistd.h>   // Required for: readlink(), dup2(), close()

// Set by the quit handler: the number of the signal that asked the process to end.
static volatile sig_atomic_t QuitSignalCaught = 0;

static void OnQuitSignal(int sig) { QuitSignalCaught = sig; }

// A descriptor 0..2 that is closed would be taken by the next file or socket opened
// (the X connection, a save file), and log lines would then be written into it.
static void FillStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n < 0) continue;
        if (n != fd) { // Not expected (every lower descriptor is open), but never leave it
            dup2(n, fd);
            close(n);
        }
    }
}

// A signal the user chose to ignore (nohup, a background job) stays ignored. After the
// first request the default action is back, so a second one ends a stuck process.
static void CatchQuit(int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void KIVOSys::GuardProcess() {
    FillStandardDescriptors();
    // A reader that went away, or a full disk under a file size limit, makes the write
    // fail with an error we handle instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    CatchQuit(SIGTERM);
    CatchQuit(SIGINT);
    CatchQuit(SIGHUP);
}

int KIVOSys::QuitSignal() { return (int)QuitSignalCaught; }

int KIVOSys::ExePath(char* out, int outSize) {
    if (!out || outSize <= 1) return 0;
    ssize_t n = readlink("/proc/self/exe", out, (size_t)outSize - 1);
    if (n <= 0 || n >= outSize - 1) { // Failed, or possibly cut short
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return 1;
}

int KIVOSys::IsFolder(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
