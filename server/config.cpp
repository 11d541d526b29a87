// The score server's settings; see config.h.
#include "config.h"

#include <cctype>  // Required for: toupper(), isspace()
#include <cstdio>  // Required for: fopen(), fgets(), snprintf()
#include <cstdlib> // Required for: strtol(), strtod(), getenv()
#include <cstring> // Required for: strcmp(), strlen(), strchr()

#ifndef COBALT_SCORES_VERSION
#define COBALT_SCORES_VERSION "0"
#endif

namespace {

const char* const USAGE =
    "usage: cobalt-scores [OPTION VALUE]... [--verbose]\n"
    "Serves the game's online score exchange (GET /Scores.php) over HTTP.\n"
    "  --config PATH          settings file: one 'name = value' per line, '#' comments\n"
    "  --host ADDRESS         listen address (0.0.0.0)\n"
    "  --port PORT            listen port, 0 for any free one (8571)\n"
    "  --db PATH|URL          SQLite file or postgresql://... (scores.sqlite)\n"
    "  --threads N            event-loop threads, 0: one per CPU core (0)\n"
    "  --rate PER_SECOND      requests per second per client address, 0: off (10)\n"
    "  --burst N              requests one address may make at once (20)\n"
    "  --head-timeout S       seconds for a whole request line and headers (5)\n"
    "  --idle-timeout S       seconds a connection may stay silent (15)\n"
    "  --max-connections N    open connections in total (10000)\n"
    "  --max-per-address N    open connections per client address group (64)\n"
    "  --max-head BYTES       request line plus headers: 414/431 beyond (32768)\n"
    "  --queue N              requests waiting for the store: 503 beyond (1024)\n"
    "  --retry-after S        Retry-After seconds sent with a 503 (1)\n"
    "  --min-rate BYTES       a request body must arrive at this many bytes/s on average\n"
    "                         after the head time-out's grace, or it is cut (2048)\n"
    "  --uploads-per-address N  requests with a body read at once per address group:\n"
    "                         429 from the head beyond (4)\n"
    "  --ipv6-prefix BITS     IPv6 addresses sharing this prefix count as one client (64)\n"
    "  --trust-proxy ADDRESS  take the client address from X-Forwarded-For, only on\n"
    "                         connections from this address (off)\n"
    "  --web-root DIR         serve the browser build in DIR under /play/ (off)\n"
    "  --verbose              log every refused request\n"
    "Verified runs (POST /api/v1/runs, uploads replayed by worker processes):\n"
    "  --workers N            runs verified at once, 0: one per core but one (0)\n"
    "  --verify-cpu S         CPU seconds a worker may spend on one run (60)\n"
    "  --verify-memory MB     address space of a worker (512)\n"
    "  --runs-per-minute N    runs issued per client address per minute, 0: off (30)\n"
    "  --worker-exe PATH      worker executable (this server's own)\n"
    "  --queue-per-address N  uploads of one client address waiting for a worker:\n"
    "                         429 beyond (20)\n"
    "  --keep-runs-days N     run rows kept this long, but each board's first 1000 (30)\n"
    "  --upload-quota-mb N    MiB of recordings the runs issued to one client address\n"
    "                         may upload in 24 h, 0: off (16)\n"
    "Operator commands: cobalt-scores admin --db PATH|URL list|remove-player ID|\n"
    "                   hide-name ID|reverify\n"
    "  --help, --version\n"
    "Each setting NAME is also read from a config file ('NAME = VALUE') and from the\n"
    "environment (COBALT_SCORES_NAME, upper case, '-' as '_'; COBALT_SCORES_CONFIG\n"
    "names the file); the command line wins over the environment, which wins over\n"
    "the file.\n";

enum Kind { KIND_INT, KIND_REAL, KIND_TEXT, KIND_FLAG };

struct Setting {
    const char* name;
    int kind;
    double lo, hi; // Accepted range (numbers) or capacity (text)
};

// Every setting once; Apply maps the name to its field.
const Setting SETTINGS[] = {
    {"host", KIND_TEXT, 1, SERVER_HOST_CHARS},
    {"port", KIND_INT, 0, 65535},
    {"db", KIND_TEXT, 1, SERVER_DB_CHARS},
    {"threads", KIND_INT, 0, SERVER_THREADS_MAX},
    {"rate", KIND_REAL, 0, 1e6},
    {"burst", KIND_REAL, 1, 1e6},
    {"head-timeout", KIND_REAL, 0.1, 3600},
    {"idle-timeout", KIND_INT, 1, 3600},
    {"max-connections", KIND_INT, 1, SERVER_CONNECTIONS_MAX},
    {"max-per-address", KIND_INT, 1, SERVER_CONNECTIONS_MAX},
    {"max-head", KIND_INT, SERVER_HEAD_MIN, SERVER_HEAD_MAX},
    {"min-rate", KIND_REAL, 1, 1e9},
    {"uploads-per-address", KIND_INT, 1, SERVER_CONNECTIONS_MAX},
    {"ipv6-prefix", KIND_INT, 1, 128},
    {"queue", KIND_INT, 1, SERVER_QUEUE_MAX},
    {"retry-after", KIND_INT, 1, 3600},
    {"trust-proxy", KIND_TEXT, 0, SERVER_HOST_CHARS},
    {"web-root", KIND_TEXT, 0, SERVER_DB_CHARS},
    {"verbose", KIND_FLAG, 0, 1},
    {"workers", KIND_INT, 0, 64},
    {"verify-cpu", KIND_INT, 1, 3600},
    {"verify-memory", KIND_INT, 64, 65536},
    {"runs-per-minute", KIND_REAL, 0, 1e6},
    {"worker-exe", KIND_TEXT, 0, SERVER_DB_CHARS},
    {"queue-per-address", KIND_INT, 1, 1000000},
    {"keep-runs-days", KIND_INT, 1, 3650},
    {"upload-quota-mb", KIND_INT, 0, 1048576},
};

const Setting* Find(const char* name) {
    for (const Setting& s : SETTINGS)
        if (!strcmp(s.name, name)) return &s;
    return nullptr;
}

void* Field(ServerConfig& c, const char* name) {
    struct Map {
        const char* name;
        void* field;
    } map[] = {
        {"host", c.host},
        {"port", &c.port},
        {"db", c.db},
        {"threads", &c.threads},
        {"rate", &c.rate},
        {"burst", &c.burst},
        {"head-timeout", &c.headTimeout},
        {"idle-timeout", &c.idleTimeout},
        {"max-connections", &c.maxConnections},
        {"max-per-address", &c.maxPerAddress},
        {"max-head", &c.maxHead},
        {"min-rate", &c.minRate},
        {"uploads-per-address", &c.uploadsPerAddress},
        {"ipv6-prefix", &c.ipv6Prefix},
        {"queue", &c.queue},
        {"retry-after", &c.retryAfter},
        {"trust-proxy", c.trustProxy},
        {"web-root", c.webRoot},
        {"verbose", &c.verbose},
        {"workers", &c.workers},
        {"verify-cpu", &c.verifyCpu},
        {"verify-memory", &c.verifyMemory},
        {"runs-per-minute", &c.runsPerMinute},
        {"worker-exe", c.workerExe},
        {"queue-per-address", &c.queuePerAddress},
        {"keep-runs-days", &c.keepRunsDays},
        {"upload-quota-mb", &c.uploadQuotaMb},
    };
    for (const Map& m : map)
        if (!strcmp(m.name, name)) return m.field;
    return nullptr;
}

// Sets one setting from its text; 1, or 0 when the value is out of range or malformed.
int Apply(ServerConfig& cfg, const Setting& s, const char* value) {
    void* field = Field(cfg, s.name);
    if (!field || !value) return 0;
    if (s.kind == KIND_TEXT) {
        if ((int)strlen(value) >= (int)s.hi || (int)strlen(value) < (int)s.lo) return 0;
        snprintf((char*)field, (size_t)s.hi, "%s", value);
        return 1;
    }
    if (s.kind == KIND_FLAG) {
        int on = !strcmp(value, "1") || !strcmp(value, "yes") || !strcmp(value, "true");
        int off = !strcmp(value, "0") || !strcmp(value, "no") || !strcmp(value, "false");
        if (!on && !off) return 0;
        *(int*)field = on;
        return 1;
    }
    if (!value[0]) return 0;
    char* end = nullptr;
    double v = s.kind == KIND_INT ? (double)strtol(value, &end, 10) : strtod(value, &end);
    if (*end || !(v >= s.lo && v <= s.hi)) return 0;
    if (s.kind == KIND_INT)
        *(int*)field = (int)v;
    else
        *(double*)field = v;
    return 1;
}

int Bad(std::string& why, const char* where, const char* name) {
    why = std::string("bad value for ") + name + " (" + where + ")\n" + USAGE;
    return PARSE_FAILED;
}

char* Trim(char* s) {
    while (isspace((unsigned char)*s)) s++;
    size_t n = strlen(s);
    while (n && isspace((unsigned char)s[n - 1])) s[--n] = 0;
    return s;
}

int ReadFile(const char* path, ServerConfig& cfg, std::string& why) {
    FILE* f = fopen(path, "r");
    if (!f) {
        why = std::string("cannot read the config file ") + path;
        return PARSE_FAILED;
    }
    char line[SERVER_DB_CHARS + 64];
    int ok = PARSE_RUN;
    while (ok == PARSE_RUN && fgets(line, sizeof line, f)) {
        char* hash = strchr(line, '#');
        if (hash) *hash = 0;
        char* text = Trim(line);
        if (!text[0]) continue;
        char* eq = strchr(text, '=');
        if (!eq) {
            ok = Bad(why, path, text);
            break;
        }
        *eq = 0;
        const Setting* s = Find(Trim(text));
        if (!s || !Apply(cfg, *s, Trim(eq + 1))) ok = Bad(why, path, Trim(text));
    }
    fclose(f);
    return ok;
}

int ReadEnvironment(ServerConfig& cfg, std::string& why) {
    for (const Setting& s : SETTINGS) {
        char var[64] = "COBALT_SCORES_";
        size_t n = strlen(var);
        for (const char* p = s.name; *p && n + 1 < sizeof var; p++)
            var[n++] = *p == '-' ? '_' : (char)toupper((unsigned char)*p);
        var[n] = 0;
        const char* v = getenv(var);
        if (v && !Apply(cfg, s, v)) return Bad(why, var, s.name);
    }
    return PARSE_RUN;
}

} // namespace

