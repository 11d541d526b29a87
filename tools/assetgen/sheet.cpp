// PNG writing and the contact sheet: every picture on a dark ground, sheets with their cell
// grid, sprites tinted the way the game tints them, and text set with the engine's layout.
#include "preview.h"

#include <cstdio> // Required for: printf()
#include <lodepng.h>

static const int kContactWidth = 1700; // Width of the contact sheet in pixels
static const int kContactGap = 16;     // Space between items

// Encodes to memory first and touches the disk only if that worked. Both steps report into the
// same error code, where zero means success, so one message and one return value cover either
// failure.
bool WritePng(const std::string& path, const Image8& img) {
    std::vector<unsigned char> png;
    unsigned err = lodepng::encode(png, img.rgba, (unsigned)img.w, (unsigned)img.h);
    if (!err) err = lodepng::save_file(png, path);
    if (err) printf("assetgen: cannot write %s: %s\n", path.c_str(), lodepng_error_text(err));
    return err == 0;
}

struct Item {
    std::string label;
    Canvas pic;
    // Top left corner of the picture, not of its label; unset until the layout loop in
    // WriteContactSheet places the item.
    int x = 0, y = 0;
};

// A sheet on a dark ground with faint lines between its cells.
static Canvas Framed(const Canvas& pic, int cell, int zoom) {
    Canvas out(pic.W() * zoom, pic.H() * zoom);
    out.Fill({0.05f, 0.04f, 0.10f, 1});
    // A cell of 0 means no grid, and this test also keeps the modulo below from dividing by zero.
    // Cells count unzoomed pixels, hence x / zoom: at zoom 2 and cell 32, columns 64 and 65 both
    // give 32, so the line is two pixels thick.
    if (cell > 0 && cell < pic.W()) {
        for (int y = 0; y < out.H(); y++)
            for (int x = 0; x < out.W(); x++)
                if ((x / zoom) % cell == 0 || (y / zoom) % cell == 0)
                    out.Over(x, y, {0.3f, 0.3f, 0.5f, 0.5f});
    }
    // Drawn after the grid, so the lines show only where the picture lets the ground through.
    out.Draw(zoom > 1 ? pic.Zoom(zoom) : pic, 0, 0);
    return out;
}

// Frames of a sheet drawn with tints, as the game's InkRot colours them.
static Canvas TintStrip(const Canvas& sheet, int cell, const int* frames, int n, float hue0,
                        float hueStep, int zoom) {
    Canvas out(n * cell * zoom, cell * zoom);
    out.Fill({0.02f, 0.02f, 0.05f, 1});
    // Frames are numbered row by row, so the sheet must be at least one cell wide. With 6 columns
    // of 32 pixels, frame 8 is column 2, row 1, and is drawn at offset -64, -32 to bring it to the
    // origin of c.
    int cols = sheet.W() / cell;
    for (int i = 0; i < n; i++) {
        Canvas c(cell, cell);
        c.Draw(sheet, -(frames[i] % cols) * cell, -(frames[i] / cols) * cell);
        c.Tint(Hue(hue0 + hueStep * i));
        out.Draw(c.Zoom(zoom), i * cell * zoom, 0);
    }
    return out;
}

// The result points into pics, so it holds only while that vector is unchanged. Callers must
// handle null.
static const Picture* Find(const std::vector<Picture>& pics, const char* name) {
    for (const Picture& p : pics)
        if (std::string(p.name) == name) return &p;
    return nullptr;
}

static void AddPictures(std::vector<Item>& items, const std::vector<Picture>& pics) {
    for (const Picture& p : pics) {
        Canvas c = FromImage8(p.img);
        int shrink = c.W() >= 800 ? 2 : 1;
        // Chosen from the original width, so a picture is never both shrunk and zoomed: 192 pixels
        // becomes 384, while 384 stays as it is.
        int zoom = c.W() <= 200 ? 2 : 1;
        if (shrink > 1) c = c.Shrink(shrink);
        char label[96];
        snprintf(label, sizeof(label), "%s %ix%i", p.name, p.img.w, p.img.h);
        // The cell shrinks along with the picture to keep the grid aligned.
        items.push_back({label, Framed(c, p.cell / shrink, zoom)});
    }
}

