// Decodes arbitrary bytes as a DDS file, with and without trailing bytes
// allowed; a decoded image must be valid.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "assets/dds_decoder.hpp"
#include "assets/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrel::assets;
    try {
        const auto image = detail::decode_image_bytes({data, size}, ImageSourceFormat::dds);
        detail::validate_image_rgba(image);
    } catch (const std::runtime_error&) {
    }
    try {
        const auto layout = detail::dds_layout({data, size}, detail::DdsTrailingBytes::refused);
        if (layout.levels.empty() || layout.levels.back().byte_offset + layout.levels.back().byte_length != size)
            __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
