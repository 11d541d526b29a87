// Preview scenes for the contact sheet: the menu, the arena and the pause screen put
// together on an 800 x 600 canvas the way the game draws them (sizes, tints, rotations), so
// the art can be judged at its real size.
#include "preview.h"

// Rebuilds three game screens in software so their sprites can be seen together at drawing size.
// AddScenes looks the pictures up by name and hands them to one builder per scene, which fills an
// 800 x 600 canvas and layers sprites, flat boxes and text over it from back to front. Sprites and
// text both end in DrawSprite, which samples a premultiplied sheet and composites through Shade,
// so the order of the calls decides what covers what. A picture that is not found arrives as null,
// and the scene leaves out what depends on it.
static const int kSceneW = 800, kSceneH = 600; // The game's usual canvas

void DrawSprite(Canvas& dst, const Canvas& sheet, int cell, int f, float x, float y, float size,
                float rot, Rgba tint) {
    // Frames run left to right, then down. On a sheet 256 wide with 32-pixel cells, cols is 8 and
    // frame 10 starts at (64, 32). The sheet must be at least one cell wide, because cols is a
    // divisor.
    int cols = sheet.W() / cell;
    int ox = f % cols * cell, oy = f / cols * cell;
    // Half the diagonal of a square is about 0.707 of its side, so 0.75 covers the cell at any
    // rotation with a little room for the filtered edge.
    float reach = cell * size * 0.75f;
    Shade(dst, (int)(x - reach), (int)(y - reach), (int)(x + reach) + 1, (int)(y + reach) + 1,
          [&](float px, float py) {
              // Works backwards from the canvas to the sheet: the offset from the centre is turned
              // by -rot, then divided by size. Every destination pixel gets a value this way, with
              // no gaps when the sprite is enlarged.
              V2 p = Rotate({px - x, py - y}, -rot);
              // The last -0.5 makes whole numbers fall on texel centres. At the middle of a
              // 32-pixel cell u is 15.5, an equal mix of texels 15 and 16.
              float u = p.x / size + cell * 0.5f - 0.5f, v = p.y / size + cell * 0.5f - 0.5f;
              if (u < -1 || v < -1 || u > cell || v > cell) return Rgba{0, 0, 0, 0};
              int iu = (int)floorf(u), iv = (int)floorf(v);
              float fu = u - iu, fv = v - iv, acc[4] = {0, 0, 0, 0};
              for (int j = 0; j < 2; j++)
                  for (int i = 0; i < 2; i++) {
                      int tx = iu + i, ty = iv + j;
                      // Texels beyond the cell add nothing, so the sprite's border fades out and
                      // neighbouring frames never leak in. Only the cell is tested here, not the
                      // sheet, so the chosen cell must lie wholly inside the sheet.
                      if (tx < 0 || ty < 0 || tx >= cell || ty >= cell) continue;
                      float w = (i ? fu : 1 - fu) * (j ? fv : 1 - fv);
                      const float* t = sheet.At(ox + tx, oy + ty);
                      for (int k = 0; k < 4; k++) acc[k] += t[k] * w;
                  }
              // The sums are premultiplied while Shade expects a straight colour, hence the
              // division by alpha below; this test keeps it from dividing by zero.
              if (acc[3] <= 0) return Rgba{0, 0, 0, 0};
              return Rgba{Clamp01(acc[0] / acc[3] * tint.r), Clamp01(acc[1] / acc[3] * tint.g),
                          Clamp01(acc[2] / acc[3] * tint.b), Clamp01(acc[3] * tint.a)};
          });
}

