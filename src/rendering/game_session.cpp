// The game session's construction, its accessors, the viewport and the frame snapshot.
#include "rendering/game_session.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "assets/resource_catalog.hpp"
#include "assets/resource_reader.hpp"
#include "assets/world.hpp"
#include "game/bootstrap.hpp"
#include "rendering/game_session_impl.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/scene_textures.hpp"

namespace vrel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view container_name = "kaynak_kap.rvrel";
constexpr std::string_view world_name = "zovozevi.wmb";
constexpr int mixer_rate = 48000;

// The floor scan of the entity lighting caches: a 60-unit trace with the floor test on.
const rendering::SourceFloorTraceControls floor_trace{physics::Var::from_raw(61440), physics::Var::from_raw(1024),
                                                      physics::Var::from_raw(1024), true, true};

// Resolves the asset root. An empty path throws, and fs::canonical throws if the path does not
// exist. When neither the container nor the world file is directly inside but an app subdirectory
// is, that subdirectory becomes the root. Both the imported root and its app directory are
// therefore accepted.
fs::path asset_root_of(const fs::path& game_dir) {
    if (game_dir.empty())
        throw std::runtime_error(
            "Native gameplay requires imported original assets: pass --game-dir with the imported root or its app "
            "directory.");
    fs::path root = fs::canonical(game_dir);
    if (!fs::is_directory(root))
        throw std::runtime_error("Native gameplay asset root is not a directory: " + root.string());
    if (!fs::is_regular_file(root / container_name) && !fs::is_regular_file(root / world_name) &&
        fs::is_directory(root / "app"))
        root = fs::canonical(root / "app");
    return root;
}

// A loose world file wins over the container. Otherwise the world is resolved from inside the
// container with a default source profile, and the single requested name yields the first result.
fs::path world_path_in(const fs::path& root) {
    if (fs::is_regular_file(root / world_name)) return root / world_name;
    if (fs::is_regular_file(root / container_name)) {
        const std::array<std::string_view, 1> names{world_name};
        return assets::resolve_resources(root / container_name, names, assets::SourceProfile{}).at(0);
    }
    throw std::runtime_error("Native gameplay requires original zovozevi.wmb or kaynak_kap.rvrel in " + root.string());
}

}  // namespace

GameSession::Impl::Impl(const Settings& run_settings, const assets::GpuImageRuntimeContext& context)
    : settings(run_settings), asset_root(asset_root_of(run_settings.game_dir)) {
    // An explicit world path in the settings is kept; only an empty one is filled in from the
    // asset root.
    if (settings.world.empty()) settings.world = world_path_in(asset_root);
    assets::WorldScene world =
        assets::load_world(settings.world, effective_source_profile(settings), assets::original_world_sprite_upload);
    if (world.entities.empty() || world.models.empty())
        throw std::runtime_error(
            "Native gameplay requires the original zovozevi world with its real entities and models: " +
            settings.world.string());
    // The game is bootstrapped from the world before load_render_scene takes the world by move.
    components = game::bootstrap_game(world, asset_root, shared, visuals);
    shared.camera_near_distance = 1.0;
    shared.camera_aspect = 1.0;

    scene = rendering::load_render_scene(settings, std::move(world), context);
    rendering::prepare_source_sky(scene, settings.world);
    // Both scans read scene.world, so they must follow load_render_scene. Their results set up the
    // entity lighting caches.
    const bool no_brightness_writes = rendering::source_scene_no_linked_brightness_writes(*scene.world);
    const bool no_floor_hits = rendering::source_scene_no_floor_hits(*scene.world, floor_trace);
    rendering::initialize_source_entity_lighting_caches(scene.entity_lighting, no_floor_hits, no_brightness_writes);

    // The order follows construction dependencies: physics is built from the world, and the
    // runtime is then built from physics, the mixer, the shared state and the components. effects
    // is read from the runtime's context afterwards.
    physics.emplace(*scene.world);
    // If the audio device fails, the session falls back to the offline mixer and keeps running.
    // The error text is kept for the diagnostics report.
    try {
        mixer.emplace(mixer_rate, audio::Mode::device);
    } catch (const audio::AudioDeviceError& error) {
        audio_device_error = error.what();
        std::fprintf(stderr,
                     "Warning: native audio device unavailable: %s; using the offline mixer (no audible output).\n",
                     audio_device_error.c_str());
        mixer.emplace(mixer_rate, audio::Mode::offline);
    }
    runtime.emplace(*scene.world, *physics, *mixer, shared, components, visuals, asset_root);
    effects = runtime->context().effects;

    ui.emplace(asset_root, context, settings.width, settings.height);
    // The interface is stepped once with zero step and wait times, so its frame exists before the
    // first update. The continuation result is discarded.
    game::FrameTiming zero;
    zero.step = physics::Var{};
    zero.wait_step = physics::Var{};
    (void)ui->advance_continuations(runtime->context(), zero);
    ui->update(runtime->context(), zero);

    bridge.emplace(scene, runtime->context());
    viewport_width = settings.width;
    viewport_height = settings.height;
    if (!settings.input_script.empty()) scenario = game::InputScenario::load(settings.input_script);

    // The bloom selector chooses which gamma resource is read. gamma_brightness divides the raw
    // menu gamma by 1024 and truncates toward zero, so raw 2560 gives 2.
    const bool bloom_selector = scene.world->profile[assets::SourceSelector::bloom] != 0;
    gamma_resource = assets::read_resource(asset_root / (bloom_selector ? "rca1.rvrel" : "rca0.rvrel"));
    gamma_brightness = static_cast<int>(static_cast<double>(shared.menu_gamma.raw()) / 1024.0);
    gamma = rendering::decode_original_gamma(gamma_resource, gamma_brightness);
    ++gamma_decodes;

    capture_world(false);
    refresh_gamma();
}

