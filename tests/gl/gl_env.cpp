// The OpenGL test run: one window opened through the engine's start-up, and the test font.
#include "gl_helpers.h"

#include <cstdio>
#include <cstring>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h> // Required for: glfwGetX11Window()

namespace gltest {

namespace {

// Opens the window with Begin (window, context, audio device, key names) and renders one
// frame so the canvas geometry is that of the 800 x 600 window.
class GlEnvironment : public ::testing::Environment {
  public:
    // Runs once before the first test. Begin may leave ASys.window null, so the first frame is
    // rendered only with a window; without one, GlTest::SetUp fails each test with its own
    // message.
    void SetUp() override {
        ThisGame.Begin(571, "Cobalt Lantern GL tests");
        if (ASys.window) Frame();
    }
    void TearDown() override { ASys.Close(); }
};

// Registration happens while this static is initialised, ahead of the test run. GoogleTest takes
// ownership of the environment and deletes it itself, so nothing here may free it.
const ::testing::Environment* const Env = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

// 5 x 7 glyphs, rows from the top.
struct Glyph5x7 {
    char c;
    // Five characters per row; '#' is a lit pixel and anything else leaves the background.
    const char* rows[7];
};
// Searched from start to end for each cell, so the order is free. A character without an entry,
// such as the space, keeps a plain magenta cell.
const Glyph5x7 Glyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", "     ", "  #  "}},
    {':', {"     ", "  #  ", "     ", "     ", "     ", "  #  ", "     "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
};

} // namespace

// Pipes a PNG of the window from the external import command into memory and decodes it to RGBA,
// top row first, as Screen::At expects. On failure the returned Screen stays 0 x 0, for which At
// gives {-1, -1, -1} everywhere.
Screen ReadScreen() {
    Screen s;
    // The capture is made by another process, so the drawing commands have to be complete before
    // it starts.
    glFinish();
    char cmd[96];
    // Even a 16-digit window id gives 47 characters plus the terminator, well inside the buffer.
    snprintf(cmd, sizeof(cmd), "import -silent -window 0x%lx png:-",
             (unsigned long)glfwGetX11Window(ASys.window));
    FILE* pipe = popen(cmd, "r");
    if (!pipe) return s;
    std::vector<unsigned char> png;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) png.insert(png.end(), chunk, chunk + n);
    pclose(pipe);
    unsigned char* px = nullptr;
    unsigned w = 0, h = 0;
    // popen succeeds once the shell starts, so a missing import command shows up here as empty
    // output. The empty test comes first and skips the decoder; px is then still null, which free
    // accepts.
    if (png.empty() || lodepng_decode32(&px, &w, &h, png.data(), png.size()) != 0) {
        ADD_FAILURE() << "could not read the window with: " << cmd;
        free(px);
        return s;
    }
    s.w = (int)w;
    s.h = (int)h;
    // The cast makes the product size_t before the multiplication, and the pixels are copied
    // because the decoder's buffer is released next.
    s.px.assign(px, px + (size_t)w * h * 4);
    free(px);
    return s;
}

// Cell g holds character 32 + g, so the 96 cells run from the space to 127, left to right and then
// down.
void WriteTestFont(const std::string& name) {
    const int cell = 32, cols = 16, w = cols * cell, h = 6 * cell;
    std::vector<unsigned char> px = Solid(w, h, {255, 0, 255});
    for (int g = 0; g < 96; g++) {
        char c = (char)(32 + g);
        // Only the glyph looked up changes, not the cell: 'a' is g = 65, column 1 of row 4, and
        // gets the shape of 'A'.
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
        for (const Glyph5x7& glyph : Glyphs) {
            if (glyph.c != c) continue;
            // The margins are (32 - 10) / 2 = 11 and (32 - 14) / 2 = 9. For 'A', g = 33 is column
            // 1 of row 2, so its glyph starts at (43, 73).
            int ox = g % cols * cell + 11, oy = g / cols * cell + 9; // 10 x 14 centred
            // Halving x and y maps each glyph pixel to a 2 x 2 block.
            for (int y = 0; y < 14; y++)
                for (int x = 0; x < 10; x++)
                    if (glyph.rows[y / 2][x / 2] == '#')
                        Paint(px, w, ox + x, oy + y, {255, 255, 255});
        }
    }
    WriteImage(name, px, w, h);
}

} // namespace gltest
