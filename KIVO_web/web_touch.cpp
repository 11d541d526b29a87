// Touches on the page's canvas. Each finger keeps the pointer record it was given when it
// went down (the lowest free one) until it lifts: the first finger is record 0, where the
// menus, the pause button and the name entry's keyboard look, as the mouse is; a second
// finger is record 1. A finger that went down and up between two polls (a quick tap) is
// still seen down for one poll. The page's default handling is cancelled, so the browser
// makes no mouse events of its own from a touch; GLFW's own touch listeners still turn
// touches into presses of the left button at a stale cursor position, so while the fingers
// own the pointer (from a touch until the mouse moves) the mouse's buttons are dropped.
#include "web_touch.h"

#include "sys_keymap.h" // Required for: StorePointerRecord()

#include <emscripten/html5.h>

namespace {
enum {
    FINGERS = 10,        // One per pointer record
    NO_FINGER = -1,      // Identifier of a free slot
    POINTER_FIELDS = 10, // Floats of one pointer record
};
struct Finger {
    long Id = NO_FINGER;
    int Down = 0;        // Touching now
    int Pressed = 0;     // Went down since the last poll
    double X = 0, Y = 0; // Canvas pixels (the canvas's own width and height)
};
Finger Fingers[FINGERS];
int TouchSince = 0; // A touch event arrived since the last poll
int Owning = 0;     // The fingers feed the pointer records (since a touch, until the mouse moves)
int Hooked = 0;
const char* const CANVAS = "#canvas";

int SlotOf(long id) {
    for (int i = 0; i < FINGERS; i++)
        if (Fingers[i].Id == id) return i;
    return -1;
}

int FreeSlot() {
    for (int i = 0; i < FINGERS; i++)
        if (Fingers[i].Id == NO_FINGER) return i;
    return -1;
}

// The touch point in canvas pixels: the page may show the canvas at another CSS size.
void CanvasPoint(const EmscriptenTouchPoint& t, double& x, double& y) {
    double cssW = 0, cssH = 0;
    int w = 0, h = 0;
    emscripten_get_element_css_size(CANVAS, &cssW, &cssH);
    emscripten_get_canvas_element_size(CANVAS, &w, &h);
    x = cssW > 0 ? (double)t.targetX * w / cssW : (double)t.targetX;
    y = cssH > 0 ? (double)t.targetY * h / cssH : (double)t.targetY;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
    TouchSince = 1;
    for (int i = 0; i < e->numTouches; i++) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        int slot = SlotOf(t.identifier);
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART && slot < 0) {
            slot = FreeSlot();
            if (slot < 0) continue; // More fingers than records: the extra ones are ignored
            Fingers[slot].Id = t.identifier;
            Fingers[slot].Down = Fingers[slot].Pressed = 1;
        }
        if (slot < 0) continue;
        CanvasPoint(t, Fingers[slot].X, Fingers[slot].Y);
        if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL)
            Fingers[slot].Down = 0;
    }
    return EM_TRUE; // No scrolling, zooming or mouse events made from the touch
}

void Hook() {
    if (Hooked) return;
    Hooked = 1;
    emscripten_set_touchstart_callback(CANVAS, nullptr, 1, OnTouch);
    emscripten_set_touchmove_callback(CANVAS, nullptr, 1, OnTouch);
    emscripten_set_touchend_callback(CANVAS, nullptr, 1, OnTouch);
    emscripten_set_touchcancel_callback(CANVAS, nullptr, 1, OnTouch);
}
} // namespace

int PollTouches(KIVOSys& s, int winW, int winH, int mouseMoved) {
    Hook();
    int fingers = TouchSince;
    for (const Finger& f : Fingers) fingers |= f.Id != NO_FINGER;
    TouchSince = 0;
    if (fingers)
        Owning = 1;
    else if (mouseMoved)
        Owning = 0;
    s.PointerIsTouch = Owning;
    if (!Owning) return 0;
    for (int p = 0; p < FINGERS; p++) {
        Finger& f = Fingers[p];
        float* t = s.Touch + p * POINTER_FIELDS;
        if (f.Id == NO_FINGER) {
            // A lifted finger's record leaves the canvas (record 0 stays where it was, as
            // the mouse does), so no later press of another finger hits where it was.
            StorePointerRecord(s, p, 0, 0, f.X, f.Y, winW, winH);
            if (p > 0) t[1] = t[2] = 0.0f;
            continue;
        }
        int down = StickyPress(f.Pressed, f.Down, t[5] > 0.5f);
        f.Pressed = 0;
        StorePointerRecord(s, p, down, 0, f.X, f.Y, winW, winH);
        if (!f.Down) f.Id = NO_FINGER; // Its release has now been seen
    }
    return 1;
}
