// Image and text commands at record level: placement of glyphs, widths, missing images.
#include "MyGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An enum rather than fixture members, so the captureless lambdas in the missing-image table can
// use these slot numbers.
enum {
    FONT_SLOT = 51,  // Pretend font: only its frame count matters for recording
    SPRITE_SLOT = 7, // Pretend sprite sheet
    EMPTY_SLOT = 8,  // Never loaded
};

class DrawImages : public ::testing::Test {
  protected:
    const int Slots[4] = {FONT_SLOT, SPRITE_SLOT, EMPTY_SLOT, 102};
    void SetUp() override {
        ASys.CanvasWidth = 800.0f;
        ASys.ImageScale = 1.0f;
        ASys.ViewScale = 2.0f / 800.0f;
        ASys.rw2 = 400;
        ASys.rh2 = 300;
        ASys.DrawTo = 0;
        ThisGame.ResetDraw();
        // The first SetUp call in a table test follows the fixture's own with no TearDown between
        // them. Without this guard SavedFont would then become the pretend font.
        if (Saved.empty()) { // Table tests call SetUp again: keep the first snapshot
            SavedFont = ThisGame.FontImage;
            for (int n : Slots) Saved.push_back(ASys.ImageFrames[n]);
        }
        ThisGame.FontImage = FONT_SLOT;
        ASys.ImageFrames[FONT_SLOT] = 96;
        ASys.ImageFrames[SPRITE_SLOT] = 8;
        ASys.ImageFrames[EMPTY_SLOT] = -1;
        ASys.ImageFrames[102] = -1;
    }
    void TearDown() override {
        // Saved is in the order of Slots, so both loops must walk that same array. It is not
        // emptied here, which lets TearDown run once per table case and once more at the end.
        int i = 0;
        for (int n : Slots) ASys.ImageFrames[n] = Saved[i++];
        ThisGame.FontImage = SavedFont;
        ASys.DrawTo = 0;
    }
    // Setting DrawTo to 0 leaves old records in the array, so check the count before trusting
    // record i.
    static const double* Rec(int i) { return ASys.Draw + KIVO_RECORD_SLOTS * i; }
    // Glyph records as (x, y, frame) in canvas coordinates.
    static std::vector<std::vector<double>> Glyphs() {
        std::vector<std::vector<double>> out;
        for (int i = 0; i < ASys.DrawTo; i++)
            out.push_back({Rec(i)[1] + 400, Rec(i)[2] + 300, Rec(i)[29]});
        return out;
    }
    std::vector<int> Saved;
    int SavedFont = 0;
};

