/*
 * Turns image files, decoded images and skins into validated GpuImages ready for upload. load
 * picks a decoder by extension. DDS goes through gpu_dds_bytes; TGA and BMP are decoded to an
 * Image and passed to convert_image, which chooses RGBA8 or RGB565 storage and applies the colour
 * key. convert_skin routes each skin encoding to the DDS path, a packed RGB565 path or a palette
 * decode. When the options carry a runtime context, the result goes to derive_gpu_image_upload
 * instead of being keyed and validated here.
 */
#include "assets/gpu_image_construction.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "assets/dds_gpu_image.hpp"
#include "assets/gpu_image_fitting.hpp"
#include "assets/resource_reader.hpp"
#include "assets/skin_image.hpp"

namespace vrel::assets {
namespace {

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error("GPU image: " + message);
}

constexpr std::uint8_t source_value(ImageSourceFormat format) {
    return static_cast<std::uint8_t>(format);
}

// Packs one RGBA8 pixel to 5:6:5 as the source upload did: the lowest bit of
// green goes to bit 5; 8-bit BMP pixels come with red and blue exchanged.
std::uint16_t pack_565(const std::uint8_t* rgba, bool exchange_red_blue) {
    const std::uint32_t r = exchange_red_blue ? rgba[2] : rgba[0];
    const std::uint32_t g = rgba[1];
    const std::uint32_t b = exchange_red_blue ? rgba[0] : rgba[2];
    // Example: r=0xFF, g=0x81, b=0x00 gives 0xF800 | (0x10<<6) | (1<<5) = 0xFC20.
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((g & 1) << 5) | (b >> 3));
}

// Appends a tightly packed level at end and advances end; it multiplies by gpu.faces, so faces
// must be set before the first call.
void append_level(GpuImage& gpu, std::uint32_t width, std::uint32_t height, std::uint32_t unit, std::uint64_t& end) {
    GpuImageLevel level;
    level.width = width;
    level.height = height;
    level.byte_offset = end;
    level.row_pitch = std::uint64_t{unit} * width;
    level.face_stride = level.row_pitch * height;
    level.byte_length = std::uint64_t{gpu.faces} * level.face_stride;
    end += level.byte_length;
    gpu.levels.push_back(level);
}

// Finishes a conversion: runtime fitting when the options carry a context,
// else validation.
GpuImage finish(GpuImage gpu, const GpuImageUploadOptions& options) {
    // With a runtime context the fitted result is returned unvalidated here.
    if (options.runtime) return derive_gpu_image_upload(std::move(gpu), *options.runtime, options.key);
    validate_gpu_image(gpu);
    return gpu;
}

