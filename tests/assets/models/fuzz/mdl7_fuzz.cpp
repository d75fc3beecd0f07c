// Fuzz entry: MDL7 (and through it MDL4) model decoding, then sampling and posing every decoded group.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "assets/animation.hpp"
#include "assets/model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto model = vrel::assets::decode_model(std::span<const std::uint8_t>(data, size));
        for (const auto& group : model.groups) {
            if (group.frames.empty()) continue;
            std::vector<vrel::assets::Vertex> pose(group.mesh.vertices.size());
            const auto sample = vrel::assets::animation_sample(group, "", 62.5f, true);
            vrel::assets::sample_pose(group, sample, pose);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
