/*
 * Uploads every mip level and face of a validated GPU image into the texture bound to a 2D or
 * cube-map target. Block-compressed data goes to the driver as is when the context has the
 * matching S3TC support, which probe_texture_compression reports. Otherwise an RGBA8 decode is
 * uploaded, and the returned pair flags that precision may differ, with a reason.
 * GpuTextureUnpackState snapshots the pixel-store and unpack-buffer state when it is created and
 * writes it back when it leaves scope, so the upload's changes are undone even when a level
 * throws.
 */
#include "rendering/opengl/gpu_texture_upload.hpp"

#include <optional>
#include <stdexcept>

namespace vrel::rendering::opengl {
namespace {

// pixel_type is also 0 for the block formats, which go through glCompressedTexImage2D and never
// read it.
struct FormatMapping {
    GLenum internal_format;
    GLenum pixel_format;  // 0 for the block formats
    GLenum pixel_type;
};

// Indexed by the GpuImageFormat value; the unit sizes come from the assets layer's table.
constexpr std::array<FormatMapping, 6> format_mappings{{
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0},
}};

// Both reasons are string literals, so the pointer returned to the caller stays valid
// indefinitely.
constexpr const char* decode_fallback_reason =
    "Source BC format unsupported by OpenGL context; explicit RGBA8 decode changes implementation precision";
constexpr const char* canonical_fallback_reason =
    "Canonical image carries an implementation precision fallback; bit-identical source GPU parity is not established";

// Only the three block formats consult the capability flags; every uncompressed format counts as
// supported.
bool block_supported(assets::GpuImageFormat format, GpuTextureCapabilities support) {
    switch (format) {
        case assets::GpuImageFormat::bc1:
            return support.dxt1;
        case assets::GpuImageFormat::bc2:
            return support.dxt3;
        case assets::GpuImageFormat::bc3:
            return support.dxt5;
        default:
            return true;
    }
}

// The cube face enums are consecutive starting at positive X, so face 0 to 5 selects +X, -X, +Y,
// -Y, +Z, -Z; a 2D target ignores the face.
GLenum face_target(GLenum target, std::uint32_t face) {
    return target == GL_TEXTURE_2D ? target : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
}

// Level `l` of a decoded copy: level 0 in the pixels, the others in the lower
// level bytes, each level's faces back to back.
const std::uint8_t* decoded_level(const assets::Image& decoded, std::size_t l, const assets::GpuImageLevel& level,
                                  std::uint32_t faces) {
    // Tightly packed RGBA8 for all faces, computed in 64 bits: a 64 x 32 level with 6 faces needs
    // 64 * 4 * 32 * 6 = 49152 bytes.
    const std::uint64_t bytes = std::uint64_t{level.width} * 4 * level.height * faces;
    if (l == 0) {
        if (decoded.pixels.size() < bytes) throw std::runtime_error("OpenGL GPU image: decoded level out of range");
        return decoded.pixels.data();
    }
    // Level l lives at levels[l - 1]. Comparing the bytes left after the offset, rather than
    // offset + bytes, keeps the bound check from overflowing.
    if (l - 1 >= decoded.levels.size() || decoded.levels[l - 1].offset > decoded.lower_level_bytes.size() ||
        decoded.lower_level_bytes.size() - decoded.levels[l - 1].offset < bytes)
        throw std::runtime_error("OpenGL GPU image: decoded level out of range");
    return decoded.lower_level_bytes.data() + decoded.levels[l - 1].offset;
}

}  // namespace

GpuTextureCapabilities probe_texture_compression() {
    // The combined extension covers all three formats; without it, each format falls back to its
    // own extension.
    if (SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc")) return {true, true, true};
    return {SDL_GL_ExtensionSupported("GL_EXT_texture_compression_dxt1"),
            SDL_GL_ExtensionSupported("GL_ANGLE_texture_compression_dxt3"),
            SDL_GL_ExtensionSupported("GL_ANGLE_texture_compression_dxt5")};
}

GpuTextureUnpackState::GpuTextureUnpackState(InspectionGL& gl) : gl_(gl) {
    for (std::size_t i = 0; i < names.size(); ++i) glGetIntegerv(names[i], &values_[i]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer_);
}

GpuTextureUnpackState::~GpuTextureUnpackState() {
    for (std::size_t i = 0; i < names.size(); ++i) glPixelStorei(names[i], values_[i]);
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer_));
}

