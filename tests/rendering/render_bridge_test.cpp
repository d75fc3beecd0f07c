// The render bridge on the synthetic source game: its tables after
// construction, the per-update publication into the render scene and the
// MATERIAL events, driven directly through the session's bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "rendering/game_session.hpp"
#include "rendering/game_session_impl.hpp"
#include "rendering/render_bridge_impl.hpp"
#include "rendering/render_bridge_tables.hpp"
#include "rendering/scene_instances.hpp"
#include "support/exception_message.hpp"

namespace vrel::rendering {
namespace {

namespace fs = std::filesystem;
using physics::Var;
using test::message_of;

const fs::path imported_dir = VREL_SYNTHETIC_IMPORTED_DIR;

GameSession make_session() {
    Settings settings;
    settings.game_dir = imported_dir;
    settings.width = 320;
    settings.height = 240;
    return GameSession(settings, assets::GpuImageRuntimeContext{});
}

using Bridge = GameRenderBridge::Impl;

// The first entity with bound instances that is neither a sprite nor a body-coloured part.
std::uint32_t plain_entity(const Bridge& bridge) {
    for (const Bridge::Entity& entity : bridge.entities)
        if (!entity.bindings.empty() && !entity.sprite && !entity.body_color) return entity.entity;
    return game::unset_entity;
}

Instance& first_instance(Bridge& bridge, std::uint32_t entity) {
    return bridge.scene.instances.at(bridge.entities.at(entity).bindings.at(0).instance);
}

TEST(RenderBridge, TablesAfterConstruction) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const Bridge& bridge = s.bridge->tables();
    const RenderScene& scene = s.scene;

    for (const std::string_view name : bridge_tables::builtin_materials) {
        ASSERT_EQ(bridge.named_materials.count(name), 1u) << name;
        EXPECT_TRUE(bridge.named_materials.find(name)->second.builtin) << name;
    }
    // Tree and body MATERIALs are prepared whether or not an entity names them.
    for (const std::string_view name : bridge_tables::tree_materials) EXPECT_EQ(bridge.named_materials.count(name), 1u);
    for (const std::string_view name : bridge_tables::body_materials) EXPECT_EQ(bridge.named_materials.count(name), 1u);
    for (const auto& [name, material] : bridge.named_materials) EXPECT_TRUE(material.state.named) << name;

    // One binding per instance of an entity, in instance order; every name fits without allocating.
    ASSERT_EQ(bridge.entities.size(), scene.world->entities.size());
    std::size_t longest = 0;
    for (const auto& [name, material] : bridge.named_materials) longest = std::max(longest, name.size());
    std::vector<int> bound(scene.instances.size(), 0);
    for (std::size_t e = 0; e < bridge.entities.size(); ++e) {
        const Bridge::Entity& entity = bridge.entities[e];
        EXPECT_EQ(entity.entity, e);
        EXPECT_TRUE(entity.published || entity.bindings.empty());
        for (std::size_t b = 0; b < entity.bindings.size(); ++b) {
            const InstanceBinding& binding = entity.bindings[b];
            ++bound.at(binding.instance);
            EXPECT_EQ(scene.instances[binding.instance].entity, e);
            if (b > 0) {
                EXPECT_GT(binding.instance, entity.bindings[b - 1].instance);
            }
        }
    }
    for (std::size_t i = 0; i < scene.instances.size(); ++i) {
        EXPECT_EQ(bound[i], scene.instances[i].entity ? 1 : 0) << i;
        EXPECT_GE(scene.instances[i].material_name.capacity(), longest) << i;
    }

    // The car's and robot's body shells carry their three body MATERIALs and colour sets.
    const game::ComponentIds& ids = s.components;
    for (const auto& [entity, set, first] :
         {std::tuple{ids.p_arac_kaporta, 0, "Mtl_car3"}, std::tuple{ids.p_robot_kaporta, 1, "Mtl_robot_kaporta"}}) {
        const Bridge::Entity& shell = bridge.entities.at(entity);
        EXPECT_TRUE(shell.body_color);
        EXPECT_EQ(bridge.body_material_name(shell, 0), first);
        for (const InstanceBinding& binding : shell.bindings) {
            EXPECT_NE(binding.body_materials, nullptr);
            EXPECT_EQ(binding.color_set, binding.skin_table ? set : -1);
        }
    }
    // Instances of one model group share one list of its skins 2..n.
    for (const Bridge::Entity& entity : bridge.entities) {
        for (const InstanceBinding& binding : entity.bindings) {
            if (binding.skins == nullptr) continue;
            const Instance& instance = scene.instances[binding.instance];
            const assets::ModelGroup& group = source_model_group(scene, entity.entity, *instance.group);
            EXPECT_EQ(binding.skins, &bridge.skin_textures.at(&group));
            EXPECT_EQ(binding.skins->size(), group.skins.size() - 1);
        }
    }
    for (const std::uint32_t texture : bridge.color_textures) {
        ASSERT_LT(texture, scene.textures.size());
        EXPECT_EQ(std::count(scene.referenced_textures.begin(), scene.referenced_textures.end(), texture), 1);
    }

