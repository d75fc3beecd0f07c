/*
 * Tests how the graphics panel exchanges settings with the run loop through the fixture's panel.
 * Nothing opens until the first `configure` report. An Apply sets `pending`, and `take_request`
 * hands the request out once. While `pending`, edits other than status paging are refused. The
 * next report clears `pending`: on success `working` and `live` both take the reported settings,
 * and on an apply error `working` keeps the edits until REVERT. Ray effect masks are checked
 * against the renderer and the reported support mask before a request is issued.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui_graphics_panel_fixture.hpp"

namespace vrel::ui::test {
namespace {

// The default fixture points its resources at a directory that does not exist and never loads
// them, yet the font and the 1x1 white solid image already have slots. With no report, `open`
// leaves the panel hidden, `draw` emits no quads and no request exists.
TEST(PanelRequestTest, NothingOpensOrDrawsBeforeTheFirstReport) {
    PanelFixture f;
    EXPECT_EQ(f.panel->font_image, f.resources.find("time_beyazfont_2.tga"));
    const assets::Image& white = f.resources.images.at(f.panel->solid_image);
    EXPECT_EQ(white.width, 1u);
    EXPECT_EQ(white.pixels, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(f.panel->capabilities.sample_counts, 1u);
    EXPECT_EQ(f.panel->resolved.samples, 1u);

    f.panel->open();
    EXPECT_FALSE(f.panel->visible);
    std::vector<ImageQuad> quads;
    Painter painter{&f.resources, &quads, 0, 0};
    f.panel->draw(painter);
    EXPECT_TRUE(quads.empty());
    EXPECT_FALSE(f.panel->take_request());
}

TEST(PanelRequestTest, ApplyWaitsForTheReportAndAssumesNothing) {
    PanelFixture f;
    f.configure_open();
    // A step of +1 from "inherit" gives "off". Activating the same row later, while pending, must
    // leave it at "off".
    f.panel->change(Control::AmbientOcclusion, 1);
    f.panel->activate(f.apply_item(), 1);
    EXPECT_TRUE(f.panel->pending);
    EXPECT_STREQ(f.panel->help, "Apply requested; awaiting runtime result. No success is assumed.");

    // While the request is out, rows other than paging, a second APPLY and REVERT do nothing.
    f.panel->activate(f.item(Control::AmbientOcclusion), 1);
    EXPECT_EQ(f.requested(Control::AmbientOcclusion), "off");
    // This write bypasses the pending guard on purpose. It shows that APPLY and REVERT left
    // `working` alone, while the request taken below has no `pbr` value, so it reflects the
    // settings as they were at the Apply.
    f.panel->working.graphics.pbr = true;
    f.panel->activate(f.apply_item(), 1);
    f.panel->activate(f.revert_item(), 1);
    EXPECT_EQ(f.panel->working.graphics.pbr, std::optional<bool>(true));

    // The request is handed out once; `pending` stays true until a report arrives.
    const std::optional<Settings> taken = f.panel->take_request();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->graphics.ssao, std::optional<bool>(false));
    EXPECT_FALSE(taken->graphics.pbr);
    EXPECT_FALSE(f.panel->take_request());
    EXPECT_TRUE(f.panel->pending);
    f.panel->activate(f.apply_item(), 1);  // still pending: no second request
    EXPECT_FALSE(f.panel->take_request());

    // Closing keeps the request outstanding; the report ends it and the panel stays as it was.
    f.panel->activate(3, 1);
    // Closing does not cancel the request. The report below clears `pending`, sets `working` and
    // `live` to the reported settings and keeps the STATUS tab, whose index is 3.
    f.panel->close();
    Settings now = *taken;
    f.configure(now, llvmpipe_capabilities());
    EXPECT_FALSE(f.panel->pending);
    EXPECT_EQ(f.panel->working, now);
    EXPECT_EQ(f.panel->live, now);
    EXPECT_EQ(f.panel->current_tab, 3);
    f.panel->open();
    f.panel->activate(f.apply_item(), 1);
    EXPECT_TRUE(f.panel->take_request());
}

// The report carries an apply error, so `live` follows it: 800x600 becomes the first resolution
// entry. `working` keeps the refused request, so Bloom still reads "on" until REVERT copies `live`
// back.
TEST(PanelRequestTest, RunLoopFailureKeepsTheEditsUntilRevert) {
    PanelFixture f;
    f.configure_open();
    f.panel->change(Control::Bloom, -1);
    f.panel->apply();
    const Settings request = *f.panel->take_request();

    Settings live = opengl_settings();
    live.width = 800;
    live.height = 600;
    f.configure(live, llvmpipe_capabilities(), "Vulkan device lost");
    EXPECT_FALSE(f.panel->pending);
    EXPECT_EQ(f.panel->live, live);
    EXPECT_EQ(f.panel->working, request);
    EXPECT_EQ(f.requested(Control::Bloom), "on");
    EXPECT_STREQ(f.panel->help, "Apply error: see STATUS for the complete runtime message.");
    EXPECT_EQ(f.panel->resolutions[0].width, 800u);
    EXPECT_EQ(f.panel->resolutions[0].height, 600u);

    f.panel->activate(f.revert_item(), 1);
    EXPECT_EQ(f.panel->working, live);
    EXPECT_EQ(f.requested(Control::Bloom), "inherit");

    // The first report ever takes the settings whatever it says.
    PanelFixture first;
    // A panel that has never had a report adopts the reported settings even with an error, so this
    // edit of `frame_limit` is discarded.
    first.panel->working.frame_limit = 5;
    first.configure(live, llvmpipe_capabilities(), "failed");
    EXPECT_EQ(first.panel->working, live);
}

// On OpenGL with support mask 0, enabling shadows changes nothing. After the renderer steps to
// "vulkan", shadows and global illumination give mask 6 and set `backend_override`. Stepping the
// renderer again returns to OpenGL; there a bit can still be cleared (6 to 2) but not set again,
// and Apply is refused with an error instead of a request.
TEST(PanelRequestTest, RayEffectsNeedVulkanAndSupport) {
    PanelFixture f;
    f.configure_open();
    f.panel->activate(1, 1);
    ASSERT_EQ(f.panel->row_count, 4u);
    f.panel->change(Control::RtShadows, 1);  // OpenGL supports none: nothing happens
    EXPECT_EQ(f.panel->working.rt_effects, 0u);
    EXPECT_EQ(f.requested(Control::RtShadows), "off");

    f.panel->activate(0, 1);
    f.panel->change(Control::Renderer, 1);
    EXPECT_EQ(f.panel->working.renderer, "vulkan");
    f.panel->activate(1, 1);
    f.panel->change(Control::RtShadows, 1);
    f.panel->change(Control::RtGlobalIllumination, 1);
    EXPECT_EQ(f.panel->working.rt_effects, 6u);
    EXPECT_TRUE(f.panel->working.graphics.backend_override);
    EXPECT_EQ(f.requested(Control::RtShadows), "on");

    // Back on OpenGL the bits may still be cleared, but not applied.
    f.panel->activate(0, 1);
    f.panel->change(Control::Renderer, 1);
    f.panel->activate(1, 1);
    f.panel->change(Control::RtGlobalIllumination, 1);
    EXPECT_EQ(f.panel->working.rt_effects, 2u);
    f.panel->change(Control::RtGlobalIllumination, 1);
    EXPECT_EQ(f.panel->working.rt_effects, 2u);
    f.panel->apply();
    EXPECT_FALSE(f.panel->pending);
    EXPECT_FALSE(f.panel->take_request());
    EXPECT_EQ(f.panel->apply_error, "Ray effects require the Vulkan backend.");
    EXPECT_STREQ(f.panel->help, "Apply error: see STATUS for the complete runtime message.");
    EXPECT_NE(f.panel->status.find("Apply error:\nRay effects require the Vulkan backend.\n"), std::string::npos);
}

// The report says Vulkan with support mask 2, so only the shadows row is enabled and the
// reflections step is ignored. A mask of 3 written directly is refused at Apply, with the runtime
// detail appended after a line feed. The ultra preset's mask of 7 is passed on unchecked.
TEST(PanelRequestTest, UnsupportedMaskOfACustomRequestIsRefusedWithTheDetail) {
    PanelFixture f;
    Settings vulkan = opengl_settings();
    vulkan.renderer = "vulkan";
    f.configure(vulkan, llvmpipe_capabilities(), {}, "no ray query; shadows only", 2, "vulkan");
    f.panel->open();
    f.panel->activate(1, 1);
    EXPECT_TRUE(f.row(Control::RtShadows)->enabled);
    EXPECT_FALSE(f.row(Control::RtReflections)->enabled);
    f.panel->change(Control::RtReflections, 1);  // not supported: stays off
    f.panel->change(Control::RtShadows, 1);
    EXPECT_EQ(f.panel->working.rt_effects, 2u);

    f.panel->working.rt_effects = 3;
    f.panel->apply();
    EXPECT_EQ(f.panel->apply_error,
              "Requested ray effects are not supported by the initialized runtime.\nno ray query; shadows only");
    EXPECT_FALSE(f.panel->take_request());

    // The ultra preset's own mask is for the run loop to judge.
    f.panel->set_profile(q::Preset::ultra);
    f.panel->apply();
    const std::optional<Settings> taken = f.panel->take_request();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->rt_effects, 7u);
}

// Reopening drops unapplied edits: `working` returns to the live settings, and tab, focus and row
// count reset to the first tab's values.
TEST(PanelRequestTest, OpenDiscardsUnappliedEdits) {
    PanelFixture f;
    f.configure_open();
    f.panel->activate(2, 1);
    f.panel->change(Control::Fullscreen, 1);
    f.panel->focus = 5;
    f.panel->close();
    f.panel->open();
    EXPECT_TRUE(f.panel->visible);
    EXPECT_FALSE(f.panel->working.fullscreen);
    EXPECT_EQ(f.panel->current_tab, 0);
    EXPECT_EQ(f.panel->focus, 0);
    EXPECT_EQ(f.panel->row_count, 12u);
}

}  // namespace
}  // namespace vrel::ui::test
