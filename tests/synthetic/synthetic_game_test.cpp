// The synthetic game in build/synthetic-game/: the same bytes on every generation, every name the world and the
// game's tables reach resolves through the project's own catalog under every source profile, the start-up
// rules hold, and the world loads with every resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <span>

#include "assets/action_binding_tables.hpp"
#include "assets/animation.hpp"
#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/resource_catalog.hpp"
#include "assets/resource_reader.hpp"
#include "assets/world.hpp"
#include "assets/wrs3_container.hpp"
#include "audio/clip.hpp"
#include "game/bootstrap.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/game_runtime.hpp"
#include "game/race_gates.hpp"
#include "game/sound_aliases.hpp"
#include "physics/physics_world.hpp"
#include "support/synthetic/application_directory.hpp"
#include "support/synthetic/name_closure.hpp"
#include "support/synthetic/runtime_names.hpp"
#include "support/synthetic/synthetic_game.hpp"
#include "support/synthetic/synthetic_media.hpp"
#include "support/synthetic/synthetic_world.hpp"
#include "support/synthetic/world_stage.hpp"
#include "ui/resource_names.hpp"

namespace vrel::test::synthetic {
namespace {

namespace fs = std::filesystem;
namespace rn = runtime_names;
using assets::SourceProfile;
using assets::SourceSelector;

// VREL_SYNTHETIC_GAME_DIR is a compile-time definition naming the generated game folder.
const fs::path game_dir = VREL_SYNTHETIC_GAME_DIR;
// world_path names the zovozevi.wmb entry inside kaynak_kap.rvrel with the '::' separator, since
// the world file is not kept loose in the folder.
const fs::path world_path = fs::path(game_dir.string() + "/kaynak_kap.rvrel::zovozevi.wmb");

// Returns an empty buffer when the file cannot be opened, so a missing file shows up as a byte
// mismatch and not as a throw.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins selector values as digits, e.g. {2,1,0,3,0,1,0} gives "2103010"; used in failure messages
// and as the cache key.
std::string profile_text(const SourceProfile& p) {
    std::string out;
    for (auto v : p.selectors) out += std::to_string(v);
    return out;
}

// The catalog depends only on the selectors that pick containers; build each one once.
class Catalogs {
public:
    // The key zeroes every other selector, so profiles that agree on atq, mtq, stq and bloom share
    // one catalog. emplace builds resource_catalog only on a miss, and std::map keeps references
    // returned earlier valid.
    const assets::detail::ResourceCatalog& get(const SourceProfile& p) {
        SourceProfile key{};
        for (auto s : {SourceSelector::atq, SourceSelector::mtq, SourceSelector::stq, SourceSelector::bloom})
            key[s] = p[s];
        auto it = cache_.find(profile_text(key));
        if (it == cache_.end())
            it = cache_.emplace(profile_text(key), assets::detail::resource_catalog(world_path, key)).first;
        return it->second;
    }

private:
    std::map<std::string, assets::detail::ResourceCatalog> cache_;
};

// Counts entities whose action matches exactly; most tests expect 1 for an entity the game binds
// by name.
std::size_t count_action(const SyntheticWorld& world, std::string_view action) {
    return static_cast<std::size_t>(std::count_if(world.entities.begin(), world.entities.end(),
                                                  [&](const WmbEntity& e) { return e.action == action; }));
}

// Times one generation plus completion and records it, with the tree's size, as test properties. A
// second generation must then match the first file by file.
TEST(SyntheticGame, GenerationGivesTheSameBytesAsTheBuiltTree) {
    const auto start = std::chrono::steady_clock::now();
    const auto first = application_files();
    const auto application = application_directory(first);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto second = application_files();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].path, second[i].path);
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].path;
    }
    EXPECT_TRUE(
        std::is_sorted(first.begin(), first.end(), [](const AppFile& a, const AppFile& b) { return a.path < b.path; }));
    // On disk: the runtime's files completed to the application directory, and nothing else.
    std::uintmax_t total = 0;
    std::set<std::string> paths;
    for (const AppFile& file : application) {
        // Every expected file must match on disk, and the walk below rejects any regular file
        // outside the expected set, so the folder holds exactly the application directory.
        EXPECT_TRUE(read_file(game_dir / file.path) == file.bytes) << file.path << " differs on disk";
        total += file.bytes.size();
        paths.insert(file.path);
    }
    for (const auto& entry : fs::recursive_directory_iterator(game_dir)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(paths.contains(fs::relative(entry.path(), game_dir).generic_string())) << entry.path();
        }
    }
    // 8u << 20 is 8 MiB, a ceiling on the total bytes of the generated tree.
    EXPECT_LT(total, 8u << 20);
    RecordProperty("generation_seconds", std::to_string(seconds));
    RecordProperty("tree_bytes", std::to_string(total));
}

