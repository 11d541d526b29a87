// The overlay screens over a hand-edited settings file: sliders far out of range, toggles
// at 7, name words with high bits set and binding codes that name nothing. Loading and
// then driving every screen must not crash or read out of range (the sanitizer build
// runs this too), and each value is shown by the screens' own rules.
#include "test_screen_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

using screentest::ScreenTest;

namespace {

const std::string DIR = std::string(KIVO_TEST_TMP) + "/screens_edited";
const int SETTINGS_INTS = 100 + 16 * 64; // Options[0..99], then 64 binding slots per control

class EditedSettings : public ScreenTest {
  protected:
    std::vector<int> file = std::vector<int>(SETTINGS_INTS, 0);

    void SetUp() override {
        ScreenTest::SetUp();
        mkdir(DIR.c_str(), 0755);
        g->GameNum = GAME_NUMBER;
        snprintf(g->GameTitle, sizeof g->GameTitle, "Cobalt Lantern");
        snprintf(g->userdir, sizeof g->userdir, "%s", DIR.c_str());
        g->FlushKeys();
        ASys.InitKeyNames();
    }
    void TearDown() override {
        g->FlushKeys();
        remove((DIR + "/Settings.sav").c_str());
        remove((DIR + "/Save_571_Cobalt_Lantern.sav").c_str());
        ScreenTest::TearDown();
    }
    void WriteAndLoad() {
        FILE* f = fopen((DIR + "/Settings.sav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int v : file) {
            unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8),
                                  (unsigned char)(v >> 16), (unsigned char)((unsigned)v >> 24)};
            fwrite(b, 1, 4, f);
        }
        fclose(f);
        testing::internal::CaptureStdout();
        g->Load();
        testing::internal::GetCapturedStdout();
    }
    // n updates of the open screen while a changing mix of inputs is held.
    void Drive(int n) {
        for (int i = 0; i < n; i++) {
            ReleaseAll();
            Control(i % 4, 1);                 // Up, right, down, left in turn
            if (i % 7 == 3) Control(10, 1);    // Button 1 now and then
            if (i % 11 == 5) EngineKey(10, 1); // The fixed confirm key
            Pointer((float)(37 * i % 800), (float)(53 * i % 600), i % 5 == 2);
            ASys.KeyState[65 + i % 26] = i % 9 == 4; // Letters for a capture
            ASys.DrawTo = 0;
            g->PointerDown = g->mdall();
            if (g->Screen == SCREEN_OPTIONS) g->Options_Screen();
            if (g->Screen == SCREEN_REDEFINE) g->RedefineKeys();
            if (g->Screen == SCREEN_ENTER_NAME) g->EnterYourName();
        }
        ReleaseAll();
    }
};

TEST_F(EditedSettings, ScreensShowAndSurviveOutOfRangeValues) {
    file[0] = 9999;                         // SFX volume
    file[1] = -5;                           // Music volume
    file[20] = 9999;                        // Overscan
    file[10] = 7;                           // Invert thumbstick
    file[22] = 7;                           // Debug stats
    file[23] = 7;                           // Motion reduction
    file[50] = 0x7FFF0000 | (13 << 8) | 12; // "AB" under high bits
    file[51] = (int)0xC0C0C0C0;             // Only bits outside the codes
    file[52] = -1;                          // "zz"
    file[53] = 0x4000 | 64;                 // Bits 6 and 14 only
    // Control 10's newest slots: codes naming no key or controller, then Z.
    const int codes[] = {5000, 950, 349, 499, 90};
    for (int k = 0; k < 5; k++) file[100 + 10 * 64 + 59 + k] = codes[k];
    WriteAndLoad();
    // The sliders come back inside 0..10 from the load; the toggles keep their 7.
    EXPECT_EQ(g->Options[0], 10);
    EXPECT_EQ(g->Options[1], 0);
    EXPECT_EQ(g->Options[20], 10);
    EXPECT_EQ(g->LessMotion, 7);
    EXPECT_STREQ(g->ShowName(), "AB  zz      ");

    // Options: the toggles at 7 show no value text; one activation gives 1 - 7.
    g->Screen = SCREEN_OPTIONS;
    g->ScreenH = 1400;
    g->ScreenCursor = 5;
    g->LockKeys();
    ReleaseAll();
    ASys.DrawTo = 0;
    g->Options_Screen();
    for (int y : {662, 976, 1118}) // Motion reduction, invert, debug stats
        EXPECT_EQ(playtest::TextNear((float)y, 6, 392, 150), "") << y;
    Control(10, 1);
    ASys.DrawTo = 0;
    g->Options_Screen();
    EXPECT_EQ(g->LessMotion, -6);
    // Redefinition: Button 1's list names only the codes that have a name.
    g->Screen = SCREEN_REDEFINE;
    g->ScreenH = 600;
    g->RedefineRow = 3;
    g->RedefineCol = 1;
    g->KeyLock[66] = 0;
    ReleaseAll();
    ASys.DrawTo = 0;
    g->RedefineKeys();
    const float top = 600 - 112 - 128;
    EXPECT_EQ(playtest::TextNear(top, 6, 8, 200), "[ Z ]");
    EXPECT_EQ(playtest::TextNear(top - 24, 6, 8, 200), "[ ??? ]"); // 349 has no name yet
    EXPECT_EQ(playtest::TextNear(top - 48, 6, 8, 200), "");
    // Name entry: every word rewritten holds only its two codes.
    g->Screen = SCREEN_ENTER_NAME;
    g->NameFromMenu = 0;
    for (int pos = 0; pos < 12; pos++) {
        g->ScreenCursor = pos;
        ASys.DrawTo = 0;
        g->EnterYourName();
    }
    for (int w = 50; w <= 55; w++) EXPECT_EQ(g->Options[w] & ~(63 | 63 << 8), 0) << w;
    EXPECT_STREQ(g->ShowName(), "AB  zz      ");

    // Then each screen driven for a while with a changing mix of inputs (it may switch
    // screens, flip full screen or capture keys: all of it without a window).
    int full = ASys.isFullscreen, fw = ASys.FramebufferW, fh = ASys.FramebufferH;
    testing::internal::CaptureStdout();
    for (int screen : {SCREEN_OPTIONS, SCREEN_REDEFINE, SCREEN_ENTER_NAME}) {
        g->Screen = screen;
        Drive(400);
    }
    testing::internal::GetCapturedStdout();
    ASys.isFullscreen = full;
    ASys.FramebufferW = fw;
    ASys.FramebufferH = fh;
    for (int w = 50; w <= 55; w++) EXPECT_EQ(g->Options[w] & ~(63 | 63 << 8), 0) << w;
}

} // namespace
