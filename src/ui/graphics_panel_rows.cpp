/*
 * Fills the graphics panel's row buffers for the current tab. For each of the tab's controls it
 * writes a label, the requested value from the working copy, and the applied value from the
 * resolved settings, live state or runtime fields. It also sets whether the runtime capabilities
 * allow the control. Small helpers write text into fixed char arrays with truncation. After the
 * rows it rebuilds the header and help line and keeps focus in range, so the output reflects those
 * members only as they stood at the call.
 */
#include <algorithm>
#include <cstdio>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"

namespace vrel::ui {
namespace {

namespace q = rendering::quality;
using graphics_panel::Control;

// Copies a text into a fixed row buffer, cut to leave room for the NUL.
template <std::size_t N>
void put(char (&out)[N], std::string_view text) {
    // Keeps one byte for the terminator: with N = 8, "unlimited" (9 bytes) becomes "unlimit".
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
}

std::string_view on_off(bool value) {
    return value ? "on" : "off";
}

// Writes the named value of an override, or the inherit text when the optional is empty.
template <std::size_t N, typename T, typename Name>
void put_override(char (&out)[N], const std::optional<T>& value, Name name) {
    put(out, value ? name(*value) : graphics_panel::inherit);
}

template <std::size_t N>
void put_switch(char (&out)[N], const std::optional<bool>& value) {
    put(out, value ? on_off(*value) : graphics_panel::inherit);
}

// A limit of 0 reads as "unlimited"; any other value, such as 60, prints as "60 FPS", cut by
// snprintf to N - 1 bytes.
template <std::size_t N>
void put_frame_limit(char (&out)[N], int limit) {
    if (limit == 0)
        put(out, "unlimited");
    else
        std::snprintf(out, N, "%d FPS", limit);
}

}  // namespace

void GraphicsPanel::refresh_rows() {
    const q::GraphicSettings& g = working.graphics;
    const q::GraphicsCapabilities& c = capabilities;
    // Any index outside the first three tabs, negative or too large, shows the status tab; e.g. -1
    // or 7 both give tab 3.
    const int tab =
        current_tab >= 0 && current_tab < graphics_panel::status_tab ? current_tab : graphics_panel::status_tab;
    const graphics_panel::TabRows& layout = graphics_panel::tab_rows[static_cast<std::size_t>(tab)];

    // Rows are rebuilt from scratch on each call; row_count says how many entries of rows are
    // valid.
    row_count = 0;
    for (std::uint32_t i = 0; i < layout.count; ++i) {
        // A tab's controls are consecutive enum values from layout.first; tab 1 starts at
        // RtReflections and takes four, ending at RtDenoising.
        const auto control = static_cast<Control>(static_cast<std::uint32_t>(layout.first) + i);
        Row& row = rows[row_count++];
        row.control = static_cast<std::uint8_t>(control);
        row.label = graphics_panel::labels[row.control];
        // Rows stay enabled unless their case below ties them to a capability; Profile, Renderer
        // and the display rows never change it.
        row.enabled = true;
        switch (control) {
            case Control::Profile:
                put(row.requested, q::preset_name(q::requested_profile(g)));
                put(row.applied, q::preset_name(resolved.effective_preset));
                break;
            case Control::Renderer:
                put(row.requested, working.renderer);
                put(row.applied, backend);
                break;
            case Control::TextureFiltering:
                put_override(row.requested, g.texture_filter, q::texture_filtering_name);
                put(row.applied, q::texture_filtering_name(resolved.texture_filtering));
                row.enabled = c.trilinear;
                break;
            case Control::MsaaSamples:
                // MSAA has no name table: a requested count prints as a number such as "4", or
                // inherit when unset.
                if (g.msaa)
                    std::snprintf(row.requested, sizeof row.requested, "%u", *g.msaa);
                else
                    put(row.requested, graphics_panel::inherit);
                std::snprintf(row.applied, sizeof row.applied, "%u", resolved.samples);
                // Usable only if the capability mask holds any of the bits 2, 4 or 8; a mask of 1
                // alone disables the row.
                row.enabled = (c.sample_counts & (2u | 4u | 8u)) != 0;
                break;
            case Control::PostAA:
                put_override(row.requested, g.post_aa, q::post_aa_name);
                put(row.applied, q::post_aa_name(resolved.post_aa));
                row.enabled = c.fxaa;
                break;
            case Control::AmbientOcclusion:
                put_switch(row.requested, g.ssao);
                put(row.applied, on_off(resolved.ssao));
                row.enabled = c.ssao;
                break;
            case Control::RasterShadows:
                put_override(row.requested, g.shadows, q::shadow_quality_name);
                put(row.applied, q::shadow_quality_name(resolved.shadows));
                row.enabled = c.max_shadow_cascades >= 1 && c.max_shadow_size >= 256;
                break;
            case Control::PbrMaterials:
                put_switch(row.requested, g.pbr);
                put(row.applied, on_off(resolved.pbr));
                row.enabled = c.pbr;
                break;
            case Control::InternalHdr:
                put_switch(row.requested, g.internal_hdr);
                put(row.applied, on_off(resolved.internal_hdr));
                row.enabled = c.internal_hdr;
                break;
            case Control::Bloom:
                put_switch(row.requested, g.bloom);
                put(row.applied, on_off(resolved.bloom));
                // Bloom needs internal HDR as well as its own capability.
                row.enabled = c.internal_hdr && c.bloom;
                break;
            case Control::ExposureEv:
                if (g.exposure_ev)
                    std::snprintf(row.requested, sizeof row.requested, "%+.2f", static_cast<double>(*g.exposure_ev));
                else
                    put(row.requested, graphics_panel::inherit);
                std::snprintf(row.applied, sizeof row.applied, "%+.2f", static_cast<double>(resolved.exposure_ev));
                row.enabled = c.internal_hdr;
                break;
            case Control::ToneMapping:
                put_override(row.requested, g.tone_map, q::tone_mapping_name);
                put(row.applied, q::tone_mapping_name(resolved.tone_mapping));
                row.enabled = c.internal_hdr;
                break;
            case Control::RtReflections:
            case Control::RtShadows:
            case Control::RtGlobalIllumination: {
                // Each RT control maps to one bit by its distance from RtReflections: reflections
                // 1, shadows 2, global illumination 4, so the three must stay consecutive in the
                // enum. The same bit is tested in the requested, active and supported masks.
                const std::uint32_t bit = 1u << (row.control - static_cast<std::uint8_t>(Control::RtReflections));
                put(row.requested, on_off((working.rt_effects & bit) != 0));
                put(row.applied, on_off((rt_active & bit) != 0));
                row.enabled = (rt_supported & bit) != 0;
                break;
            }
            case Control::RtDenoising:
                put_override(row.requested, g.denoising, q::denoising_name);
                put(row.applied, q::denoising_name(resolved.denoising));
                // Denoising is usable only while some ray effect is requested and temporal denoise
                // is supported.
                row.enabled = working.rt_effects != 0 && c.temporal_denoise;
                break;
            case Control::Resolution:
                std::snprintf(row.requested, sizeof row.requested, "%dx%d", working.width, working.height);
                std::snprintf(row.applied, sizeof row.applied, "%dx%d", live.width, live.height);
                break;
            case Control::Fullscreen:
                put(row.requested, on_off(working.fullscreen));
                put(row.applied, on_off(live.fullscreen));
                break;
            case Control::VSync:
                put(row.requested, on_off(working.vsync));
                // With no known v-sync state the applied column reads "unknown".
                put(row.applied, vsync_state ? on_off(*vsync_state) : "unknown");
                break;
            case Control::FrameLimit:
                put_frame_limit(row.requested, working.frame_limit);
                put_frame_limit(row.applied, live.frame_limit);
                break;
            case Control::StatusPage:
                // Pages show one-based: status_page 0 of 3 pages prints "1 / 3".
                std::snprintf(row.requested, sizeof row.requested, "%u / %u", static_cast<unsigned>(status_page + 1),
                              static_cast<unsigned>(status_pages));
                put(row.applied, "read-only runtime data");
                break;
        }
    }

    // The string_views may lack a NUL, so %.*s passes each length explicitly.
    const std::string_view requested_name = q::preset_name(q::requested_profile(g));
    const std::string_view base_name = q::preset_name(g.preset);
    std::snprintf(header, sizeof header, "GRAPHICS  |  REQUESTED: %.*s  |  BASE: %.*s",
                  static_cast<int>(requested_name.size()), requested_name.data(), static_cast<int>(base_name.size()),
                  base_name.data());
    // A pending apply hides any earlier error; the error text shows only when nothing is pending.
    put(help, pending                ? graphics_panel::help_pending
              : !apply_error.empty() ? graphics_panel::help_error
                                     : graphics_panel::help_idle);
    // Pulls focus back into 0 to row_count + 6, so switching to a shorter tab cannot leave it past
    // that bound.
    focus = std::clamp(focus, 0, static_cast<std::int32_t>(row_count) + 6);
}

}  // namespace vrel::ui
