/*
 * Exercises MenuVideo on small fixture files. It covers which frame update() writes for a given
 * elapsed time and looping at the stream's or the container's duration. It also covers rejection
 * of bad elapsed times and of any destination other than the native-size image first bound, and
 * the message each failing step gives. failure() turns a thrown runtime_error into its text so
 * messages compare as strings, and shows() samples the centre pixel. One test checks that every
 * thread gets the same decoder library object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/menu_video.hpp"
#include "ui/video_decoder_library.hpp"

namespace vrel::ui {
namespace {

// The files made by make_video_fixtures.sh before the suite runs.
std::filesystem::path fixture(const std::string& name) {
    const char* dir = std::getenv("VREL_VIDEO_FIXTURES");
    if (dir == nullptr) throw std::logic_error("VREL_VIDEO_FIXTURES is not set");
    return std::filesystem::path(dir) / name;
}

// Returns the what() text of a runtime_error thrown by f, or "no failure" when f returns normally;
// other exception types pass through to gtest.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// The colour in the middle of the picture, each channel within 6 of the expected one after YUV.
::testing::AssertionResult shows(const assets::Image& image, int red, int green, int blue) {
    // Pixel (width / 2, height / 2) at four bytes each: for 64x48 that is row 24, column 32, byte
    // offset (24 * 64 + 32) * 4 = 6272. The image must already hold a frame of its stated size.
    const std::uint8_t* p = image.pixels.data() + ((image.height / 2) * image.width + image.width / 2) * 4;
    // Alpha must be exactly opaque; only the colour channels get the tolerance.
    if (std::abs(p[0] - red) <= 6 && std::abs(p[1] - green) <= 6 && std::abs(p[2] - blue) <= 6 && p[3] == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows " << int{p[0]} << "," << int{p[1]} << "," << int{p[2]} << ","
                                         << int{p[3]};
}

TEST(MenuVideo, ShowsTheFrameDueAndLoopsOverTheDuration) {
    MenuVideo video(fixture("red_lime.wmv"));  // its WMA stream is skipped
    EXPECT_EQ(video.width(), 64);
    EXPECT_EQ(video.height(), 48);
    assets::Image surface;
    // The first update binds surface as the destination and sizes it to 64 * 48 * 4 bytes; true
    // means a new frame was written.
    EXPECT_TRUE(video.update(0.0, surface));
    EXPECT_EQ(surface.width, 64u);
    EXPECT_EQ(surface.pixels.size(), 64u * 48 * 4);
    EXPECT_TRUE(shows(surface, 255, 0, 0));
    // The same time again brings no new frame due, so update reports false.
    EXPECT_FALSE(video.update(0.0, surface));
    EXPECT_TRUE(video.update(0.55, surface));  // a later red frame
    EXPECT_TRUE(shows(surface, 255, 0, 0));
    EXPECT_TRUE(video.update(1.25, surface));
    EXPECT_TRUE(shows(surface, 0, 255, 0));
    EXPECT_TRUE(video.update(2.1, surface));  // past the duration: back to the start
    EXPECT_TRUE(shows(surface, 255, 0, 0));
    EXPECT_TRUE(video.update(3.5, surface));
    EXPECT_TRUE(shows(surface, 0, 255, 0));

    // 3.4 is earlier than the last time given, 3.5, so update throws; restart() then lets time
    // begin again at 0.
    EXPECT_EQ(failure([&] { video.update(3.4, surface); }),
              "menu video: elapsed time must be finite, nonnegative and monotonic");
    video.restart();
    EXPECT_TRUE(video.update(0.0, surface));
    EXPECT_TRUE(shows(surface, 255, 0, 0));
}

// The decoder libraries are opened once, on the worker the preload starts,
// whichever thread asks for them first and however often.
TEST(MenuVideo, TheDecoderLibrariesLoadOnceForEveryThread) {
    // The main thread preloads first, then each worker preloads again; none of this may open a
    // second copy.
    preload_video_decoder_library();
    std::vector<const VideoDecoderLibrary*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            preload_video_decoder_library();
            // Only the address is kept, and it is compared after every thread has joined.
            seen[i] = &video_decoder_library();
        });
    for (auto& thread : threads) thread.join();
    const VideoDecoderLibrary& library = video_decoder_library();
    for (const VideoDecoderLibrary* each : seen) EXPECT_EQ(each, &library);
    // Spot-checks that an avformat entry point and an swscale entry point were both resolved.
    EXPECT_NE(library.avformat_open_input, nullptr);
    EXPECT_NE(library.sws_freeContext, nullptr);
    // Decoding still works after the concurrent calls.
    MenuVideo video(fixture("red_lime.wmv"));
    EXPECT_EQ(video.width(), 64);
}

TEST(MenuVideo, ElapsedTimeMustBeFiniteNonNegativeAndMonotonic) {
    // -0.5 is negative, NaN and infinity are not finite. Each value gets a fresh video, so no
    // earlier time could turn the check into a monotonic failure instead.
    for (const double elapsed :
         {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        MenuVideo video(fixture("red_lime.wmv"));
        assets::Image surface;
        EXPECT_EQ(failure([&] { video.update(elapsed, surface); }),
                  "menu video: elapsed time must be finite, nonnegative and monotonic")
            << elapsed;
    }
}

TEST(MenuVideo, LoopsAtTheContainerDurationWhenTheStreamHasNone) {
    MenuVideo video(fixture("red_blue.mkv"));
    assets::Image surface;
    EXPECT_TRUE(video.update(0.0, surface));
    EXPECT_TRUE(shows(surface, 255, 0, 0));
    // 0.75 lands on the blue frame; since 1.0 is already the start again, this file loops after
    // one second.
    EXPECT_TRUE(video.update(0.75, surface));
    EXPECT_TRUE(shows(surface, 0, 0, 255));
    EXPECT_TRUE(video.update(1.0, surface));  // exactly one duration: the first frame again
    EXPECT_TRUE(shows(surface, 255, 0, 0));
}

// A destination of the wrong width is refused on first use. After the first update binds surface,
// a different image is refused too, and so is surface once its pixels shrink to 16 bytes.
TEST(MenuVideo, TheDestinationStaysTheBoundNativeSizeImage) {
    const std::string message = "menu video: destination must retain its native-size RGBA image allocation";
    MenuVideo video(fixture("red_lime.wmv"));
    assets::Image wrong_size;
    wrong_size.width = 32;
    wrong_size.height = 48;
    wrong_size.pixels.assign(32 * 48 * 4, 0);
    EXPECT_EQ(failure([&] { video.update(0.0, wrong_size); }), message);

    MenuVideo bound_video(fixture("red_lime.wmv"));
    assets::Image surface;
    assets::Image other;
    // This call binds surface, so the later calls are checked against it.
    bound_video.update(0.0, surface);
    EXPECT_EQ(failure([&] { bound_video.update(0.1, other); }), message);
    surface.pixels.resize(16);
    EXPECT_EQ(failure([&] { bound_video.update(0.2, surface); }), message);
}

TEST(MenuVideo, UnusableFilesFailWithTheirStep) {
    const std::string prefix = "menu video: ";
    EXPECT_EQ(failure([] { MenuVideo video(fixture("missing.wmv")); }),
              prefix + "open source: No such file or directory");
    EXPECT_EQ(failure([] { MenuVideo video(fixture("sound_only.wma")); }),
              prefix + "find supported video stream: Stream not found");
    EXPECT_EQ(failure([] { MenuVideo video(fixture("wide.mkv")); }),
              prefix + "video dimensions exceed native image limits");
    const std::string truncated = failure([] {
        MenuVideo video(fixture("truncated.wmv"));
        assets::Image surface;
        // The truncated file opens and fails only while decoding, so time is stepped in 0.05 s
        // increments up to 5 s; the first throw ends the loop, and only the common prefix is
        // compared.
        for (double t = 0.0; t < 5.0; t += 0.05) video.update(t, surface);
    });
    EXPECT_TRUE(truncated.starts_with(prefix)) << truncated;
}

}  // namespace
}  // namespace vrel::ui
