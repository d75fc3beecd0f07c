/*
 * Test helpers that build uncompressed GPU images with a packed mip chain, read single pixels
 * back, run upload derivation and validation together, and build runtime contexts and expected
 * derivation records. uncompressed_image and pixel_at share one layout: each pixel is stored
 * lowest byte first in gpu_image_unit_bytes bytes at byte_offset + y * row_pitch + x * unit. fit
 * throws when validation fails. fit_error turns that throw into its message, so tests can compare
 * text, and an empty string means success.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "assets/gpu_image.hpp"
#include "assets/gpu_image_fitting.hpp"

namespace vrel::assets::test {

// Values for GpuImage::source_format; uncompressed_image uses bmp_source unless told otherwise.
inline constexpr std::uint8_t dds_source = 1;
inline constexpr std::uint8_t tga_source = 2;
inline constexpr std::uint8_t bmp_source = 3;
inline constexpr std::uint8_t skin_source = 4;

// A one-face uncompressed image with a packed chain of `levels` levels whose
// bytes come from `pixel(level, x, y)` (16 or 32 bits by format).
template <typename Pixel>
GpuImage uncompressed_image(GpuImageFormat format, std::uint32_t width, std::uint32_t height, std::size_t levels,
                            Pixel pixel, std::uint8_t source_format = bmp_source) {
    // Bytes per pixel for the format; a unit of 2 records 16 source bits and any other unit
    // records 32.
    const std::uint32_t unit = gpu_image_unit_bytes(format);
    GpuImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.source_format = source_format;
    image.source_bits = static_cast<std::uint8_t>(unit == 2 ? 16 : 32);
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < levels; ++k) {
        // Fields in order are width, height, byte_offset, byte_length, row_pitch and face_stride;
        // rows are tightly packed at unit * width, e.g. 4 * 5 = 20 bytes for a 5-wide 32-bit
        // level.
        GpuImageLevel level{width, height, offset, 0, std::uint64_t{unit} * width, 0};
        // A single face, so the face stride and the level length both equal row_pitch * height.
        level.face_stride = level.byte_length = level.row_pitch * height;
        // Storage grows one level at a time, so each level sits directly after the previous one
        // with no gap.
        image.storage.resize(offset + level.byte_length);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // The callback gets the level index and coordinates inside that level's own size,
                // not the base size.
                const std::uint32_t value = pixel(k, x, y);
                for (std::uint32_t b = 0; b < unit; ++b) {
                    // Lowest byte first: 0x1234 in a 16-bit format stores 0x34 then 0x12, and bits
                    // above the unit are dropped.
                    image.storage[offset + y * level.row_pitch + x * unit + b] =
                        static_cast<std::uint8_t>(value >> (8 * b));
                }
            }
        }
        offset += level.byte_length;
        image.levels.push_back(level);
        // Each axis halves with the result rounded down, stopping at 1, so 5x3 continues 2x1 and
        // then 1x1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return image;
}

// Reads one pixel back in the layout uncompressed_image writes; levels.at and storage.at throw
// std::out_of_range for a missing level or a byte past the storage.
inline std::uint32_t pixel_at(const GpuImage& image, std::size_t level, std::uint32_t x, std::uint32_t y) {
    const GpuImageLevel& l = image.levels.at(level);
    const std::uint32_t unit = gpu_image_unit_bytes(image.format);
    std::uint32_t value = 0;
    for (std::uint32_t b = 0; b < unit; ++b) {
        value |= std::uint32_t{image.storage.at(l.byte_offset + y * l.row_pitch + x * unit + b)} << (8 * b);
    }
    return value;
}

// Every result handed out must pass validation; the fixtures check it on each call.
inline GpuImage fit(GpuImage image, const GpuImageRuntimeContext& context, bool key = false) {
    GpuImage result = derive_gpu_image_upload(std::move(image), context, key);
    validate_gpu_image(result);
    return result;
}

inline std::string fit_error(GpuImage image, const GpuImageRuntimeContext& context, bool key = false) {
    // Only std::runtime_error is caught, so any other exception reaches the test.
    try {
        fit(std::move(image), context, key);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // An empty result means derivation and validation both passed.
    return "";
}

// Builds a context field by field; with the defaults there are no flags, mip_levels is 0 and
// first_pixel_key is on, while fields not listed keep their default values.
inline GpuImageRuntimeContext context_with(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t flags = 0,
                                           std::uint32_t mips = 0, bool first_pixel_key = true) {
    GpuImageRuntimeContext context;
    context.flags = flags;
    context.minimum_dimension = minimum;
    context.maximum_dimension = maximum;
    context.mip_levels = mips;
    context.first_pixel_key = first_pixel_key;
    return context;
}

inline GpuImageDerivation derivation(std::uint32_t aw, std::uint32_t ah, std::uint32_t rw, std::uint32_t rh,
                                     std::uint32_t cw, std::uint32_t ch, std::uint32_t authored, std::uint32_t kept,
                                     std::uint32_t generated, std::uint32_t resize, std::uint32_t mip, bool fills,
                                     bool regenerated) {
    // Arguments fill the record in order, and the final member is always true.
    return {aw, ah, rw, rh, cw, ch, authored, kept, generated, resize, mip, fills, regenerated, true};
}

}  // namespace vrel::assets::test