GameSession::GameSession(const Settings& settings, const assets::GpuImageRuntimeContext& context)
    : impl_(std::make_unique<Impl>(settings, context)) {}

GameSession::~GameSession() = default;

rendering::RenderScene& GameSession::scene() {
    return impl_->scene;
}

ui::NativeUi& GameSession::ui() {
    return *impl_->ui;
}

std::int32_t GameSession::source_mouse_mode() const {
    return impl_->shared.mouse_mode.raw();
}

// Sizes that are not positive throw before any state changes. The aspect is reset to 1 on every
// call, but the camera is recomputed only when the size actually changes.
void GameSession::set_viewport(int width, int height, bool) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("Native gameplay needs a positive pixel viewport");
    Impl& s = *impl_;
    s.shared.camera_aspect = 1.0;
    if (width == s.viewport_width && height == s.viewport_height) return;
    s.viewport_width = width;
    s.viewport_height = height;
    s.camera = game::source_camera(s.view, width, height);
}

void GameSession::update(game::InputSnapshot input, const ui::MenuInput& menu, double seconds) {
    impl_->update(input, menu, seconds);
}

rendering::FrameSnapshot GameSession::frame(int width, int height) const {
    return impl_->frame(width, height);
}

bool GameSession::finished() const {
    return impl_->shared.quit_requested;
}

std::uint64_t GameSession::source_frames() const {
    return impl_->completed_frames;
}

bool GameSession::input_scenario_finished() const {
    // True once the completed frame count has passed the scenario's last event frame. Without a
    // scenario it is always false.
    return impl_->scenario && impl_->scenario->last_event_frame() < impl_->completed_frames;
}

audio::Audio& GameSession::audio() {
    return *impl_->mixer;
}

std::string GameSession::diagnostics() const {
    return impl_->diagnostics();
}

// With the world hidden, the snapshot carries no instances and no effects frame, so
// submitted_scene_counts reports only the scene statistics. The cached camera is reused only for
// the session's own viewport size; any other size gets a fresh camera from the retained view. All
// pointers refer to this session's members.
rendering::FrameSnapshot GameSession::Impl::frame(int width, int height) const {
    rendering::FrameSnapshot snapshot;
    snapshot.scene = &scene;
    if (world_shown) {
        snapshot.instances = scene.instances.data();
        snapshot.instance_count = scene.instances.size();
    }
    snapshot.camera =
        width == viewport_width && height == viewport_height ? camera : game::source_camera(view, width, height);
    snapshot.ui = &ui->frame();
    snapshot.visual = &visual;
    snapshot.bloom = &bloom;
    snapshot.gamma = &gamma;
    snapshot.lighting = &lighting;
    if (world_shown && effects != nullptr) snapshot.effects = &effects->frame();
    snapshot.material_effects = !view.no_shader;
    snapshot.visibility_revision = visibility_revision;
    // The sky frame is copied into the snapshot and uses the camera chosen above, not always the
    // cached one.
    if (scene.sky) snapshot.sky = game::source_sky_frame(*scene.sky, view, snapshot.camera, world_shown);
    return snapshot;
}

}  // namespace vrel
