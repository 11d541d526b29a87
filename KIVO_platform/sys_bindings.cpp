// Control bindings: the binding table, the control values, capture of a fresh input
// for redefinition, and display names of inputs.
//
// Input codes: 0 none; 1..348 GLFW key codes; 500 + 100*p + k controller p (0..3),
// field k of its Joy record (0..44 buttons, 50..94 axes). Codes of 900 and above name
// no controller and are ignored everywhere (never used as an index).
#include "KIVOSys.h"

#include <cmath>  // Required for: std::fabs()
#include <cstdio> // Required for: snprintf()
#include <string>

enum {
    SLOT_FIRST = 48,        // Oldest binding slot of a control
    SLOT_LAST = 63,         // Newest binding slot of a control
    KEY_CODE_MAX = 499,     // Codes 1..499 are keys (only 1..348 exist)
    PAD_CODE_FIRST = 500,   // First controller code
    PAD_CODE_END = 900,     // One past the last controller code
    CAPTURE_KEY_FIRST = 32, // Keys that AnyKey reports: 32..348
    CAPTURE_KEY_LAST = 348,
    CAPTURE_PAD_FIELDS = 50, // AnyKey scans controller fields 0..49 (buttons only)
    BUTTON_NAME_CHARS = 64,  // Longest ButtonName result incl. terminator
};
static const float DEAD_ZONE = 0.25f; // Stick and binding values within +-this do nothing

static std::string KeyName[KIVO_KEY_CODES]; // Display name per GLFW key code
static char ButtonNameText[BUTTON_NAME_CHARS];

static int IsPadCode(int code) { return code >= PAD_CODE_FIRST && code < PAD_CODE_END; }

void KIVOSys::InitKeyNames() {
    for (int i = 0; i < KIVO_KEY_CODES; i++) KeyName[i] = "???";
    KeyName[32] = "Space";
    static const int single[] = {39, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,
                                 54, 55, 56, 57, 59, 61, 91, 92, 93, 96};
    for (int code : single) KeyName[code] = std::string(1, (char)code);
    for (int code = 65; code <= 90; code++) KeyName[code] = std::string(1, (char)code);
    static const struct {
        int code;
        const char* name;
    } named[] = {
        {256, "Escape"},    {257, "Return"},       {258, "Tab"},         {259, "Backspace"},
        {260, "Insert"},    {261, "Delete"},       {262, "Right"},       {263, "Left"},
        {264, "Down"},      {265, "Up"},           {266, "Page Up"},     {267, "Page Down"},
        {268, "Home"},      {269, "End"},          {280, "Caps Lock"},   {281, "Scroll Lock"},
        {282, "Num Lock"},  {283, "Print Screen"}, {284, "Pause"},       {330, "Num ."},
        {331, "Num /"},     {332, "Num *"},        {333, "Num -"},       {334, "Num +"},
        {335, "Num Enter"}, {336, "Num ="},        {340, "Left Shift"},  {341, "Left Ctrl"},
        {342, "Left Alt"},  {343, "Left Super"},   {344, "Right Shift"}, {345, "Right Ctrl"},
        {346, "Right Alt"}, {347, "Right Super"},  {348, "Menu"},
    };
    for (const auto& n : named) KeyName[n.code] = n.name;
    for (int f = 0; f < 25; f++) KeyName[290 + f] = "F" + std::to_string(f + 1);
    for (int d = 0; d < 10; d++) KeyName[320 + d] = "Num " + std::to_string(d);
}

void KIVOSys::DefineKey(int c, int code) {
    if (c < 0 || c >= KIVO_CONTROLS) return;
    for (int i = 0; i < KIVO_REDEF_ENTRIES; i++)
        if (redef[i] == code) redef[i] = 0;
    int padGroup = code / 100; // Controller codes share a group per controller
    for (int s = SLOT_FIRST; s < SLOT_LAST; s++) {
        int moved = redef[16 * (s + 1) + c];
        if (padGroup > 4 && moved / 100 == padGroup) moved = 0;
        redef[16 * s + c] = moved;
    }
    redef[16 * SLOT_LAST + c] = code;
}

