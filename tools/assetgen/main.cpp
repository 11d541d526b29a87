// kivo_assetgen: writes the game's pictures, font, sound effects and music into a data folder.
// Usage: kivo_assetgen DATA_DIR FONT.ttf [--contact-sheet FILE.png] [--only pictures|sounds|music]
//        kivo_assetgen --icons DIR   (the desktop icon as DIR/<size>/cobalt-lantern.png)
// Output is deterministic: fixed seeds, no clock or uninitialised memory in any result.
#include "assetgen.h"

#include <chrono>     // Required for: the run-time summary line (never in the output)
#include <cstdio>     // Required for: printf()
#include <cstring>    // Required for: strcmp()
#include <filesystem> // Required for: create_directories()

static long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static bool Pictures(const std::string& dir, const TrueType& font, const char* contact) {
    struct Job {
        const char* name;
        int cell; // Cell size the game loads the file with
        Canvas canvas;
    };
    Job jobs[] = {
        {"entplain", 32, MakeFont(font)},   {"KIVOLogo", 32, MakeEngineLogo(font)},
        {"icons", 64, MakeIcons()},         {"particles", 32, MakeParticles()},
        {"options", 32, MakeOptions()},     {"menu_back", 0, MakeMenuBack()},
        {"menu_front", 0, MakeMenuFront()}, {"logo", 0, MakeLogo(font)},
        {"gfx", 32, MakeGfx(font)},
    };
    std::vector<Picture> pics;
    bool ok = true;
    for (Job& j : jobs) {
        pics.push_back({j.name, j.cell, ToImage8(j.canvas, j.cell)});
        ok = WritePng(dir + "/" + j.name + ".png", pics.back().img) && ok;
    }
    if (contact) ok = WriteContactSheet(contact, pics) && ok;
    return ok;
}

static bool Sounds(const std::string& dir) {
    bool ok = true;
    for (const Effect& e : MakeEffects()) {
        char name[32];
        snprintf(name, sizeof(name), "/audio/%02i.wav", e.number);
        ok = WriteWav(dir + name, e.samples) && ok;
    }
    return ok;
}

static bool Music(const std::string& dir) {
    Samples left, right;
    MakeMusic(left, right);
    return WriteOgg(dir + "/audio/lunch.ogg", left, right);
}

// The desktop icon at the sizes the hicolor theme gets.
static int Icons(const std::string& dir) {
    bool ok = true;
    for (int size : {64, 256}) {
        std::string sub = dir + "/" + std::to_string(size);
        std::error_code ec;
        std::filesystem::create_directories(sub, ec);
        ok = WritePng(sub + "/cobalt-lantern.png", ToImage8(MakeAppIcon(size), 0)) && ok;
    }
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[1], "--icons")) return Icons(argv[2]);
    if (argc < 3) {
        printf("usage: %s DATA_DIR FONT.ttf [--contact-sheet FILE.png] [--only "
               "pictures|sounds|music]\n",
               argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    const char* contact = nullptr;
    const char* only = "";
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--contact-sheet")) contact = argv[i + 1];
        if (!strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    std::error_code ec;
    std::filesystem::create_directories(dir + "/audio", ec);
    if (ec) {
        printf("assetgen: cannot create %s/audio: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    TrueType font;
    if (!font.Load(argv[2])) return 1;
    bool all = !*only, ok = true;
    long long t0 = NowMs(), t1 = t0, t2 = t0;
    if (all || !strcmp(only, "pictures")) ok = Pictures(dir, font, contact) && ok;
    t1 = NowMs();
    if (all || !strcmp(only, "sounds")) ok = Sounds(dir) && ok;
    t2 = NowMs();
    if (all || !strcmp(only, "music")) ok = Music(dir) && ok;
    printf("assetgen: pictures %lld ms, sounds %lld ms, music %lld ms%s\n", t1 - t0, t2 - t1,
           NowMs() - t2, ok ? "" : " (with errors)");
    return ok ? 0 : 1;
}
