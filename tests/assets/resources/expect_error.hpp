#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vrel::test {

// Expects `call` to throw std::runtime_error whose message is exactly `message`.
template <typename Call>
void expect_error(Call&& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), message);
    }
}

}  // namespace vrel::test
