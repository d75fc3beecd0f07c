/*
 * Tests for choosing a canvas tier and for the image names registered per tier. canvas_tier picks
 * the largest of four canvases that fits the window in both width and height. names::image_names
 * lists a tier's images in registration order, including cursor and font names that differ by
 * tier. colour_image and numbered_image build names from a family's prefix and suffix.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "ui/canvas_tier.hpp"
#include "ui/resource_names.hpp"

namespace {

using namespace vrel::ui;

TEST(CanvasTier, LargestCanvasThatFitsTheWindow) {
    struct Case {
        int width, height, tier;
    };
    const Case cases[] = {
        {1920, 1080, 3}, {1920, 1000, 2}, {1280, 1024, 3}, {1280, 1023, 2}, {1279, 1024, 2},
        {1024, 768, 2},  {1024, 767, 1},  {800, 600, 1},   {800, 599, 0},   {799, 600, 0},
        {640, 480, 0},   {320, 240, 0},   {0, 0, 0},
    };
    // The thresholds are 1280 x 1024, 1024 x 768 and 800 x 600, each needing both dimensions;
    // anything smaller, even 0 x 0, gives tier 0.
    for (const Case& c : cases) EXPECT_EQ(canvas_tier(c.width, c.height), c.tier) << c.width << "x" << c.height;
}

TEST(ResourceNames, OneTierRegisters173ImagesAndAllTiers182) {
    std::set<std::string> all;
    // Each tier has 173 distinct names, and from each of the three per-tier families only its own
    // tier's entry. The other three tiers each add one name per family, so the union is 173 + 3 *
    // 3 = 182.
    for (std::size_t tier = 0; tier < canvas_tier_count; ++tier) {
        const auto images = names::image_names(tier);
        const std::set<std::string> unique(images.begin(), images.end());
        EXPECT_EQ(images.size(), 173u) << "tier " << tier;
        EXPECT_EQ(unique.size(), images.size()) << "tier " << tier;
        for (const auto* tier_names : {&names::cursor_images, &names::time_fonts, &names::digital_fonts})
            for (std::size_t other = 0; other < canvas_tier_count; ++other)
                EXPECT_EQ(unique.count(std::string((*tier_names)[other])), other == tier ? 1u : 0u)
                    << (*tier_names)[other] << " at tier " << tier;
        all.insert(images.begin(), images.end());
    }
    EXPECT_EQ(all.size(), 182u);
}

TEST(ResourceNames, RegistrationOrderStartsWithTheMenuAndEndsWithTheCursor) {
    const auto images = names::image_names(2);
    EXPECT_EQ(images.front(), "LY_Fade.bmp");
    EXPECT_EQ(images[1], "mmbtn_yeni_oyun0.tga");
    EXPECT_EQ(images.back(), "arrow_1024.tga");
    EXPECT_EQ(images[images.size() - 2], "hizpanel_ibre2.tga");
    // Tier 4 is past the last canvas and throws.
    EXPECT_THROW(names::image_names(4), std::out_of_range);
}

TEST(ResourceNames, FamiliesJoinPrefixColourOrNumberAndSuffix) {
    EXPECT_EQ(names::colour_image(names::car_images, 3), "menu_arac_sari.tga");
    EXPECT_EQ(names::colour_image(names::robot2_images, 9), "menu_robot_turuncu2.tga");
    EXPECT_EQ(names::colour_image(names::colour_captions, 0), "mmbtn_yazi_gri.tga");
    EXPECT_EQ(names::numbered_image(names::volume_images, 10), "mmbtn_ses_no10.tga");
    EXPECT_EQ(names::numbered_image(names::negative_brightness_images, 1), "mmbtn_par_nod1.tga");
    // Colour index 10 is past the car family's table and throws.
    EXPECT_THROW(names::colour_image(names::car_images, 10), std::out_of_range);
    const auto images = names::image_names(0);
    const std::set<std::string> unique(images.begin(), images.end());
    // Step 0 is registered only under the mmbtn_par_no name, not under the nod one.
    EXPECT_EQ(unique.count("mmbtn_par_nod0.tga"), 0u);
    EXPECT_EQ(unique.count("mmbtn_par_no0.tga"), 1u);
    EXPECT_EQ(unique.count("mmbtn_sunucu2.tga"), 1u);
    EXPECT_EQ(unique.count("mmbtn_hayalet3.tga"), 1u);
}

}  // namespace
