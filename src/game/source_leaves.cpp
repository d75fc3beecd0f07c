/*
 * Adds leaf sprites to the world for each tree entity whose action matches a row of the leaves
 * table. It first totals the leaves and marks which sprites are needed; if no tree matches, it
 * returns with prepared_leaves cleared. Otherwise it loads or reuses one world model per needed
 * sprite. For each matching tree, leaf k sits at vertex k of the tree's model, transformed by the
 * tree's origin, angles and scale, and is recorded both as a PreparedLeaf in shared state and as a
 * hidden, uncreated world entity.
 */
#include "game/source_leaves.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "assets/animation.hpp"
#include "assets/gpu_image_construction.hpp"
#include "assets/source_materials.hpp"
#include "game/bootstrap_checks.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/source_leaves_table.hpp"

namespace vrel::game::detail {

using physics::Var;

namespace {

// What every leaf of one sprite shares.
struct LeafSprite {
    std::string short_name;
    // Stays no_world_model unless the sprite is needed and loaded.
    std::uint32_t model = assets::no_world_model;
    assets::SourceMaterialIdentity identity;
};

// A resource path names a container member after "::"; the member keeps its folders.
std::string sprite_short_name(const std::filesystem::path& path) {
    // For example, "pack::sub/leaf.tga" gives "sub/leaf.tga", while a plain path gives only its
    // file name.
    const std::string text = path.string();
    const auto separator = text.find("::");
    if (separator != std::string::npos) return text.substr(separator + 2);
    return path.filename().string();
}

// Returns the first row with the action, or null when the action has no leaves.
const LeafKind* leaf_kind(std::string_view action) {
    for (const auto& row : leaves)
        if (row.action == action) return &row;
    return nullptr;
}

// The world model showing the sprite: one already loaded from the path, else a new one.
std::uint32_t sprite_model(assets::WorldScene& world, const std::filesystem::path& path) {
    // A model counts as loaded only with a non-zero image width; an entry with the same path but
    // no image is passed over and a new one appended.
    for (std::size_t m = 0; m < world.models.size(); ++m)
        if (world.models[m].path == path && world.models[m].image.width != 0) return static_cast<std::uint32_t>(m);
    assets::WorldModel model;
    model.path = path;
    model.sprite = assets::load_gpu_image(path, model.image, assets::original_world_sprite_upload);
    // Appending can reallocate world.models, which is why callers keep the index rather than a
    // reference.
    world.models.push_back(std::move(model));
    return static_cast<std::uint32_t>(world.models.size() - 1);
}

physics::Vec3 units(Var x, Var y, Var z) {
    return {x.to_double(), y.to_double(), z.to_double()};
}

float single(Var v) {
    return static_cast<float>(v.to_double());
}

assets::WorldEntity leaf_entity(const LeafSprite& sprite, physics::ScriptVec at, Var sprite_scale) {
    assets::WorldEntity e;
    e.index = unset_entity;
    e.model = sprite.model;
    e.flags_set = flag_hidden;
    e.origin = {single(at.x), single(at.y), single(at.z)};
    // x and y take the sprite scale, while z stays 1.
    e.scale = {single(sprite_scale), single(sprite_scale), 1.0f};
    e.file = sprite.short_name;
    e.action = std::string(leaf_action);
    e.albedo = created_leaf_alpha;
    e.alpha = created_leaf_alpha;
    e.source_origin = std::array<Var, 3>{at.x, at.y, at.z};
    e.uncreated = true;
    e.material_identity = sprite.identity;
    return e;
}

}  // namespace

void create_source_leaves(assets::WorldScene& world, SharedState& shared,
                          std::span<const std::filesystem::path> sprites) {
    // The profile's mtq selector picks the sprite factor: value 2 uses its own factor, and any
    // other value uses the default.
    const Var factor = world.profile[assets::SourceSelector::mtq] == 2 ? leaf_sprite_factor_mtq2 : leaf_sprite_factor;
    shared.prepared_leaves.clear();

    std::size_t total = 0;
    std::array<bool, leaf_sprite_alias_count> needed{};
    for (const auto& entity : world.entities) {
        for (const auto& row : leaves) {
            if (row.action != entity.action) continue;
            total += row.count;
            needed.at(row.sprite) = true;
        }
    }
    // With no matching tree, nothing is loaded and no entity is added.
    if (total == 0) return;

    std::array<LeafSprite, leaf_sprite_alias_count> sprite_table;
    for (std::size_t n = 0; n < needed.size(); ++n) {
        if (!needed[n]) continue;
        // Only needed sprites must have a path, so a short span throws only when a needed index
        // lies past its end.
        if (n >= sprites.size()) throw std::out_of_range("Tree leaf sprite path missing");
        const auto& path = sprites[n];
        auto& sprite = sprite_table[n];
        sprite.short_name = sprite_short_name(path);
        sprite.model = sprite_model(world, path);
        sprite.identity = assets::source_fresh_material_identity(world.models[sprite.model], world.profile);
    }

    const std::size_t trees_end = world.entities.size();
    // Reserving the full total up front keeps the `tree` reference below valid while leaves are
    // appended.
    world.entities.reserve(trees_end + total);
    shared.prepared_leaves.reserve(total);

    for (std::size_t i = 0; i < trees_end; ++i) {
        const LeafKind* row = leaf_kind(world.entities[i].action);
        if (row == nullptr) continue;
        const auto& tree = world.entities[i];
        const auto& group = bootstrap_model(world, static_cast<unsigned>(i)).front();
        // Each leaf needs its own vertex, so a model with fewer vertices than leaves stops the
        // bootstrap.
        if (group.source_vertices.size() < row->count)
            bootstrap_fail("missing original leaf attachment vertices for", tree.action);

        const Var x_scale = Var::from_float(tree.scale[0]);
        const physics::ScriptVec origin{Var::from_float(tree.origin[0]), Var::from_float(tree.origin[1]),
                                        Var::from_float(tree.origin[2])};
        const physics::ScriptVec angles{Var::from_float(tree.angles[0]), Var::from_float(tree.angles[1]),
                                        Var::from_float(tree.angles[2])};
        const Var y_scale = Var::from_float(tree.scale[1]);
        const Var z_scale = Var::from_float(tree.scale[2]);

        const Var scale = row->scale * x_scale;
        const Var height = row->height * x_scale;
        // A zero scale counts as 1 (raw 1024) before the factor, yet the PreparedLeaf still
        // records the zero scale.
        const Var sprite_scale = (scale.raw() == 0 ? Var{1024} : scale) * factor;
        const Var tree_skill = Var::from_float(tree.skills[18]);
        const auto& sprite = sprite_table[row->sprite];

        for (std::uint32_t k = 0; k < row->count; ++k) {
            const assets::Vertex vertex = assets::sample_source_vertex(group, assets::AnimationSample{}, k);
            const physics::Vec3 w = physics::model_vertex_position(
                {vertex.position[0], vertex.position[1], vertex.position[2]}, units(origin.x, origin.y, origin.z),
                units(angles.x, angles.y, angles.z), units(x_scale, y_scale, z_scale));
            const physics::ScriptVec at{Var::from_float(static_cast<float>(w.x)),
                                        Var::from_float(static_cast<float>(w.y)),
                                        Var::from_float(static_cast<float>(w.z))};
            // The leaf's entity index is the entity count before its push_back, which is the slot
            // it is about to take.
            shared.prepared_leaves.push_back(PreparedLeaf{static_cast<std::uint32_t>(world.entities.size()),
                                                          static_cast<std::uint32_t>(i), at, height, scale,
                                                          row->roll_range, tree_skill});
            // The entity sits height above the vertex, while the PreparedLeaf keeps the vertex
            // position and the height apart.
            world.entities.push_back(leaf_entity(sprite, {at.x, at.y, at.z + height}, sprite_scale));
        }
    }
}

}  // namespace vrel::game::detail
