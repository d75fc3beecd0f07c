/*
 * Carries settings between the run loop and the panel. configure takes the run loop's report and
 * clears the pending mark. apply checks the working copy and stores it as a request. take_request
 * hands that request over once.
 */
#include <algorithm>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"

namespace vrel::ui {

void GraphicsPanel::configure(const Settings& settings, const rendering::quality::GraphicsCapabilities& capabilities_,
                              const rendering::quality::ResolvedGraphics& resolved_, std::uint32_t rt_supported_,
                              std::uint32_t rt_active_, std::string_view backend_, std::string_view detail_,
                              std::string_view apply_error_, std::optional<bool> vsync) {
    live = settings;
    // A failed Apply leaves the rejected request in place for the player to correct.
    if (!configured || apply_error_.empty()) working = settings;
    capabilities = capabilities_;
    resolved = resolved_;
    vsync_state = vsync;
    rt_supported = rt_supported_;
    rt_active = rt_active_;
    backend.assign(backend_);
    detail.assign(detail_);
    apply_error.assign(apply_error_);
    configured = true;
    pending = false;
    // Slot 0 always follows the live size, and the fixed sizes fill the rest.
    resolutions[0] = {static_cast<std::uint32_t>(live.width), static_cast<std::uint32_t>(live.height)};
    std::copy(graphics_panel::fixed_resolutions.begin(), graphics_panel::fixed_resolutions.end(),
              resolutions.begin() + 1);
    refresh_status();
    refresh_rows();
}

void GraphicsPanel::apply() {
    // Ignored while a request is waiting to be taken or answered by configure.
    if (pending || request) return;
    const std::uint32_t mask = working.rt_effects;
    std::string_view message;
    // Any ray-traced effect needs the vulkan renderer, whichever backend is running.
    if (mask != 0 && working.renderer != graphics_panel::vulkan)
        message = graphics_panel::error_needs_vulkan;
    else if (working.graphics.backend_override && working.renderer == live.renderer && (mask & ~rt_supported) != 0)
        // A preset's own mask (no custom mark) is left for the run loop to judge.
        message = graphics_panel::error_unsupported_rt;
    if (!message.empty()) {
        // The backend's stated reasons are appended on a new line so the status shows both.
        apply_error.assign(message);
        if (!detail.empty()) {
            apply_error += '\n';
            apply_error += detail;
        }
        refresh_status();
        refresh_rows();
        return;
    }
    // The request stays stored until take_request, and pending stays set until the next configure.
    request = working;
    pending = true;
    refresh_rows();
}

std::optional<Settings> GraphicsPanel::take_request() {
    std::optional<Settings> taken = std::move(request);
    // Moving out of an optional leaves it holding a moved-from value, so the reset is what lets a
    // second call return nothing and apply accept a new request.
    request.reset();
    return taken;
}

}  // namespace vrel::ui