TEST(SyntheticGame, EveryReachedNameResolvesUnderEverySourceProfile) {
    const SyntheticWorld world = synthetic_world();
    // The interface resolves all its names at once, so one missing image would stop it.
    std::vector<std::string> ui_names{std::string(ui::names::gauge_fill_model)};
    // Names from every canvas tier are collected, since the window size picks the tier and each
    // tier must resolve.
    for (std::size_t tier = 0; tier < ui::canvas_tier_count; ++tier)
        for (auto& name : ui::names::image_names(tier)) ui_names.push_back(std::move(name));
    Catalogs catalogs;
    std::size_t checked = 0;
    for (const auto& profile : all_source_profiles()) {
        const auto& catalog = catalogs.get(profile);
        // A throw from reached_names or resolve is reported with its profile's digits, and the
        // test stops at the first failing profile.
        try {
            checked += reached_names(world, catalog, profile).size();
            for (const auto& name : ui_names)
                assets::detail::resolve(catalog, assets::detail::resolve_source_name(name, profile));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "profile " << profile_text(profile) << ": " << e.what();
            return;
        }
    }
    // A nonzero count guards against the loop passing without checking anything.
    EXPECT_GT(checked, 0u);
}

TEST(SyntheticGame, WorldLoadsWithEveryResource) {
    // The all-zero profile, the all-highest one, and profiles that take every value of every selector that picks
    // containers or rows at least once.
    std::vector<SourceProfile> profiles;
    // For v = 0..3 each selector takes min(v, its limit); e.g. a selector limited to 1 reads
    // 0,1,1,1 across the four profiles, so the last profile is the all-highest one.
    for (std::uint8_t v = 0; v <= 3; ++v) {
        SourceProfile p{};
        for (std::size_t i = 0; i < assets::source_selector_count; ++i)
            p[i] = std::min(v, assets::source_selector_limits[i]);
        profiles.push_back(p);
    }
    // These two mix values across selectors, so combinations off the diagonal are loaded too.
    profiles.push_back(SourceProfile{{2, 1, 0, 3, 0, 1, 0}});
    profiles.push_back(SourceProfile{{1, 2, 3, 0, 2, 0, 1}});
    const std::size_t entities = synthetic_world().entities.size();
    for (const auto& p : profiles) {
        try {
            // The loaded scene must keep every entity and give each one a model; an entity with a
            // loaded model needs a first group that has triangles.
            const auto scene = assets::load_world(world_path, p, assets::original_world_sprite_upload);
            ASSERT_EQ(scene.entities.size(), entities);
            for (const auto& e : scene.entities) {
                ASSERT_NE(e.model, assets::no_world_model) << e.name;
                const auto& m = scene.models[e.model];
                // m.model may be null; then only the model index is checked.
                if (m.model) {
                    ASSERT_FALSE(m.model->groups.empty()) << e.name;
                    EXPECT_FALSE(m.model->groups[0].mesh.indices.empty()) << e.name;
                }
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "profile " << profile_text(p) << ": " << e.what();
        }
    }
}

TEST(SyntheticGame, HoldsTheWorldContainerAndTheLooseFilesTheRuntimeOpens) {
    // The world file must not lie loose in the folder; it is found only as an entry of
    // kaynak_kap.rvrel.
    EXPECT_FALSE(fs::exists(game_dir / "zovozevi.wmb"));
    const auto entries = assets::list_resources(game_dir / "kaynak_kap.rvrel");
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.name == "zovozevi.wmb"; }));
    for (const auto& entry : fs::directory_iterator(game_dir)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
        // A container shorter than 4 bytes could not hold a 4-byte signature such as WRS3.
        if (ext == ".rvrel" || ext == ".wrs") {
            EXPECT_GE(entry.file_size(), 4u) << entry.path();
        }
        // The help folder holds the launcher's title artwork; the runtime's catalog skips folders.
        EXPECT_TRUE((entry.is_regular_file() || entry.is_directory()) && !entry.is_symlink()) << entry.path();
    }
    // The interface opens these two directly.
    EXPECT_TRUE(fs::is_regular_file(game_dir / ui::names::menu_video));
    EXPECT_TRUE(fs::is_regular_file(game_dir / ui::names::settings_file));
    // Gamma tables are loose files of at least 1024 bytes that must not start with the WRS3
    // container signature, and the two must differ.
    for (const char* gamma : {"rca0.rvrel", "rca1.rvrel"}) {
        const Bytes bytes = read_file(game_dir / gamma);
        EXPECT_GE(bytes.size(), 1024u) << gamma;
        EXPECT_FALSE(bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "WRS3")) << gamma;
    }
    EXPECT_NE(read_file(game_dir / "rca0.rvrel"), read_file(game_dir / "rca1.rvrel"));
}

