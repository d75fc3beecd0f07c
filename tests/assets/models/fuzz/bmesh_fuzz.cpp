// Fuzz entry: "bmesh" mesh files (other input goes to the model decoder), then tangents of the result.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "assets/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto mesh = vrel::assets::decode_mesh(std::span<const std::uint8_t>(data, size));
        vrel::assets::generate_source_tangents(mesh.vertices, mesh.indices, mesh.tangents);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