    // The flower sprite without an action has known private flags and does not follow its body;
    // the tree leaves' sprites follow theirs.
    std::size_t flowers = 0, leaves = 0;
    for (const SourceSprite& sprite : scene.sprites) {
        const assets::WorldEntity& entity = scene.world->entities[sprite.entity];
        const SpriteOrientation& orientation = bridge.sprite_orientations[sprite.entity];
        EXPECT_TRUE(bridge.entities[sprite.entity].sprite);
        if (entity.file == "cicek_1.bmp" && entity.action.empty()) {
            ++flowers;
            EXPECT_TRUE(orientation.private_flags_known);
            EXPECT_FALSE(orientation.follows_body);
            EXPECT_TRUE(orientation.euler_known);
        }
        if (entity.action == "tl1_LeaveInit") {
            ++leaves;
            EXPECT_TRUE(orientation.private_flags_known && orientation.follows_body);
        }
    }
    EXPECT_EQ(flowers, 1u);
    EXPECT_EQ(flowers + leaves, scene.sprites.size());

    EXPECT_EQ(bridge.model_identities.size(), scene.world->models.size());
    EXPECT_EQ(bridge.identity.instances, scene.instances.data());
    EXPECT_EQ(bridge.identity.texture_count, scene.textures.size());
    // The scene's statistics are the counts a full snapshot submits: leaves not yet born are left out.
    const auto created = std::count_if(scene.world->entities.begin(), scene.world->entities.end(),
                                       [](const assets::WorldEntity& entity) { return !entity.uncreated; });
    EXPECT_EQ(scene.statistics.world_entities, static_cast<std::uint64_t>(created));
}

TEST(RenderBridge, RefusesAnotherWorldOrListsOfOtherSizes) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    game::GameContext& context = s.runtime->context();
    const std::size_t textures = s.scene.textures.size();

    std::vector<game::VisualState> fewer(s.visuals.size() - 1);
    game::GameContext short_visuals{context.world,      context.physics, context.audio,    context.shared,
                                    context.components, fewer,           context.data_dir, context.clips};
    EXPECT_EQ(message_of([&] { GameRenderBridge bridge(s.scene, short_visuals); }),
              "Game render bridge entity, physics and visual identities differ");
    EXPECT_EQ(s.scene.textures.size(), textures);

    assets::WorldScene other;
    game::GameContext other_world{other,     context.physics,  context.audio, context.shared, context.components,
                                  s.visuals, context.data_dir, context.clips};
    EXPECT_EQ(message_of([&] { GameRenderBridge bridge(s.scene, other_world); }),
              "Game render bridge requires the exact final physics world");
    EXPECT_EQ(s.scene.textures.size(), textures);
}

// A skin's MATERIAL record is all 17 values or none; anything between is a broken model, not a default.
TEST(RenderBridge, RefusesASkinWithAnIncompleteMaterialRecord) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const auto skinned = std::find_if(s.scene.instances.begin(), s.scene.instances.end(),
                                      [](const Instance& i) { return i.entity && i.group && i.skin; });
    ASSERT_NE(skinned, s.scene.instances.end());
    auto& skin = const_cast<assets::Skin&>(
        source_model_group(s.scene, *skinned->entity, *skinned->group).skins.at(*skinned->skin));
    skin.material.assign(16, 0.5f);
    EXPECT_EQ(message_of([&] { GameRenderBridge bridge(s.scene, s.runtime->context()); }),
              "Incomplete original MATERIAL record in source NULL binding");
    // No record at all is accepted.
    skin.material.clear();
    EXPECT_NO_THROW(GameRenderBridge bridge(s.scene, s.runtime->context()));
}

// A world entity may name a MATERIAL the game never defines; binding it is refused, not drawn with a default.
TEST(RenderBridge, RefusesAnUndefinedInitialMaterial) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const auto bound = std::find_if(s.scene.world->entities.begin(), s.scene.world->entities.end(),
                                    [](const assets::WorldEntity& e) { return e.material_identity.present; });
    ASSERT_NE(bound, s.scene.world->entities.end());
    for (const char* undefined : {"Mtl_ENGEL_ORTA", "Mtl_ShaderEditor"}) {
        bound->material_identity.name = undefined;
        EXPECT_EQ(message_of([&] { GameRenderBridge bridge(s.scene, s.runtime->context()); }),
                  "Source initial MATERIAL definition is unavailable")
            << undefined;
    }
}

TEST(RenderBridge, PublishesBodyTransformsAndFlags) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint32_t e = plain_entity(bridge);
    ASSERT_NE(e, game::unset_entity);
    physics::Body& body = s.physics->body(e);
    body.position = {10.0, 20.0, 30.0};
    body.angles = {0.0, 0.0, 0.0};
    body.scale = {2.0, 1.0, 0.5};
    body.passable = true;
    s.visuals[e].invisible = true;
    bridge.synchronize();
    Instance& instance = first_instance(bridge, e);
    EXPECT_EQ(instance.transform, (std::array<float, 16>{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 10, 20, 30, 1}));
    EXPECT_EQ(instance.flags & 0x300u, 0x300u);

    // An unchanged body is not recomputed; a changed one is.
    instance.transform[12] = 999.0f;
    bridge.synchronize();
    EXPECT_EQ(instance.transform[12], 999.0f);
    body.angles = {90.0, 0.0, 0.0};
    bridge.synchronize();
    EXPECT_EQ(instance.transform[12], 10.0f);
    EXPECT_NEAR(instance.transform[1], 2.0f, 1e-6f);

    s.visuals[e].invisible = false;
    body.passable = false;
    bridge.synchronize();
    EXPECT_EQ(instance.flags & 0x300u, 0u);

    body.position.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), "Source game entity has a nonfinite render transform");
    body.position.x = 1.0e39;
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), "Source game entity has a nonfinite render transform");
}

