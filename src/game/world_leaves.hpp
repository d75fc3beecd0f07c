#pragma once

// The tree leaf processes, as far as the world actors' coverage reports them.
// STAND-IN: the leaf processes are not built yet.

#include <cstdint>

namespace vrel::game {

class WorldLeaves {
public:
    struct Coverage {
        std::uint64_t trees = 0;
        std::uint64_t prepared = 0;
        std::uint64_t pending_trees = 0;
        std::uint64_t born = 0;
        std::uint64_t initialized = 0;
        std::uint64_t pending_callbacks = 0;
        bool queued = false;
    };
};

}  // namespace vrel::game
