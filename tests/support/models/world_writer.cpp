/*
 * Serializes WMB7 world descriptions for tests. object_bytes turns one object into its record, and
 * write_wmb7_objects puts a count and an offset table before the records. write_wmb7 places that
 * section and any extra sections after a 156-byte header of magic and 19 offset/length pairs.
 * Overrides let a test replace the count, the offsets or any descriptor, so headers can disagree
 * with the data; world_with builds the usual object list.
 */
#include "support/models/world_writer.hpp"

#include "support/models/byte_writer.hpp"

namespace vrel::test {
namespace {

std::vector<std::uint8_t> object_bytes(const WmbObject& o) {
    ByteWriter w;
    if (o.level_info) {
        const auto& l = *o.level_info;
        // A level information record is type 5, then 12 zero bytes, its fields, the lightmap size
        // code byte, two zero bytes and six words.
        w.u32(5).zeros(12).f32(l.sun_pan).f32(l.sun_tilt).u32(l.flags).f32(l.scalar).u8(l.byte);
        w.u8(l.lightmap_size_code).zeros(2);
        for (auto word : l.words) w.u32(word);
    } else if (o.entity) {
        const auto& e = *o.entity;
        // The type word is 3 for legacy entities and 7 otherwise; either way, position, angles and
        // scale follow as nine floats.
        w.u32(e.legacy ? 3 : 7);
        for (float v : e.origin) w.f32(v);
        for (float v : e.angles) w.f32(v);
        for (float v : e.scale) w.f32(v);
        if (e.legacy) {
            w.field(e.name, 20);
            // A legacy file name over 13 bytes takes the whole 33-byte span that otherwise holds a
            // 13-byte file and a 20-byte action, so the action is not written.
            if (e.file.size() > 13) {
                w.field(e.file, 33);
            } else {
                w.field(e.file, 13).field(e.action, 20);
            }
            w.zeros(3);
            // Legacy records keep only the first 8 of the 20 skills.
            for (std::size_t i = 0; i < 8; ++i) w.f32(e.skills[i]);
            w.u32(e.flags).f32(e.ambient);
        } else {
            // Current records use 33-byte text fields and one padding byte before all 20 skills.
            w.field(e.name, 33).field(e.file, 33).field(e.action, 33).zeros(1);
            for (float s : e.skills) w.f32(s);
            w.u32(e.flags).f32(e.ambient).f32(e.albedo).u32(e.path).u32(e.attached);
            w.field(e.material, 33).field(e.text1, 33).field(e.text2, 33).zeros(33);
        }
    }
    // Raw bytes follow whatever was written, or form the whole record when the object has neither
    // level information nor an entity.
    w.raw(o.raw);
    return w.bytes;
}

}  // namespace

std::vector<std::uint8_t> write_wmb7_objects(const WmbFile& file) {
    std::vector<std::vector<std::uint8_t>> records;
    for (const auto& o : file.objects) records.push_back(object_bytes(o));
    const std::uint32_t count = file.object_count.value_or(static_cast<std::uint32_t>(records.size()));
    ByteWriter w;
    w.u32(count);
    std::vector<std::uint32_t> offsets;
    // Offsets count from the section start, with the first record right after the count and one
    // word per record. Two records of 40 and 60 bytes give offsets 12 and 52.
    std::uint32_t at = 4 + 4 * static_cast<std::uint32_t>(records.size());
    for (const auto& r : records) {
        offsets.push_back(at);
        at += static_cast<std::uint32_t>(r.size());
    }
    // An override replaces the whole table, and its length sets how many words are written,
    // independently of the count.
    if (file.object_offsets) offsets = *file.object_offsets;
    for (auto o : offsets) w.u32(o);
    for (const auto& r : records) w.raw(r);
    return w.bytes;
}

std::vector<std::uint8_t> write_wmb7(const WmbFile& file) {
    std::array<WmbSection, 19> sections{};
    ByteWriter body;
    // Sections start right after the header: the 4-byte magic plus 19 descriptors of 8 bytes each.
    std::uint32_t at = 156;
    auto place = [&](std::size_t index, const std::vector<std::uint8_t>& bytes) {
        sections[index] = {at, static_cast<std::uint32_t>(bytes.size())};
        body.raw(bytes);
        at += static_cast<std::uint32_t>(bytes.size());
    };
    if (file.palette) {
        // The palette section is 16 bytes of 0xEE followed by the 768 palette bytes.
        std::vector<std::uint8_t> palette(16, 0xEE);
        palette.insert(palette.end(), file.palette->begin(), file.palette->end());
        place(0, palette);
    }
    // Objects always go in section 15, after the palette if there is one. Placing the same index
    // again overwrites its descriptor, but the earlier bytes stay in the body.
    place(15, write_wmb7_objects(file));
    for (const auto& [index, bytes] : file.extra_sections) place(index, bytes);
    // Overrides are applied last, so they take precedence over the descriptors that place
    // computed.
    for (const auto& [index, section] : file.descriptor_overrides) sections[index] = section;
    ByteWriter w;
    w.raw("WMB7");
    for (const auto& s : sections) w.u32(s.offset).u32(s.length);
    w.raw(body.bytes);
    return w.bytes;
}

WmbFile world_with(const std::vector<WmbEntity>& entities) {
    WmbFile file;
    // Level information comes first, then the entities in the given order.
    file.objects.push_back(WmbObject{WmbLevelInfo{}, std::nullopt, {}});
    for (const auto& e : entities) file.objects.push_back(WmbObject{std::nullopt, e, {}});
    return file;
}

}  // namespace vrel::test
