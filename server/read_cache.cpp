// The read cache's entries: look-ups, refills and the generations; see read_cache.h.
#include "read_cache.h"

#include "api.h"
#include "clock.h"
#include "log.h"
#include "metrics.h"

#include <cstring> // Required for: memcpy(), strcmp()

namespace {

enum ReadKind { READ_NONE = 0, READ_BOARD = 1, READ_PAGE = 2, READ_RUN = 3 };

const char BOARDS_PATH[] = "/api/v1/boards/";
const char RUNS_PATH[] = "/api/v1/runs/";
const char PAGE_TYPE[] = "text/html; charset=utf-8";
enum {
    BOARDS_PATH_CHARS = sizeof BOARDS_PATH - 1,
    RUNS_PATH_CHARS = sizeof RUNS_PATH - 1,
    BOARD_CLOSE_CHARS = 2, // "]}" closes a board's reply
};

// What a request reads, routed as ApiAnswer routes it (anything else: READ_NONE).
struct ReadKey {
    int kind = READ_NONE;
    int difficulty = 0, limit = 0;
    char id[RUN_ID_CHARS] = {};
};

ReadKey KeyOf(const char* method, const std::string& target) {
    ReadKey k;
    if (strcmp(method, "GET") != 0 && strcmp(method, "HEAD") != 0) return k;
    size_t path = target.find('?');
    if (path == std::string::npos) path = target.size();
    if (path == 1 && target[0] == '/') {
        k.kind = READ_PAGE;
    } else if (path > BOARDS_PATH_CHARS && target.compare(0, BOARDS_PATH_CHARS, BOARDS_PATH) == 0) {
        k.difficulty = ApiBoardOf(target.substr(BOARDS_PATH_CHARS, path - BOARDS_PATH_CHARS));
        k.limit = ApiLimitOf(target);
        if (k.difficulty > 0 && k.limit > 0) k.kind = READ_BOARD;
    } else if (path == RUNS_PATH_CHARS + RUN_ID_DIGITS &&
               target.compare(0, RUNS_PATH_CHARS, RUNS_PATH) == 0 &&
               RunIdValid(target.data() + RUNS_PATH_CHARS, RUN_ID_DIGITS)) {
        memcpy(k.id, target.data() + RUNS_PATH_CHARS, RUN_ID_DIGITS);
        k.kind = READ_RUN;
    }
    return k;
}

// The slot of a run ID (FNV-1a).
unsigned SlotOf(const char* id) {
    unsigned h = 2166136261u;
    for (const char* p = id; *p; p++) h = (h ^ (unsigned char)*p) * 16777619u;
    return h & (READ_RUN_SLOTS - 1);
}

// The generations now, read before the store is: a change committed after this raises
// one of them past what the entry is filled with.
ReadGens GensNow(const ReadCache& c, unsigned slot) {
    ReadGens g;
    g.boards = c.boards.load();
    g.top = c.top.load();
    g.runs = c.runs.load();
    g.slot = c.slot[slot].load();
    return g;
}

// Called with the entry's lock held.
int BoardCurrent(const ReadCache& c, const ReadBoard& b) {
    return b.gens.boards == c.boards.load() && ReadCacheInStep(c);
}
int PageCurrent(const ReadCache& c, const ReadPage& p) {
    return p.len > 0 && p.gens.boards == c.boards.load() && p.gens.top == c.top.load() &&
           MonoMs() - p.filledMs <= READ_TOP_MS && ReadCacheInStep(c);
}
int RunCurrent(const ReadCache& c, const ReadRun& r, const char* id, unsigned slot) {
    return r.len > 0 && strcmp(r.id, id) == 0 && r.gens.runs == c.runs.load() &&
           r.gens.slot == c.slot[slot].load() && ReadCacheInStep(c);
}

// Copies an entry's reply (out null: nothing); 0 when it does not fit.
int Copy(char* out, int cap, const char* text, int len) {
    if (!out) return 1;
    if (len > cap) return 0;
    memcpy(out, text, (size_t)len);
    return 1;
}

// A board's reply for a limit: its first entries, closed (out null: its length only).
int BoardReply(const ReadBoard& b, int limit, char* out, int cap) {
    int n = b.ends[limit < b.count ? limit : b.count];
    if (!out) return n + BOARD_CLOSE_CHARS;
    if (n + BOARD_CLOSE_CHARS > cap) return -1;
    memcpy(out, b.text, (size_t)n);
    memcpy(out + n, "]}", BOARD_CLOSE_CHARS);
    return n + BOARD_CLOSE_CHARS;
}

// The page's reply: 304 with no body when the validator names it.
int PageReply(const ReadPage& p, const char* ifNoneMatch, ReadHit& hit, char* out, int cap) {
    hit.type = PAGE_TYPE;
    hit.page = SITE_BOARD;
    hit.serial = p.serial;
    memcpy(hit.etag, p.etag, sizeof hit.etag);
    if (SiteEtagMatches(ifNoneMatch, p.etag)) {
        hit.status = 304;
        hit.key = 1;
        hit.len = 0;
        return 1;
    }
    hit.key = 0;
    hit.len = p.len;
    return Copy(out, cap, p.text, p.len);
}

// [SECTION] Refills on an API thread. Each reads the generations first, then the store;
// an entry is written only from a read that succeeded whole.

// 1 when the board is current (refilled if need be), else 0 (the store failed).
int FillBoard(ReadCache& c, int difficulty) {
    ReadBoard& b = c.board[difficulty - 1];
    std::lock_guard<std::mutex> filling(b.fill);
    {
        std::lock_guard<std::mutex> hold(b.lock);
        if (BoardCurrent(c, b)) return 1; // Refilled by another API thread meanwhile
    }
    ReadGens g = GensNow(c, 0);
    static thread_local BoardEntry rows[BOARD_LIMIT_MAX];
    static thread_local std::string text;
    static thread_local int ends[BOARD_LIMIT_MAX + 1];
    int n = RunBoard(*c.store, difficulty, BOARD_LIMIT_MAX, rows, BOARD_LIMIT_MAX);
    if (n < 0) return 0;
    ApiBoardJson(difficulty, rows, n, text, ends);
    MetricCacheFill();
    if (text.size() > sizeof b.text) return 0; // Cannot happen: names are 32 characters
    std::lock_guard<std::mutex> hold(b.lock);
    memcpy(b.text, text.data(), text.size());
    memcpy(b.ends, ends, sizeof(int) * (size_t)(n + 1));
    b.count = n;
    b.gens = g;
    b.serial = ++c.fills;
    return 1;
}

// The page refilled when it is not current: 1 with out filled from the entry or from the
// page just made; 0 when the store failed (out holds the page as made, "Not available"
// boards and all, which is answered but not kept).
int FillPage(ReadCache& c, const char* ifNoneMatch, ApiReply& out) {
    ReadPage& p = c.page;
    std::lock_guard<std::mutex> filling(p.fill);
    ReadGens g = GensNow(c, 0);
    {
        std::lock_guard<std::mutex> hold(p.lock);
        if (!PageCurrent(c, p)) p.len = 0;
    }
    static thread_local std::string text;
    int whole = p.len > 0;
    long long started = MonoMs(); // Before the read: the exchange's bound counts from here
    if (!whole) {
        whole = RenderBoardPage(*c.store, text);
        MetricCacheFill();
    }
    std::lock_guard<std::mutex> hold(p.lock);
    if (whole && p.len == 0 && text.size() <= sizeof p.text) {
        memcpy(p.text, text.data(), text.size());
        p.len = (int)text.size();
        SiteEtag(p.text, (size_t)p.len, nullptr, p.etag);
        p.gens = g;
        p.filledMs = started;
        p.serial = ++c.fills;
    }
    out.status = 200;
    out.type = PAGE_TYPE;
    out.page = SITE_BOARD;
    if (p.len > 0) {
        out.body.assign(p.text, (size_t)p.len);
        memcpy(out.etag, p.etag, sizeof out.etag);
    } else {
        out.body = text;
        SiteEtag(out.body.data(), out.body.size(), nullptr, out.etag);
    }
    if (SiteEtagMatches(ifNoneMatch, out.etag)) out.status = 304, out.body.clear();
    return whole;
}

// A run's state read and kept: 1 with out filled; 0 when the run is unknown or the store
// failed (neither is kept: the caller answers it the usual way).
int FillRun(ReadCache& c, const char* id, ApiReply& out) {
    unsigned slot = SlotOf(id);
    ReadGens g = GensNow(c, slot);
    RunRecord run;
    if (RunFind(*c.store, id, run) != 1) return 0;
    out.status = 200;
    out.type = "application/json";
    ApiRunStateJson(run, out.body);
    MetricCacheFill();
    if (out.body.size() > sizeof c.run[slot].text) return 1; // Answered, not kept
    ReadRun& r = c.run[slot];
    std::lock_guard<std::mutex> hold(r.lock);
    // A slot filled from a later read of the same run (generations only rise) is left so.
    if (r.len > 0 && strcmp(r.id, id) == 0 && (r.gens.runs > g.runs || r.gens.slot > g.slot))
        return 1;
    memcpy(r.id, id, sizeof r.id);
    memcpy(r.text, out.body.data(), out.body.size());
    r.len = (int)out.body.size();
    r.gens = g;
    return 1;
}

} // namespace