// The conversion from a decoded image; `image` may be taken over.
GpuImage convert_image(Image& image, const GpuImageUploadOptions& options) {
    // The image is validated before any of its fields are trusted.
    detail::validate_image_rgba(image);
    GpuImage gpu;
    gpu.width = image.width;
    gpu.height = image.height;
    gpu.faces = image.faces;
    gpu.source_format = source_value(image.source_format);
    gpu.source_bits = image.source_bits;
    gpu.native = image.native;
    gpu.source_alpha = image.source_alpha;
    gpu.format = GpuImageFormat::rgba8;

    // key is a local copy; DDS sources are never keyed on this path.
    bool key = options.key;
    bool exchange_red_blue = false;
    switch (image.source_format) {
        case ImageSourceFormat::dds:
            gpu.transcoded = true;
            key = false;
            break;
        case ImageSourceFormat::skin:
            // A skin counts as transcoded only when its source has 16 bits.
            gpu.transcoded = image.source_bits == 16;
            break;
        case ImageSourceFormat::bmp:
            // 8- or 24-bit BMPs go to RGB565 when the target is 16 bits, and 8-bit ones also swap
            // red and blue while packing.
            if (options.bmp_target_bits == 16 && (image.source_bits == 8 || image.source_bits == 24)) {
                gpu.format = GpuImageFormat::rgb565;
                exchange_red_blue = image.source_bits == 8;
            }
            break;
        case ImageSourceFormat::tga:
            if (image.source_bits == 24 && options.tga_target_bits == 16) gpu.format = GpuImageFormat::rgb565;
            break;
    }
    if (image.source_format != ImageSourceFormat::dds) {
        // An image with its own alpha is never keyed, and keying requires exactly one face.
        if (key && image.source_alpha) key = false;
        if (key && image.faces > 1) fail("overlay key requires a one-face image");
    }

    const std::uint32_t unit = gpu.format == GpuImageFormat::rgba8 ? 4 : 2;
    std::uint64_t end = 0;
    append_level(gpu, image.width, image.height, unit, end);
    // The level chain mirrors image.levels, so lower_level_bytes must hold those levels packed in
    // the same order.
    for (const ImageLevel& level : image.levels) append_level(gpu, level.width, level.height, unit, end);

    // RGBA8 storage takes over the pixel buffer and appends the lower levels; pixels is cleared
    // afterwards because it was moved from.
    if (gpu.format == GpuImageFormat::rgba8) {
        gpu.storage = std::move(image.pixels);
        gpu.storage.insert(gpu.storage.end(), image.lower_level_bytes.begin(), image.lower_level_bytes.end());
        image.pixels.clear();
    } else {
        // Each 4-byte pixel becomes a little-endian 16-bit value; both buffers are walked in
        // order, so the output follows the level layout built above.
        gpu.storage.resize(end);
        std::uint8_t* out = gpu.storage.data();
        for (const std::vector<std::uint8_t>* bytes : {&image.pixels, &image.lower_level_bytes}) {
            for (std::size_t at = 0; at + 4 <= bytes->size(); at += 4, out += 2) {
                const std::uint16_t packed = pack_565(bytes->data() + at, exchange_red_blue);
                out[0] = static_cast<std::uint8_t>(packed);
                out[1] = static_cast<std::uint8_t>(packed >> 8);
            }
        }
    }

    // With a runtime context no key or validation is applied here, and fitting receives
    // options.key as passed in.
    if (options.runtime) return derive_gpu_image_upload(std::move(gpu), *options.runtime, options.key);
    if (key) {
        if (gpu.format == GpuImageFormat::rgba8) {
            // The key colour is the first pixel of level 0; every pixel in every level with the
            // same RGB gets alpha 0.
            const std::uint8_t r = gpu.storage[0], g = gpu.storage[1], b = gpu.storage[2];
            for (std::size_t at = 0; at + 4 <= gpu.storage.size(); at += 4) {
                if (gpu.storage[at] == r && gpu.storage[at + 1] == g && gpu.storage[at + 2] == b) {
                    gpu.storage[at + 3] = 0;
                }
            }
            gpu.keyed = true;
        } else {
            detail::packed_overlay(gpu, gpu.storage);
        }
    }
    validate_gpu_image(gpu);
    return gpu;
}

// A path of the form container::member takes the extension of the part after the first "::"; for
// example "pack.zip::a/B.DDS" gives ".dds".
std::string lowered_extension(const std::filesystem::path& path) {
    const std::string text = path.string();
    const std::size_t split = text.find("::");
    const std::string member = split == std::string::npos ? text : text.substr(split + 2);
    std::string extension = std::filesystem::path(member).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

GpuImage load(const std::filesystem::path& path, Image* image, const GpuImageUploadOptions& options) {
    const std::string extension = lowered_extension(path);
    if (extension != ".dds" && extension != ".tga" && extension != ".bmp") {
        fail("unsupported image extension " + extension);
    }
    // Any runtime_error from reading or decoding is rethrown with the path prefixed.
    try {
        std::vector<std::uint8_t> bytes = read_resource(path);
        if (extension == ".dds") {
            GpuImage gpu = detail::gpu_dds_bytes(std::move(bytes), detail::DdsTrailingBytes::allowed, image,
                                                 options.runtime ? detail::KeepDds::yes : detail::KeepDds::no);
            return finish(std::move(gpu), options);
        }
        Image decoded =
            detail::decode_image_bytes(bytes, extension == ".tga" ? ImageSourceFormat::tga : ImageSourceFormat::bmp);
        // The file bytes are released before conversion.
        bytes = {};
        // When the caller wants the image, conversion works on a copy because convert_image may
        // take over its buffers, and the untouched decode goes to the caller.
        if (image == nullptr) return convert_image(decoded, options);
        Image copy = decoded;
        GpuImage gpu = convert_image(copy, options);
        *image = std::move(decoded);
        return gpu;
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.string() + ": " + error.what());
    }
}

