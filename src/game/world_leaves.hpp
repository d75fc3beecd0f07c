#pragma once

// The processes of the trees and their leaf entities that the bootstrap
// prepared: a tree creates its leaves once it is due, and each leaf then
// settles in place. Owned and driven by the world actors.

#include <cstdint>
#include <span>
#include <vector>

#include "game/frame_input.hpp"
#include "game/prepared_leaf.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

class WorldLeaves {
public:
    struct Tree {
        std::uint32_t entity = 0;
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };

    enum TreeStep : std::int32_t { waiting = 0, due = 1, done = 2 };

    struct TreeState {
        std::int32_t state = waiting;
        // Update index of the last visit.
        std::uint64_t frame = 0;
        // The tree's leaf scale; 0 until the tree is activated.
        physics::Var scale;
    };

    struct LeafState {
        bool born = false;
        bool initialized = false;
        // Update index of the leaf's creation.
        std::uint64_t frame = 0;
    };

    // The tree or prepared-leaf index an entity's process runs on.
    struct Binding {
        static constexpr std::int64_t none = -1;
        std::int64_t index = none;
        bool leaf = false;
    };

    struct Coverage {
        std::uint64_t trees = 0;
        std::uint64_t prepared = 0;
        std::uint64_t pending_trees = 0;
        std::uint64_t born = 0;
        std::uint64_t initialized = 0;
        std::uint64_t pending_callbacks = 0;
        bool queued = false;
    };

    // Binds the shared state's prepared leaves, which must not change while
    // this object lives; logic_error when they break their creation order.
    explicit WorldLeaves(GameContext& context);

    // Arms every process once, stamping the trees with this update.
    void initialize(GameContext& context, FrameTiming timing);
    // Runs the process of one tree or leaf entity; true while it waits for a
    // later update. The leaves it created are then in born_leaves().
    bool dispatch_entity(GameContext& context, FrameTiming timing, std::uint32_t entity);
    bool dispatch_tree(GameContext& context, FrameTiming timing, std::uint64_t tree);
    bool dispatch_leaf(GameContext& context, FrameTiming timing, std::uint64_t leaf);
    // Hides and removes every leaf again and disarms.
    void teardown(GameContext& context);
    Coverage coverage() const;

    const std::vector<std::uint32_t>& tree_entities() const { return tree_entities_; }
    const std::vector<std::uint32_t>& leaf_entities() const { return leaf_entities_; }
    // The leaf entities the last dispatch_entity call created.
    const std::vector<std::uint32_t>& born_leaves() const { return born_leaves_; }

    const std::vector<Tree>& trees() const { return trees_; }
    const std::vector<TreeState>& tree_states() const { return tree_states_; }
    const std::vector<LeafState>& leaf_states() const { return leaf_states_; }
    const std::vector<Binding>& bindings() const { return bindings_; }
    bool initialized() const { return initialized_; }

private:
    std::span<const PreparedLeaf> prepared_;
    std::vector<Tree> trees_;
    std::vector<TreeState> tree_states_;
    std::vector<LeafState> leaf_states_;
    std::vector<std::uint32_t> tree_entities_;
    std::vector<std::uint32_t> leaf_entities_;
    std::vector<std::uint32_t> born_leaves_;
    std::vector<Binding> bindings_;
    bool initialized_ = false;
};

}  // namespace vrel::game
