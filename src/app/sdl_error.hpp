#pragma once

#include <SDL3/SDL.h>

#include <stdexcept>
#include <string>

namespace vrel {

// Every SDL call of a windowed run that must not fail reports the step and
// SDL's error text.
[[noreturn]] inline void sdl_error(const char* step) {
    throw std::runtime_error(std::string(step) + ": " + SDL_GetError());
}

}  // namespace vrel
