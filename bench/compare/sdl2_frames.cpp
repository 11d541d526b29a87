// SDL2's own renderer on its OpenGL backend, command batching on and no vertical sync,
// drawing the comparison scenes: N blended 40 x 40 sprites from one or two 256 x 256
// textures (two alternate sprite by sprite). Usage: sdl2_frames <one|two> <sprites> <frames>
#include "frame_timer.h"

#include <SDL.h>

#include <cstring> // Required for: strcmp()

int main(int argc, char** argv) {
    int sheets, sprites, frames;
    if (!compare::Args(argc, argv, &sheets, &sprites, &frames)) {
        fprintf(stderr, "usage: %s <one|two> <sprites> <frames>\n", argv[0]);
        return 2;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* win = SDL_CreateWindow("sdl2 frames", 0, 0, compare::WINDOW_W, compare::WINDOW_H,
                                       SDL_WINDOW_OPENGL);
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info;
    if (!ren || SDL_GetRendererInfo(ren, &info) != 0 || strcmp(info.name, "opengl") != 0) {
        fprintf(stderr, "no SDL2 OpenGL renderer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Texture* tex[2];
    for (int t = 0; t < 2; t++) {
        std::vector<unsigned char> px = compare::Sheet(t ? 60 : 200);
        tex[t] = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                   compare::SHEET_EDGE, compare::SHEET_EDGE);
        SDL_UpdateTexture(tex[t], nullptr, px.data(), compare::SHEET_EDGE * 4);
        SDL_SetTextureBlendMode(tex[t], SDL_BLENDMODE_BLEND);
    }
    compare::TimeFrames(3, frames, [&] {
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        for (int i = 0; i < sprites; i++) {
            int x, y, f;
            compare::SpriteAt(i, &x, &y, &f);
            SDL_Rect src = {f % compare::CELLS_PER_ROW * compare::CELL,
                            f / compare::CELLS_PER_ROW * compare::CELL, compare::CELL,
                            compare::CELL};
            SDL_Rect dst = {x - compare::CELL / 2, y - compare::CELL / 2, compare::CELL,
                            compare::CELL};
            SDL_RenderCopy(ren, tex[sheets == 2 ? i % 2 : 0], &src, &dst);
        }
        SDL_RenderPresent(ren);
        SDL_PumpEvents();
    });
    for (SDL_Texture* t : tex) SDL_DestroyTexture(t);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
