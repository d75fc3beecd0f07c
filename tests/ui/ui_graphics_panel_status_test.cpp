#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_graphics_panel_fixture.hpp"

namespace vrel::ui::test {
namespace {

// The lines of the status text as the splitter cut them.
std::vector<std::string> status_lines(const GraphicsPanel& panel) {
    std::vector<std::string> lines;
    for (std::size_t k = 0; k + 1 < panel.status_lines.size(); ++k)
        lines.push_back(panel.status.substr(panel.status_lines[k], panel.status_lines[k + 1] - panel.status_lines[k]));
    return lines;
}

void report(PanelFixture& f, std::string_view detail, std::string_view apply_error = {}) {
    f.panel->configure(opengl_settings(), llvmpipe_capabilities(), q::ResolvedGraphics{}, 0, 0, "opengl", detail,
                       apply_error, std::nullopt);
}

TEST(PanelStatusTest, TextNamesCapabilitiesFallbacksAndNotes) {
    PanelFixture f;
    Settings live = opengl_settings();
    live.graphics.preset = q::Preset::enhanced;
    q::ResolvedGraphics r;
    r.effective_preset = q::Preset::custom;
    r.samples = 4;
    r.anisotropy = 1.0f;
    r.fallbacks = q::fallback_samples | q::fallback_denoising;
    f.panel->configure(live, llvmpipe_capabilities(), r, 0, 0, "opengl", "", "", std::nullopt);
    EXPECT_EQ(f.panel->status,
              "Actual backend: opengl\n"
              "Applied profile: custom | Requested base: enhanced\n"
              "RT supported mask: 0 | RT active mask: 0\n"
              "MSAA mask: 5 | FXAA: on | SSAO: on | PBR: on\n"
              "Shadow cascades: 4 | Shadow size: 4096\n"
              "Trilinear: on | Maximum anisotropy: 16.00 | Applied anisotropy: 1.00\n"
              "Internal HDR: on | Bloom: on | Negotiated HDR display: off\n"
              "Fallback bits: 0x00000101\n"
              "RT denoising: off | Actual passes: 0 | Standard supported: off | High supported: off\n"
              "MSAA samples unavailable\n"
              "RT denoising unavailable\n"
              "Capability reason:\n"
              "No additional runtime reason supplied.\n"
              "Apply error:\n"
              "None reported.\n"
              "Display changes are validated by the native platform during Apply.\n"
              "Internal HDR is not a promise of HDR display output.\n"
              "Classic menu brightness remains unchanged.\n");
    EXPECT_EQ(status_lines(*f.panel).size(), 18u);
    EXPECT_EQ(f.panel->status_pages, 1);

    report(f, "no float targets", "window lost");
    EXPECT_NE(f.panel->status.find("High supported: off\nCapability reason:\nno float targets\nApply error:\n"
                                   "window lost\nDisplay changes"),
              std::string::npos);
}

// Splitting a long `detail` on every tier: lines of the tier's width, never
// inside a character; a run of continuation bytes longer than a line (no
// character at all) is cut at the full width rather than looping for ever.
TEST(PanelStatusTest, LongLinesWrapAtTheTierWidthOutsideCharacters) {
    const std::size_t widths[] = {110, 98, 97, 100};
    for (int tier = 0; tier < 4; ++tier) {
        SCOPED_TRACE(tier);
        const std::size_t w = widths[tier];
        PanelFixture f(tier);
        EXPECT_EQ(f.panel->status_rows(), (std::array{24, 21, 20, 22})[static_cast<std::size_t>(tier)]);

        report(f, std::string(2 * w + 5, 'a'));
        std::vector<std::string> lines = status_lines(*f.panel);
        auto at = std::find(lines.begin(), lines.end(), "Capability reason:\n");
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(at[1], std::string(w, 'a'));
        EXPECT_EQ(at[2], std::string(w, 'a'));
        EXPECT_EQ(at[3], "aaaaa\n");

        // A two-byte character across the limit moves to the next line whole.
        report(f, std::string(w - 1, 'a') + "\xC4\x9F" + "b");
        lines = status_lines(*f.panel);
        at = std::find(lines.begin(), lines.end(), "Capability reason:\n");
        EXPECT_EQ(at[1], std::string(w - 1, 'a'));
        EXPECT_EQ(at[2],
                  "\xC4\x9F"
                  "b\n");

        // The line feed before such bytes is kept out of the line it ends, as
        // the end never rests on a continuation byte.
        report(f, std::string(300, '\x80'));
        lines = status_lines(*f.panel);
        at = std::find(lines.begin(), lines.end(), "Capability reason:");
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*++at, "\n");
        std::size_t left = 300;
        for (; left >= w; left -= w) EXPECT_EQ(*++at, std::string(w, '\x80'));
        EXPECT_EQ(*++at, std::string(left, '\x80') + "\n");
        EXPECT_EQ(*++at, "Apply error:\n");
        for (const std::string& line : lines) EXPECT_LE(line.size(), w);
    }
}

TEST(PanelStatusTest, PagesStepBothWaysAndShrinkWithTheText) {
    PanelFixture f;
    std::string detail;
    for (int i = 0; i < 40; ++i) detail += "reason " + std::to_string(i) + "\n";
    detail.pop_back();
    report(f, detail);  // 15 lines of its own and 40 of the detail on pages of 20
    ASSERT_EQ(f.panel->status_lines.size(), 56u);
    EXPECT_EQ(f.panel->status_pages, 3);
    f.panel->open();
    f.panel->activate(3, 1);
    EXPECT_EQ(f.requested(Control::StatusPage), "1 / 3");
    f.panel->change(Control::StatusPage, -1);
    EXPECT_EQ(f.requested(Control::StatusPage), "3 / 3");
    f.panel->change(Control::StatusPage, 1);
    EXPECT_EQ(f.requested(Control::StatusPage), "1 / 3");
    f.panel->change(Control::StatusPage, -1);

    // Paging still works while an Apply is out; a shorter report keeps the last page.
    f.panel->apply();
    ASSERT_TRUE(f.panel->pending);
    f.panel->activate(f.item(Control::StatusPage), -1);
    EXPECT_EQ(f.panel->status_page, 1);
    f.panel->change(Control::StatusPage, 1);
    report(f, std::string(20, '\n'));  // 36 lines
    EXPECT_EQ(f.panel->status_pages, 2);
    EXPECT_EQ(f.panel->status_page, 1);
    report(f, "");
    EXPECT_EQ(f.panel->status_page, 0);
    EXPECT_EQ(f.requested(Control::StatusPage), "1 / 1");
    f.panel->change(Control::StatusPage, 1);
    EXPECT_EQ(f.requested(Control::StatusPage), "1 / 1");
}

}  // namespace
}  // namespace vrel::ui::test
