#pragma once

// The seven source selectors that chose the source game's resource variants
// and effects, one byte each, and their ranges.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vrel::assets {

// Positions of the selectors in SourceProfile, counted from 0.
enum class SourceSelector : std::size_t { atq = 0, mtq = 1, stq = 2, cgm = 3, shq = 4, ano = 5, bloom = 6 };

inline constexpr std::size_t source_selector_count = 7;

// The largest valid value of each selector, by position.
inline constexpr std::array<std::uint8_t, source_selector_count> source_selector_limits{2, 2, 3, 3, 2, 1, 1};

struct SourceProfile {
    std::array<std::uint8_t, source_selector_count> selectors{};

    constexpr std::uint8_t& operator[](std::size_t index) { return selectors[index]; }
    constexpr std::uint8_t operator[](std::size_t index) const { return selectors[index]; }
    constexpr std::uint8_t& operator[](SourceSelector s) { return selectors[static_cast<std::size_t>(s)]; }
    constexpr std::uint8_t operator[](SourceSelector s) const { return selectors[static_cast<std::size_t>(s)]; }

    friend constexpr bool operator==(const SourceProfile&, const SourceProfile&) = default;
};

// The all-zero profile: the source game's original settings.
inline constexpr SourceProfile original_source_profile{};

// Whether every selector lies in its range.
constexpr bool profile_in_range(const SourceProfile& profile) {
    for (std::size_t i = 0; i < source_selector_count; ++i)
        if (profile.selectors[i] > source_selector_limits[i]) return false;
    return true;
}

// Throws std::runtime_error "WMB7 world: invalid source profile" unless every
// selector lies in its range.
void validate_profile(const SourceProfile& profile);

}  // namespace vrel::assets
