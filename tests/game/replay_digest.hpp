#pragma once

// Checks shared by the scripted replays: the printed digest against its
// recorded file, and a body that holds its height to the raw unit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vrel::game {

// Compares `digest` with the recorded file; when the environment variable
// `rewrite_variable` names a path, the digest is also written there.
inline void expect_recorded_digest(const std::string& digest, const std::filesystem::path& recorded_path,
                                   const char* rewrite_variable) {
    if (const char* out = std::getenv(rewrite_variable)) std::ofstream(out) << digest;
    std::ifstream recorded(recorded_path);
    ASSERT_TRUE(recorded) << recorded_path;
    std::stringstream expected;
    expected << recorded.rdbuf();
    EXPECT_EQ(digest, expected.str());
}

// `heights` is a blank-separated list of raw heights; every one equals the first.
inline void expect_constant_heights(const std::string& heights) {
    std::istringstream values(heights);
    std::string first, next;
    values >> first;
    while (values >> next) ASSERT_EQ(next, first);
}

}  // namespace vrel::game