TEST(SyntheticGame, CarriesEveryEntityTheGameBindsAndNoneItCannotLoad) {
    const SyntheticWorld world = synthetic_world();
    // Each bound component, every zipla_path_NN, each helicopter action, each fish trio and school
    // member, and each ambience emitter must appear exactly once; pickups need at least one.
    for (const auto& c : game::components) EXPECT_EQ(count_action(world, c.action), 1u) << c.action;
    for (auto n = game::first_path; n <= game::last_path; ++n) {
        // Writes the two-digit number into positions 11 and 12 of the template, e.g. n = 7 gives
        // zipla_path_07.
        std::string action = "zipla_path_00";
        action[11] = static_cast<char>('0' + n / 10);
        action[12] = static_cast<char>('0' + n % 10);
        EXPECT_EQ(count_action(world, action), 1u) << action;
    }
    EXPECT_GE(count_action(world, game::pickup_action), 1u);
    for (auto a : rn::helicopter_actions) EXPECT_EQ(count_action(world, a), 1u) << a;
    for (const auto& t : rn::fish_trios) {
        EXPECT_EQ(count_action(world, t.path), 1u) << t.path;
        for (auto f : t.fish) EXPECT_EQ(count_action(world, f), 1u) << f;
    }
    for (const auto& s : rn::fish_schools) {
        EXPECT_EQ(count_action(world, s.path), 1u) << s.path;
        for (auto f : s.fish) EXPECT_EQ(count_action(world, f), 1u) << f;
    }
    for (auto a : rn::ambience_emitters) EXPECT_EQ(count_action(world, a), 1u) << a;

    const auto& rows = assets::detail::bindings;
    for (const auto& e : world.entities) {
        EXPECT_FALSE(e.file.empty()) << e.name;
        // Any action an entity carries must match a row of the binding table.
        if (!e.action.empty()) {
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.action == e.action; }))
                << e.action;
        }
        std::string ext = fs::path(e.file).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
        // Only entities whose file is not an .mdl model get the flag checks below.
        if (ext != ".mdl") {
            // A sprite the car could touch must be passable and never use the unsupported texture mode.
            EXPECT_NE(e.flags & 0x200u, 0u) << e.name;
            EXPECT_EQ(e.flags & 0x8000u, 0u) << e.name;
        }
    }
}

TEST(SyntheticGame, SoundAliasesResolveAndDecode) {
    // The sound aliases resolve through Vrel.wrs to 52 distinct files, and audio::load_clip must
    // decode each of them; several aliases may share a file.
    const auto paths = assets::resolve_resources(game_dir / "Vrel.wrs", game::sound_aliases, SourceProfile{});
    std::set<fs::path> distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), 52u);
    for (const auto& p : paths) EXPECT_NO_THROW(audio::load_clip(p)) << p;
}

