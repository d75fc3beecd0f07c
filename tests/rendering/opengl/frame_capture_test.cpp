// PPM captures of the back buffer: the file layout, the row order, the clear
// colour, and the refusals that leave existing files and the disk alone.
#include "rendering/opengl/frame_capture.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using vrel::rendering::opengl::capture_ppm;
using vrel::test::message_of;
using vrel::test::Rgb;

class FrameCapture : public ::testing::Test {
protected:
    vrel::test::GlTestContext context;
    vrel::test::TempDir dir{"capture"};
};

TEST_F(FrameCapture, OnePixelIsAFourteenByteFile) {
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    capture_ppm(dir / "one.ppm", 1, 1);
    EXPECT_EQ(vrel::test::read_file(dir / "one.ppm"), std::string("P6\n1 1\n255\n\xff\x00\x00", 14));
}

TEST_F(FrameCapture, ClearColourAndTopRowFirst) {
    // The inspection frame's clear colour, with the window's top half painted
    // another colour so the row order shows.
    glClearColor(14.0f / 255.0f, 17.0f / 255.0f, 22.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, context.height() / 2, context.width(), context.height() / 2);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    capture_ppm(dir / "frame.ppm", context.width(), context.height());
    const auto image = vrel::test::read_ppm(dir / "frame.ppm");
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    EXPECT_EQ(image.at(0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(image.at(319, 119), (Rgb{0, 255, 0}));
    EXPECT_EQ(image.at(0, 120), (Rgb{14, 17, 22}));
    EXPECT_EQ(image.at(319, 239), (Rgb{14, 17, 22}));
    EXPECT_EQ(image.colours().size(), 2u);
}

TEST_F(FrameCapture, RefusesAnExistingFileAndLeavesItUnchanged) {
    const auto path = dir / "taken.ppm";
    vrel::test::write_file(path, "keep me");
    EXPECT_EQ(message_of([&] { capture_ppm(path, 4, 4); }),
              "Cannot create capture " + path.string() + ": " + std::strerror(EEXIST));
    EXPECT_EQ(vrel::test::read_file(path), "keep me");
}

TEST_F(FrameCapture, RefusesBadSizesBeforeCreatingTheFile) {
    // 2^29 bytes is the limit; 4096 pixels a row are 12288 bytes, so 43690 rows fit.
    const struct {
        int width;
        int height;
    } cases[] = {{0, 10}, {10, 0}, {-1, 10}, {10, -5}, {4096, 43691}, {2147483647, 1}};
    for (const auto& size : cases) {
        const auto path = dir / "refused.ppm";
        EXPECT_EQ(message_of([&] { capture_ppm(path, size.width, size.height); }),
                  "Invalid framebuffer dimensions or capture exceeds 512 MiB")
            << size.width << " x " << size.height;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
