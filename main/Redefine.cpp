// Control redefinition: a picture of a game controller whose controls can be picked from
// a grid, a capture that binds the next freshly pressed key or button to the picked
// control, a test mode that shows the pressed controls, and "Save" back to the options.
// The screen moves with the fixed navigation inputs (PlayKeyAll 0, 8, 3, 5 and 10), never
// with the bindings it edits; it plays no sounds and takes no pointer input.
// KeyLock[66] is the mode (0 navigating, 1 waiting for confirm to be released, which is
// what LockKeys leaves, 2 capturing); KeyLock[0] is the navigation latch.
#include "MyGame.h"

#include <cstdio>  // Required for: printf(), fflush()
#include <cstring> // Required for: strcmp()

namespace {
enum {
    LATCH_NAV = 0,
    LATCH_MODE = 66,
    MODE_NAVIGATE = 0,
    MODE_WAIT_RELEASE = 1,
    MODE_CAPTURE = 2,
    ITEM_TEST = -1,
    ITEM_SAVE = -2,
    GRID_ROWS = 7,         // Rows -2..4
    GRID_COLS = 4,         // Widest row
    ROW_FIRST = -2,        //
    ROW_LAST = 4,          //
    PAD_FROM_BOTTOM = 112, // The picture's centre is this far above the bottom edge
    CAPTURE_UPDATES = 359, // Countdown of a capture and of the test mode
    CAPTURE_GRACE = 2,     // Capture updates whose presses are discarded
    BINDING_SLOTS = 64,    // Binding positions 0..63 listed for the picked control
    NAV_UP = 0,            // Fixed navigation keys (PlayKeyAll)
    NAV_LEFT = 3,          //
    NAV_RIGHT = 5,         //
    NAV_DOWN = 8,          //
    NAV_CONFIRM = 10,      //
};
const float HELD = 0.5f; // A control level above this enlarges its picture element

// Selection grid: control per (row, column), -1 "Test", -2 "Save".
const int GRID[GRID_ROWS][GRID_COLS] = {
    {ITEM_SAVE, ITEM_SAVE, ITEM_SAVE, ITEM_SAVE}, // -2
    {ITEM_TEST, ITEM_TEST, ITEM_TEST, ITEM_TEST}, // -1
    {14, 15, 15, 15},                             // 0 shoulders
    {0, 13, 13, 13},                              // 1
    {3, 1, 12, 11},                               // 2
    {2, 10, 10, 10},                              // 3
    {9, 8, 8, 8},                                 // 4
};
const int GRID_MAX_COL[GRID_ROWS] = {0, 0, 1, 1, 3, 1, 1};

enum Shape { SHAPE_CIRCLE, SHAPE_SQUARE, SHAPE_TRIANGLE };
struct Rgb {
    float r, g, b;
};
// One control's element of the controller picture, placed relative to its centre.
struct Element {
    int control;
    Shape shape;
    float dx, dy;
    float size, heldSize, selectedSize; // Radius, side, or the triangle's first dimension
    float rot;
    Rgb colour, selectedColour;
    const char* digit; // Face label of a button, or null
    Rgb digitColour;
};
const Rgb PAD_DARK = {40, 40, 40}, PAD_SELECTED = {40, 140, 200};
const Rgb SHOULDER = {140, 140, 140}, SHOULDER_SELECTED = {40, 120, 200};
const float TRI_ASPECT = 0.667f; // Second dimension of the triangles, times the first
// Shoulders first: the body is drawn over them.
const Element SHOULDERS[2] = {
    {14, SHAPE_CIRCLE, -153, -16, 96, 100, 102, 0, SHOULDER, SHOULDER_SELECTED, nullptr, {}},
    {15, SHAPE_CIRCLE, 153, -16, 96, 100, 102, 0, SHOULDER, SHOULDER_SELECTED, nullptr, {}},
};
// Then the d-pad, the four buttons, Start and Back/Select, in drawing order.
const Element CONTROLS[10] = {
    {0, SHAPE_SQUARE, -150, -40, 40, 50, 0, 0, PAD_DARK, PAD_SELECTED, nullptr, {}},
    {1, SHAPE_SQUARE, -110, 0, 40, 50, 0, 0, PAD_DARK, PAD_SELECTED, nullptr, {}},
    {2, SHAPE_SQUARE, -150, 40, 40, 50, 0, 0, PAD_DARK, PAD_SELECTED, nullptr, {}},
    {3, SHAPE_SQUARE, -190, 0, 40, 50, 0, 0, PAD_DARK, PAD_SELECTED, nullptr, {}},
    {10, SHAPE_CIRCLE, 150, 40, 24, 32, 0, 0, {0, 40, 0}, {0, 140, 0}, "1", {0, 60, 0}},
    {11, SHAPE_CIRCLE, 190, 0, 24, 32, 0, 0, {40, 0, 0}, {140, 0, 0}, "2", {60, 0, 0}},
    {12, SHAPE_CIRCLE, 110, 0, 24, 32, 0, 0, {40, 40, 0}, {140, 140, 0}, "3", {60, 60, 0}},
    {13, SHAPE_CIRCLE, 150, -40, 24, 32, 0, 0, {0, 40, 40}, {0, 140, 140}, "4", {0, 60, 60}},
    {8, SHAPE_TRIANGLE, 26, 52, 24, 32, 0, 90, PAD_DARK, PAD_SELECTED, nullptr, {}},
    {9, SHAPE_TRIANGLE, -26, 52, 24, 32, 0, -90, PAD_DARK, PAD_SELECTED, nullptr, {}},
};

// Display name of a control, "" for an index that names none.
const char* ControlName(int control) {
    static const char* const names[16] = {
        "Up",       "Right",    "Down",          "Left",          "",         "",
        "",         "",         "Start",         "Back/Select",   "Button 1", "Button 2",
        "Button 3", "Button 4", "Left Shoulder", "Right Shoulder"};
    return control >= 0 && control < 16 ? names[control] : "";
}
} // namespace