TEST(RenderBridge, CarColourSelectsBodyMaterialAndColourSkin) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint32_t shell = s.components.p_arac_kaporta;
    ASSERT_FALSE(s.visuals[shell].material_override);
    const InstanceBinding& binding = bridge.entities[shell].bindings.at(0);
    Instance& instance = bridge.scene.instances[binding.instance];

    struct Case {
        std::int32_t raw;
        const char* material;
    };
    for (const Case& c : {Case{0, "Mtl_car3"}, Case{2048, "Mtl_kul_car"}, Case{4096, "Mtl_siyah_car"},
                          Case{8192, "Mtl_siyah_car"}, Case{9216, "Mtl_car3"}, Case{3072, "Mtl_car3"}}) {
        s.shared.car_color = Var::from_raw(c.raw);
        bridge.synchronize();
        EXPECT_EQ(instance.material_name, c.material) << c.raw;
        if (binding.color_set == 0) {
            EXPECT_EQ(instance.base_texture, bridge.color_textures.at(c.raw / 1024)) << c.raw;
        }
    }
    for (const std::int32_t raw : {10240, 1536, -1024}) {
        s.shared.car_color = Var::from_raw(raw);
        EXPECT_EQ(message_of([&] { bridge.synchronize(); }),
                  "Source game color is not a valid original texture-array index")
            << raw;
    }
}

TEST(RenderBridge, RefusesAMovedSceneAndCountsViewCuts) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint64_t cuts = s.scene.view_cut_count;
    s.shared.teleport_revision += 3;
    bridge.synchronize();
    EXPECT_EQ(s.scene.view_cut_count, cuts + 3);
    bridge.synchronize();
    EXPECT_EQ(s.scene.view_cut_count, cuts + 3);

    const std::string moved = "Source game render/physics identity changed after GPU preparation";
    s.scene.textures.emplace_back();
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), moved);
    s.scene.textures.pop_back();
    s.scene.world->profile.selectors[1] = 1;
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), moved);
    s.scene.world->profile.selectors[1] = 0;
    bridge.synchronize();
    s.scene.instances.reserve(s.scene.instances.capacity() + 1);
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), moved);
}

TEST(RenderBridge, ASkinNameLabelsAModelWithoutConfiguringItsMaterial) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();
    // A model whose world entity names no MATERIAL: its skin (called "skin") names it.
    std::uint32_t e = game::unset_entity;
    for (const Bridge::Entity& entity : bridge.entities)
        if (!entity.bindings.empty() && !entity.sprite && !entity.body_color &&
            first_instance(bridge, entity.entity).material_name_from_skin) {
            e = entity.entity;
            break;
        }
    ASSERT_NE(e, game::unset_entity);
    Instance& instance = first_instance(bridge, e);
    ASSERT_TRUE(instance.material_name_from_skin);
    ASSERT_EQ(instance.material_name, "skin");

    // Every publication configures the material as the loader did: unnamed, the source's known default.
    for (const std::int32_t percent : {80, 100}) {
        s.visuals[e].alpha = Var::from_raw(percent * 1024);
        bridge.synchronize();
        EXPECT_EQ(instance.material_name, "skin");
        EXPECT_TRUE(instance.material.source_known) << percent;
        EXPECT_FALSE(instance.material.named) << percent;
    }

    // A MATERIAL the game sets names and configures the instance from then on.
    context.set_material(e, "Mtl_agaclar");
    bridge.reconcile_material_events(game::half_tick);
    bridge.synchronize();
    EXPECT_EQ(instance.material_name, "Mtl_agaclar");
    EXPECT_FALSE(instance.material_name_from_skin);
    EXPECT_TRUE(instance.material.named);
}

TEST(RenderBridge, MaterialOverridesAndTheirEvents) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();
    const std::uint32_t e = plain_entity(bridge);
    ASSERT_NE(e, game::unset_entity);
    Instance& instance = first_instance(bridge, e);

    context.set_material(e, "Mtl_agaclar");
    bridge.reconcile_material_events(game::half_tick);
    EXPECT_EQ(bridge.entities[e].event_material, "Mtl_agaclar");
    EXPECT_FALSE(bridge.entities[e].event_pending);
    bridge.synchronize();
    EXPECT_EQ(instance.material_name, "Mtl_agaclar");

    // An absent override leaves the last published MATERIAL and forgets the event material.
    s.visuals[e].material_override = false;
    bridge.reconcile_material_events(game::half_tick);
    EXPECT_FALSE(bridge.entities[e].event_material);
    bridge.synchronize();
    EXPECT_EQ(instance.material_name, "Mtl_agaclar");

    // An emptied override shows the instance's own material, or the world model's default identity.
    context.set_material(e, "");
    bridge.reconcile_material_events(game::half_tick);
    bridge.synchronize();
    const std::string_view after_empty = s.visuals[e].material;
    EXPECT_EQ(instance.material_name, after_empty);

    const std::string missing = "Source current MATERIAL has no prepared actual named binding";
    context.set_material(e, "Mtl_never_prepared");
    EXPECT_EQ(message_of([&] { bridge.synchronize(); }), missing);
    context.set_material(e, "Mtl_agac_don");
    bridge.reconcile_material_events(game::half_tick);
    context.set_material(e, "Mtl_never_prepared");
    EXPECT_EQ(message_of([&] { bridge.reconcile_material_events(game::half_tick); }), missing);
    EXPECT_EQ(message_of([&] { bridge.reconcile_material_events(Var::from_raw(-1)); }),
              "Source material time step is negative");
    EXPECT_EQ(message_of([&] { bridge.advance_material_processes(Var::from_raw(-512), game::half_tick); }),
              "Source material time step is negative");
}