void KIVOSys::ClearKeys() {
    for (int i = 0; i < KIVO_REDEF_ENTRIES; i++) redef[i] = 0;
}

// Value of one bound input, or 0 when it is not pressed or names nothing.
static float BindingValue(KIVOSys& s, int code, float v) {
    if (code >= 1 && code <= KEY_CODE_MAX) {
        if (code < KIVO_KEY_CODES && s.KeyState[code]) return 1.0f;
        return v;
    }
    if (!IsPadCode(code)) return v;
    int p = code / 100 - 5, k = code % 100;
    if (k > 97 || !s.ControllerActive(p)) return v;
    float x = s.Joy[p * KIVO_JOY_RECORD + k];
    if ((x > DEAD_ZONE || x < -DEAD_ZONE) && std::fabs(x) > std::fabs(v)) return x;
    return v;
}

static float Larger(float v, float x) { return x > v ? x : v; }

// The built-in stick directions: controls 0..3 left stick, 4..7 right stick.
static float StickValue(const float* r, int c, float v) {
    if (c < 8) {
        int xa = c < 4 ? 50 : 52, ya = c < 4 ? 51 : 53;
        float x = r[xa], y = r[ya];
        if (x > DEAD_ZONE || x < -DEAD_ZONE || y > DEAD_ZONE || y < -DEAD_ZONE) {
            switch (c % 4) {
            case 0:
                return Larger(v, -y);
            case 1:
                return Larger(v, x);
            case 2:
                return Larger(v, y);
            default:
                return Larger(v, -x);
            }
        }
    }
    return v;
}

void KIVOSys::PollRedef() {
    for (int c = 0; c < KIVO_CONTROLS; c++) {
        float v = 0.0f;
        for (int s = SLOT_FIRST; s <= SLOT_LAST; s++) v = BindingValue(*this, redef[16 * s + c], v);
        for (int p = 0; p < KIVO_CONTROLLERS; p++)
            if (ControllerActive(p)) v = StickValue(Joy + p * KIVO_JOY_RECORD, c, v);
        Keyv[c] = v;
    }
}

void KIVOSys::LockAll() {
    for (int i = 0; i < 1000; i++) ignorePress[i] = 1;
}

int KIVOSys::AnyKey() {
    for (int k = CAPTURE_KEY_FIRST; k <= CAPTURE_KEY_LAST; k++) {
        if (!KeyState[k])
            ignorePress[k] = 0;
        else if (!ignorePress[k])
            return k;
    }
    for (int p = 0; p < KIVO_CONTROLLERS; p++) {
        if (!ControllerActive(p)) continue;
        for (int k = 0; k < CAPTURE_PAD_FIELDS; k++) {
            int code = PAD_CODE_FIRST + 100 * p + k;
            float x = Joy[p * KIVO_JOY_RECORD + k];
            if (x > -DEAD_ZONE && x < DEAD_ZONE)
                ignorePress[code] = 0;
            else if (!ignorePress[code])
                return code;
        }
    }
    return -1;
}

const char* KIVOSys::ButtonName(int code) {
    if (code >= 1 && code < KIVO_KEY_CODES) {
        snprintf(ButtonNameText, sizeof ButtonNameText, "[ %s ]", KeyName[code].c_str());
    } else if (IsPadCode(code) && ControllerActive(code / 100 - 5)) {
        int k = code % 100, p = code / 100 - 4;
        if (k <= 49)
            snprintf(ButtonNameText, sizeof ButtonNameText, "Joy %i Button %i", p, k);
        else
            snprintf(ButtonNameText, sizeof ButtonNameText, "Joy %i Axis %i", p, k - 50);
    } else {
        snprintf(ButtonNameText, sizeof ButtonNameText, "N/A");
    }
    return ButtonNameText;
}

float KIVOSys::vKey(int c) { return (c >= 0 && c < KIVO_CONTROLS) ? Keyv[c] : 0.0f; }

float KIVOSys::vKey(int c, int row) {
    int i = 16 * row + c;
    return (c >= 0 && c < KIVO_CONTROLS && i >= 0 && i < KIVO_KEYV_FLOATS) ? Keyv[i] : 0.0f;
}
