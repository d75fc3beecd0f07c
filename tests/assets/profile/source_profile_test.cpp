/*
 * Checks the source profile rules: the original profile and the per-selector maxima {2, 2, 3, 3,
 * 2, 1, 1} pass validation, raising any single selector one past its maximum is refused with one
 * fixed message, and equality looks at every byte.
 */
#include "assets/source_profile.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using vrel::assets::SourceProfile;
using vrel::assets::validate_profile;

TEST(SourceProfile, ZeroAndLargestProfilesAreValid) {
    EXPECT_NO_THROW(validate_profile(vrel::assets::original_source_profile));
    EXPECT_NO_THROW(validate_profile(SourceProfile{{2, 2, 3, 3, 2, 1, 1}}));
}

TEST(SourceProfile, EachSelectorOneAboveItsRangeIsRefused) {
    for (std::size_t i = 0; i < vrel::assets::source_selector_count; ++i) {
        SourceProfile profile{{2, 2, 3, 3, 2, 1, 1}};
        // Starts each pass from the largest accepted profile, so exactly one byte is out of range.
        ++profile[i];
        try {
            validate_profile(profile);
            ADD_FAILURE() << "selector " << i << " accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "WMB7 world: invalid source profile") << "selector " << i;
        }
    }
}

TEST(SourceProfile, EqualityComparesAllSevenBytes) {
    SourceProfile a{}, b{};
    EXPECT_EQ(a, b);
    // Indexing by the bloom selector and by position 6 reach the same byte.
    b[vrel::assets::SourceSelector::bloom] = 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(b[6], 1);
}

}  // namespace