// Events of a MATERIAL whose inputs were never prepared are refused, not run on made-up values.
TEST(RenderBridge, RefusesMaterialEventsWithoutTheirInputs) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();

    // A water MATERIAL prepared without its bitmap cannot be restarted by the water action.
    NativeMaterialState water;
    water.named = true;
    bridge.cache_named_material(water_material_name, water);
    ASSERT_FALSE(bridge.named_materials.find(water_material_name)->second.water_bitmap);
    s.shared.water_material_revision = 1;
    EXPECT_EQ(message_of([&] { bridge.advance_material_processes(game::half_tick, game::half_tick); }),
              "Source water action has no prepared actual MTI_denz_nor bitmap");
    s.shared.water_material_revision = 0;

    // A started view event on an entity's current MATERIAL.
    const std::uint32_t e = plain_entity(bridge);
    ASSERT_NE(e, game::unset_entity);
    context.set_material(e, "Mtl_agaclar");
    bridge.reconcile_material_events(game::half_tick);
    NativeMaterialState& state = bridge.named("Mtl_agaclar").state;
    state.event_eligible = true;
    state.source_flags |= started_event_flag;
    state.source_flags_known |= started_event_flag;
    const SourceSpriteView view{};
    NativeGameVisualState visual = s.visual;
    visual.view_valid = true;

    // The conditional kind runs only on a known first skill value.
    state.event = started_view_while_skill1;
    state.texture_factor_known = false;
    state.skills_known = 0;
    EXPECT_EQ(message_of([&] { bridge.synchronize_view(visual, view); }),
              "Source MATERIAL conditional view event requires its actual raw skill1");
    // Either the texture factor or skill 1 gives it; 0 skips the event, so no view is needed.
    visual.view_valid = false;
    state.skills_known = 1;
    state.skills[0] = 0.0f;
    EXPECT_NO_THROW(bridge.synchronize_view(visual, view));

    // A view event needs the view it inverts.
    state.event = started_view_every_frame;
    EXPECT_EQ(message_of([&] { bridge.synchronize_view(visual, view); }),
              "Source MATERIAL view event requires actual source inverse-view inputs");
}

// A change of an entity's current MATERIAL to one eligible for its default event starts that event: the view
// kinds 2 and 3 become the started 5 and 6 with bit 18 set and known; any eligible MATERIAL is then published to
// the instances that show it. A MATERIAL whose bit 18 is already set is neither changed nor published.
TEST(RenderBridge, AChangeToAnEligibleMaterialStartsItsViewEventAndPublishesIt) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();
    // The entity that changes, and one that already shows the MATERIAL it changes to.
    std::vector<std::uint32_t> plain;
    for (const Bridge::Entity& entity : bridge.entities)
        if (!entity.bindings.empty() && !entity.sprite && !entity.body_color) plain.push_back(entity.entity);
    ASSERT_GE(plain.size(), 2u);
    const std::uint32_t e = plain[0];
    const std::uint32_t shown = plain[1];
    context.set_material(e, "Mtl_agaclar");
    context.set_material(shown, "Mtl_agac_don");
    bridge.reconcile_material_events(game::half_tick);
    bridge.synchronize();
    Instance& observer = first_instance(bridge, shown);
    ASSERT_EQ(observer.material_name, "Mtl_agac_don");

    constexpr std::uint32_t flags_17_to_19 = 0xE0000;
    struct Case {
        const char* name;
        std::uint8_t event;
        std::uint32_t flags;
        std::uint8_t started;
        bool published;
    };
    for (const Case c :
         {Case{"every frame", 2, 0, started_view_every_frame, true},
          Case{"while skill 1 is set", 3, 0, started_view_while_skill1, true}, Case{"another kind", 4, 0, 4, true},
          Case{"already started", 2, started_event_flag, 2, false}}) {
        NativeMaterialState& state = bridge.named("Mtl_agac_don").state;
        state.event = c.event;
        state.event_eligible = true;
        state.source_flags_known |= flags_17_to_19;
        state.source_flags = (state.source_flags & ~flags_17_to_19) | c.flags;
        // A mark the publication carries to the observer.
        state.texture_factor = 9;
        observer.material.texture_factor = 0;

        context.set_material(e, "Mtl_agac_don");
        bridge.reconcile_material_events(game::half_tick);
        EXPECT_EQ(state.event, c.started) << c.name;
        const bool started = c.started != c.event;
        EXPECT_EQ((state.source_flags & started_event_flag) != 0, started || c.flags != 0) << c.name;
        EXPECT_NE(state.source_flags_known & started_event_flag, 0u) << c.name;
        EXPECT_EQ(observer.material.texture_factor, c.published ? 9u : 0u) << c.name;
        if (c.published) {
            EXPECT_EQ(observer.material.event, c.started) << c.name;
            EXPECT_EQ(observer.material.source_flags, state.source_flags) << c.name;
        }
        // Back to the first MATERIAL, so the next case changes again.
        context.set_material(e, "Mtl_agaclar");
        bridge.reconcile_material_events(game::half_tick);
    }
}

