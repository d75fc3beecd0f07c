/*
 * Tests parse_world on WMB7 byte images produced by the world writer helpers. It covers a round
 * trip of level info, palette and both entity record layouts, and acceptance of reordered and
 * ignored sections. It also checks the smallest objects section and attachment bounds, and pins
 * one exact message for each way the parser refuses input. Refusals are built either by editing
 * the WmbFile model before writing or by patching bytes of a valid image, so each case carries a
 * single fault. A last test checks world_entity_transform's column-major layout, rotation sign and
 * its handling of nonfinite and very large values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "assets/world.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/world_writer.hpp"

namespace vrel::test {
namespace {

// Returns the parser's runtime_error message, or "no failure" when parsing succeeds, so each case
// needs one EXPECT_EQ; other exception types propagate.
std::string failure(const std::vector<std::uint8_t>& bytes) {
    try {
        assets::parse_world(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

TEST(Wmb7World, ParsesLevelInfoPaletteAndEntities) {
    // The modern entity fills every field, including a non-ASCII byte in the file name, to show
    // that each field comes back unchanged.
    WmbEntity modern;
    modern.origin = {1, 2, 3};
    modern.angles = {10, 20, 30};
    modern.scale = {2, 2, 2};
    modern.name = std::string(33, 'n');  // full field, no terminator
    modern.file = "kule\xC7.mdl";
    modern.action = "GMA_kule_tut";
    modern.skills[19] = 7.5f;
    modern.flags = 0x8001;
    modern.ambient = 1;
    modern.albedo = 2;
    modern.path = 3;
    modern.attached = 3;
    modern.material = "Mtl_kuleler";
    modern.text1 = "t1";
    modern.text2 = "t2";
    // The legacy layout stores fewer fields: skill 8, the authored albedo and the material come
    // back as defaults.
    WmbEntity legacy;
    legacy.legacy = true;
    legacy.name = "old";
    legacy.file = "agac.bmp";
    legacy.action = "can_agac1";
    legacy.skills[7] = 8.0f;
    legacy.skills[8] = 9.0f;  // not stored in a legacy record
    // Copied from the legacy entity, so it was written with action can_agac1, yet after parsing
    // its 31-character file name comes back with an empty action.
    WmbEntity long_name = legacy;
    long_name.file = "a_thirty_two_character_name.tga";
    WmbFile file = world_with({modern, legacy, long_name});
    std::array<std::uint8_t, 768> palette{};
    // Bytes are i*7 modulo 256, so index 40 holds 280-256=24; a shifted copy of the palette would
    // not compare equal.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    file.palette = palette;
    const auto scene = assets::parse_world(write_wmb7(file));
    EXPECT_TRUE(scene.has_palette);
    EXPECT_EQ(scene.palette, palette);
    EXPECT_TRUE(scene.has_level_info);
    // object_count 4 is the level info object plus the three entities.
    EXPECT_EQ(scene.object_count, 4u);
    EXPECT_EQ(scene.sun_pan, 30.0f);
    EXPECT_EQ(scene.sun_tilt, 45.0f);
    EXPECT_EQ(scene.info_flags, 4u);
    EXPECT_EQ(scene.info_scalar, 1.5f);
    EXPECT_EQ(scene.info_byte, 7);
    EXPECT_EQ(scene.lightmap_size_code, 1);
    EXPECT_THAT(scene.info_words, ::testing::ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));
    EXPECT_TRUE(scene.models.empty());
    EXPECT_TRUE(scene.report_lines.empty());
    ASSERT_EQ(scene.entities.size(), 3u);
    const auto& e = scene.entities[0];
    // index is the entity's position among all objects: 1 here, behind the level info, and 0 in
    // the next test, where the level info comes last.
    EXPECT_EQ(e.index, 1u);
    // parse_world leaves the model binding, source origin, material identity and runtime material
    // unset.
    EXPECT_EQ(e.model, assets::no_world_model);
    EXPECT_EQ(e.name, std::string(33, 'n'));
    EXPECT_EQ(e.file, "kule\xC7.mdl");
    EXPECT_EQ(e.action, "GMA_kule_tut");
    EXPECT_EQ(e.origin, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(e.skills[19], 7.5f);
    EXPECT_EQ(e.flags, 0x8001u);
    EXPECT_EQ(e.albedo, 2.0f);
    // Alpha reads 50 although none was set, and the legacy albedo also reads 50 where the modern
    // entity keeps its authored 2.
    EXPECT_EQ(e.alpha, 50.0f);
    EXPECT_EQ(e.path, 3u);
    EXPECT_EQ(e.material, "Mtl_kuleler");
    EXPECT_EQ(e.text2, "t2");
    EXPECT_FALSE(e.legacy);
    EXPECT_FALSE(e.source_origin.has_value());
    EXPECT_FALSE(e.material_identity.present);
    EXPECT_FALSE(e.runtime_material.has_value());
    const auto& old = scene.entities[1];
    EXPECT_TRUE(old.legacy);
    EXPECT_EQ(old.index, 2u);
    EXPECT_EQ(old.file, "agac.bmp");
    EXPECT_EQ(old.action, "can_agac1");
    EXPECT_EQ(old.skills[7], 8.0f);
    EXPECT_EQ(old.skills[8], 0.0f);
    EXPECT_EQ(old.albedo, 50.0f);
    EXPECT_TRUE(old.material.empty());
    EXPECT_EQ(scene.entities[2].file, "a_thirty_two_character_name.tga");
    EXPECT_TRUE(scene.entities[2].action.empty());
}

TEST(Wmb7World, LevelInfoMayComeLastAndIgnoredSectionsAreAccepted) {
    WmbFile file = world_with({WmbEntity{}});
    // Swapping the two objects puts the level info after the entity.
    std::swap(file.objects[0], file.objects[1]);
    // Sections 10, 12 and 14 carry bytes that are accepted, and section 2 is accepted with four
    // zero bytes; a nonzero fourth byte or a fifth byte is refused as embedded textures in the
    // refusal cases.
    file.extra_sections = {{10, {1, 2, 3}}, {12, {4}}, {14, {5, 6}}, {2, {0, 0, 0, 0}}};
    const auto scene = assets::parse_world(write_wmb7(file));
    ASSERT_EQ(scene.entities.size(), 1u);
    EXPECT_EQ(scene.entities[0].index, 0u);
    EXPECT_FALSE(scene.has_palette);
}

TEST(Wmb7World, SmallestObjectsSectionAndAttachmentBounds) {
    WmbFile only_info = world_with({});
    // 68 bytes for one object: a 4-byte count, one 4-byte offset and the 60-byte level info.
    EXPECT_EQ(write_wmb7_objects(only_info).size(), 68u);
    EXPECT_TRUE(assets::parse_world(write_wmb7(only_info)).entities.empty());
    WmbEntity at_count;
    // world_with({at_count}) has two objects, so path and attached equal to that count (2) are
    // accepted, while attached 3 is refused.
    at_count.path = 2;
    at_count.attached = 2;
    EXPECT_EQ(assets::parse_world(write_wmb7(world_with({at_count}))).entities[0].path, 2u);
    at_count.attached = 3;
    EXPECT_EQ(failure(write_wmb7(world_with({at_count}))), "WMB7 world: invalid object attachment index");
}

TEST(Wmb7World, EveryRefusalHasItsMessage) {
    struct Case {
        std::string message;
        // Builds the image lazily, so each case produces its own bytes when the loop runs it.
        std::function<std::vector<std::uint8_t>()> bytes;
    };
    // changed edits the WmbFile model before writing, patched edits bytes after writing, and
    // entity edits the single entity; all three start from a world with one default entity.
    auto changed = [](std::function<void(WmbFile&)> change) {
        return [change] {
            WmbFile f = world_with({WmbEntity{}});
            change(f);
            return write_wmb7(f);
        };
    };
    auto patched = [](std::function<void(std::vector<std::uint8_t>&)> patch) {
        return [patch] {
            auto b = write_wmb7(world_with({WmbEntity{}}));
            patch(b);
            return b;
        };
    };
    auto entity = [&](std::function<void(WmbEntity&)> change) {
        return [change] {
            WmbEntity e;
            change(e);
            return write_wmb7(world_with({e}));
        };
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The objects section of world_with({entity}) starts at 156: count, two offsets, 60-byte info, entity at 72.
    const std::size_t entity_at = 156 + 12 + 60;
    const std::vector<Case> cases = {
        {"truncated section or record", [] { return std::vector<std::uint8_t>(155, 0); }},
        {"unsupported signature", patched([](auto& b) { b[3] = '8'; })},
        {"unsupported WMB7 header dialect or padding",
         [] {
             ByteWriter w;
             // The signature followed by 152 zero bytes fills the 156-byte header exactly but
             // fails the dialect check.
             w.raw("WMB7").zeros(152);
             return w.bytes;
         }},
        {"missing objects section",
         [] {
             ByteWriter w;
             // The header carries one four-byte section right after it but no objects section, so
             // header validation passes and the objects lookup fails.
             w.raw("WMB7").zeros(80).u32(156).u32(4).zeros(64).u32(0);
             return w.bytes;
         }},
        {"inconsistent empty section", changed([](WmbFile& f) {
             // Descriptors are {offset, length}: a nonzero length at offset 0 and, in the next
             // case, a nonzero offset with length 0 are both refused as inconsistent.
             f.descriptor_overrides = {{3, {0, 5}}};
         })},
        {"inconsistent empty section", changed([](WmbFile& f) {
             f.descriptor_overrides = {{3, {200, 0}}};
         })},
        {"section overlaps header", changed([](WmbFile& f) {
             // Offset 155 starts one byte inside the 156-byte header.
             f.descriptor_overrides = {{10, {155, 2}}};
         })},
        {"truncated section or record", changed([](WmbFile& f) {
             // The length runs past the end of the file.
             f.descriptor_overrides = {{10, {156, 100000}}};
         })},
        {"overlapping sections", changed([](WmbFile& f) {
             // Offset 160 falls inside the objects section, which starts at 156.
             f.descriptor_overrides = {{10, {160, 2}}};
         })},
        {"unsupported nonempty geometry/material section", changed([](WmbFile& f) {
             // Sections 4 and 18 must be empty; a single byte is enough to refuse.
             f.extra_sections = {{4, {1}}};
         })},
        {"unsupported nonempty geometry/material section", changed([](WmbFile& f) {
             f.extra_sections = {{18, {1}}};
         })},
        {"unsupported embedded textures", changed([](WmbFile& f) {
             f.extra_sections = {{2, {0, 0, 0, 1}}};
         })},
        {"unsupported embedded textures", changed([](WmbFile& f) {
             f.extra_sections = {{2, {0, 0, 0, 0, 0}}};
         })},
        {"invalid palette boundary", changed([](WmbFile& f) {
             // A 783-byte palette section is refused, while the first test's 768-byte palette is
             // accepted.
             f.extra_sections = {{0, std::vector<std::uint8_t>(783)}};
         })},
        {"invalid object count", changed([](WmbFile& f) { f.object_count = 0; })},
        {"invalid object count", changed([](WmbFile& f) { f.object_count = 200; })},
        {"object count cannot fit supported record boundaries", changed([](WmbFile& f) { f.object_count = 5; })},
        {"object count cannot fit supported record boundaries",
         [] {
             WmbFile f;
             // One raw 20-byte object with neither level info nor an entity fits no supported
             // record size.
             f.objects = {WmbObject{std::nullopt, std::nullopt, std::vector<std::uint8_t>(20, 0)}};
             return write_wmb7(f);
         }},
        {"invalid object offset or boundary", changed([](WmbFile& f) {
             f.object_offsets = {{8, 100}};
         })},
        {"invalid object offset or boundary", changed([](WmbFile& f) {
             f.object_offsets = {{12, 12}};
         })},
        {"invalid object offset or boundary", changed([](WmbFile& f) {
             f.object_offsets = {{12, 600}};
         })},
        {"invalid or duplicate level info", changed([](WmbFile& f) {
             // Copying the level info into the entity's slot gives two level info objects.
             f.objects[1] = f.objects[0];
             f.objects[1].raw = std::vector<std::uint8_t>(312);
         })},
        {"invalid or duplicate level info", changed([](WmbFile& f) { f.objects[0].raw = {0}; })},
        {"invalid lightmap size code", changed([](WmbFile& f) { f.objects[0].level_info->lightmap_size_code = 3; })},
        {"nonfinite object property", changed([&](WmbFile& f) { f.objects[0].level_info->scalar = inf; })},
        {"unsupported object type", patched([&](auto& b) { b[entity_at] = 4; })},
        {"invalid entity record boundary", changed([](WmbFile& f) { f.objects[1].raw = {0}; })},
        {"invalid entity record boundary", patched([&](auto& b) { b[entity_at] = 3; })},
        {"nonfinite object property", entity([&](WmbEntity& e) { e.scale[2] = inf; })},
        {"nonfinite object property", entity([&](WmbEntity& e) { e.skills[4] = std::nanf(""); })},
        {"control character in object string", entity([](WmbEntity& e) { e.text2 = "a\x1f"; })},
        {"control character in object string", entity([](WmbEntity& e) { e.name = "\x7f"; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = ""; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = "."; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = "a..b"; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = "dir/a.mdl"; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = "c:a.mdl"; })},
        {"unsafe or empty entity resource name", entity([](WmbEntity& e) { e.file = "a\\b"; })},
        {"missing level info",
         [] {
             // One legacy entity and no level info object.
             WmbEntity e;
             e.legacy = true;
             WmbFile f;
             f.objects = {WmbObject{std::nullopt, e, {}}};
             return write_wmb7(f);
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.bytes()), "WMB7 world: " + c.message) << c.message;
}

TEST(Wmb7World, EntityTransform) {
    assets::WorldEntity e;
    e.scale = {1, 1, 1};
    e.origin = {4, 5, 6};
    auto m = assets::world_entity_transform(e);
    // Column-major, with the translation in elements 12 to 14.
    EXPECT_THAT(m, ::testing::ElementsAre(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1));
    // A pan of 90 turns x onto y: the first column becomes (0,1,0) and the second (-1,0,0). The
    // float cosine of 90 degrees is not exactly zero, hence the NEAR checks.
    e.angles = {90, 0, 0};
    m = assets::world_entity_transform(e);
    EXPECT_NEAR(m[0], 0.0f, 1e-7f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m[4], -1.0f);
    EXPECT_NEAR(m[5], 0.0f, 1e-7f);
    EXPECT_EQ(m[6], 0.0f);
    e.origin[1] = std::numeric_limits<float>::quiet_NaN();
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        try { assets::world_entity_transform(e); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "WMB7 world: nonfinite entity transform");
            throw;
        },
        std::runtime_error);
    e.origin[1] = 0;
    // 3e38 is below float max, so the matrix stays finite and no error is raised.
    e.scale = {3e38f, 3e38f, 3e38f};
    e.angles = {0, 0, 0};
    e.origin = {0, 0, 0};
    auto ok = assets::world_entity_transform(e);
    EXPECT_EQ(ok[0], 3e38f);
    // A maximal scale combined with a 45 degree pan is also accepted.
    e.scale[0] = std::numeric_limits<float>::max();
    e.angles = {45, 0, 0};
    EXPECT_NO_THROW(assets::world_entity_transform(e));
}

}  // namespace
}  // namespace vrel::test