void DrawText(Canvas& dst, const Canvas& font, float x, float y, const char* s, float k, int align,
              Rgba tint) {
    float width = 0;
    for (const char* c = s; *c; c++) {
        // The signed cast makes bytes from 128 up negative whether or not plain char is signed, so
        // they fail the range test instead of indexing past kFontW. 'A' is 65 and gives glyph 33.
        int g = (signed char)*c - 32;
        if (g >= 0 && g < kFontGlyphs) width += (kFontW[g] - 1) * k;
    }
    // DrawSprite takes a centre, so pen is the middle of a glyph cell, not its left edge. align 0,
    // 1 or 2 takes off none, half or all of the measured width.
    float pen = x - width * 0.5f * align + (kFontW[0] - 1) * k;
    for (; *s; s++) {
        int g = (signed char)*s - 32;
        if (g < 0 || g >= kFontGlyphs) g = 0;
        DrawSprite(dst, font, 32, g, pen, y, k, 0, tint);
        pen += (kFontW[g] - 1) * k;
    }
}

// The engine's InkRot: hue, saturation and a value that may exceed 1 (clamped per channel).
static Rgba InkRot(float h, float s = 1, float v = 1) {
    // Clamping happens before the tint reaches a sprite. InkRot(100, 1, 1.5) starts as (0.5, 1.5,
    // 0) and ends as (0.5, 1, 0), so a grey texel is not brightened beyond its own value.
    Rgba c = Hue(h, s, v);
    return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b), 1};
}

static Canvas MenuScene(const Picture* logo, const Picture* back, const Canvas& font) {
    Canvas c(kSceneW, kSceneH);
    c.Fill({0, 0, 140 / 255.0f, 1});
    if (back) DrawSprite(c, FromImage8(back->img), 512, 0, 400, 300, 2.25f, 0, {0, 0, 0.5f, 0.2f});
    float s = (kSceneW - 32) / 1024.0f;
    // Fits the logo to the width unless a 512-texel height would then pass the room above the
    // menu. Here s is 768 / 1024 = 0.75 and the height 384 stays under 404, so the width decides.
    if (s * 512 > kSceneH - 196) s = (kSceneH - 196) / 512.0f;
    if (logo) DrawSprite(c, FromImage8(logo->img), 1024, 0, 400, 256 * s + 16, s, 0, Grey(1));
    const char* entries[] = {"Start Game", "Enter Your Name", "Options", "Credits", "Quit"};
    for (int k = 0; k < 5; k++) {
        // The rows land at 447, 481, 515, 549 and 583. The first is shown as the selected one:
        // larger, indented and with a coloured bar beside it.
        float y = kSceneH - 153 + 34.0f * k;
        if (k == 0) {
            Shade(c, 72, (int)y - 16, 88, (int)y + 16,
                  [&](float, float) { return WithAlpha(InkRot(2 * y, 0.4f), 0.3f); });
            DrawText(c, font, 120, y, entries[k], 1.25f, 0, {200 / 255.0f, 220 / 255.0f, 1, 1});
        } else {
            DrawText(c, font, 80, y, entries[k], 1, 0, Grey(1, 0.5f));
        }
    }
    return c;
}

