/*
 * Parameterized tests that step one graphics panel control from a prepared working copy and check
 * its requested text after each step. Each case picks capabilities, an edit to the working
 * Settings, and whether to switch to the other renderer first, whose choices nothing filters. The
 * order matters: open, switch renderer, edit, activate the control's tab, then one change call per
 * step. Other tests cover the profile row resetting or keeping settings, the rows' requested and
 * applied texts and enabled flags, and truncation of a long renderer name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ui_graphics_panel_fixture.hpp"

namespace vrel::ui::test {
namespace {

// One row stepped from a prepared working copy: the requested text after each step.
struct StepCase {
    // Also used as the generated test name, so it must be a unique identifier.
    const char* name;
    q::GraphicsCapabilities capabilities;
    std::function<void(Settings&)> prepare;
    bool switch_renderer;  // edit for the other backend, which nothing filters
    Control control;
    // steps and expected pair up by index and must have the same length.
    std::vector<int> steps;
    std::vector<std::string> expected;
};

// Leaves the working copy exactly as opening the panel set it.
void no_change(Settings&) {}

std::vector<StepCase> step_cases() {
    // Each capability variant copies llvmpipe_capabilities and changes one field.
    q::GraphicsCapabilities no_hdr = llvmpipe_capabilities();
    no_hdr.internal_hdr = false;
    q::GraphicsCapabilities two_cascades = llvmpipe_capabilities();
    two_cascades.max_shadow_cascades = 2;
    q::GraphicsCapabilities no_anisotropy = llvmpipe_capabilities();
    no_anisotropy.max_anisotropy = 1.0f;
    q::GraphicsCapabilities denoise = llvmpipe_capabilities();
    denoise.temporal_denoise = true;
    // Sets rt_effects to 1, which the denoising cases use to reach values beyond off.
    const auto with_rt = [](Settings& s) { s.rt_effects = 1; };
    // On the current backend, values the capabilities cannot reach are skipped: MSAA 2 and 8, high
    // shadows with two cascades. Rows that need HDR stay at inherit. With switch_renderer every
    // value is offered. Off-table values step to the first or last entry. Exposure moves by 0.25,
    // and from 10 a step up stays at 10.00.
    return {
        {"MsaaOnlyOneAndFour",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::MsaaSamples,
         {1, 1, 1},
         {"1", "4", "inherit"}},
        {"MsaaLeftFromInheritIsFour", llvmpipe_capabilities(), no_change, false, Control::MsaaSamples, {-1}, {"4"}},
        {"MsaaUnknownCountIsInherit",
         llvmpipe_capabilities(),
         [](Settings& s) { s.graphics.msaa = 3; },
         false,
         Control::MsaaSamples,
         {1},
         {"1"}},
        {"MsaaOtherBackendTakesEveryCount",
         llvmpipe_capabilities(),
         no_change,
         true,
         Control::MsaaSamples,
         {1, 1, 1, 1, 1},
         {"1", "2", "4", "8", "inherit"}},
        {"ShadowsSkipHighWithTwoCascades",
         two_cascades,
         [](Settings& s) { s.graphics.shadows = q::ShadowQuality::low; },
         false,
         Control::RasterShadows,
         {1, -1},
         {"inherit", "low"}},
        {"ShadowsReachHigh",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::RasterShadows,
         {1, 1, 1, 1},
         {"off", "low", "high", "inherit"}},
        {"ToneMappingWithoutHdrStaysInherit",
         no_hdr,
         no_change,
         false,
         Control::ToneMapping,
         {1, -1},
         {"inherit", "inherit"}},
        {"ToneMappingOtherBackend",
         no_hdr,
         no_change,
         true,
         Control::ToneMapping,
         {1, 1, 1},
         {"reinhard", "aces", "inherit"}},
        {"ExposureSteps",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::ExposureEv,
         {1, -1, -1},
         {"+0.25", "+0.00", "-0.25"}},
        {"ExposureClampsAtTen",
         llvmpipe_capabilities(),
         [](Settings& s) { s.graphics.exposure_ev = 10.0f; },
         false,
         Control::ExposureEv,
         {1, -1},
         {"+10.00", "+9.75"}},
        {"ExposureWithoutHdrDoesNotMove", no_hdr, no_change, false, Control::ExposureEv, {1}, {"inherit"}},
        {"ExposureOtherBackend", no_hdr, no_change, true, Control::ExposureEv, {-1}, {"-0.25"}},
        {"TextureFilteringNeedsAnisotropyAboveOne",
         no_anisotropy,
         no_change,
         false,
         Control::TextureFiltering,
         {1, 1, 1},
         {"original", "trilinear", "inherit"}},
        {"TextureFilteringLeftFromInherit",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::TextureFiltering,
         {-1},
         {"anisotropic"}},
        {"PostAaLeftFromInheritIsLast",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::PostAA,
         {-1, -1, -1},
         {"fxaa", "off", "inherit"}},
        {"SsaoUnsupportedSkipsOn",
         bare_capabilities(),
         no_change,
         false,
         Control::AmbientOcclusion,
         {1, 1, -1},
         {"off", "inherit", "off"}},
        {"BloomNeedsHdr", no_hdr, no_change, false, Control::Bloom, {-1}, {"off"}},
        {"DenoisingWithoutRayEffectsOnlyOff",
         denoise,
         no_change,
         true,
         Control::RtDenoising,
         {1, 1},
         {"off", "inherit"}},
        {"DenoisingStandardWithoutHighQuality",
         denoise,
         with_rt,
         false,
         Control::RtDenoising,
         {1, 1, 1},
         {"off", "standard", "inherit"}},
        {"DenoisingUnsupported", llvmpipe_capabilities(), with_rt, false, Control::RtDenoising, {-1}, {"off"}},
        {"FrameLimitOffTable",
         llvmpipe_capabilities(),
         [](Settings& s) { s.frame_limit = 75; },
         false,
         Control::FrameLimit,
         {1},
         {"30 FPS"}},
        {"FrameLimitOffTableLeft",
         llvmpipe_capabilities(),
         [](Settings& s) { s.frame_limit = 75; },
         false,
         Control::FrameLimit,
         {-1},
         {"240 FPS"}},
        {"FrameLimitWrapsToUnlimited",
         llvmpipe_capabilities(),
         [](Settings& s) { s.frame_limit = 240; },
         false,
         Control::FrameLimit,
         {1},
         {"unlimited"}},
        {"ResolutionOffTable",
         llvmpipe_capabilities(),
         [](Settings& s) {
             // 1000 x 700 is not in the table, so a step right goes to the first entry and a step
             // left to the last.
             s.width = 1000;
             s.height = 700;
         },
         false,
         Control::Resolution,
         {1},
         {"640x480"}},
        {"ResolutionOffTableLeft",
         llvmpipe_capabilities(),
         [](Settings& s) {
             s.width = 1000;
             s.height = 700;
         },
         false,
         Control::Resolution,
         {-1},
         {"3840x2160"}},
        {"FullscreenIgnoresStep",
         llvmpipe_capabilities(),
         no_change,
         false,
         Control::Fullscreen,
         {-1, -1},
         {"on", "off"}},
        {"VsyncToggles", llvmpipe_capabilities(), no_change, false, Control::VSync, {1}, {"off"}},
    };
}

// Test names already say which case ran; the bytes of the record would not.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class PanelStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(PanelStepTest, StepsThroughAcceptableStates) {
    const StepCase& c = GetParam();
    PanelFixture f;
    f.configure(opengl_settings(), c.capabilities);
    f.panel->open();
    // The switch runs before prepare so that the case's edits are not undone by the backend
    // change.
    if (c.switch_renderer) f.panel->change(Control::Renderer, 1);
    c.prepare(f.panel->working);
    // Relies on the Control order: controls from Resolution on are on tab 2, those from
    // RtReflections up to Resolution are on tab 1, and the rest are on tab 0.
    const int tab = c.control >= Control::Resolution ? 2 : c.control >= Control::RtReflections ? 1 : 0;
    f.panel->activate(tab, 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        f.panel->change(c.control, c.steps[i]);
        EXPECT_EQ(f.requested(c.control), c.expected[i]) << "after step " << i;
    }
}

// The name generator uses each case's name field so failures read as the row that failed.
INSTANTIATE_TEST_SUITE_P(Rows, PanelStepTest, ::testing::ValuesIn(step_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PanelProfileTest, PresetClearsEverythingCustomKeepsEverything) {
    PanelFixture f;
    f.configure_open();
    Settings& w = f.panel->working;
    w.renderer = "vulkan";
    w.rt_effects = 3;
    w.graphics.preset = q::Preset::ultra;
    w.graphics.ssao = true;
    w.graphics.material_overrides.push_back({"glass", 0.5f, 0.5f, std::nullopt});
    // refresh_rows is needed after editing working directly, or the rows would still show the
    // opened values.
    f.panel->refresh_rows();
    EXPECT_EQ(f.requested(Control::Profile), "custom");

    f.panel->change(Control::Profile, 1);  // custom + 1 wraps to original
    // Choosing original resets the graphics settings to defaults, the renderer to opengl and
    // rt_effects to 0.
    EXPECT_EQ(w.graphics, q::GraphicSettings{});
    EXPECT_EQ(w.renderer, "opengl");
    EXPECT_EQ(w.rt_effects, 0u);
    EXPECT_EQ(f.requested(Control::Profile), "original");

    f.panel->change(Control::Profile, -1);  // original - 1 is custom: only the mark
    // Stepping to custom only sets backend_override; the preset and renderer are left as they
    // were.
    EXPECT_TRUE(w.graphics.backend_override);
    EXPECT_EQ(w.graphics.preset, q::Preset::original);
    EXPECT_EQ(w.renderer, "opengl");
    EXPECT_STREQ(f.panel->header, "GRAPHICS  |  REQUESTED: custom  |  BASE: original");

    // set_profile with ultra switches to vulkan, sets rt_effects to 7 and clears the custom mark.
    f.panel->set_profile(q::Preset::ultra);
    EXPECT_EQ(w.renderer, "vulkan");
    EXPECT_EQ(w.rt_effects, 7u);
    EXPECT_FALSE(w.graphics.backend_override);
    f.panel->change(Control::Profile, 1);  // ultra + 1 is custom
    EXPECT_EQ(w.graphics.preset, q::Preset::ultra);
    EXPECT_EQ(w.rt_effects, 7u);
}

TEST(PanelRowsTest, QualityRowsShowRequestAppliedAndLimits) {
    PanelFixture f;
    Settings s = opengl_settings();
    s.graphics.msaa = 8;
    s.graphics.exposure_ev = -1.5f;
    f.configure(s, llvmpipe_capabilities());
    f.panel->open();
    // Tab 0 shows 12 rows after open.
    ASSERT_EQ(f.panel->row_count, 12u);
    const GraphicsPanel::Row* msaa = f.row(Control::MsaaSamples);
    EXPECT_STREQ(msaa->requested, "8");
    EXPECT_STREQ(msaa->applied, "4");  // llvmpipe reduces 8 to 4
    EXPECT_TRUE(msaa->enabled);
    EXPECT_EQ(msaa->label, "MSAA samples");
    EXPECT_STREQ(f.row(Control::ExposureEv)->requested, "-1.50");
    EXPECT_STREQ(f.row(Control::Renderer)->applied, "opengl");
    EXPECT_STREQ(f.row(Control::Profile)->requested, "custom");
    EXPECT_STREQ(f.panel->help,
                 "Inherit uses the selected base. Limited controls: see STATUS for actual capabilities.");

    PanelFixture bare;
    bare.configure(opengl_settings(), bare_capabilities());
    bare.panel->open();
    // With bare capabilities only the first two rows are enabled.
    for (std::uint32_t i = 0; i < bare.panel->row_count; ++i)
        EXPECT_EQ(bare.panel->rows[i].enabled, i < 2) << bare.panel->rows[i].label;

    // Tab 2 has four rows and tab 3 one read-only status row.
    bare.panel->activate(2, 1);
    ASSERT_EQ(bare.panel->row_count, 4u);
    EXPECT_STREQ(bare.row(Control::Resolution)->applied, "1280x720");
    EXPECT_STREQ(bare.row(Control::VSync)->applied, "on");
    EXPECT_STREQ(bare.row(Control::FrameLimit)->requested, "60 FPS");
    bare.panel->activate(3, 1);
    ASSERT_EQ(bare.panel->row_count, 1u);
    EXPECT_STREQ(bare.panel->rows[0].requested, "1 / 1");
    EXPECT_STREQ(bare.panel->rows[0].applied, "read-only runtime data");
}

TEST(PanelRowsTest, LongRendererNameIsCutToTheRowBuffer) {
    PanelFixture f;
    Settings s = opengl_settings();
    s.renderer = std::string(40, 'x');
    f.configure(s, bare_capabilities());
    f.panel->open();
    // A 40-character renderer name comes back as its first 31 characters.
    EXPECT_EQ(std::string(f.row(Control::Renderer)->requested), std::string(31, 'x'));
}

}  // namespace
}  // namespace vrel::ui::test
