// The WMB7 world file: section table, palette, level information and entity records; entity transforms.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "assets/world.hpp"
#include "assets/world_names.hpp"

namespace vrel::assets {
namespace {

using detail::world_fail;

// The header is the 4-byte signature followed by 19 (offset, length) pairs: 4 + 19 × 8 = 156
// bytes.
constexpr std::size_t header_size = 156;
constexpr std::size_t section_count = 19;
constexpr std::size_t palette_section = 0;
constexpr std::size_t texture_section = 2;
constexpr std::size_t objects_section = 15;
// A 16-byte prefix followed by the 768 bytes copied into WorldScene::palette.
constexpr std::size_t palette_bytes = 784;
// Record sizes include the 4-byte type word; parse_world requires each record to span exactly its
// size.
constexpr std::size_t level_info_size = 60;
constexpr std::size_t legacy_entity_size = 136;
constexpr std::size_t entity_size = 372;

// Only sections 0, 2, 10, 12, 14 and 15 may hold data; of those, 10, 12 and 14 are accepted but
// not read here.
constexpr bool must_be_empty(std::size_t i) {
    return i == 1 || (i >= 3 && i <= 9) || i == 11 || i == 13 || (i >= 16 && i <= 18);
}

// Positional reads inside one span; every range is checked before it is read.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Written as a subtraction so that position plus length cannot wrap around.
    void need(std::size_t position, std::size_t length) const {
        if (position > bytes_.size() || length > bytes_.size() - position) world_fail("truncated section or record");
    }
    std::uint32_t u32(std::size_t position) const {
        need(position, 4);
        const std::uint8_t* p = bytes_.data() + position;
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }
    std::uint8_t u8(std::size_t position) const {
        need(position, 1);
        return bytes_[position];
    }
    // Reinterprets the little-endian bits as a float and rejects NaN and infinity.
    float number(std::size_t position) const {
        float value;
        const std::uint32_t bits = u32(position);
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) world_fail("nonfinite object property");
        return value;
    }
    // Reads a fixed-width field up to its first NUL; a field with no NUL yields all length bytes.
    // The whole field is range-checked even if it ends early. Control bytes before the NUL fail,
    // while bytes 0x80 and above pass.
    std::string text(std::size_t position, std::size_t length) const {
        need(position, length);
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t c = bytes_[position + i];
            if (c == 0) break;
            if (c < 0x20 || c == 0x7F) world_fail("control character in object string");
            out.push_back(static_cast<char>(c));
        }
        return out;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Offsets are relative to the record start, whose first 4 bytes hold the type the caller already
// read; bytes 4 to 15 are not read.
void read_level_info(const Reader& r, std::size_t at, WorldScene& scene) {
    scene.sun_pan = r.number(at + 16);
    scene.sun_tilt = r.number(at + 20);
    scene.info_flags = r.u32(at + 24);
    scene.info_scalar = r.number(at + 28);
    scene.info_byte = r.u8(at + 32);
    scene.lightmap_size_code = r.u8(at + 33);
    if (scene.lightmap_size_code > 2) world_fail("invalid lightmap size code");
    for (std::size_t i = 0; i < 6; ++i) scene.info_words[i] = r.u32(at + 36 + 4 * i);
}

// index is the record's position in the object table, counting the level info, so entity indices
// can skip a value. path and attached may range from 0 to count inclusive.
WorldEntity read_entity(const Reader& r, std::size_t at, bool legacy, std::uint32_t index, std::uint32_t count) {
    WorldEntity e;
    e.index = index;
    e.legacy = legacy;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        e.origin[axis] = r.number(at + 4 + 4 * axis);
        e.angles[axis] = r.number(at + 16 + 4 * axis);
        e.scale[axis] = r.number(at + 28 + 4 * axis);
    }
    if (!legacy) {
        e.name = r.text(at + 40, 33);
        e.file = r.text(at + 73, 33);
        e.action = r.text(at + 106, 33);
        for (std::size_t i = 0; i < 20; ++i) e.skills[i] = r.number(at + 140 + 4 * i);
        e.flags = r.u32(at + 220);
        e.ambient = r.number(at + 224);
        e.albedo = r.number(at + 228);
        e.path = r.u32(at + 232);
        e.attached = r.u32(at + 236);
        e.material = r.text(at + 240, 33);
        e.text1 = r.text(at + 273, 33);
        e.text2 = r.text(at + 306, 33);
        if (e.path > count || e.attached > count) world_fail("invalid object attachment index");
    } else {
        e.name = r.text(at + 40, 20);
        e.file = r.text(at + 60, 13);
        e.action = r.text(at + 73, 20);
        // A full 13-byte file field carries on over the action field: the name then has up to 32 characters.
        if (r.u8(at + 72) != 0) {
            // Re-read as 33 bytes, 60 to 92, so the file name takes over the action field and
            // action is dropped.
            e.file = r.text(at + 60, 33);
            e.action.clear();
        }
        // Legacy records have 8 skills; the other 12 keep their zero default, and albedo is fixed
        // at 50.
        for (std::size_t i = 0; i < 8; ++i) e.skills[i] = r.number(at + 96 + 4 * i);
        e.flags = r.u32(at + 128);
        e.ambient = r.number(at + 132);
        e.albedo = 50.0f;
    }
    // One entity whose file field fails detail::resource_name rejects the whole world.
    if (!detail::resource_name(e.file)) world_fail("unsafe or empty entity resource name");
    return e;
}

}  // namespace

