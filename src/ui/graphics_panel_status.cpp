/*
 * Builds the STATUS tab's text from the backend, resolved settings, capabilities, detail and apply
 * error, then cuts it into display lines and pages sized for the canvas tier. refresh_status
 * writes the whole string and calls split_status. That call records the byte offset where each
 * line starts, plus a final end offset. The page count and the clamped current page follow from
 * that list.
 */
#include <algorithm>
#include <cstdio>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"

namespace vrel::ui {
namespace {

namespace q = rendering::quality;

const char* on_off(bool value) {
    return value ? "on" : "off";
}

// Why each resolved fallback bit (0 to 8) was set.
constexpr std::array<std::string_view, 9> fallback_reasons{
    "MSAA samples unavailable", "FXAA unavailable",
    "SSAO unavailable",         "Raster shadows unavailable",
    "PBR unavailable",          "Internal HDR/exposure/tone mapping unavailable",
    "Bloom unavailable",        "Texture filtering unavailable",
    "RT denoising unavailable",
};

constexpr std::string_view closing_notes =
    "\nDisplay changes are validated by the native platform during Apply.\n"
    "Internal HDR is not a promise of HDR display output.\n"
    "Classic menu brightness remains unchanged.\n";

// True for UTF-8 continuation bytes (0x80 to 0xBF), which never start a character.
bool continuation_byte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

void GraphicsPanel::refresh_status() {
    const q::GraphicsCapabilities& c = capabilities;
    status.clear();
    status += "Actual backend: ";
    status += backend;
    status += '\n';

    // snprintf cuts a block longer than 1023 bytes rather than writing past the buffer.
    char buffer[1024];
    const std::string_view applied = q::preset_name(resolved.effective_preset);
    const std::string_view base = q::preset_name(live.graphics.preset);
    std::snprintf(buffer, sizeof buffer,
                  "Applied profile: %.*s | Requested base: %.*s\n"
                  "RT supported mask: %u | RT active mask: %u\n"
                  "MSAA mask: %u | FXAA: %s | SSAO: %s | PBR: %s\n"
                  "Shadow cascades: %u | Shadow size: %u\n"
                  "Trilinear: %s | Maximum anisotropy: %.2f | Applied anisotropy: %.2f\n"
                  "Internal HDR: %s | Bloom: %s | Negotiated HDR display: %s\n"
                  "Fallback bits: 0x%08x\n",
                  static_cast<int>(applied.size()), applied.data(), static_cast<int>(base.size()), base.data(),
                  rt_supported, rt_active, c.sample_counts, on_off(c.fxaa), on_off(c.ssao), on_off(c.pbr),
                  c.max_shadow_cascades, c.max_shadow_size, on_off(c.trilinear), static_cast<double>(c.max_anisotropy),
                  static_cast<double>(resolved.anisotropy), on_off(c.internal_hdr), on_off(c.bloom),
                  on_off(c.hdr_display_output), resolved.fallbacks);
    status += buffer;

    const std::string_view denoising = q::denoising_name(resolved.denoising);
    std::snprintf(buffer, sizeof buffer,
                  "RT denoising: %.*s | Actual passes: %u | Standard supported: %s | High supported: %s\n",
                  static_cast<int>(denoising.size()), denoising.data(), resolved.denoise_passes,
                  on_off(c.temporal_denoise), on_off(c.high_quality_denoise));
    status += buffer;

    // Lists a reason for each set bit 0 to 8; higher bits show only in the hex value above.
    for (std::size_t bit = 0; bit < fallback_reasons.size(); ++bit)
        if ((resolved.fallbacks >> bit) & 1u) {
            status += fallback_reasons[bit];
            status += '\n';
        }
    status += "Capability reason:\n";
    status += detail.empty() ? std::string_view("No additional runtime reason supplied.") : std::string_view(detail);
    status += "\nApply error:\n";
    status += apply_error.empty() ? std::string_view("None reported.") : std::string_view(apply_error);
    status += closing_notes;

    split_status();
    // status_lines ends with an extra end offset, so lines counts one fewer than its entries.
    const int lines = static_cast<int>(status_lines.size()) - 1;
    const int per_page = status_rows();
    // Rounds up and keeps at least one page: 45 lines at 20 per page give (45 + 19) / 20 = 3
    // pages.
    status_pages = std::max(1, (lines + per_page - 1) / per_page);
    // Pulls the current page back when the text shrinks, e.g. page index 4 becomes 2 when there
    // are 3 pages.
    status_page = std::min(status_page, status_pages - 1);
}

void GraphicsPanel::split_status() {
    const std::size_t width = graphics_panel::tier_layout(resources.tier).line_bytes;
    const std::size_t length = status.size();
    status_lines.clear();
    std::size_t p = 0;
    for (;;) {
        status_lines.push_back(p);
        const std::size_t newline = status.find('\n', p);
        // A line ends just after its newline or after width bytes, whichever comes first; with
        // width 97 and no newline, a 150-byte run is cut at p + 97.
        const std::size_t full = std::min(newline == std::string::npos ? length : newline + 1, p + width);
        std::size_t end = full;
        // Never split a character; but a run of continuation bytes as long as
        // a line is no character at all, and backing over it would never move on.
        while (end < length && end > p && continuation_byte(status[end])) --end;
        if (end == p) end = full;
        // Text ending in a newline finishes here without an empty last line, since newline + 1
        // equals length.
        if (end >= length) {
            status_lines.push_back(length);
            return;
        }
        p = end;
    }
}

// tier_layout uses std::array::at, so an out-of-range tier throws std::out_of_range.
int GraphicsPanel::status_rows() const {
    return graphics_panel::tier_layout(resources.tier).page_lines;
}

}  // namespace vrel::ui
