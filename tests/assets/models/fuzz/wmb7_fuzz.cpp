// Fuzz entry: WMB7 world parsing and the transforms of its entities.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "assets/world.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto scene = vrel::assets::parse_world(std::span<const std::uint8_t>(data, size));
        for (const auto& entity : scene.entities) vrel::assets::world_entity_transform(entity);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
