// Drawing the generated pictures the way the engine does, for the contact sheet.
#pragma once

#include "assetgen.h"

// Frame f of a sheet with square cells, centred at (x, y), scaled by size, turned clockwise
// by rot degrees and multiplied by tint (alpha included), with bilinear sampling.
void DrawSprite(Canvas& dst, const Canvas& sheet, int cell, int f, float x, float y, float size,
                float rot, Rgba tint);
// Text laid out with the glyph advances at draw size k; align 0 left, 1 centred, 2 right.
void DrawText(Canvas& dst, const Canvas& font, float x, float y, const char* s, float k, int align,
              Rgba tint);
// Menu, arena and pause scenes built from the pictures.
void AddScenes(std::vector<Canvas>& out, const std::vector<Picture>& pics, const Canvas& font);
