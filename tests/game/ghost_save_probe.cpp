// Saves a small record ghost twice, so a test can watch the system calls of
// the atomic replacement from outside (strace).
#include <cstdio>
#include <exception>

#include "game/ghost_file.hpp"

int main() {
    vrel::game::GhostTrack track;
    track.name = "probe";
    track.total_time = vrel::physics::Var(1024);
    track.samples.resize(2);
    track.samples[1].time = vrel::physics::Var(512);
    try {
        vrel::game::save_local_ghost(track);
        vrel::game::save_local_ghost(track);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ghost-save-probe: %s\n", error.what());
        return 1;
    }
    return 0;
}
