#pragma once

#include <exception>
#include <string>

namespace vrel::test {

// The message of the exception `f` throws, or "no exception", so a test can
// compare an error's exact text in one expectation.
template <typename F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace vrel::test
