#include "support/game/game_world.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "assets/resource_catalog.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/countdown.hpp"
#include "game/effect_textures.hpp"
#include "game/sound_aliases.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/audio/wav_writer.hpp"
#include "support/game/actor_world.hpp"
#include "support/physics/world_builder.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test::game {

namespace {

using vrel::game::BootstrapAlias;
using vrel::physics::Vec3;

// A body of twelve source vertices: a box's corners and four points on its top. The wheel
// points 1-4 are rear right, rear left, front right and front left (forward +x, left +y),
// the order the car's ground probes pair them in.
std::vector<Vec3> body_points() {
    return {{-90, -45, -20}, {-90, 45, -20}, {90, -45, -20}, {90, 45, -20}, {-90, -45, 30}, {-90, 45, 30},
            {90, -45, 30},   {90, 45, 30},   {60, 0, 30},    {-60, 0, 30},  {0, 30, 30},    {0, -30, 30}};
}

// The clips the car's and the robot's controllers play on their parts; each gets two frames of the rest pose.
constexpr std::array<std::string_view, 31> part_clips{
    "inis",       "vites_at",   "sagasola_yat", "start_ilkgaz", "start_loopgaz", "dondur",    "frame",
    "donus",      "arac_ol",    "bekle_basla",  "bekle_loop",   "fren_loop",     "yavasla",   "yavas_loop",
    "yavas_sag",  "yavas_sol",  "kosma",        "hiz_kosma",    "hiz_loop",      "hiz_sag",   "hiz_sol",
    "bosa_zipla", "hopsag_up",  "hopsol_up",    "hopsag_kay",   "hopsol_kay",    "hopsag_in", "hopsol_in",
    "tutma_up",   "tutma_loop", "tutma_in"};

// How far a jump path's point runs over its "Frame" clip, along the entity's +x.
constexpr double path_run = 1000.0;

// The start-light gantry's lowering and raising, and the turbo pickups' loop.
constexpr std::array<std::string_view, 2> gantry_clips{"indir", "kaldir"};
constexpr std::array<std::string_view, 1> pickup_clips{"frame"};

// Gives the model's first group two frames of the rest pose for each clip.
template <std::size_t N>
void add_clips(physics::WorldBuilder& builder, std::uint32_t model, const std::array<std::string_view, N>& clips) {
    auto& frames = builder.model(model).groups.at(0).frames;
    for (const auto clip : clips) {
        frames.push_back({std::string(clip) + "1", {}});
        frames.push_back({std::string(clip) + "2", {}});
    }
}

std::vector<std::uint32_t> box_indices() {
    return {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6};
}

std::string tone_wav() {
    WavFile wav;
    wav.sample_rate = 22050;
    for (int i = 0; i < 220; ++i) wav.samples.push_back(0.25f * std::sin(static_cast<float>(i) * 0.2f));
    return wav_bytes(wav);
}

std::filesystem::path resolved(const std::filesystem::path& data_dir, BootstrapAlias alias,
                               const assets::SourceProfile& profile) {
    const std::array<std::string_view, 1> names{vrel::game::bootstrap_alias(alias)};
    return assets::resolve_resources(data_dir / "Vrel.wrs", names, profile).at(0);
}

// A world model of the body points whose morph was loaded from `morph_path`.
std::uint32_t morphed_model(physics::WorldBuilder& builder, const std::filesystem::path& morph_path) {
    const std::uint32_t index = builder.mesh_model(body_points(), box_indices());
    auto& world_model = builder.scene().models[index];
    world_model.binding_model_path = morph_path;
    world_model.binding_model = world_model.model;
    return index;
}

// A jump path: the body points, whose vertex 4 (the path's point) and vertex 1 (a point 50
// ahead) run `path_run` along +x over the two frames of its "Frame" clip.
std::uint32_t path_model(physics::WorldBuilder& builder) {
    auto points = body_points();
    points[0] = points[3] + Vec3{50, 0, 0};
    const std::uint32_t index = builder.mesh_model(points, box_indices());
    auto& frames = builder.model(index).groups.at(0).frames;
    const auto edit = [](std::uint32_t vertex, Vec3 at) {
        assets::VertexEdit e;
        e.index = vertex;
        e.vertex.position = {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)};
        return e;
    };
    frames.push_back({"frame1", {edit(0, points[0]), edit(3, points[3])}});
    frames.push_back(
        {"frame2", {edit(0, points[0] + Vec3{path_run, 0, 0}), edit(3, points[3] + Vec3{path_run, 0, 0})}});
    return index;
}

}  // namespace

