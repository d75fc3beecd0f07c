/*
 * Tests the source material tables and the lookups built on them. registered_material folds a
 * name's case against the registered list. resolve_material turns a material row into texture
 * slots, cube slots and an effect, using a catalog built over a temporary directory. The identity
 * functions derive a material name from a world model's file name, image kind and flags. The
 * profile is a seven-byte array set by position, and each case shows which byte it depends on.
 * Table sizes are pinned as exact counts, so any edit to the tables changes a checked number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "assets/source_material_tables.hpp"
#include "assets/source_materials.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test {
namespace {

using assets::SourceProfile;
using namespace assets::detail;

// Wraps seven raw profile bytes; profile({}) gives the all-zero profile that most cases here use
// as their baseline.
SourceProfile profile(std::array<std::uint8_t, 7> s) {
    return SourceProfile{s};
}

// Lowercases through unsigned char so bytes above 127 never reach std::tolower as negative values,
// which is undefined behaviour; used to count names after case folding.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

TEST(SourceMaterialTables, ShapesHold) {
    std::set<std::string> folded;
    // Names are counted after folding, so two entries that differ only in case count once; 242 is
    // the number of distinct folded names, not of rows.
    for (const auto& r : registered_materials) folded.insert(lower(r.name));
    EXPECT_EQ(folded.size(), 242u);
    EXPECT_EQ(std::count_if(registered_materials.begin(), registered_materials.end(),
                            [](const RegisteredMaterial& r) { return r.bloom_mask == 2; }),
              4);
    // Material rows may repeat a name; 212 counts distinct names only.
    std::set<std::string_view> names;
    for (const auto& m : materials) names.insert(m.name);
    EXPECT_EQ(names.size(), 212u);
    std::size_t registered = 0;
    // Counts rows, repeats included, whose name is found under the zero profile; 210 means a few
    // rows carry names outside the registered list.
    for (const auto& m : materials)
        if (!registered_material(m.name, SourceProfile{}).empty()) ++registered;
    EXPECT_EQ(registered, 210u);
    EXPECT_EQ(std::count_if(materials.begin(), materials.end(),
                            [](const MaterialRow& m) { return m.data == RowData::given; }),
              10);
    // Every profile row must name an existing material row; the streamed name identifies the
    // offender on failure.
    for (const auto& p : profile_materials) EXPECT_TRUE(names.count(p.name)) << p.name;
    std::set<std::string> files;
    // Entity resource file names are also compared case-insensitively.
    for (auto f : authored_entity_resources) files.insert(lower(f));
    EXPECT_EQ(files.size(), 334u);
}

TEST(SourceMaterials, RegisteredNamesFoldCaseUnderBloom) {
    // With the last profile byte set, an upper-case query returns the registered spelling rather
    // than the query's own spelling.
    EXPECT_EQ(registered_material("BLOOMFINAL_MAT", profile({0, 0, 0, 0, 0, 0, 1})), "bloomFinal_mat");
    // Under the zero profile the same query finds nothing, while mat_model resolves under both
    // profiles, so only some names depend on that byte.
    EXPECT_EQ(registered_material("BLOOMFINAL_MAT", profile({})), "");
    EXPECT_EQ(registered_material("MAT_model", profile({})), "mat_model");
    EXPECT_EQ(registered_material("mat_model", profile({0, 0, 0, 0, 0, 0, 1})), "mat_model");
    // Empty and prefix-only names (mat_mode for mat_model) return an empty string instead of
    // throwing; the whole name must match.
    EXPECT_EQ(registered_material("", profile({})), "");
    EXPECT_EQ(registered_material("mat_mode", profile({})), "");
}

// Fixture that fills a temporary directory with one-byte placeholder texture and effect files, so
// that the catalog can find by name the files the material rows point at.
class ResolveMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"multi_texture2a.dds", "multi_texture2b.dds", "multi_texture2c.dds", "multi_texture3c.dds",
              "multi_texture3a.dds", "multi_texture3b.dds", "multi_texture4a.dds", "multi_texture4b.dds",
              "multi_texture4c.dds", "multi_texture5a.dds", "multi_texture5b.dds", "multi_texture5c.dds",
              "multi_texture4a.fx",  "multi_texture5a.fx",  "multi_texture4b.fx",  "multi_texture5b.fx",
              "multi_texture4c.fx",  "multi_texture5c.fx",  "skycube3_128+6.tga",  "C_normal_256.dds",
              "CubeNormal_Car.fx",   "skycube0_128+6.tga",  "EnvCube_Mix.fx",      "Normal_Optim.fx"})
            write_file(dir / name, "x");
    }
    // Builds a fresh catalog for each call, so every profile gets its own catalog, then resolves
    // one material name in it.
    assets::WorldMaterialResources resolve(std::string_view name, const SourceProfile& p) {
        return resolve_material(resource_catalog(dir / "kaynak_kap.rvrel", p), name, p);
    }
    // Compares bare file names, since the resolved paths include the temporary directory.
    std::string file(const std::filesystem::path& p) { return p.filename().string(); }
    TempDir dir;
};

TEST_F(ResolveMaterial, InactiveAndUnknownMaterials) {
    // An inactive material still resolves, with zero slot and cube masks and no effect, instead of
    // throwing.
    const auto engel = resolve("Mtl_ENGEL_ORTA", profile({}));
    EXPECT_FALSE(engel.active);
    EXPECT_EQ(engel.slot_mask, 0);
    EXPECT_EQ(engel.cube_slots, 0);
    EXPECT_TRUE(engel.effect.empty());
    // Lowercase mtl_afis_site throws here, while Mtl_afis_site resolves in the next test under the
    // same profile, so material names match case-sensitively.
    for (std::string name : {"Mtl_yol", "mtl_afis_site", "nothing"}) {
        try {
            resolve(name, profile({}));
            // Reached only when resolve returned without throwing.
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "WMB7 world: unrecovered material '" + name + "'");
        }
    }
}

TEST_F(ResolveMaterial, CubeSlotsProfileRowsAndTerrainRows) {
    // From SHQ 1 the car takes its normal-mapped cube row; at SHQ 0 the
    // project's profile row leaves it without textures or effect.
    const auto car = resolve("Mtl_car3", profile({0, 0, 0, 0, 1, 0, 0}));
    EXPECT_TRUE(car.active);
    // slot_mask 15 sets bits 0 to 3, and cube_slots 1 sets only bit 0, where textures[0] holds the
    // cube image.
    EXPECT_EQ(car.slot_mask, 15);
    EXPECT_EQ(car.cube_slots, 1);
    EXPECT_EQ(file(car.textures[0]), "skycube3_128+6.tga");
    EXPECT_EQ(file(car.textures[1]), "C_normal_256.dds");
    EXPECT_EQ(file(car.effect), "CubeNormal_Car.fx");
    const auto plain_car = resolve("Mtl_car3", profile({}));
    EXPECT_TRUE(plain_car.textures[0].empty());
    EXPECT_TRUE(plain_car.effect.empty());
    const auto afis = resolve("Mtl_afis_site", profile({}));  // its profile row under SHQ 0-1
    EXPECT_EQ(file(afis.textures[0]), "skycube0_128+6.tga");
    // Only the cube slot is filled; slot 1 stays empty.
    EXPECT_TRUE(afis.textures[1].empty());
    EXPECT_EQ(file(afis.effect), "EnvCube_Mix.fx");
    // Mtl_33 gets Normal_Optim.fx only once profile byte 4 reaches 2; at 1 its effect is still
    // empty.
    EXPECT_TRUE(resolve("Mtl_33", profile({0, 0, 0, 0, 1, 0, 0})).effect.empty());
    EXPECT_EQ(file(resolve("Mtl_33", profile({0, 0, 0, 0, 2, 0, 0})).effect), "Normal_Optim.fx");
    // Each terrain case gives profile bytes 1 and 2, the expected effect and the expected fourth
    // texture, which is empty when a four-texture effect is chosen.
    struct Terrain {
        std::uint8_t mtq, stq;
        std::string effect, fourth;
    };
    // Byte 1 picks variant a, b or c (0, 1, 2); a nonzero byte 2 moves from the 4x effect to the
    // 5x effect plus a fourth texture. For example, mtq 1 and stq 1 give multi_texture5b.fx with
    // multi_texture5b.dds.
    for (const auto& t : std::vector<Terrain>{{0, 0, "multi_texture4a.fx", ""},
                                              {0, 2, "multi_texture5a.fx", "multi_texture5a.dds"},
                                              {1, 0, "multi_texture4b.fx", ""},
                                              {1, 1, "multi_texture5b.fx", "multi_texture5b.dds"},
                                              {2, 0, "multi_texture4c.fx", ""},
                                              {2, 3, "multi_texture5c.fx", "multi_texture5c.dds"}}) {
        const auto r = resolve("mat_multi_anadolu", profile({0, t.mtq, t.stq, 0, 0, 0, 0}));
        // The resolved name stays the requested material under every profile.
        EXPECT_EQ(r.name, "mat_multi_anadolu");
        EXPECT_EQ(file(r.effect), t.effect) << int(t.mtq) << int(t.stq);
        EXPECT_EQ(file(r.textures[3]), t.fourth);
    }
}

TEST(MaterialIdentity, FromFileNameImageKindAndFlags) {
    // Builds a world model holding only its path and a Model marked decoded.
    auto model_at = [](std::filesystem::path path) {
        assets::WorldModel w;
        w.path = std::move(path);
        auto m = std::make_shared<assets::Model>();
        m->decoded = true;
        w.model = m;
        return w;
    };
    const auto zero = profile({});
    struct Case {
        std::filesystem::path path;
        std::uint32_t flags;
        std::string expected;  // "absent" for no identity
    };
    // The file name decides the identity regardless of case, whether inside a container or loose.
    // Flag 0x400000 turns mat_model into mat_metal, and 0x420000 gives mat_unlit. An unknown file
    // or an empty path yields no identity.
    const std::vector<Case> cases = {
        {"/data/kaynak_kap.rvrel::aDrEs.mdl", 0, "mat_model"},
        {"/data/kaynak_kap.rvrel::ADRES.MDL", 0x400000, "mat_metal"},
        {"/data/ADRES.MDL", 0x420000, "mat_unlit"},
        {"/data/doseme_camlar_b.MDL", 0, "mat_model"},  // an alias variant
        {"/data/unknown.mdl", 0, "absent"},
        {"", 0, "absent"},
    };
    for (const auto& c : cases) {
        const auto id = assets::source_resource_material_identity(model_at(c.path), c.flags, zero);
        if (c.expected == "absent") {
            EXPECT_FALSE(id.present) << c.path;
            EXPECT_TRUE(id.name.empty());
        } else {
            EXPECT_TRUE(id.present) << c.path;
            EXPECT_EQ(id.name, c.expected) << c.path;
        }
    }
    // A BMP image with pixels and no model is a sprite. The fresh lookup gives mat_sprite, while
    // the resource lookup with flag 0x20000 gives mat_unlit.
    assets::WorldModel sprite;
    sprite.path = "/data/cicek_1.bmp";
    sprite.image.pixels.assign(4, 0);
    sprite.image.source_format = assets::ImageSourceFormat::bmp;
    EXPECT_EQ(assets::source_fresh_material_identity(sprite, zero).name, "mat_sprite");
    EXPECT_EQ(assets::source_resource_material_identity(sprite, 0x20000, zero).name, "mat_unlit");
    assets::WorldModel nothing;
    nothing.path = "/data/adres.MDL";
    // With neither a model nor pixels there is no identity under a valid profile.
    EXPECT_FALSE(assets::source_fresh_material_identity(nothing, zero).present);
    // The same model still has its profile checked: byte 0 set to 3 throws.
    try {
        assets::source_fresh_material_identity(nothing, profile({3, 0, 0, 0, 0, 0, 0}));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "WMB7 world: invalid source profile");
    }
}

// For every entity resource name, the derived name must miss the registered list even with the
// bloom byte set, so no resource file maps onto a registered material this way.
TEST(MaterialIdentity, NoSourceFileDerivesARegisteredName) {
    for (std::string_view f : authored_entity_resources) {
        // Truncation to 31 characters happens before the dot is replaced, so a dot past that point
        // is dropped with the rest of the name.
        std::string derived(f.substr(0, 31));
        auto dot = derived.find('.');
        // Only the first dot becomes an underscore.
        if (dot != std::string::npos) derived[dot] = '_';
        EXPECT_TRUE(registered_material(derived, profile({0, 0, 0, 0, 0, 0, 1})).empty()) << f;
    }
}

}  // namespace
}  // namespace vrel::test
