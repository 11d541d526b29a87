// The verification worker: "cobalt-scores worker --cpu S --memory MB". Reads one
// recording from standard input, prepares the simulation, then locks itself down before
// it touches the recording's frames: from there on a crafted recording can only use
// memory (no executable pages), write to standard output and exit. Its answer is one
// line, "status=.. score=.. updates=.. ms=.. mismatch=.. player=..", then
// "pauses=u1,u2,.." (the updates where pauses opened) and "code=C at=U": the reason as a
// WorkerCode and the update it names (the server words it; no text of ours goes back).
#include "Simulation.h"
#include "verify.h"

#include <seccomp.h>

#include <cerrno>         // Required for: errno, EINTR
#include <cstdio>         // Required for: snprintf()
#include <cstdlib>        // Required for: getenv()
#include <cstring>        // Required for: strlen(), strncmp(), strstr(), strcmp()
#include <fcntl.h>        // Required for: open()
#include <sys/mman.h>     // Required for: PROT_EXEC
#include <sys/prctl.h>    // Required for: prctl(), PR_SET_NO_NEW_PRIVS
#include <sys/resource.h> // Required for: setrlimit()
#include <unistd.h>       // Required for: read(), write(), _exit()

extern "C" char** environ; // The process's environment (unistd.h declares it only with _GNU_SOURCE)

static_assert(WORKER_PAUSES_MAX == PAUSES_MAX + 1,
              "the answer carries every pause a verdict holds");
static_assert(WORKER_CODE_NO_LOCKDOWN == 7, "the refusal below names its code as a number");

namespace {

unsigned char Recording[RUN_REPLAY_MAX + 1]; // One more byte shows an oversized input

int ReadInput() {
    int got = 0;
    while (got < (int)sizeof Recording) {
        ssize_t r = read(0, Recording + got, sizeof Recording - (size_t)got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (int)r;
    }
    return got;
}

void Limit(int resource, rlim_t value) {
    rlimit r = {value, value};
    setrlimit(resource, &r);
}

int Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 1;
#endif
#endif
    return 0;
}

// Allowed from here on: writing to standard output, memory that is never executable,
// the clock, and leaving. Anything else kills the process.
int LockDown() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 0;
    scmp_filter_ctx f = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!f) return 0;
    int ok = seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, SCMP_A0(SCMP_CMP_EQ, 1)) == 0;
    ok &= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                           SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    ok &= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                           SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
    const int plain[] = {SCMP_SYS(brk),          SCMP_SYS(munmap),        SCMP_SYS(mremap),
                         SCMP_SYS(madvise),      SCMP_SYS(exit),          SCMP_SYS(exit_group),
                         SCMP_SYS(rt_sigreturn), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday)};
    for (int call : plain) ok &= seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 0) == 0;
    // The sanitizers' exit path takes down its signal stack.
    if (Sanitized()) ok &= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(sigaltstack), 0) == 0;
    ok = ok && seccomp_load(f) == 0;
    seccomp_release(f);
    return ok;
}

// The reason of a verdict as a code and the update it names. The texts are this build's
// own (Simulation.cpp, the reader); anything not known here is a bad recording.
int ReasonCode(const ReplayVerdict& v, unsigned* at) {
    *at = 0;
    const char* r = v.Reason;
    if (v.Status != VERDICT_BAD) return WORKER_CODE_NONE;
    if (!strcmp(r, "pauses")) return WORKER_CODE_PAUSES;
    if (!strcmp(r, "too large")) return WORKER_CODE_TOO_LARGE;
    if (!strcmp(r, "frames go on after the last update")) return WORKER_CODE_FRAMES_ON;
    const char* update = strstr(r, "at update ");
    if (update) sscanf(update, "at update %u", at);
    if (!strncmp(r, "bad frame data at update ", 25)) return WORKER_CODE_FRAMES;
    if (!strncmp(r, "not a fair game", 15)) {
        const char* last = update;
        while (last && (update = strstr(last + 1, "at update ")) != nullptr) last = update;
        if (last) sscanf(last, "at update %u", at); // The refusal's own, at its end
        return WORKER_CODE_UNFAIR;
    }
    *at = 0;
    return WORKER_CODE_NOT_A_REPLAY;
}

