// The pure rules of device, queue-family and swapchain choice, timing
// summaries and capture files.

#include "rendering/vulkan/capture_file.hpp"
#include "rendering/vulkan/device_choice.hpp"
#include "rendering/vulkan/frame_rules.hpp"
#include "rendering/vulkan/swapchain_choice.hpp"
#include "rendering/vulkan/timing_ring.hpp"
#include "rendering/vulkan/vulkan_unavailable_error.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vrel::rendering {
namespace {

// The aggregate is filled in field order. The "no swapchain" and "missing features" cases below
// turn off the second and the fifth field.
DeviceFacts usable(bool discrete, bool ray_tracing, std::uint32_t api = VK_API_VERSION_1_3) {
    return {api, true, discrete, true, true, ray_tracing};
}

// The device with the highest score wins, and a tie keeps the first one (two discrete gives 0). A
// device that fails a requirement, such as API 1.2, is never chosen, while 1.3 at patch 255 still
// qualifies.
TEST(DeviceChoice, ScoresPickTheBestFirstEnumerated) {
    struct Case {
        const char* name;
        std::vector<DeviceFacts> devices;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {"integrated then discrete", {usable(false, false), usable(true, false)}, 1},
        {"two discrete", {usable(true, false), usable(true, false)}, 0},
        {"ray-tracing integrated beats discrete", {usable(true, false), usable(false, true)}, 1},
        {"API 1.2 only", {usable(true, true, VK_API_VERSION_1_2)}, std::nullopt},
        {"no swapchain", {{VK_API_VERSION_1_3, false, true, true, true, false}}, std::nullopt},
        {"missing features", {{VK_API_VERSION_1_3, true, true, true, false, false}}, std::nullopt},
        {"1.3 patch level", {usable(false, false, VK_MAKE_API_VERSION(0, 1, 3, 255))}, 0},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_device(c.devices), c.chosen);
    }
    // Ray tracing is worth 1000 and discrete is worth 100, so 1100 for both. This is why a
    // ray-tracing integrated device (1000) beats a discrete one (100).
    EXPECT_EQ(device_score(usable(true, true)), 1100);
    EXPECT_EQ(device_score(usable(false, true)), 1000);
    EXPECT_EQ(device_score(usable(true, false)), 100);
}

// The fields are, by the case names, queue count, graphics, compute and present. A zero count
// makes a family unusable.
TEST(DeviceChoice, QueueFamilies) {
    using F = QueueFamilyFacts;
    struct Case {
        const char* name;
        std::vector<F> families;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> chosen;
    };
    // The walk keeps the first family that does graphics and compute, and the latest one that
    // presents. It stops at the first family that does both: for example {1, 2} in the replacement
    // case and {2, 2} when family 2 does everything.
    const Case cases[] = {
        {"one family does everything", {{1, true, true, true}}, std::pair{0u, 0u}},
        {"graphics cannot present, a transfer family can",
         {{1, true, true, false}, {1, false, false, true}},
         std::pair{0u, 1u}},
        {"a later presenting family replaces an earlier one",
         {{1, false, false, true}, {1, true, true, false}, {1, false, false, true}},
         std::pair{1u, 2u}},
        {"a family that does both ends the walk",
         {{1, true, true, false}, {1, false, false, true}, {1, true, true, true}},
         std::pair{2u, 2u}},
        {"empty families are ignored", {{0, true, true, true}, {1, true, true, true}}, std::pair{1u, 1u}},
        {"graphics without compute", {{1, true, false, true}}, std::nullopt},
        {"nothing presents", {{1, true, true, false}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_queue_families(c.families);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->graphics, c.chosen->first);
            EXPECT_EQ(chosen->present, c.chosen->second);
        }
    }
}

TEST(SwapchainChoice, SurfaceFormats) {
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const std::vector<VkSurfaceFormatKHR> undefined{{VK_FORMAT_UNDEFINED, srgb}};
    // A single UNDEFINED entry means any format is allowed, and B8G8R8A8_UNORM is picked.
    EXPECT_EQ(choose_surface_format(undefined).format, VK_FORMAT_B8G8R8A8_UNORM);
    const std::vector<VkSurfaceFormatKHR> rgba_first{{VK_FORMAT_R8G8B8A8_UNORM, srgb},
                                                     {VK_FORMAT_B8G8R8A8_UNORM, srgb}};
    // The first UNORM8 entry in list order wins, even when BGRA follows it.
    EXPECT_EQ(choose_surface_format(rgba_first).format, VK_FORMAT_R8G8B8A8_UNORM);
    const std::vector<VkSurfaceFormatKHR> srgb_only{{VK_FORMAT_B8G8R8A8_SRGB, srgb},
                                                    {VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb}};
    try {
        choose_surface_format(srgb_only);
        FAIL();
    } catch (const VulkanUnavailableError& error) {
        // The error lists the offered formats as their numeric VkFormat values (B8G8R8A8_SRGB is
        // 50, A2B10G10R10_UNORM_PACK32 is 64).
        EXPECT_STREQ(error.what(),
                     "Surface has no UNORM8 Original presentation format; available Vulkan formats: 50 64");
    }
    try {
        choose_surface_format({});
        FAIL();
    } catch (const VulkanUnavailableError& error) {
        EXPECT_STREQ(error.what(), "Surface has no image formats");
    }
}

