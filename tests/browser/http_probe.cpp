// The browser layer's background requests (HttpBegin_Sys ... HttpRelease_Sys) against the
// score server that served the page: replies with their status and body, a reply too long
// to keep, refused requests, and the slot limit. Reports Module.probe for http_probe.js:
// one entry per case with the state, status and body length (and the first bytes), and
// the slot (or -1) of each request that should be refused.
#include "KIVOSys.h"

#include <cstring> // Required for: strlen()
#include <string>

#include <emscripten.h>

namespace {

struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* type;
    const char* body;
    int slot;
};
Case Cases[] = {
    {"page", "GET", "/play/http_probe.html", nullptr, nullptr, -1},
    {"missing", "GET", "/play/no-such-file.js", nullptr, nullptr, -1},
    {"post_body", "POST", "/Scores.php", "application/json", "{\"player\":\"1\"}", -1},
    {"too_long", "GET", "/play/big.bin", nullptr, nullptr, -1},
};
const int CASES = (int)(sizeof Cases / sizeof Cases[0]);
static_assert(CASES == KIVOSys::HTTP_SLOTS, "the cases fill every slot");
std::string Report = "{";

// clang-format off
EM_JS(void, Publish, (const char* json), { Module.probe = JSON.parse(UTF8ToString(json)); });
// clang-format on

void Add(const char* name, const std::string& value) {
    if (Report.size() > 1) Report += ",";
    Report += std::string("\"") + name + "\":" + value;
}

void Poll() {
    for (const Case& c : Cases)
        if (ASys.HttpState_Sys(c.slot) == KIVOSys::HTTP_BUSY) return;
    for (const Case& c : Cases) {
        int len = 0;
        const unsigned char* reply = ASys.HttpReply_Sys(c.slot, &len);
        std::string head;
        for (int i = 0; reply && i < len && i < 15; i++)
            if (reply[i] >= 32 && reply[i] < 127 && reply[i] != '"' && reply[i] != '\\')
                head += (char)reply[i];
        Add(c.name, "{\"state\":" + std::to_string(ASys.HttpState_Sys(c.slot)) +
                        ",\"status\":" + std::to_string(ASys.HttpStatus_Sys(c.slot)) +
                        ",\"len\":" + std::to_string(len) + ",\"head\":\"" + head + "\"}");
        ASys.HttpRelease_Sys(c.slot);
    }
    Add("released", std::to_string(ASys.HttpState_Sys(Cases[0].slot)));
    // Refused at once, with every slot free: a method other than GET and POST, a path that
    // does not start with '/', a body over the cap.
    static char big[KIVOSys::HTTP_SEND_BYTES + 1];
    Add("put", std::to_string(ASys.HttpBegin_Sys("PUT", "", "/play/", nullptr, nullptr, 0, 0)));
    Add("relative", std::to_string(ASys.HttpBegin_Sys("GET", "", "play/", nullptr, nullptr, 0, 0)));
    Add("body_over_cap",
        std::to_string(ASys.HttpBegin_Sys("POST", "", "/x", nullptr, big, (int)sizeof big, 0)));
    emscripten_cancel_main_loop();
    Publish((Report + "}").c_str());
}

} // namespace

int main(int, char**) {
    for (Case& c : Cases)
        c.slot = ASys.HttpBegin_Sys(c.method, "ignored.example:1", c.path, c.type, c.body,
                                    c.body ? (int)strlen(c.body) : 0, 5000);
    std::string slots = "[";
    for (const Case& c : Cases) slots += (slots.size() > 1 ? "," : "") + std::to_string(c.slot);
    Add("slots", slots + "]");
    // All four slots are busy now: a fifth request is refused, as are bad ones.
    Add("fifth", std::to_string(ASys.HttpBegin_Sys("GET", "", "/play/", nullptr, nullptr, 0, 0)));
    emscripten_set_main_loop(Poll, 0, 0);
    return 0;
}
