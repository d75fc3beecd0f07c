// The floor of a start-up on this driver: a minimal SDL3 program that opens
// the runtime's window (1280x720, an OpenGL 2.1 context with double
// buffering and a 24-bit depth buffer), clears it, presents once and ends.
// Like the runtime it says "Rendered frames: 1" once the frame is presented,
// so the start-up bench times both the same way.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdio>

int main() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "startup_floor_peer: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("startup floor", 1280, 720,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr || !SDL_GL_MakeCurrent(window, context)) {
        std::fprintf(stderr, "startup_floor_peer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    glViewport(0, 0, 1280, 720);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const bool presented = SDL_GL_SwapWindow(window);
    if (presented) SDL_Log("Rendered frames: 1");
    SDL_GL_DestroyContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return presented ? 0 : 1;
}
