/*
 * Runs the game without a window. The constructors obtain a world, either loaded from the
 * container or handed in, and start bootstraps it and builds the collision world, an offline mixer
 * and the runtime over one shared state. Each update feeds one input, the caller's or the loaded
 * script's frame, through the runtime's source processes, command dispatch and draw publishing,
 * then counts the update.
 */
#include "support/game/headless_game.hpp"

#include <stdexcept>

#include "assets/gpu_image.hpp"
#include "game/bootstrap.hpp"

namespace vrel::test::game {

using vrel::game::InputSnapshot;
using vrel::game::UiCommand;

namespace {

constexpr std::string_view container_name = "kaynak_kap.rvrel";

// The commands a script hands the runtime right after the processes; the others go where the
// user interface's first input pass would put its own.
bool early_script_command(UiCommand command) {
    return command == UiCommand::Play || command == UiCommand::Restart || command == UiCommand::Menu ||
           command == UiCommand::Quit;
}

}  // namespace

std::filesystem::path game_data_directory(const std::filesystem::path& game_dir) {
    // A container directly in game_dir wins over one in its app subdirectory.
    if (std::filesystem::is_regular_file(game_dir / container_name)) return game_dir;
    if (std::filesystem::is_regular_file(game_dir / "app" / container_name)) return game_dir / "app";
    throw std::runtime_error("no kaynak_kap.rvrel in " + game_dir.string() + " or its app directory");
}

HeadlessGame::HeadlessGame(const std::filesystem::path& game_dir, const assets::SourceProfile& profile, int rate)
    : shared_(std::make_unique<vrel::game::SharedState>()) {
    const auto data_dir = game_data_directory(game_dir);
    // The world is read from inside the container: the path names the container, then '::' and the
    // world file.
    const std::filesystem::path world = (data_dir / container_name).string() + "::zovozevi.wmb";
    world_ = assets::load_world(world, profile, assets::original_world_sprite_upload);
    start(data_dir, rate);
}

HeadlessGame::HeadlessGame(assets::WorldScene world, const std::filesystem::path& data_dir, int rate)
    : shared_(std::make_unique<vrel::game::SharedState>()), world_(std::move(world)) {
    start(data_dir, rate);
}

HeadlessGame::~HeadlessGame() = default;

void HeadlessGame::start(const std::filesystem::path& data_dir, int rate) {
    data_dir_ = data_dir;
    // The bootstrap fills ids_, visuals_ and the shared state that the physics world and runtime
    // below need. The runtime comes last because it refers to all of them; being declared last, it
    // is also destroyed first.
    ids_ = vrel::game::bootstrap_game(world_, data_dir_, *shared_, visuals_);
    // As the game session does after the bootstrap: the view's near distance and pixel aspect are 1.0.
    shared_->camera_near_distance = 1.0;
    shared_->camera_aspect = 1.0;
    physics_ = std::make_unique<physics::PhysicsWorld>(world_);
    audio_ = std::make_unique<audio::Audio>(rate, audio::Mode::offline);
    runtime_ =
        std::make_unique<vrel::game::GameRuntime>(world_, *physics_, *audio_, *shared_, ids_, visuals_, data_dir_);
}

void HeadlessGame::play_script(const std::filesystem::path& script) {
    script_ = vrel::game::InputScenario::load(script);
}

void HeadlessGame::update(InputSnapshot input) {
    vrel::game::FrameTiming timing;
    timing.frame = frame_;
    // A loaded script replaces the caller's whole input, and frame_, counted from zero, picks its
    // frame.
    if (script_) input = script_->frame(frame_);
    const UiCommand command = input.command;
    runtime_->advance_source_processes(input, timing);
    // Play, Restart, Menu and Quit run between the processes and the frame's finish; every other
    // command runs after the finish.
    if (early_script_command(command)) runtime_->dispatch_ui_command(command, input, timing);
    runtime_->finish_source_frame(input, timing);
    if (!early_script_command(command)) runtime_->dispatch_ui_command(command, input, timing);
    runtime_->publish_draw_frame();
    // Counted after the update, so updates() tells how many updates are complete.
    ++frame_;
}

}  // namespace vrel::test::game
