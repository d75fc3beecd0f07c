#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/canvas_tier.hpp"
#include "ui/graphics_panel.hpp"

// The graphics panel's constant data: its tabs and rows, the sizes and frame
// limits it offers, its fixed texts and its layout per canvas tier.
namespace vrel::ui::graphics_panel {

using Control = GraphicsPanel::Control;

inline constexpr int tab_count = 4;
inline constexpr int status_tab = 3;
inline constexpr std::array<std::string_view, tab_count> tabs{"QUALITY", "RAY EFFECTS", "DISPLAY", "STATUS"};

// The rows of each tab, in display order.
struct TabRows {
    Control first;
    std::uint32_t count;
};
inline constexpr std::array<TabRows, tab_count> tab_rows{{
    {Control::Profile, 12},
    {Control::RtReflections, 4},
    {Control::Resolution, 4},
    {Control::StatusPage, 1},
}};

// Row labels by control value.
inline constexpr std::array<std::string_view, 21> labels{
    "Profile",           "Renderer",       "Texture filtering", "MSAA samples", "Post AA",
    "Ambient occlusion", "Raster shadows", "PBR materials",     "Internal HDR", "Bloom",
    "Exposure EV",       "Tone mapping",   "RT reflections",    "RT shadows",   "RT global illumination",
    "RT denoising",      "Resolution",     "Fullscreen",        "V-sync",       "Frame limit",
    "Status page",
};

// Entries 1 to 6 of the offered sizes; entry 0 is the live window size.
inline constexpr std::array<GraphicsPanel::Size, 6> fixed_resolutions{{
    {640, 480},
    {1280, 720},
    {1920, 1080},
    {2560, 1440},
    {3440, 1440},
    {3840, 2160},
}};
inline constexpr std::array<int, 7> frame_limits{0, 30, 60, 90, 120, 144, 240};
inline constexpr std::array<std::uint32_t, 4> msaa_counts{1, 2, 4, 8};

inline constexpr float exposure_step = 0.25f;
inline constexpr float exposure_limit = 10.0f;

inline constexpr std::string_view inherit = "inherit";
inline constexpr std::string_view vulkan = "vulkan";
inline constexpr std::string_view opengl = "opengl";

inline constexpr std::string_view help_pending = "Apply requested; awaiting runtime result. No success is assumed.";
inline constexpr std::string_view help_error = "Apply error: see STATUS for the complete runtime message.";
inline constexpr std::string_view help_idle =
    "Inherit uses the selected base. Limited controls: see STATUS for actual capabilities.";
inline constexpr std::string_view error_needs_vulkan = "Ray effects require the Vulkan backend.";
inline constexpr std::string_view error_unsupported_rt =
    "Requested ray effects are not supported by the initialized runtime.";

// Layout per canvas tier. The panel is laid out on a 640 x 480 reference
// space; a reference length maps to canvas units as length x scale / 0.625.
// Text is set in the tier's time font (names::time_font_cells); a status
// line holds truncate(550 x X / 0.625 / glyph width) bytes and a page
// truncate(240 x Y / 0.625 / glyph height) lines.
struct TierLayout {
    float scale_x;
    float scale_y;
    std::uint32_t line_bytes;
    int page_lines;
};
inline constexpr float reference_scale = 0.625f;
inline constexpr std::array<TierLayout, canvas_tier_count> tier_layouts{{
    {0.625f, 0.625f, 110, 24},
    {0.781f, 0.781f, 98, 21},
    {1.0f, 1.0f, 97, 20},
    {1.25f, 1.334f, 100, 22},
}};

inline const TierLayout& tier_layout(int tier) {
    return tier_layouts.at(static_cast<std::size_t>(tier));
}

// Lists and items wrap both ways: one step back from the first entry is the last.
inline int wrap(int value, int count) {
    return (value % count + count) % count;
}

}  // namespace vrel::ui::graphics_panel
