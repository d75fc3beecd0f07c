/*
 * Turns the bootstrap's prepared leaf records into processes for the trees and their leaves. The
 * constructor groups the records into one run per tree and binds every leaf and tree entity to its
 * index. The world actors then call dispatch_entity for each such entity on each update. A tree
 * waits, turns due on a later update and, on the update after that, activates itself and creates
 * all its leaves. Each new leaf settles on a later update. teardown hides the leaves and disarms,
 * so initialize can arm the whole sequence again.
 */
#include "game/world_leaves.hpp"

#include <stdexcept>

#include "game/bootstrap_tables.hpp"
#include "game/game_context.hpp"
#include "game/source_leaves_table.hpp"

namespace vrel::game {

using physics::Var;

namespace {

float single(Var v) {
    return static_cast<float>(v.to_double());
}

physics::Vec3 body_vector(Var x, Var y, Var z) {
    return {x.to_double(), y.to_double(), z.to_double()};
}

// Only an mtq selector value of 2 picks the alternative leaf sprite factor.
Var sprite_factor(const assets::WorldScene& scene) {
    return scene.profile[assets::SourceSelector::mtq] == 2 ? leaf_sprite_factor_mtq2 : leaf_sprite_factor;
}

}  // namespace

WorldLeaves::WorldLeaves(GameContext& context) {
    const auto& scene = context.world;
    prepared_ = context.shared.prepared_leaves;
    bindings_.assign(scene.entities.size(), Binding{});
    const std::size_t n = scene.entities.size();

    for (std::size_t k = 0; k < prepared_.size(); ++k) {
        const PreparedLeaf& record = prepared_[k];
        const std::uint32_t f = record.leaf;
        const std::uint32_t t = record.tree;
        // Each record must name an in-range leaf entity with leaf_action, a different tree entity,
        // and a leaf no earlier record bound.
        if (f >= n || t >= n || f == t || scene.entities[f].action != leaf_action ||
            bindings_[f].index != Binding::none)
            throw std::logic_error("Invalid prepared source leaf identity");
        // A new tree starts whenever the tree differs from the previous record's, and tree
        // entities may not decrease, so each tree's leaves form one contiguous run: trees 4, 4, 7
        // give {4, first 0, count 2} and {7, first 2, count 1}, while 4, 7, 4 throws.
        if (trees_.empty() || t != trees_.back().entity) {
            if (!trees_.empty() && t < trees_.back().entity)
                throw std::logic_error("Source leaves must retain parent/vertex creation order");
            trees_.push_back(Tree{t, k, 0});
            tree_entities_.push_back(t);
        }
        trees_.back().count += 1;
        leaf_entities_.push_back(f);
        bindings_[f] = Binding{static_cast<std::int64_t>(k), true};
    }
    // Trees are bound after all leaves, so an entity that is both a leaf and a tree throws here.
    for (std::size_t j = 0; j < trees_.size(); ++j) {
        auto& binding = bindings_[trees_[j].entity];
        if (binding.index != Binding::none) throw std::logic_error("Prepared leaf identity aliases a source tree");
        binding = Binding{static_cast<std::int64_t>(j), false};
    }
    tree_states_.assign(trees_.size(), TreeState{});
    leaf_states_.assign(prepared_.size(), LeafState{});
    born_leaves_.reserve(prepared_.size());
}

// Every tree is stamped with this update, so a dispatch in the same update only waits.
void WorldLeaves::initialize(GameContext&, FrameTiming timing) {
    if (initialized_) return;
    initialized_ = true;
    born_leaves_.clear();
    for (auto& state : tree_states_) state = TreeState{waiting, timing.frame, Var{0}};
    for (auto& state : leaf_states_) state = LeafState{};
}

bool WorldLeaves::dispatch_entity(GameContext& context, FrameTiming timing, std::uint32_t entity) {
    // Cleared on every call, so born_leaves lists only this call's creations.
    born_leaves_.clear();
    const Binding binding = bindings_.at(entity);
    // An unbound entity throws even before arming; a frozen world keeps every process waiting with
    // its state untouched.
    if (binding.index == Binding::none) throw std::logic_error("Unbound source leaf process");
    if (!initialized_) return false;
    if (context.shared.freeze_mode.raw() != 0) return true;
    const auto index = static_cast<std::uint64_t>(binding.index);
    return binding.leaf ? dispatch_leaf(context, timing, index) : dispatch_tree(context, timing, index);
}

bool WorldLeaves::dispatch_tree(GameContext& context, FrameTiming timing, std::uint64_t tree) {
    TreeState& s = tree_states_.at(tree);
    const Tree& t = trees_[tree];
    if (s.state == done) return false;
    // Armed at frame 10, a dispatch at 10 waits, at 11 the tree turns due, and at 12 it creates
    // its leaves and is done; later calls return false.
    if (s.frame == timing.frame) return true;
    s.frame = timing.frame;
    if (s.state == waiting) {
        s.state = due;
        return true;
    }

    const PreparedLeaf& first = prepared_[t.first];
    // The tree scale comes from its first leaf record, and every settling leaf reads it later.
    s.scale = first.scale;
    context.set_material(t.entity, activated_tree_material);
    auto& tree_entity = context.world.entities.at(t.entity);
    tree_entity.ambient = activated_tree_ambient;
    tree_entity.ambient_override = activated_tree_ambient;
    // Passable is added to flags_set and removed from flags_clear so the masks agree, and the body
    // is made passable to match.
    tree_entity.flags_set |= flag_passable;
    tree_entity.flags_clear &= ~flag_passable;
    context.physics.body(t.entity).passable = true;
    // The source script kept the tree's leaf parameters in these four skills.
    tree_entity.skills[9] = static_cast<float>(t.count);
    tree_entity.skills[10] = single(first.scale);
    tree_entity.skills[11] = single(first.roll_range);
    tree_entity.skills[12] = single(first.height);

    for (std::uint64_t k = t.first; k < t.first + t.count; ++k) {
        const PreparedLeaf& r = prepared_[k];
        auto& e = context.world.entities.at(r.leaf);
        auto& b = context.physics.body(r.leaf);
        auto& v = context.visuals.at(r.leaf);

        b.position = body_vector(r.position.x, r.position.y, r.position.z);
        b.passable = false;
        b.angles = {0, 0, 0};
        b.scale = {1, 1, 1};

        e.source_origin = std::array<Var, 3>{r.position.x, r.position.y, r.position.z};
        e.uncreated = false;
        e.flags = 0;
        e.flags_set = 0;
        e.flags_clear = 0;
        e.origin = {single(r.position.x), single(r.position.y), single(r.position.z)};
        e.angles = {0, 0, 0};
        e.scale = {1, 1, 1};
        e.skills = {};
        e.ambient = 0.0f;
        e.ambient_override = 0.0f;
        e.albedo = created_leaf_alpha;
        e.albedo_override = created_leaf_alpha;
        e.alpha = created_leaf_alpha;

        v.material = e.material_identity.name;
        v.material_override = e.material_identity.present;
        v.frame_position = VisualState{}.frame_position;
        v.wrap_position = VisualState{}.wrap_position;
        v.invisible = false;
        v.translucent = false;
        v.alpha = Var{51200};
        v.pose_revision += 1;

        // Born in this update, the leaf's own process waits one more update before settling.
        leaf_states_[k] = LeafState{true, false, timing.frame};
        born_leaves_.push_back(r.leaf);
    }
    s.state = done;
    return false;
}

bool WorldLeaves::dispatch_leaf(GameContext& context, FrameTiming timing, std::uint64_t leaf) {
    LeafState& l = leaf_states_.at(leaf);
    const PreparedLeaf& r = prepared_[leaf];
    if (!l.born || l.initialized) return false;
    if (l.frame == timing.frame) return true;

    auto& e = context.world.entities.at(r.leaf);
    auto& b = context.physics.body(r.leaf);
    auto& v = context.visuals.at(r.leaf);

    e.ambient = settled_leaf_ambient;
    e.ambient_override = settled_leaf_ambient;
    // Settled set bits are removed from flags_clear and settled clear bits from flags_set, so no
    // bit sits in both masks.
    e.flags_set = (e.flags_set & ~settled_leaf_clear_flags) | settled_leaf_set_flags;
    e.flags_clear = (e.flags_clear & ~settled_leaf_set_flags) | settled_leaf_clear_flags;
    e.alpha = settled_leaf_alpha;
    b.passable = true;
    v.translucent = false;
    v.alpha = Var{102400};

    const physics::ScriptVec angles = physics::body_source(b.angles);
    const Var roll = context.random(r.roll_range);
    b.angles = body_vector(angles.x, angles.y, roll);
    e.angles[2] = single(roll);

    // A tree's leaves all share its tree's state, which was bound at construction.
    TreeState& s = tree_states_[static_cast<std::size_t>(bindings_[r.tree].index)];
    e.skills[18] = single(r.tree_skill);

    const Var factor = sprite_factor(context.world);
    Var sprite;
    // A zero tree scale falls back to one and writes 1.0 to the tree's skill 10. Otherwise the
    // sprite is the factor times the scale, so a scale of 2 doubles it.
    if (s.scale.raw() == 0) {
        s.scale = Var{1024};
        context.world.entities.at(r.tree).skills[10] = 1.0f;
        sprite = factor;
    } else {
        sprite = factor * s.scale;
    }

    const physics::ScriptVec scale = physics::body_source(b.scale);
    b.scale = body_vector(sprite, sprite, scale.z);
    e.scale[0] = single(sprite);
    e.scale[1] = single(sprite);

    physics::ScriptVec position = physics::body_source(b.position);
    // The leaf is lifted by its record's height above the place its tree created it at.
    position.z += r.height;
    b.position = body_vector(position.x, position.y, position.z);
    e.source_origin = std::array<Var, 3>{position.x, position.y, position.z};
    e.origin = {single(position.x), single(position.y), single(position.z)};

    v.pose_revision += 1;
    l.initialized = true;
    return false;
}

// Only leaves are hidden and marked uncreated; trees keep their activated material and
// passability, but their states return to waiting.
void WorldLeaves::teardown(GameContext& context) {
    if (!initialized_) return;
    initialized_ = false;
    born_leaves_.clear();
    for (std::size_t k = 0; k < prepared_.size(); ++k) {
        const std::uint32_t leaf = prepared_[k].leaf;
        auto& e = context.world.entities.at(leaf);
        e.flags_set |= flag_hidden;
        e.flags_clear &= ~flag_hidden;
        e.uncreated = true;
        auto& v = context.visuals.at(leaf);
        v.pose_revision += 1;
        v.invisible = true;
        leaf_states_[k] = LeafState{};
    }
    for (auto& state : tree_states_) state = TreeState{};
}

WorldLeaves::Coverage WorldLeaves::coverage() const {
    Coverage c;
    c.trees = trees_.size();
    c.prepared = prepared_.size();
    for (const auto& s : tree_states_)
        if (s.state != done) c.pending_trees += 1;
    for (const auto& l : leaf_states_) {
        if (l.born) c.born += 1;
        if (l.initialized) c.initialized += 1;
        if (l.born && !l.initialized) c.pending_callbacks += 1;
    }
    c.queued = initialized_;
    return c;
}

}  // namespace vrel::game