std::pair<bool, const char*> upload_bound_gpu_image(InspectionGL& gl, GLenum target, const assets::GpuImage& image,
                                                    GpuTextureCapabilities support) {
    // The format is checked before its enum value is used as an index into format_mappings.
    if (!assets::is_known_gpu_format(image.format)) throw std::runtime_error("OpenGL GPU image: unsupported format");
    const FormatMapping mapping = format_mappings[static_cast<std::uint32_t>(image.format)];
    const std::uint32_t unit_bytes = assets::gpu_image_unit_bytes(image.format);
    const bool block = assets::is_block_format(image.format);
    assets::validate_gpu_image(image);
    // A cube map needs exactly six square faces; a 2D target takes one face.
    const bool layout_ok = target == GL_TEXTURE_2D ? image.faces == 1 : image.faces == 6 && image.width == image.height;
    if (!layout_ok) throw std::runtime_error("OpenGL GPU image: target does not match face layout");
    for (const auto& level : image.levels) {
        // Compressed rows must hold exactly ceil(width / 4) blocks, so width 10 needs 3 blocks'
        // worth of bytes. Uncompressed rows must be whole pixels so GL_UNPACK_ROW_LENGTH can
        // express the pitch.
        const bool pitch_ok = block ? level.row_pitch == static_cast<std::uint64_t>((level.width + 3) / 4) * unit_bytes
                                    : level.row_pitch % unit_bytes == 0;
        if (!pitch_ok) throw std::runtime_error("OpenGL GPU image: row pitch cannot be represented without repacking");
    }

    std::optional<assets::Image> decoded;
    std::pair<bool, const char*> result{false, nullptr};
    // Decoding happens only for an unsupported block format. A transcoded image is still uploaded
    // as is and only marked as a precision fallback.
    if (block && !block_supported(image.format, support)) {
        decoded = assets::decode_gpu_image(image);
        result = {true, decode_fallback_reason};
    } else if (image.transcoded) {
        result = {true, canonical_fallback_reason};
    }

    // The snapshot is taken before any store or binding changes. Unbinding the unpack buffer makes
    // the data pointers below refer to client memory rather than buffer offsets.
    GpuTextureUnpackState saved(gl);
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);

    for (std::size_t l = 0; l < image.levels.size(); ++l) {
        const auto& level = image.levels[l];
        const auto width = static_cast<GLsizei>(level.width);
        const auto height = static_cast<GLsizei>(level.height);
        if (decoded) {
            // Decoded rows are tightly packed, so the row length equals the level width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
            const std::uint8_t* level_pixels = decoded_level(*decoded, l, level, image.faces);
            const std::uint64_t face_bytes = std::uint64_t{level.width} * 4 * level.height;
            for (std::uint32_t f = 0; f < image.faces; ++f)
                glTexImage2D(face_target(target, f), static_cast<GLint>(l), GL_RGBA8, width, height, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, level_pixels + f * face_bytes);
            // Skips the storage-based path, which would otherwise upload the undecoded blocks over
            // the RGBA8 level.
            continue;
        }
        const std::uint8_t* data = image.storage.data() + level.byte_offset;
        if (block) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            // The compressed size is block rows times pitch: height 10 gives 3 block rows.
            const auto size =
                static_cast<GLsizei>(static_cast<std::uint64_t>((level.height + 3) / 4) * level.row_pitch);
            for (std::uint32_t f = 0; f < image.faces; ++f)
                gl.glCompressedTexImage2D(face_target(target, f), static_cast<GLint>(l), mapping.internal_format, width,
                                          height, 0, size, data + f * level.face_stride);
        } else {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(level.row_pitch / unit_bytes));
            for (std::uint32_t f = 0; f < image.faces; ++f)
                glTexImage2D(face_target(target, f), static_cast<GLint>(l), static_cast<GLint>(mapping.internal_format),
                             width, height, 0, mapping.pixel_format, mapping.pixel_type, data + f * level.face_stride);
        }
    }
    // Clamping the level range to the authored levels lets the texture be complete without
    // generated mipmaps beyond them.
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.levels.size()) - 1);
    return result;
}

}  // namespace vrel::rendering::opengl
