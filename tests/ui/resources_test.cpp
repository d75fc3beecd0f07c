/*
 * Tests for Resources, which maps image and model names to slots, loads them from a game
 * directory, and keeps parallel per-slot arrays. Those arrays hold CPU images, GPU images, view
 * pointers and revision counters. Files come either loose or from the Vrel.wrs container. The
 * fixture writes a container with two TGA images and a model, plus one loose BMP. Tests register
 * names, call load, and inspect the arrays. Names must be registered before load, and a later load
 * handles only slots added since.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/models/model_writers.hpp"
#include "support/temp_dir.hpp"
#include "ui/resources.hpp"

namespace vrel::ui {
namespace {

// Copies the writers' byte buffer into a string for write_file.
std::string text(const test::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Two pixels: opaque black, then half-transparent red.
test::RgbaPixels black_and_red() {
    return {2, 1, {0, 0, 0, 255, 255, 0, 0, 128}};
}

// A game directory with the interface's container and one loose image.
class ResourcesTest : public ::testing::Test {
protected:
    ResourcesTest() {
        test::TgaOptions tga24;
        tga24.depth = 24;
        tga24.alpha_bits = 0;
        // 24-bit TGA with no alpha bits, used to check that a later colour key request is ignored.
        const std::vector<test::ContainerMember> members{
            {"keyed.tga", test::write_tga(black_and_red())},
            {"plain24.tga", test::write_tga(test::test_pattern(4, 2), tga24)},
            {"gauge.mdl", test::write_sample_mdl7({"Frame1", "Frame2"})},
        };
        test::write_file(dir_ / "Vrel.wrs", text(test::write_wrs3(members)));
        test::write_file(dir_ / "Loose.bmp", text(test::write_bmp(test::test_pattern(3, 3))));
    }

    test::TempDir dir_{"ui-resources"};
    // A 1024 x 768 canvas selects tier 2, as the first test checks.
    Resources resources_{dir_.path(), std::nullopt, 1024, 768};
};

TEST_F(ResourcesTest, AddingANameTwiceKeepsItsSlotAndOnlyGainsClearBlack) {
    const auto keyed = resources_.add("keyed.tga", false, false, 0);
    const auto plain = resources_.add("plain24.tga", false, false, 0);
    // Re-adding a registered name returns its existing slot; the test name says only the
    // clear_black request is merged in.
    EXPECT_EQ(resources_.add("keyed.tga", true, true, 0x40000), keyed);
    EXPECT_EQ(resources_.add("plain24.tga", false, true, 0), plain);
    EXPECT_EQ(resources_.find("plain24.tga"), plain);
    EXPECT_EQ(resources_.tier, 2);
    resources_.load();

    // clear_black reached the first slot's CPU copy; its GPU image keeps the file's alpha.
    EXPECT_EQ(resources_.images[keyed].pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 128}));
    ASSERT_NE(resources_.gpu_image_views[keyed], nullptr);
    // storage[3] is the alpha of the first pixel in the GPU copy, still 255 from the file.
    EXPECT_EQ(resources_.gpu_image_views[keyed]->storage[3], 255);
    // The second registration's colour key was ignored.
    EXPECT_FALSE(resources_.gpu_image_views[plain]->keyed);
    // One load leaves a loaded slot at revision 1.
    EXPECT_EQ(resources_.revisions[keyed], 1u);
}

TEST_F(ResourcesTest, LoadResolvesLooseFilesAndContainerMembersAndThenOnlyWhatIsNew) {
    const auto loose = resources_.add("loose.BMP", false, true, 0);  // the catalog ignores case
    const auto model = resources_.add_model("gauge.mdl");
    // Models are deduplicated by name just like images.
    EXPECT_EQ(resources_.add_model("gauge.mdl"), model);
    const auto live = resources_.add_image({});
    resources_.load();
    EXPECT_EQ(resources_.images[loose].width, 3u);
    EXPECT_EQ(resources_.models[model].groups.size(), 1u);
    EXPECT_EQ(resources_.revisions[live], 1u);  // a pixel slot is live from the start and never loaded
    EXPECT_EQ(resources_.gpu_image_views[live], nullptr);

    // The second load loads only the slot added since the first; the loose image stays at revision
    // 1.
    const auto later = resources_.add("plain24.tga", false, false, 0);
    resources_.load();
    EXPECT_EQ(resources_.revisions[loose], 1u);
    EXPECT_EQ(resources_.revisions[later], 1u);
    EXPECT_EQ(resources_.images[later].width, 4u);
}

TEST_F(ResourcesTest, AMissingNameFailsTheWholeLoad) {
    const auto keyed = resources_.add("keyed.tga", false, false, 0);
    resources_.add("missing.tga", false, false, 0);
    // A missing name throws runtime_error, and nothing from the same load is kept: the image that
    // was found stays empty at revision 0.
    EXPECT_THROW(resources_.load(), std::runtime_error);
    EXPECT_TRUE(resources_.images[keyed].pixels.empty());
    EXPECT_EQ(resources_.revisions[keyed], 0u);
}

TEST_F(ResourcesTest, UnregisteredNamesAndSlotsOutOfRangeAreRefused) {
    resources_.add_image({});
    try {
        // find refuses any name that was never added here, and puts the name in the message.
        resources_.find("LY_Fade.bmp");
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "UI image was not registered: LY_Fade.bmp");
    }
    // Only slot 0 exists, so slot 1 is out of range for both calls.
    EXPECT_THROW(resources_.mark_dynamic(1), std::out_of_range);
    EXPECT_THROW(resources_.set_gpu_image(1, {}), std::out_of_range);
}

TEST_F(ResourcesTest, GpuImageViewsStayValidAndDynamicSlotsDropThem) {
    const auto keyed = resources_.add("keyed.tga", false, false, 0);
    resources_.load();
    const assets::GpuImage* view = resources_.gpu_image_views[keyed];
    // Adding 600 names grows the slot arrays, and the earlier view pointer must still point at the
    // same GPU image.
    for (int i = 0; i < 600; ++i) resources_.add("extra" + std::to_string(i) + ".tga", false, false, 0);
    EXPECT_EQ(resources_.gpu_image_views[keyed], view);
    EXPECT_EQ(view->width, 2u);

    // Marking a slot dynamic drops its GPU view and storage but keeps the CPU image and its
    // revision.
    resources_.mark_dynamic(keyed);
    EXPECT_EQ(resources_.gpu_image_views[keyed], nullptr);
    EXPECT_TRUE(resources_.gpu_images[keyed].storage.empty());
    EXPECT_EQ(resources_.images[keyed].width, 2u);
    EXPECT_EQ(resources_.revisions[keyed], 1u);
}

TEST(ResourcesOptions, UploadOptionsCarryTheSlotBitsIntoTheRuntimeContext) {
    assets::GpuImageRuntimeContext context;
    context.flags = 0x1;
    const Resources with{"/nonexistent", context, 640, 480};
    // The slot bits 0x40000 are ORed into the context's 0x1 to give 0x40001. The key flag comes
    // from the first argument, and the target bits are 16 for BMP and 32 for TGA.
    const auto options = with.gpu_upload_options(true, 0x40000);
    EXPECT_TRUE(options.key);
    EXPECT_EQ(options.bmp_target_bits, 16);
    EXPECT_EQ(options.tga_target_bits, 32);
    ASSERT_TRUE(options.runtime.has_value());
    EXPECT_EQ(options.runtime->flags, 0x40001u);
    const Resources without{"/nonexistent", std::nullopt, 1280, 1024};
    // Without a runtime context the options carry none, and 1280 x 1024 selects tier 3.
    EXPECT_FALSE(without.gpu_upload_options(false, 0x40000).runtime.has_value());
    EXPECT_EQ(without.tier, 3);
}

}  // namespace
}  // namespace vrel::ui
