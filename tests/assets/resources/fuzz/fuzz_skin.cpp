// Decodes a skin built from arbitrary bytes: flags, encoding, width and
// height from the first bytes, the rest as its pixels; the palette is the
// first 768 pixel bytes when there are that many.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "assets/image.hpp"
#include "assets/skin_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    vrel::assets::Skin skin;
    skin.flags = data[0];
    skin.encoding = data[1];
    skin.width = static_cast<std::int16_t>(data[2] | (data[3] << 8));
    skin.height = static_cast<std::int16_t>(data[4] | (data[5] << 8));
    skin.pixels.assign(data + 6, data + size);
    const std::span<const std::uint8_t> palette = skin.pixels.size() >= 768
                                                      ? std::span<const std::uint8_t>(skin.pixels).first(768)
                                                      : std::span<const std::uint8_t>();
    try {
        const auto image = vrel::assets::decode_skin_image(skin, palette);
        vrel::assets::detail::validate_image_rgba(image);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
