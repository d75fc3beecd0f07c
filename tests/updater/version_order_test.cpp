/*
 * Tests the updater's version grammar and ordering. validVersion accepts MAJOR.MINOR.PATCH with an
 * optional pre-release, keeps core numbers below 1000000000 and numeric identifiers within 64
 * bits, and limits the whole string to 128 characters. Build metadata, leading zeros, a 'v' prefix
 * and empty identifiers are refused. compareVersion returns -1, 0 or 1 by semantic precedence.
 */
#include "core/version.hpp"

#include <gtest/gtest.h>

namespace {

using vrel_update::compareVersion;
using vrel_update::validVersion;

TEST(VersionGrammar, AcceptsAndRejects) {
    for (const char* version :
         {"0.0.0", "1.2.3", "1.2.3-0a", "1.2.3-18446744073709551615", "999999999.0.1-rc.1", "1.0.0-alpha-beta.x-y"})
        EXPECT_TRUE(validVersion(version)) << version;
    for (const char* version : {"01.2.3", "1.2", "1.2.3-01", "1.2.3+build", "1000000000.0.0",
                                "1.2.3-18446744073709551616", "v1.2.3", "1.2.3-", "1.2.3-a..b", " 1.2.3", ""})
        EXPECT_FALSE(validVersion(version)) << version;
    EXPECT_FALSE(validVersion("1.2.3-" + QString(123, 'a')));  // 129 characters
    EXPECT_TRUE(validVersion("1.2.3-" + QString(122, 'a')));   // 128 characters
}

TEST(VersionOrder, FollowsSemanticPrecedence) {
    // A release ranks above its pre-releases, and numeric identifiers compare as numbers (2 before
    // 11) and below alphanumeric ones. Text compares by character code, so RC comes before alpha.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.2.3",        "1.10.0",        "2.0.0-RC",         "2.0.0-alpha"};
    const int count = int(std::size(ascending));
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            // Every ordered pair is checked, each entry against itself included, so both signs and
            // equality are covered.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compareVersion(ascending[i], ascending[j]), expected) << ascending[i] << " vs " << ascending[j];
        }
    }
    EXPECT_EQ(compareVersion("999999999.0.0", "999999998.999999999.999999999"), 1);
    // Numeric pre-release identifiers at the 64-bit maximum still compare as numbers.
    EXPECT_EQ(compareVersion("1.0.0-18446744073709551615", "1.0.0-18446744073709551614"), 1);
}

}  // namespace