WorldScene parse_world(std::span<const std::uint8_t> bytes) {
    const std::size_t length = bytes.size();
    if (length < header_size) world_fail("truncated section or record");
    if (std::memcmp(bytes.data(), "WMB7", 4) != 0) world_fail("unsupported signature");
    const Reader file(bytes);

    std::array<std::uint32_t, section_count> offsets{}, lengths{};
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::uint32_t o = file.u32(4 + 8 * i);
        const std::uint32_t n = file.u32(8 + 8 * i);
        // Offset and length must be zero together; an empty section has no position.
        if ((o == 0) != (n == 0)) world_fail("inconsistent empty section");
        if (n != 0) {
            if (o < header_size) world_fail("section overlaps header");
            if (o > length || n > length - o) world_fail("truncated section or record");
            // Half-open ranges [o, o+n) are compared in 64 bits against every earlier non-empty
            // section, so [200,300) and [300,400) may touch but not share a byte.
            for (std::size_t j = 0; j < i; ++j)
                if (lengths[j] != 0 && std::uint64_t{o} < std::uint64_t{offsets[j]} + lengths[j] &&
                    std::uint64_t{offsets[j]} < std::uint64_t{o} + n)
                    world_fail("overlapping sections");
        }
        offsets[i] = o;
        lengths[i] = n;
    }
    // At least one section must begin right after the header, so files with padding or a larger
    // header are refused.
    bool starts_at_header = false;
    for (std::size_t i = 0; i < section_count; ++i)
        if (lengths[i] != 0 && offsets[i] == header_size) starts_at_header = true;
    if (!starts_at_header) world_fail("unsupported WMB7 header dialect or padding");
    for (std::size_t i = 0; i < section_count; ++i)
        if (must_be_empty(i) && lengths[i] != 0) world_fail("unsupported nonempty geometry/material section");
    // The texture section may only be a single 4-byte zero.
    if (lengths[texture_section] != 0 && (lengths[texture_section] != 4 || file.u32(offsets[texture_section]) != 0))
        world_fail("unsupported embedded textures");

    WorldScene scene;
    if (lengths[palette_section] != 0) {
        if (lengths[palette_section] != palette_bytes) world_fail("invalid palette boundary");
        std::memcpy(scene.palette.data(), bytes.data() + offsets[palette_section] + 16, scene.palette.size());
        scene.has_palette = true;
    }

    if (lengths[objects_section] == 0) world_fail("missing objects section");
    const std::size_t n = lengths[objects_section];
    const Reader objects(bytes.subspan(offsets[objects_section], n));
    const std::uint32_t count = objects.u32(0);
    // The table of count offsets after the count word must fit in the section.
    if (count == 0 || count > (n - 4) / 4) world_fail("invalid object count");
    // 68 bytes hold one table entry and the 60-byte level info (4 + 4 + 60). Each further object
    // needs a 4-byte entry and at least a 136-byte legacy record, 140 bytes. A 208-byte section
    // thus allows at most 2 objects, which bounds reserve before any record is read.
    if (n < 68 || count > (n - 68) / 140 + 1) world_fail("object count cannot fit supported record boundaries");
    scene.object_count = count;
    // One object must be the level info, so at most count − 1 are entities.
    scene.entities.reserve(count - 1);

    bool level_info = false;
    const std::size_t table_end = 4 + 4 * std::size_t{count};
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t at = objects.u32(4 + 4 * std::size_t{k});
        // A record ends where the next table offset begins, or at the section end for the last
        // one; offsets must therefore rise strictly and start after the table.
        const std::size_t end = k + 1 < count ? objects.u32(4 + 4 * (std::size_t{k} + 1)) : n;
        if (at < table_end || at >= end || end > n) world_fail("invalid object offset or boundary");
        const std::size_t size = end - at;
        const std::uint32_t type = objects.u32(at);
        if (type == 5) {
            // Level info must appear exactly once: a second one fails here, a missing one after
            // the loop.
            if (level_info || size != level_info_size) world_fail("invalid or duplicate level info");
            read_level_info(objects, at, scene);
            level_info = true;
        } else if (type != 3 && type != 7) {
            world_fail("unsupported object type");
        } else {
            const bool legacy = type == 3;
            if (size != (legacy ? legacy_entity_size : entity_size)) world_fail("invalid entity record boundary");
            scene.entities.push_back(read_entity(objects, at, legacy, k, count));
        }
    }
    if (!level_info) world_fail("missing level info");
    scene.has_level_info = true;
    return scene;
}

