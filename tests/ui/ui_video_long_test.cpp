/*
 * Checks the largest frame MenuVideo accepts, 16384 by 4096 (2^26 pixels), and that it decodes
 * into an RGBA image. It also checks that one more row is refused when the decoder is opened.
 * Fixture files come from the directory named by VREL_VIDEO_FIXTURES.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ui/menu_video.hpp"

namespace vrel::ui {
namespace {

std::filesystem::path fixture(const std::string& name) {
    const char* dir = std::getenv("VREL_VIDEO_FIXTURES");
    // This throws a logic_error, not a runtime_error, so the catch below does not take a missing
    // setting for a refused video; the error reaches gtest instead.
    if (dir == nullptr) throw std::logic_error("VREL_VIDEO_FIXTURES is not set");
    return std::filesystem::path(dir) / name;
}

TEST(MenuVideoLarge, TwoToThe26PixelsAreTheLimit) {
    MenuVideo largest(fixture("max.mkv"));
    EXPECT_EQ(largest.width(), 16384);
    EXPECT_EQ(largest.height(), 4096);
    assets::Image surface;
    EXPECT_TRUE(largest.update(0.0, surface));
    // Four bytes per pixel: 16384 * 4096 * 4 = 268,435,456 bytes for the first frame.
    EXPECT_EQ(surface.pixels.size(), std::size_t{16384} * 4096 * 4);

    // FFmpeg's own pixel cap refuses the frame before the size check is reached.
    try {
        MenuVideo over(fixture("over.mkv"));
        ADD_FAILURE() << "16384 x 4097 was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "menu video: open video decoder: Invalid argument");
    }
}

}  // namespace
}  // namespace vrel::ui
