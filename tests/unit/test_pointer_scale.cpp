// The pointer on a scaled display: cursor positions come in window coordinates while the
// canvas is laid over framebuffer pixels, which may be twice as many.
#include "MyGame.h"

#include <gtest/gtest.h>

TEST(PointerScale, WindowCoordinatesMapOntoTheCanvas) {
    int savedFbW = ASys.FramebufferW, savedFbH = ASys.FramebufferH;
    float savedRatio = ASys.Ratio, savedW = ASys.CanvasWidth;
    float sx = ASys.OverscanScaleX, sy = ASys.OverscanScaleY;
    struct Case {
        int fbW, fbH, winW, winH;
        double cx, cy;
        float x, y; // Canvas position expected
    } cases[] = {
        {1600, 1200, 800, 600, 400, 300, 400, 300}, // Scale 2: the centre stays the centre
        {1600, 1200, 800, 600, 0, 0, 0, 0},
        {1600, 1200, 800, 600, 800, 600, 800, 600},
        {1600, 1200, 800, 600, 200, 450, 200, 450},
        {1600, 1200, 1600, 1200, 1600, 1200, 800, 600}, // Scale 1 on a large window
        {800, 600, 800, 600, 100, 500, 100, 500},
        {800, 600, 0, 0, 100, 500, 100, 500}, // No window size known: taken as pixels
    };
    for (const Case& c : cases) {
        ASys.FramebufferW = c.fbW, ASys.FramebufferH = c.fbH;
        ASys.Ratio = c.fbW / (float)c.fbH;
        ASys.CanvasWidth = 800.0f;
        ASys.OverscanScaleX = ASys.OverscanScaleY = 1.0f;
        float cw, ch;
        ASys.UpdateCanvas(cw, ch);
        float x = -1, y = -1;
        ASys.PointerToCanvas(c.cx, c.cy, c.winW, c.winH, x, y);
        EXPECT_NEAR(c.x, x, 0.01f) << c.fbW << "x" << c.fbH << " in " << c.winW << "x" << c.winH;
        EXPECT_NEAR(c.y, y, 0.01f) << c.fbW << "x" << c.fbH << " in " << c.winW << "x" << c.winH;
    }
    ASys.FramebufferW = savedFbW, ASys.FramebufferH = savedFbH;
    ASys.Ratio = savedRatio, ASys.CanvasWidth = savedW;
    ASys.OverscanScaleX = sx, ASys.OverscanScaleY = sy;
    float cw, ch;
    ASys.UpdateCanvas(cw, ch);
}