GpuImage convert_skin(const Skin& skin, std::vector<std::uint8_t>&& pixels, const GpuImageUploadOptions& options,
                      std::span<const std::uint8_t> palette) {
    // Flag bit 8 requests mip levels.
    const bool mips = (skin.flags & 8) != 0;
    // encoding must lie in 0..7 and equal the low three flag bits, and flags must stay below 64.
    if (skin.encoding > 7 || (skin.flags & 7) != skin.encoding || skin.flags >= 64) {
        fail("unsupported skin flags or format/type mismatch");
    }
    if (mips && (skin.encoding == 0 || skin.encoding == 6 || skin.encoding == 7)) {
        fail("unsupported skin mip flag for indexed, DDS or external data");
    }
    if (skin.encoding == 7) fail("skin external_reference: caller must safely resolve external_texture");
    if (skin.encoding == 6) {
        // The DDS payload is described as width bytes by one row, so width must equal the payload
        // size.
        if (skin.height != 1 || skin.width < 0 || static_cast<std::uint64_t>(skin.width) != pixels.size()) {
            fail("skin DDS descriptor must have width = payload bytes and height = 1");
        }
        GpuImage gpu = detail::gpu_dds_bytes(std::move(pixels), detail::DdsTrailingBytes::refused, nullptr,
                                             options.runtime ? detail::KeepDds::yes : detail::KeepDds::no);
        return finish(std::move(gpu), options);
    }
    // Entry 0 is forced to black, and any other entry with all channels under 8 is raised to 8, so
    // no other entry matches entry 0.
    if (skin.encoding == 0 && options.runtime) {
        if (palette.size() != 768) fail("skin missing palette: exactly 768 original RGB palette bytes required");
        std::array<std::uint8_t, 768> working;
        std::copy(palette.begin(), palette.end(), working.begin());
        working[0] = working[1] = working[2] = 0;
        for (std::size_t entry = 1; entry < 256; ++entry) {
            std::uint8_t* rgb = working.data() + 3 * entry;
            if (rgb[0] < 8 && rgb[1] < 8 && rgb[2] < 8) rgb[0] = rgb[1] = rgb[2] = 8;
        }
        // With white_palette_end set, the last entry becomes white.
        if (options.runtime->white_palette_end) working[765] = working[766] = working[767] = 255;
        Image image = decode_skin_image(skin, working);
        return convert_image(image, options);
    }
    if (skin.encoding == 2) {
        if (skin.width < 1 || skin.height < 1 || skin.width > 16384 || skin.height > 16384 ||
            std::uint64_t(skin.width) * std::uint64_t(skin.height) > gpu_image_max_texels) {
            fail("dimensions exceed 16384 per axis or 64M pixels, or are zero");
        }
        const auto width = static_cast<std::uint32_t>(skin.width);
        const auto height = static_cast<std::uint32_t>(skin.height);
        // With mips there are four levels of width>>k; divisibility by 8 keeps every level whole,
        // so 24x16 gives 12x8, 6x4 and 3x2.
        if (mips && (width % 8 != 0 || height % 8 != 0)) fail("skin mip dimensions must be divisible by 8");
        GpuImage gpu;
        gpu.width = width;
        gpu.height = height;
        gpu.format = GpuImageFormat::rgb565;
        gpu.source_format = source_value(ImageSourceFormat::skin);
        gpu.source_bits = 16;
        gpu.native = true;
        std::uint64_t end = 0;
        for (std::uint32_t k = 0; k < (mips ? 4u : 1u); ++k) append_level(gpu, width >> k, height >> k, 2, end);
        // The payload must equal the levels' total exactly; 8x8 with mips needs 128+32+8+2 = 170
        // bytes.
        if (end > gpu_image_max_bytes || end != pixels.size()) {
            fail("skin pixel payload size mismatch (base and all three mip levels required)");
        }
        gpu.storage = std::move(pixels);
        if (options.runtime) return derive_gpu_image_upload(std::move(gpu), *options.runtime, options.key);
        if (options.key) detail::packed_overlay(gpu, gpu.storage);
        validate_gpu_image(gpu);
        return gpu;
    }
    // Remaining encodings are decoded to an Image and converted like any other picture.
    Image image = decode_skin_image(skin, palette);
    return convert_image(image, options);
}

}  // namespace

