/*
 * ASCII-only, case-insensitive equality and membership tests for names. Bytes outside A to Z pass
 * through unchanged, so non-ASCII bytes must match exactly.
 */
#pragma once

// Name comparison of the source game's material and effect names.

#include <algorithm>
#include <span>
#include <string_view>

namespace vrel::rendering {

constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Different lengths can never match, because each byte maps to exactly one byte.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

inline bool contains_ignoring_ascii_case(std::span<const std::string_view> names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::string_view candidate) { return equals_ignoring_ascii_case(candidate, name); });
}

}  // namespace vrel::rendering
