#pragma once

#include <cstdint>

// A test program that links vrel_test_counting_allocator replaces every form
// of the global operator new and operator delete (plain, array, nothrow,
// sized, aligned) with one pair over malloc and free that counts each
// allocation; it is its own program, as the replacement is process-wide.
namespace vrel::test {

// Allocations through any form of operator new since the program started.
std::uint64_t allocation_count();

}  // namespace vrel::test
