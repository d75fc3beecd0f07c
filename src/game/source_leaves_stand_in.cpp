// STAND-IN until the tree leaves land: no tree kind is known, so no leaf is
// prepared and the world keeps its entities.

#include "game/source_leaves.hpp"

namespace vrel::game::detail {

void create_source_leaves(assets::WorldScene&, SharedState& shared, std::span<const std::filesystem::path>) {
    shared.prepared_leaves.clear();
}

}  // namespace vrel::game::detail