int ReadCacheInStep(const ReadCache& c) {
    long long at = c.inStepMs.load();
    return at > 0 && MonoMs() - at <= READ_STALE_MS;
}

int ReadCacheAnswer(ReadCache& c, const char* method, const std::string& target,
                    const char* ifNoneMatch, ReadHit& hit, char* body, int cap) {
    if (!c.usable || !ReadCacheInStep(c)) return 0;
    ReadKey k = KeyOf(method, target);
    int found = 0;
    if (k.kind == READ_BOARD) {
        ReadBoard& b = c.board[k.difficulty - 1];
        std::lock_guard<std::mutex> hold(b.lock);
        if (BoardCurrent(c, b)) {
            hit.len = BoardReply(b, k.limit, body, cap);
            hit.key = 2 + (k.difficulty - 1) * BOARD_LIMIT_MAX + (k.limit - 1);
            hit.serial = b.serial;
            found = hit.len >= 0;
        }
    } else if (k.kind == READ_PAGE) {
        std::lock_guard<std::mutex> hold(c.page.lock);
        if (PageCurrent(c, c.page)) found = PageReply(c.page, ifNoneMatch, hit, body, cap);
    } else if (k.kind == READ_RUN) {
        unsigned slot = SlotOf(k.id);
        ReadRun& r = c.run[slot];
        std::lock_guard<std::mutex> hold(r.lock);
        if (RunCurrent(c, r, k.id, slot)) {
            found = Copy(body, cap, r.text, r.len);
            hit.len = r.len;
        }
    }
    return found;
}