TEST(RenderBridge, WaterEventsResumeOncePerStart) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();

    // The synthetic world prepares no water MATERIAL: the water action cannot restart it.
    s.shared.water_material_revision = 1;
    EXPECT_EQ(message_of([&] { bridge.advance_material_processes(game::half_tick, game::half_tick); }),
              "Source current MATERIAL has no prepared actual named binding");

    NativeMaterialState water;
    water.named = true;
    water.events_initialized = true;
    water.event = material_event::water;
    water.event_eligible = true;
    water.source_flags_known = 0x7u << 17;
    const std::uint32_t bitmap = bridge.color_textures[0];
    water.textures[4] = bitmap;
    bridge.cache_named_material(water_material_name, water);
    Bridge::NamedMaterial& named = bridge.named_materials.find(water_material_name)->second;
    EXPECT_EQ(named.water_bitmap, bitmap);
    EXPECT_EQ(named.state.technique, MaterialTechnique::fixed_function);
    EXPECT_FALSE(named.state.textures[4]);
    EXPECT_EQ(named.events.size(), bridge.entities.size());

    // The restart puts the water technique and bitmap back with the texture scale of 40.
    bridge.advance_material_processes(game::half_tick, game::half_tick);
    EXPECT_EQ(named.state.technique, MaterialTechnique::water_entskin);
    EXPECT_EQ(named.state.textures[4], bitmap);
    EXPECT_EQ(named.state.texture_transform[0], 40.0f);
    EXPECT_EQ(named.state.texture_transform[5], 40.0f);
    EXPECT_EQ(named.state.resource_flags & 1, 1);
    EXPECT_EQ(bridge.seen_water_starts, 1u);

    // Water, another name, water again: two starts, resumed twice per update from then on.
    const std::uint32_t e = plain_entity(bridge);
    for (const std::string_view name : {"Mtl_agaclar", "mtl_denizwater", "Mtl_agac_don", "mtl_denizwater"}) {
        context.set_material(e, name);
        bridge.reconcile_material_events(game::half_tick);
    }
    context.set_material(e, "mtl_denizwater");
    bridge.reconcile_material_events(game::half_tick);
    EXPECT_EQ(named.events[e].resumes, 2u);
    EXPECT_EQ(named.active, std::vector<std::uint32_t>{e});
    EXPECT_EQ(named.water.events, 2u);

    const auto offset = [&] { return named.water.offset_u.raw(); };
    const std::int32_t before = offset();
    bridge.advance_material_processes(game::half_tick, game::half_tick);
    EXPECT_EQ(offset() - before, 2 * 256);
    bridge.advance_material_processes(game::half_tick, Var{});
    EXPECT_EQ(offset() - before, 2 * 256);
    s.shared.freeze_mode = Var::from_raw(1024);
    bridge.advance_material_processes(game::half_tick, game::half_tick);
    EXPECT_EQ(offset() - before, 2 * 256);
    s.shared.freeze_mode = Var::from_raw(2560);
    bridge.advance_material_processes(game::half_tick, game::half_tick);
    EXPECT_EQ(offset() - before, 2 * 256);
    s.shared.freeze_mode = Var{};
    bridge.advance_material_processes(game::half_tick, game::half_tick);
    EXPECT_EQ(offset() - before, 4 * 256);
}

// The binding of entity e whose texture follows the entity's skin: the first entry of its group's skin table.
const InstanceBinding* skin_table_binding(const Bridge& bridge, std::uint32_t e) {
    for (const InstanceBinding& binding : bridge.entities.at(e).bindings)
        if (binding.skin_table) return &binding;
    return nullptr;
}

// Gives the model group that entity e's skin-table instance draws `count` skins in all, the added ones
// taken from other world models' skin files so that every listed texture differs, and rebuilds the
// session's bridge over the changed models. The synthetic models carry one skin each.
void give_skins(GameSession::Impl& s, std::uint32_t e, std::size_t count) {
    const InstanceBinding* binding = skin_table_binding(s.bridge->tables(), e);
    ASSERT_NE(binding, nullptr) << e;
    const Instance& instance = s.scene.instances[binding->instance];
    auto& group = const_cast<assets::ModelGroup&>(source_model_group(s.scene, e, *instance.group));
    assets::WorldModel& model = s.scene.world->models.at(s.scene.world->entities.at(e).model);
    std::vector<fs::path>& files = model.skins.at(*instance.group);
    ASSERT_EQ(group.skins.size(), files.size());
    // A model that carries enough skins of its own keeps them.
    if (group.skins.size() >= count) return;
    for (const assets::WorldModel& other : s.scene.world->models) {
        if (group.skins.size() >= count) break;
        if (other.skins.empty() || other.skins[0].empty() || other.skins[0][0].empty()) continue;
        if (std::find(files.begin(), files.end(), other.skins[0][0]) != files.end()) continue;
        files.push_back(other.skins[0][0]);
        group.skins.push_back(group.skins.front());
    }
    ASSERT_EQ(group.skins.size(), count);
    s.bridge.emplace(s.scene, s.runtime->context());
}

// The texture skin number `skin` shows: the own texture below 2, else listed entry
// min(skin - 1, listed) counted from 1, so a number past the list shows the last skin.
std::optional<std::uint32_t> expected_skin_texture(const InstanceBinding& binding, std::uint32_t skin) {
    if (skin < 2) return binding.base_texture;
    const std::size_t listed = binding.skins->size();
    return (*binding.skins)[std::min<std::size_t>(skin - 1, listed) - 1];
}

