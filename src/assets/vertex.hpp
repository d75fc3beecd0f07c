#pragma once

#include <array>
#include <cstring>
#include <type_traits>

namespace vrel::assets {

// One vertex of a model or mesh: eight floats, compared bit for bit.
struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 2> uv{};
    std::array<float, 3> normal{};
};

static_assert(sizeof(Vertex) == 32 && std::is_trivially_copyable_v<Vertex>);

// Posing tells changes apart by the stored bytes, so -0 and +0 differ and a NaN equals itself.
inline bool same_bits(const Vertex& a, const Vertex& b) {
    return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

}  // namespace vrel::assets
