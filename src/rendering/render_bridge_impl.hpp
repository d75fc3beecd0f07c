#pragma once

// The render bridge's tables, shared by the files of its construction, its
// material events and its per-update synchronisation.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/animation.hpp"
#include "assets/model.hpp"
#include "assets/source_profile.hpp"
#include "game/game_context.hpp"
#include "physics/native_numeric.hpp"
#include "rendering/material_state.hpp"
#include "rendering/render_bridge.hpp"
#include "rendering/render_scene.hpp"

namespace vrel::rendering {

// Name of the MATERIAL whose script animates the sea.
inline constexpr std::string_view water_material_name = "mtl_denizwater";

// Source flag of a MATERIAL whose view event was started, and the two view event kinds once started.
inline constexpr std::uint32_t started_event_flag = 0x40000;
inline constexpr std::uint8_t started_view_every_frame = 5;
inline constexpr std::uint8_t started_view_while_skill1 = 6;

struct InstanceBinding {
    std::uint32_t instance = 0;
    std::optional<std::uint32_t> base_texture;
    // The instance draws its group's first skin, so its texture follows the entity's skin and colour.
    bool skin_table = false;
    // -1 none, 0 car colours, 1 robot colours.
    std::int32_t color_set = -1;
    const std::vector<std::uint32_t>* skins = nullptr;
    // The three body MATERIAL states of the car's or robot's body shell.
    std::unique_ptr<std::array<NativeMaterialState, 3>> body_materials;
    // The instance's own material, restored when the game clears an override.
    NativeMaterialState material;
};

struct SpriteOrientation {
    std::array<physics::Var, 3> angles{};
    std::array<float, 3> orientation{};
    bool private_flags_known = false;
    bool follows_body = false;
    bool euler_known = false;
};

// The default MATERIAL names of a world model, indexed by flag bit 17 + 2 x flag bit 22.
struct ModelMaterialIdentities {
    std::array<std::optional<std::string_view>, 4> names;
};

// What the bridge points into, recorded at construction and checked every update.
struct BridgeIdentity {
    assets::SourceProfile profile{};
    const void* entities = nullptr;
    const void* models = nullptr;
    const void* instances = nullptr;
    const void* batches = nullptr;
    const void* visuals = nullptr;
    std::size_t entity_count = 0;
    std::size_t model_count = 0;
    std::size_t instance_count = 0;
    std::size_t batch_count = 0;
    std::size_t texture_count = 0;
};

struct EventSlot {
    std::uint32_t entity = 0;
    std::uint64_t resumes = 0;
};

struct GameRenderBridge::Impl {
    struct Entity {
        std::uint32_t entity = 0;
        std::vector<InstanceBinding> bindings;
        std::optional<std::string_view> event_material;
        std::optional<std::string_view> published_override;
        bool event_pending = true;
        std::vector<std::uint32_t> animated_groups;
        std::array<double, 9> body_pose{};
        assets::AnimationSample sample{};
        std::uint64_t pose_changes = 0;
        std::uint32_t published_flags = 0;
        physics::Var published_alpha;
        float published_ambient = 0.0f;
        float published_albedo = 0.0f;
        std::int32_t published_skin = 0;
        std::int32_t published_color = -1;
        std::optional<std::uint32_t> view_skin;
        bool published = false;
        bool body_color = false;
        bool sprite = false;
        bool published_removed = false;
    };

    struct NamedMaterial {
        NativeMaterialState state;
        WaterMaterialEventState water;
        std::optional<std::uint32_t> water_bitmap;
        std::vector<EventSlot> events;
        std::vector<std::uint32_t> active;
        bool builtin = false;
    };

    Impl(RenderScene& scene, game::GameContext& context);

    RenderScene& scene;
    game::GameContext& context;
    std::vector<Entity> entities;
    std::vector<SpriteOrientation> sprite_orientations;
    std::vector<ModelMaterialIdentities> model_identities;
    std::map<const assets::ModelGroup*, std::vector<std::uint32_t>> skin_textures;
    std::array<std::uint32_t, 20> color_textures{};
    std::map<std::string, NamedMaterial, std::less<>> named_materials;
    BridgeIdentity identity;
    std::array<float, 19> view_inputs{};
    std::array<float, 16> inverse_view{};
    bool inverse_view_valid = false;
    std::uint64_t seen_water_starts = 0;
    std::uint64_t seen_view_revision = 1;

    // Adds a named MATERIAL state once; the first state cached under a name stays.
    void cache_named_material(std::string_view name, const NativeMaterialState& state);
    // Copies a named state's event fields into every instance and body state that uses the name.
    void publish_material(std::string_view name, const NamedMaterial& material);

    void advance_material_processes(physics::Var step, physics::Var elapsed);
    void reconcile_material_events(physics::Var step);
    void synchronize();
    void synchronize_view(const NativeGameVisualState& visual, const SourceSpriteView& view);

    const assets::WorldScene& world() const { return *scene.world; }
    assets::SourceProfile profile() const { return scene.world->profile; }
    // The named MATERIAL, or the logic error every caller raises for a name that was never prepared.
    NamedMaterial& named(std::string_view name);
    // Entry 3 x r + v of the body MATERIAL names: r 0 for the car's body shell, 1 for the robot's.
    std::string_view body_material_name(const Entity& entity, unsigned variant) const;
    std::size_t body_material_index(const Entity& entity, unsigned variant) const;

private:
    void build_bindings();
    void prepare_named_materials();
    void restart_water();
    void check_identity() const;
    void record_identity();
    void publish_entity(Entity& entity, std::uint32_t flags, bool material_change, int color, int variant);
};

// The event fields of a material state: what publication copies from a named state.
void copy_material_event_fields(NativeMaterialState& to, const NativeMaterialState& from);

}  // namespace vrel::rendering