static void AddPreviews(std::vector<Item>& items, const std::vector<Picture>& pics) {
    const Picture* gfx = Find(pics, "gfx");
    const Picture* parts = Find(pics, "particles");
    if (gfx) {
        Canvas g = FromImage8(gfx->img);
        // Ring tile twice, ship, shot, then the segments for health 1 to 6. The count passed below
        // must match the list.
        const int ring[] = {0, 0, 1, 2, 24, 25, 26, 27, 28, 29};
        items.push_back({"gfx tinted", TintStrip(g, 32, ring, 10, 0, 36, 3)});
        const int bombs[] = {7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 30, 31, 32, 33};
        Canvas b = TintStrip(g, 32, bombs, 14, 0, 0, 2);
        // Hue step 0 gave all frames the same tint; this second one goes over the finished strip,
        // ground included.
        b.Tint({1, 40 / 255.0f, 40 / 255.0f, 1});
        items.push_back({"bombs red", b});
    }
    if (parts) {
        Canvas p = FromImage8(parts->img);
        int frames[12];
        // Walks the diagonal, so each shape row appears once, each time with a different variant:
        // i = 3 gives frame 39, row 3, column 3.
        for (int i = 0; i < 12; i++) frames[i] = i * 12 + i % 12;
        items.push_back({"particle rows tinted", TintStrip(p, 32, frames, 12, 0, 30, 2)});
    }
}

static void AddText(std::vector<Item>& items, const std::vector<Picture>& pics) {
    const Picture* f = Find(pics, "entplain");
    if (!f) return;
    Canvas font = FromImage8(f->img);
    const char* lines[] = {
        "Cobalt Lantern   Start Game   Enter Your Name   Options   Credits   Quit",
        "The quick brown fox jumps over the lazy dog.  WAVES MIMIC 0123456789",
        "SFX Volume  Music Volume  Online Name  Motion Reduction  Debug Stats [F1]",
        "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~  1st 00012345  Plays 7  Real 1280x720",
    };
    // Exactly as wide as a row between its margins, so the text block still fits without tripping
    // the wrap test.
    Canvas t(kContactWidth - 2 * kContactGap, 340);
    t.Fill({0.10f, 0.0f, 0.22f, 1});
    for (int i = 0; i < 4; i++) DrawText(t, font, 8, 20 + 30 * i, lines[i], 1, 0, Grey(1));
    DrawText(t, font, 8, 170, "Easy  Normal  Hard", 2, 0, Hue(220, 0.7f));
    DrawText(t, font, 8, 234, "Paused!  Game Over", 2, 0, {1, 0.8f, 0.6f, 1});
    DrawText(t, font, 8, 298, "Loading...  -=-=-  Quit Game", 2, 0, Grey(1));
    items.push_back({"text set with the engine's layout", t});
}

bool WriteContactSheet(const std::string& path, const std::vector<Picture>& pics) {
    std::vector<Item> items;
    const Picture* f = Find(pics, "entplain");
    // Without the font picture a blank canvas takes its place, so the scenes and labels still have
    // one to work with.
    Canvas font = f ? FromImage8(f->img) : Canvas(384, 256);
    std::vector<Canvas> scenes;
    AddScenes(scenes, pics, font);
    const char* sceneNames[] = {"menu at 800x600", "arena at 800x600", "pause at 800x600"};
    // Names pair with scenes by index, so the list must follow the order of AddScenes and be at
    // least as long.
    for (size_t i = 0; i < scenes.size(); i++) items.push_back({sceneNames[i], scenes[i]});
    AddText(items, pics);
    AddPictures(items, pics);
    AddPreviews(items, pics);
    // Flow layout: left to right, wrapping at the sheet width
    int x = kContactGap, y = kContactGap, rowH = 0;
    for (Item& it : items) {
        // The second condition keeps an item wider than the sheet from wrapping when it already
        // starts a row. Items 800 wide land at 16 and 832; a third would reach 2448, past 1684,
        // and wraps.
        if (x + it.pic.W() > kContactWidth - kContactGap && x > kContactGap) {
            x = kContactGap;
            y += rowH + kContactGap;
            rowH = 0;
        }
        it.x = x;
        // Leaves 24 pixels above the picture for its label, which rowH has to include as well.
        it.y = y + 24;
        x += it.pic.W() + kContactGap;
        if (it.pic.H() + 24 > rowH) rowH = it.pic.H() + 24;
    }
    // The height is known only once everything is placed, hence the separate drawing pass. The
    // last row was never added to y, so it is added here.
    Canvas sheet(kContactWidth, y + rowH + kContactGap);
    sheet.Fill({0.13f, 0.13f, 0.16f, 1});
    for (const Item& it : items) {
        sheet.Draw(it.pic, it.x, it.y);
        DrawText(sheet, font, it.x, it.y - 12, it.label.c_str(), 1, 0, {1, 0.9f, 0.5f, 1});
    }
    return WritePng(path, ToImage8(sheet, 0));
}
