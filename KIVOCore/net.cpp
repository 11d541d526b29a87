// Web requests of the engine: the escaped GET of one reply body, opening an address in
// the user's browser, and the user's login name.
#include "KIVOCore.h"
#include "textcodec.h"

#include <cstdio>     // Required for: printf()
#include <sys/wait.h> // Required for: waitpid()
#include <unistd.h>   // Required for: fork(), execlp(), _exit()

std::string KIVOCore::GetURL(const std::string& host, const std::string& path,
                             const std::string& query) {
    if (ASys.CanConnect == 0) {
        printf("No Connection \n");
        fflush(stdout);
        return "";
    }
    // Every character may grow into a 5-character code; the request limit cuts long ones.
    static char escaped[KIVOSys::URL_REQUEST_CHARS];
    EscapeText(query.c_str(), escaped, (int)sizeof escaped);
    std::string target = path + escaped;
    if (ASys.URLData(host.c_str(), target.c_str()) == 0) ASys.CanConnect = 0;
    return std::string(ASys.URLGrabbed, (size_t)ASys.URLGrabbedLen);
}

void KIVOCore::OpenBrowser(const std::string& address) {
    // The address goes to xdg-open as one argument, never through a shell; a leading '-'
    // would be read as an option.
    if (address.empty() || address[0] == '-') {
        Debuglog("Not an address to open");
        return;
    }
    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        // The grandchild runs the opener; the child ends at once, so no zombie is left.
        if (fork() == 0) {
            execlp("xdg-open", "xdg-open", address.c_str(), (char*)nullptr);
            _exit(127);
        }
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

std::string KIVOCore::MyName() { return ASys.SystemUsername(); }