static Canvas ArenaScene(const Picture* gfx, const Picture* parts, const Picture* back,
                         const Canvas& font) {
    Canvas c(kSceneW, kSceneH);
    // S scales a 32-pixel cell to a sixth of the radius, about 47 pixels. The 36 border tiles sit
    // about 50 pixels apart along the circle, so they nearly touch.
    const float R = 284, CX = 400, CY = 300, S = R / 6 / 32;
    Rgba cyc = {0.0f, 0.7f, 0.9f, 1};
    c.Fill({cyc.r * 0.3f * 120 / 255, cyc.g * 0.3f * 120 / 255, cyc.b * 0.3f * 120 / 255, 1});
    // A fixed seed together with an unchanged number of draws keeps the scattered particles in
    // place from run to run.
    Rng rng(7);
    if (parts) {
        Canvas p = FromImage8(parts->img);
        for (int i = 0; i < 100; i++) {
            float par = rng.Range(0.25f, 1);
            DrawSprite(c, p, 32, (int)rng.Range(0, 12), rng.Range(0, 800), rng.Range(0, 600), 0.25f,
                       0, Grey(1, par));
        }
    }
    if (back)
        DrawSprite(c, FromImage8(back->img), 512, 0, CX, CY, 2.25f, 0,
                   {cyc.r * 120 / 255, cyc.g * 120 / 255, cyc.b * 120 / 255, 0.2f});
    Shade(c, 0, 0, kSceneW, kSceneH, [&](float x, float y) {
        float d = Len(V2{x - CX, y - CY}) - R;
        // Darkens the disc only, since Cover is 0 outside it. The shade deepens downwards, from
        // alpha 0.16 at the top of the circle to 0.4 at the bottom.
        return Rgba{0, 0, 0, 0.4f * Cover(d) * (0.4f + 0.6f * (y - (CY - R)) / (2 * R))};
    });
    // Everything below is skipped without the sprite sheet, including the score text and boxes
    // that do not use it.
    if (!gfx) return c;
    Canvas g = FromImage8(gfx->img);
    for (int s = 0; s < 36; s++) {
        // Tiles 4 and 5 swing out of line with the ring: their angles become 130 and 100 instead
        // of 40 and 50.
        float tilt = s == 4 ? 90 : (s == 5 ? 50 : 0);
        V2 p = V2{CX, CY} + Dir(10.0f * s) * R;
        DrawSprite(c, g, 32, 0, p.x, p.y, S, 10.0f * s + tilt, InkRot(10.0f * s, 1, 1.5f));
    }
    float pa = 200;
    V2 pp = V2{CX, CY} + Dir(pa) * R;
    for (int i = 1; i <= 4; i++) {
        // Steps inwards along the radius at angle pa, to 229, 174, 119 and 64 pixels from the
        // centre. Adding 180 to the rotation points the top of the cell at the centre.
        V2 sp = V2{CX, CY} + Dir(pa) * (R - i * 55.0f);
        DrawSprite(c, g, 32, 2, sp.x, sp.y, S, pa + 180, InkRot(pa + 180 - 120, 0.75f, 1.5f));
    }
    DrawSprite(c, g, 32, 1, pp.x, pp.y, S, pa + 180, InkRot(pa + 180, 0.7f, 1.4f));
    // An enemy chain of six segments curling across the arena
    for (int k = 0; k < 6; k++) {
        V2 sp = {CX - 60 + k * 26.0f, CY - 80 + 20 * sinf(k * 0.8f)};
        // Integer division gives neighbouring segments the same frame: 27, 27, 26, 26, 25, 25.
        DrawSprite(c, g, 32, 23 + 4 - k / 2, sp.x, sp.y, S, 15.0f * k,
                   InkRot(100 + 4.0f * k, 1, 1.5f));
    }
    DrawSprite(c, g, 32, 28, CX + 90, CY + 60, S, 20, InkRot(160, 1, 1.5f));
    DrawSprite(c, g, 32, 10, CX + 150, CY - 160, S, 0, {1, 40 / 255.0f, 40 / 255.0f, 1});
    DrawSprite(c, g, 32, 15, CX - 200, CY + 60, S, 0, {1, 40 / 255.0f, 40 / 255.0f, 1});
    DrawSprite(c, g, 32, 17, CX - 120, CY + 190, S * 2, 0, {1, 40 / 255.0f, 40 / 255.0f, 1});
    for (int t = 0; t < 4; t++)
        DrawSprite(c, g, 32, 30 + t, CX - 60 + t * 40.0f, CY + 120, S, 0, Grey(1));
    if (parts) {
        Canvas p = FromImage8(parts->img);
        for (int j = 0; j < 16; j++) {
            V2 q = V2{CX + 160, CY + 20} + Dir(22.5f * j) * 40.0f;
            DrawSprite(c, p, 32, 4 * 12 + j % 12, q.x, q.y, 0.5f, j * 30.0f, InkRot(0));
        }
        for (int j = 0; j < 12; j++) {
            // Angle and radius grow together, so the particles form a spiral from 10 to 43 pixels
            // out. Odd j takes a frame 12 further on: j = 5 uses frame 29.
            V2 q = V2{CX - 40, CY - 30} + Dir(j * 33.0f) * (10.0f + j * 3);
            DrawSprite(c, p, 32, 12 + (j % 2) * 12 + j % 12, q.x, q.y, 0.5f, j * 40.0f,
                       InkRot(100, 1, 1));
        }
    }
    // Score column, lives boxes and the best-score line
    // One character per row, centred the way Text(x, y, c, 1) places a single glyph
    const char* digits = "00012345";
    for (int j = 0; j < 8; j++) {
        float x = CX - R - 32 - (kFontW[digits[j] - 32] - 0.5f) + (kFontW[0] - 1) * 1.5f * 0.5f;
        DrawSprite(c, font, 32, digits[j] - 32, x, 300 - 126 + 36.0f * j, 1.5f, 0, Grey(1));
    }
    for (int j = 0; j < 5; j++) {
        // The boxes stack upwards from y 444 to 188; only the last, j = 4, gets the dim colour.
        float bx = CX + R + 32, by = CY + 144 - 64.0f * j;
        Rgba col = j > 3 ? InkRot(30, 0.6f, 0.25f) : InkRot(40, 0.8f, 1.2f);
        Shade(c, (int)bx - 16, (int)by - 12, (int)bx + 16, (int)by + 12,
              [&](float, float) { return col; });
    }
    DrawText(c, font, 8, 16, "1st 00054321", 0.5f, 0, {150 / 255.0f, 220 / 255.0f, 1, 0.8f});
    DrawText(c, font, 8, 32, "Ada 00099999", 0.5f, 0, {1, 220 / 255.0f, 150 / 255.0f, 0.8f});
    DrawText(c, font, 380, 380, "5", 0.5f, 1, InkRot(60));
    return c;
}