// The tests' probes of what the worker inherited: an exit status when the probe finds
// something it must not (see WorkerMain in verify.h), else 0.
int ProbeInherited(const char* probe) {
    if (!strcmp(probe, "env") && environ && environ[0]) return 4;
    if (!strcmp(probe, "fds"))
        for (int fd = 3; fd < 1024; fd++)
            if (fcntl(fd, F_GETFD) != -1) return 5;
    rlimit core = {};
    if (!strcmp(probe, "core") && (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max != 0))
        return 6;
    return 0;
}

void Answer(const char* text, int n) {
    while (n > 0) {
        ssize_t w = write(1, text, (size_t)n);
        if (w <= 0 && errno != EINTR) return;
        if (w > 0) text += w, n -= (int)w;
    }
}

} // namespace

int WorkerMain(int cpuSeconds, int memoryMb, const char* probe) {
    static char line[WORKER_ANSWER_MAX];
    if (int found = ProbeInherited(probe)) _exit(found); // Before this process opens anything
    int n = ReadInput();
    SimQuiet(); // Standard output carries the answer alone
    // The loader runs before the lock-down: it is the only part that asks the system for
    // more than memory. The warmed game is kept: it names the player at the end.
    SimWarm();
    Limit(RLIMIT_CPU, (rlim_t)cpuSeconds);
    if (!Sanitized()) Limit(RLIMIT_AS, (rlim_t)memoryMb << 20);
    Limit(RLIMIT_NOFILE, 3);
    Limit(RLIMIT_CORE, 0); // A crash leaves nothing of a recording behind
    if (!LockDown()) {
        int len = snprintf(line, sizeof line, WORKER_ANSWER_FORMAT, VERDICT_BAD, 0, 0u, 0LL, 0u, "",
                           "", WORKER_CODE_NO_LOCKDOWN, 0u);
        Answer(line, len < (int)sizeof line ? len : (int)sizeof line - 1);
        _exit(3);
    }
    // The tests' proof that the lock-down holds: a file opened from here kills the worker.
    if (!strcmp(probe, "open")) close(open("/etc/hostname", O_RDONLY));
    ReplayVerdict v;
    if (n > RUN_REPLAY_MAX) {
        snprintf(v.Reason, sizeof v.Reason, "too large");
    } else {
        VerifyReplay(Recording, (size_t)n, v);
    }
    if (v.Status == VERDICT_REPRODUCED && v.PausesBroken) { // Replays, but not as a fair run
        v.Status = VERDICT_BAD;
        snprintf(v.Reason, sizeof v.Reason, "pauses");
    }
    char player[SIM_PLAYER_CHARS];
    SimPlayerText(v.Header, player, sizeof player);
    long long ms = (long long)(v.Seconds * 1000.0 + 0.5);
    char pauses[WORKER_PAUSES_MAX * 12] = {}; // "u1,u2,...": at most 10 digits and a comma each
    int at = 0, count = v.PauseCount < WORKER_PAUSES_MAX ? v.PauseCount : WORKER_PAUSES_MAX;
    for (int i = 0; i < count; i++)
        at += snprintf(pauses + at, sizeof pauses - (size_t)at, "%s%u", i ? "," : "",
                       (unsigned)v.PauseStarts[i]);
    unsigned where = 0;
    int code = ReasonCode(v, &where);
    int len = snprintf(line, sizeof line, WORKER_ANSWER_FORMAT, v.Status, (int)v.Score,
                       (unsigned)v.Header.Updates, ms, (unsigned)v.MismatchUpdate, player, pauses,
                       code, where);
    Answer(line, len < (int)sizeof line ? len : (int)sizeof line - 1);
    _exit(0);
}
