// The score server's settings; see config.h.
#include "config.h"
#include "verify.h" // Required for: WORKER_CPU_S, WORKER_MEMORY_MB, VERIFY_WORKERS_MAX

#include <cctype>  // Required for: toupper(), isspace()
#include <cstddef> // Required for: offsetof()
#include <cstdio>  // Required for: fopen(), fgets(), snprintf()
#include <cstdlib> // Required for: strtol(), strtod(), getenv()
#include <cstring> // Required for: strcmp(), strlen(), strchr()

#ifndef COBALT_SCORES_VERSION
#define COBALT_SCORES_VERSION "0"
#endif

namespace {

enum Kind { KIND_INT, KIND_REAL, KIND_TEXT, KIND_FLAG };

// Where a setting shows in --help: the serving settings, then the verified runs' own.
enum Section { SECTION_SERVE, SECTION_RUNS };

// One row per setting. Parsing the command line, the config file and the environment,
// the defaults (ServerConfig's constructor) and --help all walk this table; a setting
// added here has all its forms. The README's settings table follows this one.
struct Setting {
    const char* name;  // --name VALUE, 'name = VALUE', COBALT_SCORES_NAME
    const char* value; // What --help calls the value ("" for a flag)
    int kind;
    size_t offset;    // Of the field in ServerConfig: int (INT, FLAG), double (REAL), char[hi]
    double lo, hi;    // Accepted range (numbers); text: lo..hi-1 characters
    double number;    // Default of a number or flag
    const char* text; // Default of a text; "": off (the help words say what that means)
    int section;
    // --help's words ('\n' continues under them); a number's default, or a text's when it
    // is not empty, follows in parentheses.
    const char* help;
};

#define FIELD(f) offsetof(ServerConfig, f)

const Setting SETTINGS[] = {
    {"host", "ADDRESS", KIND_TEXT, FIELD(host), 1, SERVER_HOST_CHARS, 0, "0.0.0.0", SECTION_SERVE,
     "listen address"},
    {"port", "PORT", KIND_INT, FIELD(port), 0, 65535, 8571, nullptr, SECTION_SERVE,
     "listen port, 0 for any free one"},
    {"db", "PATH|URL", KIND_TEXT, FIELD(db), 1, SERVER_DB_CHARS, 0, "scores.sqlite", SECTION_SERVE,
     "SQLite file or postgresql://..."},
    {"threads", "N", KIND_INT, FIELD(threads), 0, SERVER_THREADS_MAX, 0, nullptr, SECTION_SERVE,
     "event-loop threads, 0: one per CPU core"},
    {"rate", "PER_SECOND", KIND_REAL, FIELD(rate), 0, 1e6, 10, nullptr, SECTION_SERVE,
     "requests per second per client address, 0: off"},
    {"burst", "N", KIND_REAL, FIELD(burst), 1, 1e6, 20, nullptr, SECTION_SERVE,
     "requests one address may make at once"},
    {"head-timeout", "S", KIND_REAL, FIELD(headTimeout), 0.1, 3600, SERVER_HEAD_TIMEOUT_S, nullptr,
     SECTION_SERVE, "seconds for a whole request line and headers"},
    {"idle-timeout", "S", KIND_INT, FIELD(idleTimeout), 1, 3600, 15, nullptr, SECTION_SERVE,
     "seconds a connection may stay silent"},
    {"max-connections", "N", KIND_INT, FIELD(maxConnections), 1, SERVER_CONNECTIONS_MAX, 10000,
     nullptr, SECTION_SERVE, "open connections in total"},
    // The game holds 1-2 connections and a browser ~6, but a carrier-grade NAT puts many
    // players behind one address: 64 lets some 10-30 of them play at once from one
    // address, while ten hostile addresses hold a few hundred connections at most, not
    // the whole server.
    {"max-per-address", "N", KIND_INT, FIELD(maxPerAddress), 1, SERVER_CONNECTIONS_MAX, 64, nullptr,
     SECTION_SERVE, "open connections per client address group"},
    // Each connection's memory is the cap plus 4 KiB, all of it touched, so the cap sizes the
    // server at its connection cap: 10,000 idle connections held 374 MB at 32768 and 164 MB
    // at 8192. Real heads are under 2 KB (the game's ~0.5 KB, a browser's ~1 KB); 8192 is
    // what proxies commonly allow a header line.
    {"max-head", "BYTES", KIND_INT, FIELD(maxHead), SERVER_HEAD_MIN, SERVER_HEAD_MAX, 8192, nullptr,
     SECTION_SERVE, "request line plus headers: 414/431 beyond"},
    {"queue", "N", KIND_INT, FIELD(queue), 1, SERVER_QUEUE_MAX, 1024, nullptr, SECTION_SERVE,
     "requests waiting for the store: 503 beyond"},
    {"retry-after", "S", KIND_INT, FIELD(retryAfter), 1, 3600, 1, nullptr, SECTION_SERVE,
     "Retry-After seconds sent with a 503"},
    // 2048 bytes/s: a 13 KB recording in ~6 s on the slowest link we serve.
    {"min-rate", "BYTES", KIND_REAL, FIELD(minRate), 1, 1e9, 2048, nullptr, SECTION_SERVE,
     "a request body must arrive at this many bytes/s on average\n"
     "after the head time-out's grace, or it is cut"},
    // A player uploads one at a time; a few share a NAT address.
    {"uploads-per-address", "N", KIND_INT, FIELD(uploadsPerAddress), 1, SERVER_CONNECTIONS_MAX, 4,
     nullptr, SECTION_SERVE,
     "requests with a body read at once per address group:\n"
     "429 from the head beyond"},
    // 64 bits: a subscriber's /64.
    {"ipv6-prefix", "BITS", KIND_INT, FIELD(ipv6Prefix), 1, 128, 64, nullptr, SECTION_SERVE,
     "IPv6 addresses sharing this prefix count as one client"},
    {"trust-proxy", "ADDRESS", KIND_TEXT, FIELD(trustProxy), 0, SERVER_HOST_CHARS, 0, "",
     SECTION_SERVE,
     "take the client address from X-Forwarded-For, only on\n"
     "connections from this address (off)"},
    {"metrics-from", "ADDRESS", KIND_TEXT, FIELD(metricsFrom), 0, SERVER_HOST_CHARS, 0, "127.0.0.1",
     SECTION_SERVE,
     "answer GET /metrics to this client address only (behind\n"
     "--trust-proxy, the forwarded one; \"\": to none)"},
    {"web-root", "DIR", KIND_TEXT, FIELD(webRoot), 0, SERVER_DB_CHARS, 0, "", SECTION_SERVE,
     "serve the browser build in DIR under /play/ (off)"},
    {"verbose", "", KIND_FLAG, FIELD(verbose), 0, 1, 0, nullptr, SECTION_SERVE,
     "log every refused request"},
    {"workers", "N", KIND_INT, FIELD(workers), 0, VERIFY_WORKERS_MAX, 0, nullptr, SECTION_RUNS,
     "runs verified at once, 0: one per core but one"},
    {"verify-cpu", "S", KIND_INT, FIELD(verifyCpu), 1, 3600, WORKER_CPU_S, nullptr, SECTION_RUNS,
     "CPU seconds a worker may spend on one run"},
    {"verify-memory", "MB", KIND_INT, FIELD(verifyMemory), 64, 65536, WORKER_MEMORY_MB, nullptr,
     SECTION_RUNS, "address space of a worker"},
    {"runs-per-minute", "N", KIND_REAL, FIELD(runsPerMinute), 0, 1e6, 30, nullptr, SECTION_RUNS,
     "runs issued per client address per minute, 0: off"},
    {"worker-exe", "PATH", KIND_TEXT, FIELD(workerExe), 0, SERVER_DB_CHARS, 0, "", SECTION_RUNS,
     "worker executable (this server's own)"},
    {"queue-per-address", "N", KIND_INT, FIELD(queuePerAddress), 1, 1000000, 20, nullptr,
     SECTION_RUNS,
     "uploads of one client address waiting for a worker:\n"
     "429 beyond"},
    {"keep-runs-days", "N", KIND_INT, FIELD(keepRunsDays), 1, 3650, 30, nullptr, SECTION_RUNS,
     "run rows kept this long, but each board's first 1000"},
    {"upload-quota-mb", "N", KIND_INT, FIELD(uploadQuotaMb), 0, 1048576, 16, nullptr, SECTION_RUNS,
     "MiB of recordings the runs issued to one client address\n"
     "may upload in 24 h, 0: off"},
};

#undef FIELD

const char* const USAGE_HEAD =
    "usage: cobalt-scores [OPTION VALUE]... [--verbose]\n"
    "Serves the game's online score exchange (GET /Scores.php) over HTTP.\n"
    "  --config PATH          settings file: one 'name = value' per line, '#' comments\n";

// Printed before the first setting of each section.
const char* const SECTION_HEADINGS[] = {
    "",
    "Verified runs (POST /api/v1/runs, uploads replayed by worker processes):\n",
};
static_assert(sizeof SECTION_HEADINGS / sizeof SECTION_HEADINGS[0] == SECTION_RUNS + 1,
              "a heading for each section");

const char* const USAGE_TAIL =
    "Operator commands: cobalt-scores admin --db PATH|URL list|remove-player ID|\n"
    "                   hide-name ID|reverify\n"
    "  --help, --version\n"
    "Each setting NAME is also read from a config file ('NAME = VALUE') and from the\n"
    "environment (COBALT_SCORES_NAME, upper case, '-' as '_'; COBALT_SCORES_CONFIG\n"
    "names the file); the command line wins over the environment, which wins over\n"
    "the file.\n";

enum {
    USAGE_OPTION_CHARS = 21, // "--name VALUE" column width in --help (a longer one pushes on)
    USAGE_CONTINUE = 25,     // Column where continued help lines start
};

// The help lines of one setting, its default in parentheses after the last.
void AppendUsage(std::string& out, const Setting& s) {
    char option[64];
    snprintf(option, sizeof option, "--%s%s%s", s.name, s.value[0] ? " " : "", s.value);
    char line[128];
    snprintf(line, sizeof line, "  %-*s  ", USAGE_OPTION_CHARS, option);
    out += line;
    for (const char* p = s.help; *p; p++) {
        out += *p;
        if (*p == '\n') out.append(USAGE_CONTINUE, ' ');
    }
    if (s.kind == KIND_INT || s.kind == KIND_REAL) {
        snprintf(line, sizeof line, " (%g)", s.number);
        out += line;
    } else if (s.kind == KIND_TEXT && s.text[0]) {
        out += std::string(" (") + s.text + ")";
    }
    out += '\n';
}

std::string BuildUsage() {
    std::string out = USAGE_HEAD;
    int section = SECTION_SERVE;
    for (const Setting& s : SETTINGS) {
        if (s.section != section) out += SECTION_HEADINGS[section = s.section];
        AppendUsage(out, s);
    }
    return out + USAGE_TAIL;
}

// Built once from the table (a function-local static: thread-safe on first use).
const char* Usage() {
    static const std::string usage = BuildUsage();
    return usage.c_str();
}

const Setting* Find(const char* name) {
    for (const Setting& s : SETTINGS)
        if (!strcmp(s.name, name)) return &s;
    return nullptr;
}

void* Field(ServerConfig& c, const Setting& s) { return (char*)&c + s.offset; }

// Sets one setting from its text; 1, or 0 when the value is out of range or malformed.
int Apply(ServerConfig& cfg, const Setting& s, const char* value) {
    void* field = Field(cfg, s);
    if (!value) return 0;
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

// Sets one setting to its default.
void SetDefault(ServerConfig& cfg, const Setting& s) {
    void* field = Field(cfg, s);
    if (s.kind == KIND_TEXT)
        snprintf((char*)field, (size_t)s.hi, "%s", s.text);
    else if (s.kind == KIND_REAL)
        *(double*)field = s.number;
    else
        *(int*)field = (int)s.number;
}

int Bad(std::string& why, const char* where, const char* name) {
    why = std::string("bad value for ") + name + " (" + where + ")\n" + Usage();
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

ServerConfig::ServerConfig() {
    for (const Setting& s : SETTINGS) SetDefault(*this, s);
}

const char* ServerUsage() { return Usage(); }

int ParseServerArgs(int argc, char** argv, ServerConfig& cfg, std::string& why) {
    const char* file = getenv("COBALT_SCORES_CONFIG");
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            why = Usage();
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
            why = std::string("unknown option ") + a + "\n" + Usage();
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
