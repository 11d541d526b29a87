// The menus record their frame without touching the heap: every update draws the main
// page or the chooser afresh, so an allocation there would be one per frame.
#include "test_game_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__)
// Counts every plain operator new of the test program; the sanitizer build keeps its own.
static std::atomic<long> NewCalls{0};
void* operator new(std::size_t n) {
    NewCalls++;
    void* p = std::malloc(n ? n : 1);
    if (!p) std::abort();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

// Each front-end frame, run again and again after a warm-up, makes no allocation.
TEST(MenuFrame, UpdatesAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted only without the sanitizer";
#else
    auto owner = std::make_unique<MyGame>();
    MyGame& g = *owner;
    g.DifficultyChoice = 2;
    g.ScoresSentAtMenu = 1;
    g.AddDefaultCredits();
    struct Case {
        const char* name;
        void (*frame)(MyGame&);
    } cases[] = {
        {"main menu",
         [](MyGame& m) {
             m.MenuPage = 0;
             m.DoMenu();
         }},
        {"chooser",
         [](MyGame& m) {
             m.MenuPage = 1;
             m.DoMenu();
         }},
        {"credits", [](MyGame& m) { m.Credits(); }},
        {"loading screen",
         [](MyGame& m) {
             m.LoadTo = 40;
             m.LoadingScreen();
         }},
        {"end banner",
         [](MyGame& m) {
             m.EndTimer = 30;
             m.DrawEndBanner();
         }},
        // The overlay screens, each with the parts that draw most (selection, countdown).
        {"options",
         [](MyGame& m) {
             m.Screen = SCREEN_OPTIONS;
             m.ScreenCursor = 3;
             m.Options_Screen();
         }},
        {"redefinition",
         [](MyGame& m) {
             m.Screen = SCREEN_REDEFINE;
             m.RedefineRow = 3;
             m.RedefineCol = 1;
             m.SetKey(10, 90); // Listed by name: "[ Z ]"
             m.TestTimer = 200;
             m.RedefineKeys();
         }},
        {"name entry",
         [](MyGame& m) {
             m.Screen = SCREEN_ENTER_NAME;
             m.EnterYourName();
         }},
    };
    for (const Case& c : cases) {
        c.frame(g); // Warm-up: anything made once on first use
        long before = NewCalls.load();
        for (int i = 0; i < 10; i++) {
            ASys.DrawTo = 0;
            c.frame(g);
        }
        EXPECT_EQ(NewCalls.load() - before, 0) << c.name;
    }
    ASys.DrawTo = 0;
#endif
}

// The chooser's entries and the selected entry's description as drawn on the centre row:
// a missing description draws nothing, an over-long field is cut, blanks are trimmed.
TEST(MenuFrame, ChooserDrawsTrimmedFields) {
    const std::string longEntry(300, 'A');
    const std::string longList = "x|" + longEntry;
    struct Case {
        const char *entries, *descriptions;
        int cursor;
        std::string row; // Characters drawn on the centre row
    } cases[] = {
        {" Easy |Normal|  Hard", "first|second", 1, "Easyfirst"},
        {" Easy |Normal|  Hard", "first|second", 2, "Normalsecond"},
        {" Easy |Normal|  Hard", "first|second", 3, "Hard"},
        {"Easy|Normal|Hard", "", 2, "Normal"},
        {longList.c_str(), "", 2, std::string(127, 'A')},
    };
    int savedFont = ASys.ImageFrames[playtest::FONT_IMAGE];
    ASys.ImageFrames[playtest::FONT_IMAGE] = 1;
    auto owner = std::make_unique<MyGame>();
    MyGame& g = *owner;
    g.ScreenW = 4000; // Wide enough for the long entry's glyphs
    g.ScreenH = 600;
    for (const Case& c : cases) {
        g.DifficultyChoice = c.cursor;
        g.ChooserScroll = g.ScreenH - 128 - (c.cursor - 1) * 46.0f; // At rest
        ASys.DrawTo = 0;
        g.Menu_Default(c.entries, c.descriptions);
        EXPECT_EQ(playtest::TextNear(g.ScreenH - 128, 20), c.row)
            << c.entries << " / " << c.descriptions;
    }
    // Blanks around the fields move nothing: the same records as without them.
    g.DifficultyChoice = 1;
    g.ChooserScroll = g.ScreenH - 128;
    ASys.DrawTo = 0;
    g.Menu_Default("Easy|Normal|Hard", "first|second");
    std::vector<double> plain(ASys.Draw, ASys.Draw + ASys.DrawTo * KIVO_RECORD_SLOTS);
    ASys.DrawTo = 0;
    g.Menu_Default(" Easy |\tNormal|  Hard ", " first\t| second");
    std::vector<double> padded(ASys.Draw, ASys.Draw + ASys.DrawTo * KIVO_RECORD_SLOTS);
    EXPECT_EQ(padded, plain);
    ASys.DrawTo = 0;
    ASys.ImageFrames[playtest::FONT_IMAGE] = savedFont;
}

// A chooser cursor out of range (as a damaged score file could leave it) wraps to the
// other end on the first update, with no overflow on the way.
TEST(MenuFrame, ChooserCursorWrapsFromAnyValue) {
    struct Case {
        int cursor, wrapped;
    } cases[] = {{0, 3}, {4, 1}, {-7, 3}, {INT_MIN, 3}, {INT_MAX, 1}};
    auto owner = std::make_unique<MyGame>();
    MyGame& g = *owner;
    for (const Case& c : cases) {
        g.DifficultyChoice = c.cursor;
        g.ChooserScroll = 0;
        ASys.DrawTo = 0;
        g.Menu_Default("Easy|Normal|Hard", "");
        EXPECT_EQ(g.DifficultyChoice, c.wrapped) << c.cursor;
        EXPECT_TRUE(std::isfinite(g.ChooserScroll)) << c.cursor;
    }
    ASys.DrawTo = 0;
}

} // namespace