// Draws one element: larger while held, in its highlight colour while selected.
static void DrawElement(MyGame& g, const Element& e, float cx, float cy, int item) {
    int selected = e.control == item;
    int held = g.Joy(e.control) > HELD;
    float size = held ? e.heldSize : e.size;
    if (selected && e.selectedSize > 0) size = e.selectedSize;
    const Rgb& c = selected ? e.selectedColour : e.colour;
    float x = cx + e.dx, y = cy + e.dy;
    g.SetCol(c.r, c.g, c.b);
    g.SetRot(e.rot);
    if (e.shape == SHAPE_CIRCLE) g.Circle(x, y, size);
    if (e.shape == SHAPE_SQUARE) g.Rect(x, y, size, size);
    if (e.shape == SHAPE_TRIANGLE) g.Tri(x, y, size, size * TRI_ASPECT);
    g.SetRot(0);
    if (!e.digit) return;
    const Rgb& d = selected ? PAD_SELECTED : e.digitColour;
    g.SetCol(d.r, d.g, d.b);
    g.Text(x - 2, y + 2, e.digit, 1);
}

// The controller picture centred on (cx, cy), with item (a control, or -1/-2) selected.
static void DrawPad(MyGame& g, float cx, float cy, int item) {
    g.ResetDraw();
    for (const Element& e : SHOULDERS) DrawElement(g, e, cx, cy, item);
    g.SetCol(170, 170, 170);
    g.Rect(cx, cy - 5, 290, 190);
    g.Circle(cx - 150, cy, 100);
    g.Circle(cx + 150, cy, 100);
    g.SetCol(PAD_DARK.r, PAD_DARK.g, PAD_DARK.b);
    g.Rect(cx - 150, cy, 40, 40); // D-pad centre
    for (const Element& e : CONTROLS) DrawElement(g, e, cx, cy, item);
    g.ResetDraw();
}

// One of the two word buttons over the picture.
static void DrawWordButton(MyGame& g, float x, float y, const char* word, int selected,
                           Rgb wordBottom) {
    g.ResetDraw();
    if (selected)
        g.SetCol(0, 100, 200, 1);
    else
        g.SetGradient(0, 120, 120, 1, 0, 60, 120, 1);
    g.Rect(x, y, 200, 32);
    g.SetGradient(255, 255, 0, 1, wordBottom.r, wordBottom.g, wordBottom.b, 1);
    g.Text(x, y, word, 1);
    g.ResetDraw();
}

// The circling dot and the seconds left of a countdown in updates.
static void DrawCountdown(MyGame& g, int timer) {
    float W = g.ScreenW, H = g.ScreenH;
    g.ResetDraw();
    g.SetSize(2);
    int seconds = timer / 60;
    if (seconds < 0) seconds = 0;
    float a = 6.0f * (float)(timer % 60);
    g.SetCol(100, 255, 100);
    g.Circle(W / 2 + 48 * g.Sin(a), H / 2 - 48 * g.Cos(a), 6);
    g.SetCol(255, 100, 100);
    g.Text(W / 2, H / 2, seconds, 1);
}

// Names of the codes bound to control, newest first, upwards from the picture's left.
static void DrawBindings(MyGame& g, int control, float cy) {
    g.ResetDraw();
    g.SetSize(0.8f);
    float y = cy - 128;
    for (int pos = BINDING_SLOTS - 1; pos >= 0; pos--) {
        int code = g.KeyValue(control, pos);
        if (code == 0) continue;
        const char* name = g.KeyName(code);
        if (strcmp(name, "N/A") == 0) continue;
        g.Text(8, y, name, 0);
        y -= 24;
    }
    g.ResetDraw();
}