TEST(RenderBridge, ASkinNumberShowsTheOwnTextureAListedSkinOrTheLast) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const std::uint32_t e = s.components.p_zamanlama;
    give_skins(s, e, 4);
    Bridge& bridge = s.bridge->tables();
    const InstanceBinding& binding = *skin_table_binding(bridge, e);
    ASSERT_EQ(binding.color_set, -1);
    ASSERT_GE(binding.skins->size(), 3u);
    const std::vector<std::uint32_t>& listed = *binding.skins;
    const std::uint32_t count = static_cast<std::uint32_t>(listed.size());
    ASSERT_TRUE(binding.base_texture);
    EXPECT_EQ(std::set<std::uint32_t>({*binding.base_texture, listed[0], listed[1], listed.back()}).size(), 4u)
        << "four different textures, so a wrong pick shows";

    Instance& instance = bridge.scene.instances[binding.instance];
    struct Case {
        std::uint32_t skin;
        std::optional<std::uint32_t> texture;
    };
    for (const Case c :
         {Case{2, listed[0]}, Case{0, binding.base_texture}, Case{3, listed[1]}, Case{1, binding.base_texture},
          Case{count + 1, listed.back()}, Case{count + 2, listed.back()}, Case{1000, listed.back()},
          Case{1, binding.base_texture}}) {
        s.visuals[e].skin = c.skin;
        bridge.synchronize();
        EXPECT_EQ(instance.base_texture, c.texture) << c.skin;
        EXPECT_EQ(instance.material.textures[0], c.texture) << c.skin;
    }
}

// In a race the start-light gantry's lights and the cockpit's speed digits are skins the game sets;
// each update's frame must show the skin the game set in that update.
TEST(RenderBridge, TheGantryLightsAndCockpitDigitsShowTheSkinsTheGameSets) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const game::ComponentIds& ids = s.components;
    // Off, four red lights and green; the digits 0 to 9.
    give_skins(s, ids.p_zamanlama, 7);
    for (const std::uint32_t digit : {ids.p_ic_rakam0, ids.p_ic_rakam1, ids.p_ic_rakam2}) give_skins(s, digit, 10);

    std::map<std::uint32_t, std::set<std::uint32_t>> seen;
    const auto check = [&](int update) {
        for (const std::uint32_t e : {ids.p_zamanlama, ids.p_ic_rakam0, ids.p_ic_rakam1, ids.p_ic_rakam2}) {
            const InstanceBinding& binding = *skin_table_binding(s.bridge->tables(), e);
            const std::uint32_t skin = s.visuals[e].skin;
            ASSERT_EQ(s.scene.instances[binding.instance].base_texture, expected_skin_texture(binding, skin))
                << "entity " << e << " skin " << skin << " update " << update;
            seen[e].insert(skin);
        }
    };
    game::InputSnapshot play;
    play.command = game::UiCommand::Play;
    session.update(play, {}, 0.0);
    int update = 1;
    for (; update < 2000 && s.shared.phase != 4; ++update) {
        session.update({}, {}, 0.0);
        ASSERT_NO_FATAL_FAILURE(check(update));
    }
    ASSERT_EQ(s.shared.phase, 4);
    // Racing: the cockpit camera (C twice) shows the speed digits while Up is held.
    for (int n = 0; n < 120; ++n, ++update) {
        game::InputSnapshot input;
        input.up = true;
        input.c = n == 1 || n == 3;
        session.update(input, {}, 0.0);
        ASSERT_NO_FATAL_FAILURE(check(update));
    }
    EXPECT_EQ(s.shared.camera_tipno, Var{2048});
    EXPECT_TRUE(seen[ids.p_zamanlama].count(6)) << "green";
    EXPECT_GE(seen[ids.p_zamanlama].size(), 3u) << "off, red and green";
    EXPECT_GE(seen[ids.p_ic_rakam0].size(), 3u);
    EXPECT_GE(seen[ids.p_ic_rakam1].size(), 2u);
}

// A pose reaches the scene's pose buffer only when the visual state's change count moved and its frame,
// next frame or blend differs from the last one the bridge took; the wrap positions are not compared.
TEST(RenderBridge, APoseIsSampledOnlyWhenItsChangeCountAndItsFramesChange) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint32_t e = s.components.p_arac_kaporta;
    ASSERT_FALSE(bridge.entities.at(e).animated_groups.empty());
    const std::uint32_t group = bridge.entities[e].animated_groups[0];
    const auto pose =
        std::find_if(s.scene.pose_bindings.begin(), s.scene.pose_bindings.end(),
                     [&](const PoseBinding& b) { return b.entity_bound && b.entity == e && b.group_index == group; });
    ASSERT_NE(pose, s.scene.pose_bindings.end());
    ASSERT_GE(pose->group->frames.size(), 3u);
    game::VisualState& visual = s.visuals[e];
    bridge.synchronize();

    const auto sample = [](std::uint32_t frame, std::uint32_t next, float blend, std::uint32_t position = 0) {
        assets::AnimationSample out;
        out.frame = frame;
        out.next_frame = next;
        out.blend = blend;
        out.position = position;
        return out;
    };
    struct Step {
        const char* name;
        bool counted;
        assets::AnimationSample sample;
        bool sampled;
    };
    const assets::AnimationSample start = visual.sample;
    const Step steps[] = {
        {"new frames without a change count", false, sample(1, 2, 0.25f), false},
        {"a change count without new frames", true, start, false},
        {"a change count and new frames", true, sample(1, 2, 0.25f), true},
        {"only the wrap positions", true, sample(1, 2, 0.25f, 7), false},
        {"the blend alone", true, sample(1, 2, 0.5f), true},
        {"the next frame alone", true, sample(1, 1, 0.5f), true},
        {"the frame alone", true, sample(2, 1, 0.5f), true},
        {"back without a change count", false, start, false},
        {"new frames again without a change count", false, sample(2, 2, 0.75f), false},
    };
    assets::AnimationSample published = pose->sample;
    for (const Step& step : steps) {
        visual.sample = step.sample;
        if (step.counted) ++visual.pose_revision;
        bridge.synchronize();
        if (step.sampled) published = step.sample;
        EXPECT_EQ(pose->sample.frame, published.frame) << step.name;
        EXPECT_EQ(pose->sample.next_frame, published.next_frame) << step.name;
        EXPECT_EQ(pose->sample.blend, published.blend) << step.name;
        EXPECT_EQ(pose->sample.position, published.position) << step.name;
    }
}