// Angles are degrees turned to radians in double. Columns 0 to 2 are the rotated axes scaled by
// scale[0..2], and column 3 is the origin. With zero angles and scale (2, 3, 4) the result is
// diag(2, 3, 4, 1) plus the translation.
std::array<float, 16> world_entity_transform(const WorldEntity& e) {
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (!std::isfinite(e.origin[axis]) || !std::isfinite(e.angles[axis]) || !std::isfinite(e.scale[axis]))
            world_fail("nonfinite entity transform");
    constexpr double radians = 0.017453292519943295;
    const double c1 = std::cos(e.angles[0] * radians), s1 = std::sin(e.angles[0] * radians);
    const double c2 = std::cos(e.angles[1] * radians), s2 = std::sin(e.angles[1] * radians);
    const double c3 = std::cos(e.angles[2] * radians), s3 = std::sin(e.angles[2] * radians);
    const double sx = e.scale[0], sy = e.scale[1], sz = e.scale[2];
    const std::array<double, 16> m = {
        sx * (c1 * c2),
        sx * (s1 * c2),
        sx * s2,
        0.0,
        sy * ((-c1 * s2) * s3 - s1 * c3),
        sy * (c1 * c3 - (s1 * s2) * s3),
        sy * (c2 * s3),
        0.0,
        sz * (s1 * s3 - (c1 * s2) * c3),
        sz * ((-s1 * s2) * c3 - c1 * s3),
        sz * (c2 * c3),
        0.0,
        static_cast<double>(e.origin[0]),
        static_cast<double>(e.origin[1]),
        static_cast<double>(e.origin[2]),
        1.0,
    };
    std::array<float, 16> out{};
    // Narrowing to float is checked, so a scale near the float limit fails instead of yielding
    // infinity.
    for (std::size_t i = 0; i < 16; ++i) {
        out[i] = static_cast<float>(m[i]);
        if (!std::isfinite(out[i])) world_fail("entity transform overflow");
    }
    return out;
}

}  // namespace vrel::assets
