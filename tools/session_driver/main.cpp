// vrel-session-driver GAME_DIR UPDATES [INPUT_SCRIPT]
// Builds a game session on the game directory with no window and no GPU,
// runs UPDATES updates (from the scripted input when one is given) and prints
// the session's diagnostics object on one line, then the frame snapshot's
// submitted counts on a second. A test tool; not installed.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "assets/gpu_image_runtime_context.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/game_session.hpp"

namespace {

constexpr int width = 640;
constexpr int height = 480;
// The 32 Hz schedule of the run loop: 31,250,000 ns between updates.
constexpr double update_seconds = 0.03125;

std::string counts_json(const vrel::rendering::FrameSnapshot& snapshot) {
    const vrel::rendering::SubmittedSceneCounts c = vrel::rendering::submitted_scene_counts(snapshot);
    std::ostringstream out;
    out << "{\"instance_count\":" << snapshot.instance_count
        << ",\"visibility_revision\":" << snapshot.visibility_revision
        << ",\"material_effects\":" << (snapshot.material_effects ? "true" : "false")
        << ",\"sky_valid\":" << (snapshot.sky.valid ? "true" : "false") << ",\"mesh_vertices\":" << c.mesh_vertices
        << ",\"mesh_triangles\":" << c.mesh_triangles << ",\"mesh_groups\":" << c.mesh_groups
        << ",\"world_materials\":" << c.world_materials << ",\"world_models\":" << c.world_models
        << ",\"world_instances\":" << c.world_instances << ",\"world_entities\":" << c.world_entities
        << ",\"world_vertices\":" << c.world_vertices << ",\"world_triangles\":" << c.world_triangles
        << ",\"world_sprite_entities\":" << c.world_sprite_entities
        << ",\"world_omitted_sprite_entities\":" << c.world_omitted_sprite_entities
        << ",\"world_hidden_entities\":" << c.world_hidden_entities
        << ",\"sprite_private_flags_unknown\":" << c.sprite_private_flags_unknown
        << ",\"sprite_cached_euler_unknown\":" << c.sprite_cached_euler_unknown
        << ",\"world_unresolved_actions\":" << c.world_unresolved_actions
        << ",\"world_lightmaps\":" << c.world_lightmaps << '}';
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: vrel-session-driver GAME_DIR UPDATES [INPUT_SCRIPT]\n", stderr);
        return 2;
    }
    try {
        // No audio device: the session falls back to the offline mixer, whose
        // voices advance with the updates only, so two runs print the same state.
        setenv("SDL_AUDIO_DRIVER", "vrel-session-driver-no-device", 1);
        vrel::Settings settings;
        settings.game_dir = argv[1];
        settings.width = width;
        settings.height = height;
        if (argc == 4) settings.input_script = argv[3];
        vrel::GameSession session(settings, vrel::assets::GpuImageRuntimeContext{});
        const unsigned long updates = std::stoul(argv[2]);
        for (unsigned long i = 0; i < updates; ++i)
            session.update({}, {}, static_cast<double>(session.source_frames()) * update_seconds);
        std::printf("%s\n%s\n", session.diagnostics().c_str(), counts_json(session.frame(width, height)).c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vrel-session-driver: %s\n", error.what());
        return 1;
    }
}