int ReadCacheServe(ReadCache& c, const char* method, const std::string& target,
                   const char* ifNoneMatch, ApiReply& out) {
    if (!c.usable) return 0;
    ReadKey k = KeyOf(method, target);
    out = ApiReply{};
    if (k.kind == READ_PAGE) return FillPage(c, ifNoneMatch, out) || !out.body.empty();
    if (k.kind == READ_RUN) return FillRun(c, k.id, out);
    if (k.kind != READ_BOARD || !FillBoard(c, k.difficulty)) return 0;
    // Answered from the entry just made current (a change since is answered next time).
    ReadBoard& b = c.board[k.difficulty - 1];
    static thread_local char text[READ_BOARD_CHARS + BOARD_CLOSE_CHARS];
    std::lock_guard<std::mutex> hold(b.lock);
    int n = BoardReply(b, k.limit, text, (int)sizeof text);
    if (n < 0) return 0;
    out.status = 200;
    out.type = "application/json";
    out.body.assign(text, (size_t)n);
    return 1;
}

void ReadCacheWrote(ReadCache& c, const char* method, const std::string& target, int status) {
    static const char TAIL[] = "/replay";
    size_t at = RUNS_PATH_CHARS + RUN_ID_DIGITS;
    if (status != 202 || strcmp(method, "POST") != 0 || target.size() != at + sizeof TAIL - 1 ||
        target.compare(0, RUNS_PATH_CHARS, RUNS_PATH) != 0 || target.compare(at, 7, TAIL) != 0)
        return;
    char payload[RUN_ID_CHARS + 1] = "r";
    memcpy(payload + 1, target.data() + RUNS_PATH_CHARS, RUN_ID_DIGITS);
    ReadCacheNote(c, payload, RUN_ID_DIGITS + 1);
}

void ReadCacheNote(ReadCache& c, const char* payload, int len) {
    if (len == 1 && payload[0] == 'b') {
        c.boards++;
    } else if (len == 1 && payload[0] == 't') {
        c.top++;
    } else if (len == RUN_ID_DIGITS + 1 && payload[0] == 'r') {
        char id[RUN_ID_CHARS];
        memcpy(id, payload + 1, RUN_ID_DIGITS);
        id[RUN_ID_DIGITS] = 0;
        c.slot[SlotOf(id)]++;
    } else {
        ReadCacheAllChanged(c); // '*', or a change this build does not know: assume the worst
    }
}

void ReadCacheAllChanged(ReadCache& c) {
    c.boards++;
    c.top++;
    c.runs++;
}

int ReadCacheStart(ReadCache& c, ScoreStore& store) {
    c.store = &store;
    c.stop = 0;
    c.inStepMs = 0;
    if (!ReadWatchStart(c)) {
        Log("read cache off: every board, page and run-state read goes to the store");
        return 0;
    }
    c.usable = 1;
    return 1;
}

void ReadCacheStop(ReadCache& c) {
    c.usable = 0;
    ReadWatchStop(c);
}
