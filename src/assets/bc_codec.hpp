#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "assets/gpu_image.hpp"

namespace vrel::assets::detail {

// Sixteen texels of a 4x4 block in row-major order, each red, green, blue, alpha.
using BcTexel = std::array<float, 4>;
using BcTexelBlock = std::array<BcTexel, 16>;

// Whether a quantiser spreads its rounding error to the neighbouring texels.
enum class Dither : bool { off = false, on = true };

// 8 for BC1, 16 for BC2 and BC3; throws for any other format.
std::size_t bc_block_bytes(GpuImageFormat format);

// Decodes one block from the start of `block`; bytes after the block are ignored.
void decode_bc_block(GpuImageFormat format, std::span<const std::uint8_t> block, BcTexelBlock& texels);

// Encodes one block at the start of `target`. The output is fixed to the bit:
// renderers upload these bytes and both must receive the same ones.
void encode_bc_block(GpuImageFormat format, const BcTexelBlock& texels, std::span<std::uint8_t> target, Dither dither);

}  // namespace vrel::assets::detail