TEST_F(DrawImages, TextPlacementTable) {
    struct Case {
        const char* name;
        // The text with \xC8 is written as two literals because a hex escape takes in every hex
        // digit that follows, and B is one.
        const char* text;
        // The first glyph lands at x + 14 * size - width * align / 2. "AB" is 28 wide at size 1,
        // so with x = 400 the alignments 0, 1 and 2 start at 414, 400 and 386.
        int align;
        float size, rot;
        // A frame is the character code less 32: 'A' gives 65 - 32 = 33. Code 200 is -56 as a
        // signed char, so its frame is -88.
        std::vector<std::vector<double>> glyphs; // x, y, frame
    } cases[] = {
        {"AB centred", "AB", 1, 1, 0, {{400, 300, 33}, {414, 300, 34}}},
        {"AB from x", "AB", 0, 1, 0, {{414, 300, 33}, {428, 300, 34}}},
        {"AB ending at x", "AB", 2, 1, 0, {{386, 300, 33}, {400, 300, 34}}},
        {"Hi! at size 2", "Hi!", 0, 2, 0, {{428, 300, 40}, {456, 300, 73}, {464, 300, 1}}},
        {"code 200 draws frame 0's stand-in and does not advance",
         "A\xC8"
         "B",
         0,
         1,
         0,
         {{414, 300, 33}, {428, 300, -88}, {428, 300, 34}}},
        {"rotated 90 runs downwards", "AB", 0, 1, 90, {{400, 314, 33}, {400, 328, 34}}},
        {"empty string", "", 1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        ThisGame.SetSize(c.size);
        ThisGame.SetRot(c.rot);
        ThisGame.Text(400, 300, c.text, c.align);
        std::vector<std::vector<double>> got = Glyphs();
        // Stops before the loop below can index past the shorter list. The TearDown call this
        // skips is still made by the fixture.
        ASSERT_EQ(got.size(), c.glyphs.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(Rec((int)i)[0], 11.0) << c.name;
            EXPECT_EQ(Rec((int)i)[28], FONT_SLOT) << c.name;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(got[i][k], c.glyphs[i][k], 0.01) << c.name << " glyph " << i;
        }
        TearDown();
    }
}

TEST_F(DrawImages, StringWidths) {
    ThisGame.SetSize(2);
    // The three characters are 14, 4 and 4 wide, so 22 * 2 = 44. The placement table shows the
    // same steps at size 2: 28, then 8.
    EXPECT_FLOAT_EQ(ThisGame.StringWidth("Hi!"), 44.0f);
    EXPECT_FLOAT_EQ(ThisGame.StringWidth(std::string("Hi!")), 44.0f);
    // The font's 96 frames cover codes 32 to 127, so neither 200 nor 1 has one.
    EXPECT_FLOAT_EQ(ThisGame.StringWidth("\xC8\x01"), 0.0f); // No glyph, no width
    EXPECT_FLOAT_EQ(ThisGame.StringWidth(""), 0.0f);
    ThisGame.SetSize(1);
    EXPECT_FLOAT_EQ(ThisGame.StringWidth('W'), 21.0f);
    EXPECT_FLOAT_EQ(ThisGame.CharWidth('0'), 15.0f);
    EXPECT_FLOAT_EQ(ThisGame.CharWidth((char)127), -1.0f); // Zero-width glyph steps back one
    // Checks the 16 codes from 32 to 47 through their sum.
    EXPECT_FLOAT_EQ(ThisGame.StringWidth(" !\"#$%&'()*+,-./"), 182.0f);
}

TEST_F(DrawImages, NumbersAndCharactersAsText) {
    ThisGame.Text(400, 300, 42);
    ThisGame.Text(400, 300, "42");
    ASSERT_EQ(ASys.DrawTo, 4);
    // Records 0 and 1 come from the integer, 2 and 3 from the string. x, y and frame must agree
    // digit by digit.
    for (int i = 0; i < 2; i++)
        for (int s : {1, 2, 29}) EXPECT_EQ(Rec(i)[s], Rec(i + 2)[s]);
    ASys.DrawTo = 0;
    ThisGame.Text(0, 0, 1.5f, 0);
    EXPECT_EQ(ASys.DrawTo, 8); // "1.500000"
    ASys.DrawTo = 0;
    ThisGame.Text(0, 0, 0.25, 0); // double goes through the float form
    EXPECT_EQ(ASys.DrawTo, 8);
    // The text is "0.250000", whose character at index 5 is a zero.
    EXPECT_EQ(Rec(5)[29], '0' - 32);
    ASys.DrawTo = 0;
    ThisGame.Text(400, 300, 'A'); // Centred by default: 14.5 left, 7 right
    ASSERT_EQ(ASys.DrawTo, 1);
    EXPECT_NEAR(Rec(0)[1], -7.5, 1e-3);
    EXPECT_EQ(Rec(0)[29], 33.0);
    ASys.DrawTo = 0;
    ThisGame.SetSize(2);
    ThisGame.Text(400, 300, 'A', 0); // Start offset follows the size, the shift does not
    // 7 * 2 = 14 from the centre; align 0 leaves out the 14.5 to the left.
    EXPECT_NEAR(Rec(0)[1], 14.0, 1e-3);
    ASys.DrawTo = 0;
    ThisGame.SetSize(1);
    ThisGame.SetRot(90); // Both shifts turn with the text: along y, x stays put
    ThisGame.Text(400, 300, 'A');
    EXPECT_NEAR(Rec(0)[1], 0.0, 1e-3);
    EXPECT_NEAR(Rec(0)[2], -7.5, 1e-3);
}

TEST_F(DrawImages, ImageRecords) {
    ThisGame.SetSize(2);
    ThisGame.DrawImg(SPRITE_SLOT, 410, 290, 5);
    ASSERT_EQ(ASys.DrawTo, 1);
    // The width is 400 * size * ImageScale, here 400 * 2 * 1 = 800, and the height is the same
    // number negated.
    const double want[] = {11, 10, -10, 800, -800};
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(Rec(0)[i], want[i]);
    EXPECT_EQ(Rec(0)[27], 5.0);
    EXPECT_EQ(Rec(0)[28], SPRITE_SLOT);
    EXPECT_EQ(Rec(0)[29], 5.0);
    ASys.ImageScale = 1.5625f; // Portrait canvas: images keep their size in canvas units
    ThisGame.DrawBlur(SPRITE_SLOT, 400, 300);
    EXPECT_EQ(Rec(1)[0], 13.0);
    // 800 * 1.5625 = 1250.
    EXPECT_DOUBLE_EQ(Rec(1)[3], 1250.0);
    EXPECT_EQ(Rec(1)[29], 0.0);
    ThisGame.QuadImg(SPRITE_SLOT, 0, 0, 10, 0, 10, 10, 0, 10, 3);
    // The corners fill slots 1 to 8 in call order, each less the view centre: (10, 0) becomes
    // (-390, -300). The size of 2 and the ImageScale still in force do not change them.
    const double quad[] = {12, -400, -300, -390, -300, -390, -290, -400, -290};
    for (int i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(Rec(2)[i], quad[i]);
    EXPECT_EQ(Rec(2)[29], 3.0);
}

TEST_F(DrawImages, DrawBufferUsesTheStoredSizeAtTheWindowCentre) {
    // SetUp marks this slot as not loaded, and DrawBuffer records nothing until it has a frame.
    ASys.ImageFrames[102] = 1;
    ASys.ImageScale = 1.5625f;
    ThisGame.DrawBuffer();
    ASSERT_EQ(ASys.DrawTo, 1);
    // With ImageScale applied the width would be 400 * 1.5625 = 625; it has to stay 400.
    const double want[] = {11, 0, 0, 400, -400};
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(Rec(0)[i], want[i]);
    EXPECT_EQ(Rec(0)[28], 102.0);
}

TEST_F(DrawImages, MissingImagesTable) {
    struct Case {
        const char* name;
        void (*call)();
        // DrawImg and Text pass over a missing image silently, while DrawBlur, QuadImg and
        // DrawBuffer report it.
        const char* log; // Expected output, "" for none
    } cases[] = {
        {"DrawImg empty", [] { ThisGame.DrawImg(EMPTY_SLOT, 1, 1, 0); }, ""},
        {"DrawImg outside the bank", [] { ThisGame.DrawImg(105, 1, 1); }, ""},
        {"DrawImg negative", [] { ThisGame.DrawImg(-1, 1, 1); }, ""},
        {"DrawBlur empty", [] { ThisGame.DrawBlur(EMPTY_SLOT, 1, 1); }, "Missing Image 8\n"},
        {"DrawBlur outside", [] { ThisGame.DrawBlur(500, 1, 1, 2); }, "Missing Image 500\n"},
        {"QuadImg empty", [] { ThisGame.QuadImg(EMPTY_SLOT, 0, 0, 1, 0, 1, 1, 0, 1, 0); },
         "Missing Image 8\n"},
        {"DrawBuffer before any grab", [] { ThisGame.DrawBuffer(); }, "Previous Buffer Missing\n"},
        {"Text without a font",
         [] {
             ThisGame.FontImage = EMPTY_SLOT;
             ThisGame.Text(1, 1, "abc");
         },
         ""},
    };
    for (const Case& c : cases) {
        SetUp();
        testing::internal::CaptureStdout();
        c.call();
        // GoogleTest allows one stdout capture at a time, so this one must end before the next
        // case starts its own.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ASys.DrawTo, 0) << c.name;
        // An empty entry demands no output at all; any other text only has to occur somewhere in
        // it.
        if (!*c.log)
            EXPECT_EQ(out, "") << c.name;
        else
            EXPECT_NE(out.find(c.log), std::string::npos) << c.name << ": " << out;
        TearDown();
    }
}

} // namespace
