#pragma once

// The world's path actors, as far as the world actors' coverage reports them.
// STAND-IN: the path actors are not built yet.

#include <cstdint>

namespace vrel::game {

class WorldPaths {
public:
    struct Coverage {
        std::uint64_t helicopters = 0;
        std::uint64_t active_helicopters = 0;
        std::uint64_t trios = 0;
        std::uint64_t active_trios = 0;
        std::uint64_t schools = 0;
        std::uint64_t active_schools = 0;
        std::uint64_t gated_entities = 0;
    };
};

}  // namespace vrel::game
