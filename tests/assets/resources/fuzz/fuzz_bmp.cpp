// Decodes arbitrary bytes as a BMP file; a decoded image must be valid.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "assets/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto image = vrel::assets::detail::decode_image_bytes({data, size}, vrel::assets::ImageSourceFormat::bmp);
        vrel::assets::detail::validate_image_rgba(image);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
