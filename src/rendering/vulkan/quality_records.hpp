#pragma once

// The uniform records the quality passes write every frame, as plain values:
// the camera record of the occlusion passes, the frame record, and the shadow
// cascade record the scene pass samples. No device is involved.

#include <array>
#include <cstdint>
#include <optional>

#include "rendering/shadow_cascades.hpp"
#include "rendering/source_camera.hpp"
#include "rendering/vulkan/vulkan_frame_blocks.hpp"

namespace vrel::rendering {

// 92 floats: four light view-projections, splits, camera forward and
// position, count and texel size, the sun and two bias terms per cascade.
struct ShadowCascadeRecord {
    std::array<float, 92> words{};
    friend bool operator==(const ShadowCascadeRecord&, const ShadowCascadeRecord&) = default;
};
static_assert(sizeof(ShadowCascadeRecord) == 368);

namespace shadow_record_word {
inline constexpr std::size_t matrices = 0;
inline constexpr std::size_t splits = 64;
inline constexpr std::size_t forward = 68;
inline constexpr std::size_t position = 72;
inline constexpr std::size_t count = 76;
inline constexpr std::size_t texel = 77;
inline constexpr std::size_t sun = 80;
inline constexpr std::size_t half_texel_bias = 84;
inline constexpr std::size_t texel_bias = 88;
}  // namespace shadow_record_word

// Two column-major matrices: the projection and its inverse in Vulkan's clip
// conventions (y down, depth 0 to 1).
struct CameraRecord {
    std::array<float, 32> words{};
};
static_assert(sizeof(CameraRecord) == 128);

// Inverts a column-major 4x4 matrix in double precision by Gauss-Jordan
// elimination with partial pivoting (the earlier row wins a tie). Empty when
// a pivot is below 1e-12 or not finite, or the inverse leaves float range.
std::optional<std::array<float, 16>> gauss_jordan_inverse(const std::array<float, 16>& matrix);

CameraRecord camera_record(const CameraState& camera);

// The frame's globals with the camera's view matrix at byte 208.
VulkanGlobals quality_frame_record(const VulkanGlobals& globals, const std::array<float, 16>& view);

// The record of built cascades; `sun` is already in native axes.
ShadowCascadeRecord shadow_cascade_record(const quality::ShadowCascades& cascades, const CameraState& camera,
                                          const std::array<float, 3>& sun, std::uint32_t resolution);

}  // namespace vrel::rendering
