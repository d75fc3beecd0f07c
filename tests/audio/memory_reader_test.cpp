/*
 * Drives the byte-buffer reader's callbacks, typed with libsndfile's sf_count_t, over small
 * buffers. A seek may land anywhere from 0 to the length inclusive; any other target returns -1
 * and leaves the cursor where it was. A read returns only the bytes that remain.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/memory_reader.hpp"

namespace vrel::audio {
namespace {

TEST(MemoryReader, SeeksWithinTheBytesOnly) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    MemoryReader reader(bytes);
    EXPECT_EQ(memory_length(&reader), 10);

    struct Step {
        sf_count_t offset;
        int whence;
        sf_count_t result;
        sf_count_t cursor;
    };
    // The steps run in order, each from the cursor the previous one left, so the expected results
    // depend on that order: -8 from 7 would reach -1 and is refused.
    const std::array<Step, 10> steps = {{
        {4, SEEK_SET, 4, 4},
        {3, SEEK_CUR, 7, 7},
        {-8, SEEK_CUR, -1, 7},  // before the start: refused, cursor kept
        {0, SEEK_END, 10, 10},  // exactly the end is allowed
        {1, SEEK_END, -1, 10},  // one beyond is not
        {-10, SEEK_END, 0, 0},
        {11, SEEK_SET, -1, 0},
        {10, SEEK_SET, 10, 10},
        {0, 7, -1, 10},  // unknown whence
        {INT64_MIN, SEEK_END, -1, 10},
    }};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.offset << " from " << step.whence);
        EXPECT_EQ(memory_seek(step.offset, step.whence, &reader), step.result);
        EXPECT_EQ(memory_tell(&reader), step.cursor);
    }
}

TEST(MemoryReader, ReadsWhatIsLeftAndNothingAtTheEnd) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    MemoryReader reader(bytes);
    std::array<std::uint8_t, 8> out{};
    // Zero and negative counts read nothing and leave the cursor at the start.
    EXPECT_EQ(memory_read(out.data(), 0, &reader), 0);
    EXPECT_EQ(memory_read(out.data(), -3, &reader), 0);
    EXPECT_EQ(memory_read(out.data(), 2, &reader), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // Asking for 8 with 3 bytes left (cursor at 2 of 5) returns 3 and fills out[2..4].
    EXPECT_EQ(memory_read(out.data(), 8, &reader), 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(memory_tell(&reader), 5);
    EXPECT_EQ(memory_read(out.data(), 8, &reader), 0);
}

}  // namespace
}  // namespace vrel::audio
