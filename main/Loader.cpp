// Asset loader and loading screen: one step of a fixed table per update, so the engine
// logo keeps assembling while the font, sheets and sounds load.
#include "MyGame.h"

enum {
    LOADER_LAST_PACING = 60, // Empty steps up to here never end loading
    LOGO_CELLS = 25,         // The logo sheet is 25 x 25 cells of 32 pixels
    LOGO_FIRST_STEP = 5,     // The logo is drawn once the counter is past this
};

void MyGame::Loader() {
    int performed = 1;
    switch (LoadTo) {
    case 1:
        LoadFont(51, "entplain");
        break;
    case 2:
        LoadImg(60, "KIVOLogo", 32);
        break;
    case 3:
        LoadSFX(95);
        break;
    case 4:
        PlaySFX(95, 1.0f);
        break;
    case 43:
        LoadImgFull(50, "icons", 64);
        break;
    case 44:
        LoadImg(55, "particles", 32);
        break;
    case 45:
        LoadSFX(1);
        break;
    case 46:
        LoadImgFull(52, "options", 32);
        break;
    case 47:
        LoadSFX(99);
        break;
    case 48:
        LoadSFX(98);
        break;
    case 49:
        LoadImg(53, "menu_back", 512);
        break;
    case 50:
        LoadImg(57, "menu_front", 512);
        break;
    case 51:
        LoadImg(54, "logo", 1024);
        break;
    case 52:
        CreateBuffer(56, 1024);
        break;
    case 53:
        MakePlatBG();
        break;
    case 54:
        SendScores(0);
        break;
    case 60:
        LoadImgFull(0, "gfx", 32);
        break;
    case 61:
        LoadSFX(1);
        break; // The same sound again: replaces the first load
    case 62:
        LoadSFX(2);
        break;
    case 63:
        LoadSFX(3);
        break;
    case 64:
        LoadSFX(4);
        break;
    case 65:
        LoadSFX(5);
        break;
    default:
        performed = 0;
        break; // Pacing steps, and the end
    }
    LoadTo += 1;
    LoadingScreen();
    if (LoadTo > LOADER_LAST_PACING && !performed) LoadTo = 0;
}

void MyGame::LoadingScreen() {
    float W = ScreenW, H = ScreenH;
    int L = LoadTo;
    CLS(40, 0, 80);
    CLSGradient(40, 0, 80, 1, 80, 0, 40, 1);
    ResetDraw();
    if (L > LOGO_FIRST_STEP) {
        int k = 0;
        for (int q = 0; q < LOGO_CELLS; q++) {
            for (int r = 0; r < LOGO_CELLS; r++, k++) {
                float phase = (float)(6 * L - r - q);
                float s = Sin(phase);
                if (s < 0.5f) s = 0.0f;
                if (phase > 135.0f) s = 0.5f;
                if (s < 0.5f) continue;
                SetSize(s);
                DrawImg(60, W / 2 - 200 + 16 * r, H / 2 - 400 * s + 16 * q, k);
            }
        }
    }
    SetBlend(1);
    ResetDraw();
    SetAlpha(1.5f - L / 60.0f);
    Text(W / 2, H - 32, "Loading...", 1);
}