TEST(SwapchainChoice, PresentModesImageCountsAndExtents) {
    const std::vector<VkPresentModeKHR> fifo_immediate{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    const std::vector<VkPresentModeKHR> all{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                            VK_PRESENT_MODE_MAILBOX_KHR};
    // With false, mailbox is preferred and immediate is the next choice. With true, or when the
    // list is empty, the result is fifo.
    EXPECT_EQ(present_mode_name(choose_present_mode(fifo_immediate, false)), "immediate");
    EXPECT_EQ(present_mode_name(choose_present_mode(all, false)), "mailbox");
    EXPECT_EQ(present_mode_name(choose_present_mode(all, true)), "fifo");
    EXPECT_EQ(present_mode_name(choose_present_mode({}, false)), "fifo");

    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = 2;
    caps.maxImageCount = 2;
    EXPECT_EQ(choose_image_count(caps), 2u);
    caps.maxImageCount = 0;
    // A maxImageCount of 0 means no upper limit, and the choice becomes 3 here.
    EXPECT_EQ(choose_image_count(caps), 3u);

    // A currentExtent of 0xFFFFFFFF lets the swapchain pick its own size. The request 5000 x 100
    // is clamped to the 1..4096 range, giving 4096 x 100.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    const VkExtent2D clamped = choose_extent(caps, 5000, 100);
    EXPECT_EQ(clamped.width, 4096u);
    EXPECT_EQ(clamped.height, 100u);
    caps.currentExtent = {320, 240};
    // A fixed currentExtent overrides the requested size.
    EXPECT_EQ(choose_extent(caps, 5000, 100).width, 320u);

    // Premultiplied is picked over inherit, and with no bits set the fallback is opaque.
    EXPECT_EQ(choose_composite_alpha(VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR | VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR),
              VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR);
    EXPECT_EQ(choose_composite_alpha(0), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(TimingSummary, LowerMedianAndNinetyFifthPercentile) {
    std::array<std::uint64_t, 2048> ring{};
    // A count of zero returns the previous summary unchanged: the {7, 9} passed in keeps p95 at 9.
    EXPECT_EQ(summarize_timings(ring, 0, {}).median, 0u);
    EXPECT_EQ(summarize_timings(ring, 0, {7, 9}).p95, 9u);  // nothing recorded keeps the old values
    ring[0] = 42;
    EXPECT_EQ(summarize_timings(ring, 1, {}).median, 42u);
    EXPECT_EQ(summarize_timings(ring, 1, {}).p95, 42u);
    // Entries in reverse order, so the summary must sort.
    for (std::size_t i = 0; i < 20; ++i) ring[i] = 100 - i;
    const TimingSummary twenty = summarize_timings(ring, 20, {});
    // Lower median index (20 - 1) / 2 = 9. The p95 index is ceil(20 * 0.95) - 1 = 18.
    EXPECT_EQ(twenty.median, 90u);  // sorted[9] of 81..100
    EXPECT_EQ(twenty.p95, 99u);     // sorted[18]
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = ring.size() - i;
    // A count of 3000 exceeds the 2048 slots, so only the whole ring is summarized. Values 2048..1
    // sort to 1..2048: index 1023 holds 1024, and index ceil(1945.6) - 1 = 1945 holds 1946.
    const TimingSummary full = summarize_timings(ring, 3000, {});
    EXPECT_EQ(full.median, 1024u);  // sorted[1023]
    EXPECT_EQ(full.p95, 1946u);     // sorted[1945]
}

TEST(CaptureFile, PacksBothSwapchainFormatsToRgbAndWritesExclusively) {
    // A 3 x 2 image: pixel i holds channel bytes i*10 + 1..4 in memory order.
    std::vector<std::uint8_t> bgra(24);
    // Pixel 0 holds bytes 1, 2, 3, 4 and pixel 1 holds 11, 12, 13, 14. Packing drops alpha and
    // reverses BGRA, leaving 3 * 2 * 3 = 18 bytes.
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>((i / 4) * 10 + i % 4 + 1);
    std::vector<std::uint8_t> rgba = bgra;
    ASSERT_EQ(pack_capture_pixels(bgra, VK_FORMAT_B8G8R8A8_UNORM), 18u);
    ASSERT_EQ(pack_capture_pixels(rgba, VK_FORMAT_R8G8B8A8_UNORM), 18u);
    EXPECT_EQ(std::vector<std::uint8_t>(bgra.begin(), bgra.begin() + 6),
              (std::vector<std::uint8_t>{3, 2, 1, 13, 12, 11}));
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 6),
              (std::vector<std::uint8_t>{1, 2, 3, 11, 12, 13}));
    // Byte 15 is the first channel of pixel 5: 5 * 10 + 1 = 51.
    EXPECT_EQ(rgba[15], 51u);

    test::TempDir dir("vkcapture");
    const auto path = dir / "frame.ppm";
    write_capture_ppm(path, 3, 2, {rgba.data(), 18});
    const std::string file = test::read_file(path);
    // The 11-byte P6 header plus 18 pixel bytes makes the 29-byte file.
    EXPECT_EQ(file.substr(0, 11), "P6\n3 2\n255\n");
    EXPECT_EQ(file.size(), 11u + 18u);
    try {
        // Writing to an existing path must throw and leave the first file's 29 bytes untouched.
        write_capture_ppm(path, 3, 2, {rgba.data(), 18});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot exclusively create Vulkan capture " + path.string());
    }
    EXPECT_EQ(test::read_file(path).size(), 29u);
}

TEST(FrameRules, OmittedSpriteReasonsByKind) {
    EXPECT_EQ(omitted_sprite_reason(0), "");
    EXPECT_EQ(omitted_sprite_reason(1), "source per-draw private sprite cache flags are unknown");
    EXPECT_EQ(omitted_sprite_reason(2), "source conditional sprite Euler cache is unknown");
    // Reason 3 combines the messages of reasons 1 and 2.
    EXPECT_EQ(omitted_sprite_reason(3),
              "source per-draw private sprite cache flags and conditional Euler cache are unknown");
}

}  // namespace
}  // namespace vrel::rendering