// A started view event writes the inverse of the view, without its translation, into its MATERIAL's texture
// transform and hands the event fields to the entity's instances of that MATERIAL; the inverse is computed
// again only when one of its nineteen inputs (the world-to-view matrix and the view position) changes.
TEST(RenderBridge, AViewEventHandsTheInverseViewToTheEntitysInstances) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    game::GameContext& context = s.runtime->context();
    const std::uint32_t e = plain_entity(bridge);
    ASSERT_NE(e, game::unset_entity);
    context.set_material(e, "Mtl_agaclar");
    bridge.reconcile_material_events(game::half_tick);
    bridge.synchronize();
    Instance& instance = first_instance(bridge, e);
    ASSERT_EQ(instance.material_name, "Mtl_agaclar");
    NativeMaterialState& state = bridge.named("Mtl_agaclar").state;
    state.event_eligible = true;
    state.source_flags |= started_event_flag;
    state.source_flags_known |= started_event_flag;

    NativeGameVisualState visual = s.visual;
    visual.view_valid = true;
    // A view turned a quarter about z and moved to (10, 20, 30).
    visual.world_to_view = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    visual.view_position = {-20, 10, -30};
    const auto without_translation = [](std::array<float, 16> m) {
        m[12] = m[13] = m[14] = 0.0f;
        return m;
    };
    const std::array<float, 16> expected = without_translation(source_inverse_view_matrix(visual));
    ASSERT_NE(expected, without_translation(visual.world_to_view)) << "the inverse differs from the view";

    struct Case {
        const char* name;
        std::uint8_t event;
        bool skill1;
        bool runs;
    };
    for (const Case c : {Case{"every frame", started_view_every_frame, false, true},
                         Case{"while skill 1 is set", started_view_while_skill1, true, true},
                         Case{"skill 1 clear", started_view_while_skill1, false, false}}) {
        state.event = c.event;
        state.texture_factor_known = true;
        state.texture_factor = c.skill1 ? 1u : 0u;
        state.texture_transform.fill(7.0f);
        instance.material.texture_transform.fill(7.0f);
        bridge.inverse_view_valid = false;
        bridge.synchronize_view(visual, SourceSpriteView{});
        const std::array<float, 16> want =
            c.runs ? expected : std::array<float, 16>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(state.texture_transform, want) << c.name;
        EXPECT_EQ(instance.material.texture_transform, want) << c.name;
    }

    // The cached inverse serves the same inputs; a changed input computes it again.
    state.event = started_view_every_frame;
    bridge.synchronize_view(visual, SourceSpriteView{});
    bridge.inverse_view.fill(3.0f);
    bridge.synchronize_view(visual, SourceSpriteView{});
    EXPECT_EQ(state.texture_transform[0], 3.0f);
    visual.view_position[2] = -31.0f;
    bridge.synchronize_view(visual, SourceSpriteView{});
    EXPECT_EQ(state.texture_transform, without_translation(source_inverse_view_matrix(visual)));
    visual.world_to_view[0] = 0.5f;
    bridge.synchronize_view(visual, SourceSpriteView{});
    EXPECT_EQ(state.texture_transform, without_translation(source_inverse_view_matrix(visual)));

    // A view without an inverse ends the update.
    visual.world_to_view = {};
    EXPECT_EQ(message_of([&] { bridge.synchronize_view(visual, SourceSpriteView{}); }),
              "Original source view matrix is singular");
}