void write_game_data(const std::filesystem::path& data_dir, const assets::SourceProfile& profile) {
    const std::string tone = tone_wav();
    for (const auto alias : vrel::game::sound_aliases)
        write_file(data_dir / std::string(vrel::game::sound_alias_file(alias)), tone);
    for (const auto alias : vrel::game::bootstrap_aliases) {
        const auto file = assets::detail::resolve_source_name(alias, profile);
        write_file(data_dir / std::string(file), "placeholder");
    }
    write_particle_textures(data_dir);
}

void write_particle_textures(const std::filesystem::path& data_dir) {
    for (std::uint32_t n = 0; n < vrel::game::effect_texture_count; ++n) {
        const Bytes bytes = write_tga(test_pattern(n + 4, n + 2, n + 1));
        write_file(data_dir / std::string(vrel::game::effect_texture_names[n]),
                   std::string(bytes.begin(), bytes.end()));
    }
}

assets::WorldScene bootstrap_world(const std::filesystem::path& data_dir, const assets::SourceProfile& profile) {
    physics::WorldBuilder builder;
    const std::uint32_t body = builder.mesh_model(body_points(), box_indices());
    add_clips(builder, body, part_clips);
    const Vec3 spawn{vrel::game::spawn_position.x.to_double(), vrel::game::spawn_position.y.to_double(),
                     vrel::game::spawn_position.z.to_double()};

    for (const auto& row : vrel::game::components) {
        std::uint32_t model = body;
        if (row.binding == "p_zamanlama") {
            model = morphed_model(builder, resolved(data_dir, BootstrapAlias::timer_morph, profile));
            add_clips(builder, model, gantry_clips);
        } else if (row.binding == "p_ic_camlar")
            model = morphed_model(builder, resolved(data_dir, BootstrapAlias::interior_glass, profile));
        const std::uint32_t entity = builder.entity(model, spawn);
        builder.scene().entities[entity].action = std::string(row.action);
    }
    const std::uint32_t path = path_model(builder);
    for (std::uint32_t n = vrel::game::first_path; n <= vrel::game::last_path; ++n) {
        const std::uint32_t entity = builder.entity(path, spawn + Vec3{200.0 * n, 0, 0});
        std::string action(vrel::game::path_action_prefix);
        action += static_cast<char>('0' + n / 10);
        action += static_cast<char>('0' + n % 10);
        builder.scene().entities[entity].action = action;
    }
    for (const auto& colour : vrel::game::turbo_colours) {
        const std::uint32_t model = morphed_model(builder, resolved(data_dir, colour.morph, profile));
        add_clips(builder, model, pickup_clips);
        const std::uint32_t entity = builder.entity(model, spawn + Vec3{0, 300.0 * colour.flag, 120});
        auto& record = builder.scene().entities[entity];
        record.action = std::string(vrel::game::pickup_action);
        record.flags = colour.flag;
    }
    const std::uint32_t ground = builder.box_model({-6000, -6000, -400}, {6000, 6000, -100});
    builder.entity(ground, {spawn.x, spawn.y, 0});
    // The six sharks the race resizes whenever the start-light gantry has been raised.
    for (std::size_t i = 0; i < vrel::game::shark_actions.size(); ++i) {
        const std::uint32_t entity =
            builder.entity(body, spawn + Vec3{-3000.0 - 300.0 * static_cast<double>(i), 0, -200});
        builder.scene().entities[entity].action = std::string(vrel::game::shark_actions[i]);
    }
    add_world_actors(builder, body, spawn + Vec3{0, 0, 5000});
    assets::WorldScene scene = std::move(builder.scene());
    scene.profile = profile;
    return scene;
}

}  // namespace vrel::test::game