// Moves the selection with the fixed navigation keys, one step per press, and acts on
// confirm: a control starts a capture, "Test" the test mode, "Save" leaves.
static void Navigate(MyGame& g, int item, float cx, float cy) {
    int up = g.PlayKeyAll(NAV_UP), down = g.PlayKeyAll(NAV_DOWN);
    int left = g.PlayKeyAll(NAV_LEFT), right = g.PlayKeyAll(NAV_RIGHT);
    int confirm = g.PlayKeyAll(NAV_CONFIRM);
    int& latch = g.KeyLock[LATCH_NAV];
    if (!up && !down && !left && !right && !confirm) latch = 0;
    // In this order, each closing the latch: one press moves once.
    const struct {
        int held, *field, step;
    } moves[4] = {{up, &g.RedefineRow, -1},
                  {down, &g.RedefineRow, 1},
                  {left, &g.RedefineCol, -1},
                  {right, &g.RedefineCol, 1}};
    for (const auto& m : moves)
        if (latch == 0 && m.held) {
            latch = 1;
            *m.field += m.step;
        }
    if (latch == 0 && confirm) {
        latch = 1;
        if (item >= 0) {
            g.CaptureGrace = CAPTURE_GRACE;
            g.KeyLock[LATCH_MODE] = MODE_CAPTURE;
            g.CaptureTimer = CAPTURE_UPDATES;
        }
        if (item == ITEM_TEST) g.TestTimer = CAPTURE_UPDATES;
        if (item == ITEM_SAVE) {
            g.Screen = SCREEN_OPTIONS;
            g.Save();
            g.LockKeys();
        }
    }
    DrawWordButton(g, cx, cy - 160, "Test", item == ITEM_TEST, {255, 0, 0});
    DrawWordButton(g, cx, cy - 200, "Save", item == ITEM_SAVE, {255, 128, 0});
}

// One capture update: the first CAPTURE_GRACE updates discard every press (the confirm
// that opened the capture among them); then the first fresh code is bound.
static void Capture(MyGame& g, int item) {
    int& mode = g.KeyLock[LATCH_MODE];
    int code = g.GetKey();
    g.CaptureGrace -= 1;
    if (g.CaptureGrace >= 0) g.LockForGet();
    if (code > 0 && g.CaptureGrace < 0) {
        mode = MODE_NAVIGATE;
        printf("Button Caught %i\n", code);
        fflush(stdout);
        if (item >= 0) g.SetKey(item, code);
    }
    g.CaptureTimer -= 1;
    if (g.CaptureTimer < 0) mode = MODE_NAVIGATE; // Gives up, nothing changed
    float W = g.ScreenW, H = g.ScreenH;
    g.ResetDraw();
    g.SetSize(2);
    g.Text(W / 2, H / 2 - 48, "Hit button for", 1);
    g.Text(W / 2, H / 2 + 48, ControlName(item), 1);
}

void MyGame::RedefineKeys() {
    float W = ScreenW, H = ScreenH, cx = W / 2, cy = H - PAD_FROM_BOTTOM;
    AddPlatBG();
    ResetDraw();
    if (RedefineRow < ROW_FIRST) RedefineRow = ROW_LAST;
    if (RedefineRow > ROW_LAST) RedefineRow = ROW_FIRST;
    int row = RedefineRow - ROW_FIRST;
    if (RedefineCol < 0) RedefineCol = 0;
    if (RedefineCol > GRID_MAX_COL[row]) RedefineCol = GRID_MAX_COL[row];
    int item = GRID[row][RedefineCol];
    DrawPad(*this, cx, cy, item);
    int& mode = KeyLock[LATCH_MODE];
    if (mode == MODE_WAIT_RELEASE && !PlayKeyAll(NAV_CONFIRM)) mode = MODE_NAVIGATE;
    if (mode == MODE_CAPTURE) Capture(*this, item);
    if (mode == MODE_NAVIGATE) CaptureTimer = 0;
    if (mode == MODE_NAVIGATE && TestTimer == 0 && CaptureTimer == 0) Navigate(*this, item, cx, cy);
    if (item >= 0) DrawBindings(*this, item, cy);
    TestTimer -= 1;
    if (TestTimer > 0) DrawCountdown(*this, TestTimer);
    if (CaptureTimer > 0) DrawCountdown(*this, CaptureTimer);
    if (TestTimer < 0) TestTimer = 0;
    if (CaptureTimer < 0) CaptureTimer = 0;
}