// An instance's entity alpha is the diffuse alpha of the MATERIAL record of the skin the entity shows,
// looked up again only when the entity's skin number changes.
TEST(RenderBridge, EntityAlphaComesFromTheShownSkinsMaterialRecord) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint32_t e = plain_entity(bridge);
    Instance& instance = first_instance(bridge, e);
    ASSERT_TRUE(instance.group);
    auto& skin = const_cast<assets::Skin&>(source_model_group(s.scene, e, *instance.group).skins.at(0));
    ASSERT_TRUE(!instance.skin || *instance.skin == 0);

    struct Case {
        const char* name;
        bool flagged;
        std::vector<float> record;
        std::optional<float> alpha;
        bool original_model;
    };
    std::vector<float> record(17, 0.5f);
    record[7] = 0.25f;
    std::vector<float> unknown = record;
    unknown[7] = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"no MATERIAL record", false, {}, std::nullopt, true},
        {"a record with its diffuse alpha", true, record, 0.25f, true},
        {"a record whose alpha is not a number", true, unknown, std::nullopt, false},
        {"the flag without a record", true, {}, std::nullopt, false},
    };
    std::uint32_t number = 1;
    for (const Case& c : cases) {
        skin.flags = static_cast<std::uint8_t>(c.flagged ? (skin.flags | 0x10) : (skin.flags & ~0x10));
        skin.material = c.record;
        s.visuals[e].skin = ++number;  // a new skin number looks the record up again
        bridge.synchronize_view(s.visual, SourceSpriteView{});
        EXPECT_EQ(instance.entity_alpha, c.alpha) << c.name;
        EXPECT_EQ(instance.original_model, c.original_model) << c.name;
    }

    // The same skin number keeps what it found, whatever the record says now.
    skin.flags |= 0x10;
    skin.material = record;
    s.visuals[e].skin = ++number;
    bridge.synchronize_view(s.visual, SourceSpriteView{});
    ASSERT_EQ(instance.entity_alpha, 0.25f);
    skin.material[7] = 0.75f;
    bridge.synchronize_view(s.visual, SourceSpriteView{});
    EXPECT_EQ(instance.entity_alpha, 0.25f);
    s.visuals[e].skin = ++number;
    bridge.synchronize_view(s.visual, SourceSpriteView{});
    EXPECT_EQ(instance.entity_alpha, 0.75f);
}

// An entity the game removes later (or creates again) takes its instances with it; a sprite's instance is
// left to the sprite's own rebuilding.
TEST(RenderBridge, AnEntityRemovedLaterRemovesItsInstancesButNotASprites) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    Bridge& bridge = s.bridge->tables();
    const std::uint32_t e = plain_entity(bridge);
    ASSERT_NE(e, game::unset_entity);
    const auto sprite = std::find_if(bridge.entities.begin(), bridge.entities.end(), [&](const Bridge::Entity& x) {
        return x.sprite && !x.bindings.empty() && !s.scene.world->entities[x.entity].uncreated;
    });
    ASSERT_NE(sprite, bridge.entities.end());
    Instance& sprite_instance = first_instance(bridge, sprite->entity);
    const bool sprite_removed = sprite_instance.removed;
    for (const bool removed : {true, false, true}) {
        s.scene.world->entities[e].uncreated = removed;
        s.scene.world->entities[sprite->entity].uncreated = removed;
        bridge.synchronize();
        for (const InstanceBinding& binding : bridge.entities[e].bindings)
            EXPECT_EQ(s.scene.instances[binding.instance].removed, removed) << binding.instance;
        EXPECT_EQ(sprite_instance.removed, sprite_removed);
    }
}

// A skin with its own MATERIAL record locks the instance's colours: a builtin MATERIAL set over it keeps
// them (taking only the builtin's event fields and the instance's technique), while any other MATERIAL, or
// a builtin over an unlocked skin, brings its own colours.
TEST(RenderBridge, ABuiltinMaterialOverALockedSkinKeepsTheSkinsColours) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    game::GameContext& context = s.runtime->context();
    const std::uint32_t e = plain_entity(s.bridge->tables());
    const Instance& original = first_instance(s.bridge->tables(), e);
    ASSERT_TRUE(original.group && original.skin);
    auto& skin = const_cast<assets::Skin&>(source_model_group(s.scene, e, *original.group).skins.at(*original.skin));
    const std::string builtin(bridge_tables::builtin_materials[0]);

    struct Case {
        const char* name;
        bool locked;
        const char* material;
        bool skin_colours;
    };
    for (const Case c : {Case{"builtin over a locked skin", true, builtin.c_str(), true},
                         Case{"another MATERIAL over a locked skin", true, "Mtl_agaclar", false},
                         Case{"builtin over an unlocked skin", false, builtin.c_str(), false}}) {
        // Diffuse, ambient, specular, emissive and power of the skin's own record.
        skin.material = c.locked ? std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.2f, 0.3f, 1.0f, 0.0f,
                                                      0.0f,  0.0f, 1.0f,  0.0f, 0.0f, 0.0f, 1.0f, 8.0f}
                                 : std::vector<float>{};
        s.bridge.emplace(s.scene, context);
        Bridge& bridge = s.bridge->tables();
        const InstanceBinding& binding = bridge.entities.at(e).bindings.at(0);
        ASSERT_EQ(binding.material.values_locked, c.locked) << c.name;
        context.set_material(e, c.material);
        bridge.reconcile_material_events(game::half_tick);
        bridge.synchronize();
        const Instance& instance = bridge.scene.instances[binding.instance];
        ASSERT_EQ(instance.material_name, c.material) << c.name;
        EXPECT_EQ(instance.material.values_locked, c.locked) << c.name;
        const std::array<float, 4> skin_diffuse{0.25f, 0.5f, 0.75f, 1.0f};
        EXPECT_EQ(instance.material.diffuse == skin_diffuse, c.skin_colours) << c.name;
        EXPECT_EQ(instance.tint == skin_diffuse, c.skin_colours) << c.name;
        if (c.skin_colours) {
            EXPECT_EQ(instance.material.technique, binding.material.technique) << c.name;
        }
    }
}

}  // namespace
}  // namespace vrel::rendering
