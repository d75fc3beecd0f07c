#pragma once

// The clock and the event wait of a windowed run: the update clock, the frame
// limiter and the report's timings read the one, the loop's waits use the
// other. The program keeps SDL's monotonic clock and event wait; a test
// replaces both to run the loop on a clock of its own, so that the pacing it
// checks does not depend on how busy the machine is.

#include <SDL3/SDL.h>

#include <cstdint>

namespace vrel {

struct RunClock {
    std::uint64_t (*now_ns)() = &SDL_GetTicksNS;
    bool (*wait_event)(SDL_Event* event, Sint32 timeout_ms) = &SDL_WaitEventTimeout;
};
inline RunClock run_clock;

}  // namespace vrel
