#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vrel::assets::detail {

// One row of the source game's alias table: a script identifier (compared
// exactly) and its file name for each value of the row's selector.
struct SourceAlias {
    std::string_view key;
    std::int32_t axis = 0;  // 0 no selector, 1 ATQ, 2 MTQ, 3 STQ
    std::array<std::string_view, 4> variants{};
};

inline constexpr std::size_t source_alias_count = 672;

extern const std::array<SourceAlias, source_alias_count> source_aliases;

}  // namespace vrel::assets::detail