const char* ServerUsage() { return USAGE; }

int ParseServerArgs(int argc, char** argv, ServerConfig& cfg, std::string& why) {
    const char* file = getenv("COBALT_SCORES_CONFIG");
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            why = USAGE;
            return PARSE_EXIT;
        }
        if (!strcmp(argv[i], "--version")) {
            why = "cobalt-scores " COBALT_SCORES_VERSION "\n";
            return PARSE_EXIT;
        }
        if (!strcmp(argv[i], "--config")) file = i + 1 < argc ? argv[i + 1] : "";
    }
    if (file && ReadFile(file, cfg, why) != PARSE_RUN) return PARSE_FAILED;
    if (ReadEnvironment(cfg, why) != PARSE_RUN) return PARSE_FAILED;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!strcmp(a, "--config")) {
            i++;
            continue;
        }
        const Setting* s = strncmp(a, "--", 2) == 0 ? Find(a + 2) : nullptr;
        if (!s) {
            why = std::string("unknown option ") + a + "\n" + USAGE;
            return PARSE_FAILED;
        }
        if (s->kind == KIND_FLAG) {
            Apply(cfg, *s, "1");
            continue;
        }
        if (!Apply(cfg, *s, i + 1 < argc ? argv[i + 1] : nullptr))
            return Bad(why, "command line", a);
        i++;
    }
    return PARSE_RUN;
}