namespace detail {

void packed_overlay(GpuImage& image, std::span<const std::uint8_t> input) {
    const std::uint64_t first = image.levels.front().byte_offset;
    // The key is the first pixel of level 0, read little-endian.
    const std::uint32_t key = input[first] | (std::uint32_t{input[first + 1]} << 8);
    const std::uint32_t compared = 0xFFDF;  // every bit but the lowest green one
    for (const GpuImageLevel& level : image.levels) {
        for (std::uint64_t at = level.byte_offset; at + 2 <= level.byte_offset + level.byte_length; at += 2) {
            const std::uint32_t value = input[at] | (std::uint32_t{input[at + 1]} << 8);
            // Drops green's lowest bit (bit 5) and shifts the rest down by one, keeping blue,
            // green's upper five bits and red.
            std::uint32_t packed = (value & 0x1F) | (((value >> 6) & 0x3FF) << 5);
            // Pixels that match the key apart from bit 5 keep alpha 0; for example, with key
            // 0xF800, the pixel 0xF820 stays transparent.
            if ((value & compared) != (key & compared)) packed |= 0x8000;
            image.storage[at] = static_cast<std::uint8_t>(packed);
            image.storage[at + 1] = static_cast<std::uint8_t>(packed >> 8);
        }
    }
    image.format = GpuImageFormat::argb1555;
    image.keyed = true;
}

}  // namespace detail

GpuImage load_gpu_image(const std::filesystem::path& path, const GpuImageUploadOptions& options) {
    return load(path, nullptr, options);
}

GpuImage load_gpu_image(const std::filesystem::path& path, Image& image, const GpuImageUploadOptions& options) {
    return load(path, &image, options);
}

GpuImage gpu_image_from_image(const Image& image, const GpuImageUploadOptions& options) {
    // Conversion may take over buffers, so it works on a copy.
    Image copy = image;
    return convert_image(copy, options);
}

GpuImage gpu_image_from_image(Image&& image, const GpuImageUploadOptions& options) {
    return convert_image(image, options);
}

GpuImage gpu_image_from_skin(const Skin& skin, const GpuImageUploadOptions& options,
                             std::span<const std::uint8_t> palette) {
    // Only encodings 2 and 6 use the pixel vector directly; the others pass an empty one because
    // convert_skin decodes them from the skin itself.
    std::vector<std::uint8_t> pixels =
        skin.encoding == 2 || skin.encoding == 6 ? skin.pixels : std::vector<std::uint8_t>{};
    return convert_skin(skin, std::move(pixels), options, palette);
}

GpuImage gpu_image_from_skin(Skin&& skin, const GpuImageUploadOptions& options, std::span<const std::uint8_t> palette) {
    std::vector<std::uint8_t> pixels;
    if (skin.encoding == 2 || skin.encoding == 6) pixels = std::move(skin.pixels);
    return convert_skin(skin, std::move(pixels), options, palette);
}

}  // namespace vrel::assets
