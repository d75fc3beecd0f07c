/*
 * Edits the working settings one control at a time. change dispatches on the control and steps its
 * value through a cyclic list of states, with inherit first for optional overrides. When the
 * working renderer is the running one, it skips states that the reported capabilities rule out.
 * change then rebuilds the rows. step_state does the cycling for both enumeration and on/off
 * overrides. set_profile replaces the graphics settings with a preset's defaults, and custom marks
 * them as a player override.
 */
#include <algorithm>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"

namespace vrel::ui {
namespace {

namespace q = rendering::quality;
using graphics_panel::Control;
using graphics_panel::wrap;

// Steps a list whose state 0 is "inherit" and state k the k-th value. With
// `filter` set, values the running backend cannot give are passed over in
// the direction of the step; inherit is always acceptable.
template <typename Acceptable>
int step_state(int current, int count, int step, bool filter, const Acceptable& acceptable) {
    int state = current;
    // Tries at most count states, so a full lap in which nothing is accepted ends instead of
    // looping.
    for (int tried = 0; tried < count; ++tried) {
        state = wrap(state + step, count);
        if (state == 0 || !filter || acceptable(state)) return state;
    }
    // Falls back to inherit when none of the tried states was acceptable.
    return 0;
}

// An override of an enumeration with `values` members: inherit, then each value.
template <typename E, typename Acceptable>
void step_enum(std::optional<E>& value, int values, int step, bool filter, const Acceptable& acceptable) {
    // An empty override is state 0 and enumerator n is state n + 1; the lambda converts back with
    // s - 1. For example, with 3 values, states 0 to 3 are inherit and then the three values.
    const int current = value ? static_cast<int>(*value) + 1 : 0;
    const int state =
        step_state(current, values + 1, step, filter, [&](int s) { return acceptable(static_cast<E>(s - 1)); });
    if (state == 0)
        value.reset();
    else
        value = static_cast<E>(state - 1);
}

// An on/off override: inherit, off, on.
void step_switch(std::optional<bool>& value, int step, bool filter, bool on_supported) {
    // Empty is state 0, off is 1 and on is 2. Off is always acceptable; on is acceptable only when
    // the backend supports it.
    const int current = value ? (*value ? 2 : 1) : 0;
    const int state = step_state(current, 3, step, filter, [&](int s) { return s == 1 || on_supported; });
    if (state == 0)
        value.reset();
    else
        value = state == 2;
}

}  // namespace

void GraphicsPanel::change(Control control, int step) {
    q::GraphicSettings& g = working.graphics;
    const q::GraphicsCapabilities& c = capabilities;
    // Capabilities describe the running backend; a request for the other one
    // is checked only when the run loop tries it.
    const bool filter = working.renderer == live.renderer;

    switch (control) {
        case Control::Profile:
            // Steps over four presets, relative to the one the current graphics settings request.
            // set_profile turns a preset without defaults into custom.
            set_profile(static_cast<q::Preset>(wrap(static_cast<int>(q::requested_profile(g)) + step, 4)));
            break;
        case Control::Renderer:
            // Any renderer name other than vulkan becomes vulkan, and vulkan becomes opengl.
            // Capabilities are not consulted for this.
            working.renderer = std::string(working.renderer == graphics_panel::vulkan ? graphics_panel::opengl
                                                                                      : graphics_panel::vulkan);
            g.backend_override = true;
            break;
        case Control::TextureFiltering:
            // Original filtering is always offered. Every other value needs trilinear support, and
            // the value beyond trilinear also needs max_anisotropy above 1.
            step_enum<q::TextureFiltering>(g.texture_filter, 3, step, filter, [&](q::TextureFiltering v) {
                if (v == q::TextureFiltering::original) return true;
                if (!c.trilinear) return false;
                return v == q::TextureFiltering::trilinear || c.max_anisotropy > 1.0f;
            });
            break;
        case Control::MsaaSamples: {
            const auto& counts = graphics_panel::msaa_counts;
            // An msaa count that is not in msaa_counts is treated as inherit, so the next step
            // starts from state 0.
            const auto found = g.msaa ? std::find(counts.begin(), counts.end(), *g.msaa) : counts.end();
            const int current = found == counts.end() ? 0 : static_cast<int>(found - counts.begin()) + 1;
            const int state = step_state(current, static_cast<int>(counts.size()) + 1, step, filter,
                                         [&](int s) { return (c.sample_counts & counts[s - 1]) != 0; });
            if (state == 0)
                g.msaa.reset();
            else
                g.msaa = counts[static_cast<std::size_t>(state - 1)];
            break;
        }
        case Control::PostAA:
            step_enum<q::PostAA>(g.post_aa, 2, step, filter,
                                 [&](q::PostAA v) { return v == q::PostAA::off || c.fxaa; });
            break;
        case Control::AmbientOcclusion:
            step_switch(g.ssao, step, filter, c.ssao);
            break;
        case Control::RasterShadows: {
            // Low needs at least one cascade and a size of 256; high needs at least 4 cascades and
            // 2048. For example, 2 cascades at 4096 allow low but not high.
            const bool low = c.max_shadow_cascades >= 1 && c.max_shadow_size >= 256;
            const bool high = low && c.max_shadow_cascades >= 4 && c.max_shadow_size >= 2048;
            step_enum<q::ShadowQuality>(g.shadows, 3, step, filter, [&](q::ShadowQuality v) {
                return v == q::ShadowQuality::off || (v == q::ShadowQuality::low ? low : high);
            });
            break;
        }
        case Control::PbrMaterials:
            step_switch(g.pbr, step, filter, c.pbr);
            break;
        case Control::InternalHdr:
            step_switch(g.internal_hdr, step, filter, c.internal_hdr);
            break;
        case Control::Bloom:
            // Bloom is offered only when internal HDR is also supported.
            step_switch(g.bloom, step, filter, c.bloom && c.internal_hdr);
            break;
        case Control::ExposureEv:
            // Without HDR on the running backend, the value stays as it is. Otherwise an unset
            // value starts from 0, moves in exposure_step increments and is clamped to plus or
            // minus exposure_limit. Unlike the other overrides, it never steps back to unset.
            if (filter && !c.internal_hdr) break;
            g.exposure_ev =
                std::clamp(g.exposure_ev.value_or(0.0f) + static_cast<float>(step) * graphics_panel::exposure_step,
                           -graphics_panel::exposure_limit, graphics_panel::exposure_limit);
            break;
        case Control::ToneMapping:
            // Every tone-map value needs internal HDR, so without it only inherit remains.
            step_enum<q::ToneMapping>(g.tone_map, 2, step, filter, [&](q::ToneMapping) { return c.internal_hdr; });
            break;
        case Control::RtReflections:
        case Control::RtShadows:
        case Control::RtGlobalIllumination: {
            // The bit follows the enum order: reflections 1, shadows 2, global illumination 4.
            const std::uint32_t bit =
                1u << (static_cast<std::uint8_t>(control) - static_cast<std::uint8_t>(Control::RtReflections));
            const bool to_vulkan = working.renderer == graphics_panel::vulkan && working.renderer != live.renderer;
            // A set effect can always be switched off. An unset one can be switched on only if the
            // running backend supports it or the working renderer is a change to vulkan, whose
            // support cannot be known here.
            if ((working.rt_effects & bit) == 0 && (rt_supported & bit) == 0 && !to_vulkan) break;
            working.rt_effects ^= bit;
            g.backend_override = true;
            break;
        }
        case Control::RtDenoising: {
            // Denoising cleans ray-traced effects, so without any it stays off or inherit.
            const bool any_rt = working.rt_effects != 0;
            // Passes true because the rule about needing ray-traced effects holds for any backend;
            // the capability checks still apply only when filter is set.
            step_enum<q::Denoising>(g.denoising, 3, step, true, [&](q::Denoising v) {
                if (v == q::Denoising::off) return true;
                if (!any_rt) return false;
                if (!filter) return true;
                return c.temporal_denoise && (v == q::Denoising::standard || c.high_quality_denoise);
            });
            break;
        }
        case Control::Resolution: {
            // A working size missing from the list counts as index 0, the live size that configure
            // stores there, so stepping starts from it.
            int index = 0;
            for (std::size_t i = 0; i < resolutions.size(); ++i)
                if (static_cast<std::int64_t>(resolutions[i].width) == working.width &&
                    static_cast<std::int64_t>(resolutions[i].height) == working.height) {
                    index = static_cast<int>(i);
                    break;
                }
            const GraphicsPanel::Size& size =
                resolutions[static_cast<std::size_t>(wrap(index + step, static_cast<int>(resolutions.size())))];
            working.width = static_cast<int>(size.width);
            working.height = static_cast<int>(size.height);
            break;
        }
        case Control::Fullscreen:
            working.fullscreen = !working.fullscreen;
            break;
        case Control::VSync:
            working.vsync = !working.vsync;
            break;
        case Control::FrameLimit: {
            const auto& limits = graphics_panel::frame_limits;
            const auto found = std::find(limits.begin(), limits.end(), working.frame_limit);
            // An unlisted frame limit also steps from index 0.
            const int index = found == limits.end() ? 0 : static_cast<int>(found - limits.begin());
            working.frame_limit = limits[static_cast<std::size_t>(wrap(index + step, static_cast<int>(limits.size())))];
            break;
        }
        case Control::StatusPage:
            // Pages cycle within status_pages.
            status_page = wrap(status_page + step, status_pages);
            break;
    }
    // Runs after every branch, including those that break without changing anything.
    refresh_rows();
}

void GraphicsPanel::set_profile(q::Preset preset) {
    // The defaults give a renderer backend and a ray-effect mask for the preset.
    const auto defaults = q::profile_defaults(preset);
    if (!defaults) {
        custom();
        return;
    }
    // Resetting the whole struct drops all overrides from earlier edits. The rows are not rebuilt
    // here; change does that after calling this.
    working.graphics = q::GraphicSettings{};
    working.graphics.preset = preset;
    working.renderer = std::string(q::renderer_backend_name(defaults->first));
    working.rt_effects = defaults->second;
}

void GraphicsPanel::custom() {
    // Only marks the settings as custom; apply then checks the ray-effect mask against the running
    // backend's support.
    working.graphics.backend_override = true;
}

}  // namespace vrel::ui