TEST(SyntheticGame, SkyStripsHoldSixSquareFaces) {
    // mtq 0 uses the first sky file and mtq 1 and 2 use the second; each must be six faces wide
    // with at most one mip level.
    for (std::uint8_t mtq = 0; mtq <= 2; ++mtq) {
        SourceProfile p{};
        p[SourceSelector::mtq] = mtq;
        const std::string_view sky = rn::sky_files[mtq == 0 ? 0 : 1];
        const auto image = assets::load_image(assets::resolve_resources(world_path, {&sky, 1}, p).front());
        EXPECT_EQ(image.width, 6 * image.height) << sky;
        EXPECT_TRUE(image.levels.size() <= 1) << sky;
    }
    // The twelve skycube strips must also be 6:1, with a power-of-two face height, checked as
    // popcount == 1.
    for (int n = 0; n < 12; ++n) {
        const std::string name = "skycube" + std::to_string(n) + "_128+6.tga";
        const std::string_view view = name;
        const auto image = assets::load_image(assets::resolve_resources(world_path, {&view, 1}, {}).front());
        EXPECT_EQ(image.width, 6 * image.height) << name;
        EXPECT_EQ(std::popcount(image.height), 1) << name;
    }
}

// Whether a solid entity's triangle lies under (x, y) within `depth` below z.
bool ground_under(const assets::WorldScene& scene, float x, float y, float z, float depth) {
    for (const auto& e : scene.entities) {
        // An entity is skipped when its effective flags (its own flags plus flags_set, minus
        // flags_clear) have 0x200, the bit the sprite check requires of passable sprites.
        if (e.model == assets::no_world_model || ((e.flags | e.flags_set) & ~e.flags_clear & 0x200u)) continue;
        const auto& m = scene.models[e.model];
        if (!m.model) continue;
        const auto t = assets::world_entity_transform(e);
        const auto& g = m.model->groups[0];
        auto world = [&](std::uint32_t i) {
            const auto& p = g.mesh.vertices[i].position;
            return std::array<float, 3>{t[0] * p[0] + t[4] * p[1] + t[8] * p[2] + t[12],
                                        t[1] * p[0] + t[5] * p[1] + t[9] * p[2] + t[13],
                                        t[2] * p[0] + t[6] * p[1] + t[10] * p[2] + t[14]};
        };
        for (std::size_t k = 0; k + 2 < g.mesh.indices.size(); k += 3) {
            const auto a = world(g.mesh.indices[k]), b = world(g.mesh.indices[k + 1]), c = world(g.mesh.indices[k + 2]);
            // d is twice the signed area of the projected triangle; zero means a degenerate or
            // vertical triangle with no single height at (x, y).
            const double d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
            if (d == 0) continue;
            const double l1 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
            const double l2 = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
            const double l3 = 1 - l1 - l2;
            // A negative coordinate puts (x, y) outside the triangle; points on an edge count as
            // inside.
            if (l1 < 0 || l2 < 0 || l3 < 0) continue;
            const double gz = l1 * a[2] + l2 * b[2] + l3 * c[2];
            // The interpolated height must lie at or below z and no more than depth under it; e.g.
            // z = ground_z + 1 with depth 2 accepts ground from ground_z - 1 to ground_z + 1.
            if (gz <= z && gz >= z - depth) return true;
        }
    }
    return false;
}

TEST(SyntheticGame, GroundLiesUnderTheSpawnPointAndAlongTheCourse) {
    const auto scene = assets::load_world(world_path, {}, assets::original_world_sprite_upload);
    const SyntheticWorld world = synthetic_world();
    EXPECT_TRUE(ground_under(scene, world.spawn[0], world.spawn[1], world.spawn[2], 100.0f));
    // Every gate line, and points along every leg of the course, have road under them.
    for (const auto& s : game::race_gate_lines) {
        for (int i = 0; i <= 4; ++i) {
            const float f = static_cast<float>(i) / 4.0f;
            // Gate-line endpoints are divided by 1024 to reach world coordinates; five points, f =
            // 0 to 1 in quarters, cover each line.
            const float x = (s[0] + (s[2] - s[0]) * f) / 1024.0f, y = (s[1] + (s[3] - s[1]) * f) / 1024.0f;
            EXPECT_TRUE(ground_under(scene, x, y, world.ground_z + 1, 2)) << x << "," << y;
        }
    }
    // Each leg of the course is sampled at 21 points, k/20 of the way from its start to its end.
    for (std::size_t i = 0; i + 1 < world.course.size(); ++i)
        for (int k = 0; k <= 20; ++k) {
            const float f = static_cast<float>(k) / 20.0f;
            const float x = world.course[i][0] + (world.course[i + 1][0] - world.course[i][0]) * f;
            const float y = world.course[i][1] + (world.course[i + 1][1] - world.course[i][1]) * f;
            EXPECT_TRUE(ground_under(scene, x, y, world.ground_z + 1, 2)) << x << "," << y;
        }
}

