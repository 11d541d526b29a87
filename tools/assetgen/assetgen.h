// Asset generator: every picture, sound and the music of the game, made from code.
// Index:
//   raster.h/.cpp     canvas, distance shapes, paths, 8-bit conversion
//   sheet.cpp         PNG writing, contact sheet
//   preview.h/.cpp    engine-style sprite and text drawing, preview scenes for the sheet
//   font.cpp          TrueType outlines, glyph-advance table, the "entplain" font sheet
//   sprites.cpp       "gfx" (ring, ship, shot, bombs, enemies, pickups) and "particles"
//   icons.cpp         "icons" (pause-menu symbols, backdrop tile) and "options"
//   backdrops.cpp     "menu_back", "menu_front", "logo", "KIVOLogo"
//   appicon.cpp       the desktop icon (not game data)
//   synth.h           oscillators, noise, envelopes, filters
//   sounds.cpp        synthesised effects and the WAV writer
//   music.cpp         the looping chiptune piece
//   ogg.cpp           Ogg Vorbis encoding
#pragma once

#include "raster.h"

#include <string> // Required for: std::string (file paths)

static const int kSampleRate = 44100; // Every sound and the music, in Hz

// Sprite sheet: square cells numbered row by row from the top-left, as the loader cuts them.
class Sheet {
  public:
    Sheet(int cell, int cols, int rows)
        : cell(cell), cols(cols), canvas(cell * cols, cell * rows) {}
    Canvas NewCell() const { return Canvas(cell, cell); }
    void Put(int frame, const Canvas& c) {
        canvas.Draw(c, frame % cols * cell, frame / cols * cell);
    }
    int Cell() const { return cell; }
    Canvas& Pixels() { return canvas; }

  private:
    int cell, cols;
    Canvas canvas;
};

// TrueType outlines from a font file (rasterised by our own distance code).
class TrueType {
  public:
    bool Load(const char* path);
    // Outline of a character in pixels for the given em size: pen at (0, 0) on the baseline,
    // y downwards. Empty for characters without an outline (space).
    Path Glyph(int code, float em) const;
    // Horizontal advance in pixels for the given em size.
    float Advance(int code, float em) const;

  private:
    std::vector<unsigned char> data;
    std::vector<unsigned char> info; // stbtt_fontinfo, kept opaque here
};

// Glyph advances of the engine's text layout, characters 32..127 (index = code - 32).
static const int kFontGlyphs = 96;
extern const int kFontW[kFontGlyphs];

// Pictures (cell = cell size the game loads them with; whole images use their width).
Canvas MakeFont(const TrueType& font);
Canvas MakeGfx(const TrueType& font);
Canvas MakeParticles();
Canvas MakeIcons();
Canvas MakeOptions();
Canvas MakeMenuBack();
Canvas MakeMenuFront();
Canvas MakeLogo(const TrueType& font);
Canvas MakeEngineLogo(const TrueType& font);
// The desktop icon, size x size pixels (appicon.cpp).
Canvas MakeAppIcon(int size);

// Sound: mono samples in -1..1 at kSampleRate.
typedef std::vector<float> Samples;
struct Effect {
    int number; // The game's sound slot; the file is "%02i.wav"
    Samples samples;
};
std::vector<Effect> MakeEffects();
bool WriteWav(const std::string& path, const Samples& s);
// The music: one seamless loop, stereo.
void MakeMusic(Samples& left, Samples& right);
bool WriteOgg(const std::string& path, const Samples& left, const Samples& right);

// PNG output; returns false (after printing why) when the file cannot be written.
bool WritePng(const std::string& path, const Image8& img);
// Contact sheet of every picture plus text set with the engine's layout rules.
struct Picture {
    const char* name;
    int cell;
    Image8 img;
};
bool WriteContactSheet(const std::string& path, const std::vector<Picture>& pics);