static Canvas PauseScene(const Picture* icons, const Canvas& font) {
    Canvas c(kSceneW, kSceneH);
    c.Fill({40 / 255.0f, 10 / 255.0f, 70 / 255.0f, 1});
    if (!icons) return c;
    Canvas ic = FromImage8(icons->img);
    // The tiled backdrop at 0.3 alpha
    for (int j = 0; j < 10; j++)
        for (int i = 0; i < 13; i++)
            DrawSprite(c, ic, 64, 8, 32 + 64.0f * i, 32 + 64.0f * j - 20, 1, 0, Grey(1, 0.3f));
    DrawText(c, font, 100, 100, "Paused!", 1, 0, Grey(1));
    float y = kSceneH - 128;
    DrawSprite(c, ic, 64, 1, 200, y, 1, 0, Grey(1));
    DrawSprite(c, ic, 64, 0, 400, y, 1.5f, 0, Grey(1));
    // Two cells share one centre and are turned 30 degrees opposite ways, so they cross.
    DrawSprite(c, ic, 64, 3, 600, y, 1, -30, Grey(1));
    DrawSprite(c, ic, 64, 4, 600, y, 1, 30, Grey(1));
    return c;
}

void AddScenes(std::vector<Canvas>& out, const std::vector<Picture>& pics, const Canvas& font) {
    auto find = [&](const char* n) -> const Picture* {
        // The first picture with a matching name wins. The pointer refers into pics, so it is good
        // only while that vector is left unchanged.
        for (const Picture& p : pics)
            if (std::string(p.name) == n) return &p;
        return nullptr;
    };
    out.push_back(MenuScene(find("logo"), find("menu_back"), font));
    out.push_back(ArenaScene(find("gfx"), find("particles"), find("menu_back"), font));
    out.push_back(PauseScene(find("icons"), font));
}
