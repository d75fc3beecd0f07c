#include "app/window_run.hpp"

namespace vrel {

// One Vulkan frame: the scene records, submits, presents and captures in one
// call. The frame-work sample runs from the loop's frame start to the draw's
// return, whether or not the swapchain could present the frame.
bool WindowRun::render_vulkan_frame(bool captured, std::uint64_t frame_start_ns) {
    rendering::VulkanScene& scene = *backend_->vulkan_scene;
    const bool presented = scene.draw(snapshot_, captured ? settings_.capture : std::filesystem::path());
    frame_work_.record(run_clock.now_ns() - frame_start_ns);
    return presented;
}

}  // namespace vrel