TEST(SyntheticGame, StartsAGameUnderTheLowestAndHighestProfiles) {
    // The highest profile turns the particle setting on, which enables every fish group.
    SourceProfile highest{};
    for (std::size_t i = 0; i < assets::source_selector_count; ++i) highest[i] = assets::source_selector_limits[i];
    for (const auto& profile : {SourceProfile{}, highest}) {
        try {
            auto world = assets::load_world(world_path, profile, assets::original_world_sprite_upload);
            game::SharedState shared;
            std::vector<game::VisualState> visuals;
            // bootstrap_game fills the shared state and visuals and returns the entity ids that
            // the runtime and the traces below use.
            auto ids = game::bootstrap_game(world, game_dir, shared, visuals);
            physics::PhysicsWorld physics(world);
            audio::Audio audio(48000, audio::Mode::offline);
            game::GameRuntime runtime(world, physics, audio, shared, ids, visuals, game_dir);
            // The runtime drops each pickup onto the ground the collision world finds under it.
            const SyntheticWorld synthetic = synthetic_world();
            for (const unsigned pickup : ids.pickups) {
                const auto& at = world.entities[pickup].origin;
                // Each pickup must sit 50 units above the synthetic ground height at its x and y,
                // within 0.5.
                EXPECT_NEAR(at[2], synthetic.ground_height({at[0], at[1]}) + 50.0f, 0.5f) << pickup;
            }
            // The collision world has ground under the spawn point and along the whole course.
            auto ground_at = [&](double x, double y, double z) {
                // Casts a 1000-unit ray straight down from (x, y, z), passing the car body's id; a
                // miss returns -1e9, so EXPECT_NEAR fails clearly.
                const auto hit = physics.trace({x, y, z}, {x, y, z - 1000.0}, 125, ids.p_aracgovde, physics::no_entity);
                return hit.hit ? hit.point.z : -1e9;
            };
            EXPECT_NEAR(ground_at(synthetic.spawn[0], synthetic.spawn[1], synthetic.spawn[2]), synthetic.ground_z, 0.5);
            // (Points beside the car on the spawn point would meet the car itself.)
            for (std::size_t i = 0; i + 1 < synthetic.course.size(); ++i) {
                for (int k = 0; k <= 10; ++k) {
                    const double f = k / 10.0;
                    const double x = synthetic.course[i][0] + (synthetic.course[i + 1][0] - synthetic.course[i][0]) * f;
                    const double y = synthetic.course[i][1] + (synthetic.course[i + 1][1] - synthetic.course[i][1]) * f;
                    // Points within 300 units of the spawn are skipped; rays start 300 units above
                    // the expected ground.
                    if (std::hypot(x - synthetic.spawn[0], y - synthetic.spawn[1]) < 300.0) continue;
                    const float ground = synthetic.ground_height({static_cast<float>(x), static_cast<float>(y)});
                    EXPECT_NEAR(ground_at(x, y, ground + 300.0), ground, 0.5) << x << "," << y;
                }
            }
            // Eight frames run through the runtime's advance, finish and publish order with empty
            // input; any throw fails that profile.
            for (std::uint64_t frame = 0; frame < 8; ++frame) {
                game::FrameTiming t;
                t.frame = frame;
                runtime.advance_source_processes({}, t);
                runtime.finish_source_frame({}, t);
                runtime.publish_draw_frame();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "profile " << profile_text(profile) << ": " << e.what();
        }
    }
}

// The groups an entity shows: its binding's morph when it has one, else its own model.
const assets::ModelGroup& shown_group(const assets::WorldScene& scene, std::string_view action) {
    const auto e = std::find_if(scene.entities.begin(), scene.entities.end(),
                                [&](const assets::WorldEntity& x) { return x.action == action; });
    if (e == scene.entities.end()) throw std::runtime_error("no entity " + std::string(action));
    const auto& m = scene.models.at(e->model);
    return (m.binding_model ? m.binding_model : m.model)->groups.at(0);
}

TEST(SyntheticGame, ModelsCarryTheClipsAndVerticesTheGameUses) {
    const auto scene = assets::load_world(world_path, {}, assets::original_world_sprite_upload);
    // Every clip of the car, robot and gantry plays on every component, each on its own frames only.
    for (const auto& c : game::components) {
        const auto& g = shown_group(scene, c.action);
        for (const auto& clips :
             {std::span<const std::string_view>(rn::part_clips), std::span<const std::string_view>(rn::gantry_clips)}) {
            for (auto clip : clips) {
                for (float percent : {0.0f, 50.0f, 100.0f}) {
                    // At 0, 50 and 100 percent the sample's frame and next frame must both be
                    // named with the clip's prefix, so no clip blends into another.
                    const auto sample = assets::animation_sample(g, clip, percent, false);
                    for (auto f : {sample.frame, sample.next_frame})
                        EXPECT_TRUE(g.frames[f].name.starts_with(clip)) << c.action << " " << clip << " " << percent;
                }
            }
        }
    }
    // The car body, the camera target and the robot must hold at least the source vertex counts
    // the game reads, one per listed robot foot vertex.
    EXPECT_GE(shown_group(scene, "aracgovde").source_vertices.size(), game::car_body_min_source_vertices);
    EXPECT_GE(shown_group(scene, "arac_cam_target").source_vertices.size(), game::race_target_min_source_vertices);
    for (auto v : rn::robot_foot_vertices) EXPECT_GE(shown_group(scene, "robot_mekanik").source_vertices.size(), v);

    // Paths: vertex 4 runs along the clip "Frame" with vertex 1 ahead of it.
    std::vector<std::string> paths{std::string(rn::helicopter_actions[2])};
    for (auto n = game::first_path; n <= game::last_path; ++n) {
        std::string action = "zipla_path_00";
        action[11] = static_cast<char>('0' + n / 10);
        action[12] = static_cast<char>('0' + n % 10);
        paths.push_back(action);
    }
    for (const auto& t : rn::fish_trios) paths.emplace_back(t.path);
    for (const auto& s : rn::fish_schools) paths.emplace_back(s.path);
    for (const auto& action : paths) {
        const auto& g = shown_group(scene, action);
        ASSERT_GE(g.source_vertices.size(), 4u) << action;
        // last starts at -1, so the first sample needs x > -1.
        float last = -1;
        for (float percent : {0.0f, 25.0f, 50.0f, 100.0f}) {
            const auto sample = assets::animation_sample(g, rn::path_clip, percent, false);
            // Indices 3 and 0 are vertices 4 and 1 counted from one; at must move forward in x
            // from sample to sample, and ahead must stay in front of it.
            const auto at = assets::sample_source_vertex(g, sample, 3).position;
            const auto ahead = assets::sample_source_vertex(g, sample, 0).position;
            EXPECT_GT(at[0], last) << action << " " << percent;
            EXPECT_GT(ahead[0], at[0]) << action << " " << percent;
            last = at[0];
        }
    }

    // Trees carry a vertex for every leaf.
    for (const auto& t : rn::tree_kinds) EXPECT_GE(shown_group(scene, t.action).source_vertices.size(), t.leaves);
}

// Models meant to look solid have skins without alpha and a MATERIAL record the source sun lights; glass,
// ghosts, ground shadows and water keep an alpha channel and the unnamed material. The colour skins that replace
// the body shell's skin are opaque too.
TEST(SyntheticGame, SolidModelsAreOpaqueAndSunLitWhileGlassAndWaterBlend) {
    const auto scene = assets::load_world(world_path, {}, assets::original_world_sprite_upload);
    const struct {
        std::string_view action;  // an entity's action, or its model file for entities without one
        bool solid;
    } cases[] = {
        {"arac_kaporta", true},       {"fsolteker", true},          {"robot_mekanik", true},
        {"GMA_zamanlama", true},      {"GMA_turbo", true},          {"sentetik_yol.mdl", true},
        {"sentetik_zemin.mdl", true}, {"sentetik_rampa.mdl", true}, {"arac_govde_cam", false},
        {"robot_camlar", false},      {"vrel_ghost_arac", false},   {"arac_golge", false},
        {"water_yeni", false},
    };
    for (const auto& c : cases) {
        const auto e = std::find_if(scene.entities.begin(), scene.entities.end(), [&](const assets::WorldEntity& x) {
            // Entities without an action are matched by their model file name instead.
            return x.action == c.action || (x.action.empty() && x.file == c.action);
        });
        ASSERT_NE(e, scene.entities.end()) << c.action;
        const auto& m = scene.models.at(e->model);
        const auto& group = (m.binding_model ? m.binding_model : m.model)->groups.at(0);
        ASSERT_FALSE(group.skins.empty()) << c.action;
        const auto& skin = group.skins.front();
        // A solid case needs a first skin image without source alpha and skin flag 16 set; a
        // blending case needs the reverse.
        EXPECT_EQ(assets::load_image(m.skins.at(0).at(0)).source_alpha, !c.solid) << c.action;
        EXPECT_EQ((skin.flags & 16) != 0, c.solid) << c.action;
        if (c.solid) {
            // A solid skin carries a 17-value material whose first diffuse value must exceed 0.5.
            ASSERT_EQ(skin.material.size(), 17u) << c.action;
            EXPECT_GT(skin.material[0], 0.5f) << c.action << ": the diffuse colour takes the sun";
        }
    }
    // Resolved by name through the world's sources under the default profile.
    for (std::string_view name : {"C_skin_gri_256.dds", "R_skin_turuncu_256.dds"})
        EXPECT_FALSE(assets::load_image(assets::resolve_resources(world_path, {&name, 1}, {}).front()).source_alpha)
            << name;
}

// The game selects skins 1-6 on the gantry (lights off, two to five red lights, green) and 1-10 on the cockpit
// digits; each selection shows a picture of its own.
TEST(SyntheticGame, TheGantryAndTheCockpitDigitsCarryASkinForEverySelection) {
    const auto scene = assets::load_world(world_path, {}, assets::original_world_sprite_upload);
    // The gantry needs 6 skins and each cockpit digit needs 10.
    for (const auto& [action, count] : {std::pair<std::string_view, std::size_t>{"GMA_zamanlama", 6},
                                        {"arac_ic_rakam0", 10},
                                        {"arac_ic_rakam1", 10},
                                        {"arac_ic_rakam2", 10}}) {
        const auto e = std::find_if(scene.entities.begin(), scene.entities.end(),
                                    [&](const assets::WorldEntity& x) { return x.action == action; });
        ASSERT_NE(e, scene.entities.end()) << action;
        const auto& paths = scene.models.at(e->model).skins.at(0);
        // The model's first skin slot must list exactly count images.
        ASSERT_EQ(paths.size(), count) << action;
        std::set<std::array<std::uint8_t, 4>> centres;
        for (const auto& path : paths) {
            const auto image = assets::load_image(path);
            // Reads the RGBA pixel at (width/2, height/2) of a 4-byte-per-pixel buffer; distinct
            // centres across the skins show that each selection has its own picture.
            const auto* p = image.pixels.data() + (std::size_t{image.height / 2} * image.width + image.width / 2) * 4;
            centres.insert({p[0], p[1], p[2], p[3]});
        }
        EXPECT_EQ(centres.size(), count) << action;
    }
}

TEST(SyntheticGame, ImagesShowTheirNameInColourInsideABorder) {
    std::set<std::array<std::uint8_t, 3>> colours;
    std::size_t images = 0;
    // name_colour must give each image in the stage a different colour, so the set's size equals
    // the image count.
    for (const auto& r : world_stage(synthetic_world()).resources) {
        std::string ext = fs::path(r.name).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return std::tolower(c); });
        if (ext != ".tga" && ext != ".bmp" && ext != ".dds") continue;
        ++images;
        colours.insert(name_colour(r.name));
    }
    EXPECT_EQ(colours.size(), images);
    for (std::string_view name : {"toz3.tga", "cicek_1.bmp", "C_skin_gri_256.dds"}) {
        const auto image = assets::load_image(assets::resolve_resources(world_path, {&name, 1}, {}).front());
        const auto colour = name_colour(name);
        // The centre pixel equals the name's colour and the corner, part of the border, its
        // complement 255 - c per channel; e.g. colour (200, 30, 0) gives corner (55, 225, 255).
        const auto* centre = image.pixels.data() + (std::size_t{image.height / 2} * image.width + image.width / 2) * 4;
        const auto* corner = image.pixels.data();
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(centre[c], colour[c]) << name;
            EXPECT_EQ(corner[c], 255 - colour[c]) << name;
        }
    }
}

}  // namespace
}  // namespace vrel::test::synthetic
