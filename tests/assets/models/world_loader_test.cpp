/*
 * Tests load_world end to end on game directories written to a temporary folder. It covers model
 * sharing between entities, resolution of skins, textures and materials, mesh bindings and sprite
 * flag handling. It also checks material notes, report lines and the refusals for unknown
 * materials, actions and profiles. A linker wrap around the library's resource reader counts reads
 * per file name, and the fixture clears those counts before each load. Each load uses
 * original_world_sprite_upload and the all-zero profile unless a test passes another profile.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "assets/world.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/game_directory.hpp"
#include "support/models/model_writers.hpp"
#include "support/temp_dir.hpp"

// Every resource read of the assets library goes through this wrapper (linked with --wrap), so a test can
// count how often each file was read.
std::map<std::string, int> g_reads;
// The original reader, which --wrap exposes under the __real_ prefix.
extern "C" std::vector<std::uint8_t> __real__ZN4vrel6assets13read_resourceERKNSt10filesystem7__cxx114pathE(
    const std::filesystem::path& path);
extern "C" std::vector<std::uint8_t> __wrap__ZN4vrel6assets13read_resourceERKNSt10filesystem7__cxx114pathE(
    const std::filesystem::path& path) {
    // Counts the read, then forwards it, so the library still receives the file's real bytes.
    ++g_reads[path.filename().string()];
    return __real__ZN4vrel6assets13read_resourceERKNSt10filesystem7__cxx114pathE(path);
}

namespace vrel::test {
namespace {

using assets::SourceProfile;

std::string file(const std::filesystem::path& p) {
    return p.filename().string();
}

class WorldLoader : public ::testing::Test {
protected:
    // Clears the counts first, so they cover this load alone.
    assets::WorldScene load(const std::filesystem::path& world, SourceProfile p = {}) {
        g_reads.clear();
        return assets::load_world(world, p, assets::original_world_sprite_upload);
    }
    // Returns the runtime_error message from loading, or "no failure".
    std::string failure(const std::filesystem::path& world, SourceProfile p = {}) {
        try {
            load(world, p);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no failure";
    }
    // Writes a game directory around a world holding these entities and returns the world path.
    std::filesystem::path world_of(const std::vector<WmbEntity>& entities) {
        return write_game_files(dir.path(), write_wmb7(world_with(entities)));
    }
    TempDir dir;
};

TEST_F(WorldLoader, SyntheticGameLoadsWithSharedModelsSkinsAndMaterials) {
    const auto game = write_synthetic_game(dir.path());
    const auto scene = load(game.world);
    ASSERT_EQ(scene.entities.size(), 11u);
    const auto& e = scene.entities;
    // Equal keys share a world model; the models appear in order of first need.
    EXPECT_EQ(e[0].model, 0u);
    EXPECT_EQ(e[1].model, 0u);
    EXPECT_EQ(e[8].model, e[9].model);
    EXPECT_EQ(scene.models.size(), 9u);
    // Every entity gets a runtime material, and each one is empty in this game.
    for (const auto& x : e) EXPECT_TRUE(x.runtime_material.has_value() && x.runtime_material->empty());

    const auto& plain = scene.models[0];
    EXPECT_EQ(plain.path.string(), (dir.path() / "adres.MDL").string());
    ASSERT_TRUE(plain.model);
    EXPECT_FALSE(plain.sprite);
    ASSERT_EQ(plain.skins.size(), 1u);
    EXPECT_EQ(file(plain.skins[0][0]), "adres_skin.bmp");
    // A plain model carries no material and no used slots.
    EXPECT_TRUE(plain.material.empty());
    EXPECT_EQ(plain.slot_mask, 0);
    EXPECT_EQ(e[0].material_identity.name, "mat_model");

    // A sprite's world model has no Model but holds a decoded image and sprite data of the same
    // width.
    const auto& sprite = scene.models[e[2].model];
    EXPECT_FALSE(sprite.model);
    EXPECT_EQ(sprite.image.width, 4u);
    ASSERT_TRUE(sprite.sprite);
    EXPECT_EQ(sprite.sprite->width, 4u);
    EXPECT_EQ(e[2].material_identity.name, "mat_sprite");

    // At SHQ 0 the car's material has no effect; from SHQ 1 it is the
    // normal-mapped cube material.
    const auto& car = scene.models[e[3].model];
    EXPECT_EQ(file(car.texture_path), "C_skin_gri_256.dds");
    EXPECT_EQ(car.material, "Mtl_car3");
    EXPECT_TRUE(car.effect.empty());
    EXPECT_EQ(e[3].flags_set, 0x200u);
    const auto shader_scene = load(game.world, SourceProfile{{0, 0, 0, 0, 1, 0, 0}});
    const auto& shader_car = shader_scene.models[shader_scene.entities[3].model];
    EXPECT_EQ(shader_car.cube_slots, 1);
    EXPECT_EQ(shader_car.slot_mask, 15);
    EXPECT_EQ(file(shader_car.textures[1]), "C_normal_256.dds");
    EXPECT_EQ(file(shader_car.effect), "CubeNormal_Car.fx");

    // A replacement model's skins stand in for the entity model's.
    const auto& replaced = scene.models[e[4].model];
    EXPECT_EQ(file(replaced.binding_model_path), "sinir_a.mdl");
    ASSERT_TRUE(replaced.binding_model);
    EXPECT_EQ(file(replaced.skins[0][0]), "sinir_skin.bmp");
    // The replaced entity also sets 0x400000, the flag that turned mat_model into mat_metal in the
    // identity tests.
    EXPECT_EQ(e[4].flags_set, 0x400200u);

    EXPECT_EQ(file(scene.models[e[5].model].texture_path), "denz_txr0.dds");
    EXPECT_TRUE(scene.models[e[5].model].material.empty());

    const auto& legacy = scene.models[e[6].model];
    ASSERT_TRUE(legacy.model);
    // The legacy model decodes with two frames in its first group.
    EXPECT_EQ(legacy.model->groups[0].frames.size(), 2u);
    EXPECT_EQ(e[6].flags_clear, 0x4000000u);

    const auto& terrain = scene.models[e[7].model];
    EXPECT_EQ(file(terrain.texture_path), "multi_texture1b.dds");
    EXPECT_EQ(file(terrain.effect), "multi_texture4a.fx");
    // The terrain entity keeps its material name in material_before_wait.
    EXPECT_EQ(e[7].material_before_wait, "mat_multi_anadolu");

    EXPECT_TRUE(e[8].material_identity.present);
    EXPECT_TRUE(e[8].material_identity.name.empty());  // not a registered name
    // Only Mtl_ENGEL_ORTA gives a note; it is the inactive material from the resolve tests.
    EXPECT_THAT(scene.material_notes,
                ::testing::ElementsAre("Mtl_ENGEL_ORTA: original active material definition is absent"));
    EXPECT_THAT(scene.report_lines,
                ::testing::ElementsAre(
                    "arac_kaporta: runtime car/robot color switching (selected source default gray)",
                    "aracgovde: runtime loops/motion; source transform overrides not represented by binding row"));
    // The scene records the profile it was loaded with.
    EXPECT_EQ(scene.profile, SourceProfile{});
}

TEST_F(WorldLoader, EachModelFileIsReadOncePerLoad) {
    const auto game = write_synthetic_game(dir.path());
    load(game.world);
    EXPECT_EQ(g_reads["kaynak_kap.rvrel::zovozevi.wmb"], 1);
    EXPECT_EQ(g_reads["adres.MDL"], 1);  // used by two entities
    EXPECT_EQ(g_reads["kule.MDL"], 1);
    EXPECT_EQ(g_reads["turbo.MDL"], 1);
    EXPECT_EQ(g_reads["sinir_a.mdl"], 1);
    // Eleven distinct file names are read in all.
    EXPECT_EQ(g_reads.size(), 11u);
}

TEST_F(WorldLoader, MeshBindingsSwapYAndZ) {
    // The material row of this mesh binding awaits data; its texture and material resolve to what is known.
    write_file(dir / "ana_yol_txr0.dds", "x");
    WmbEntity e;
    e.file = "vadi.MDL";
    e.action = "SHM_anayol";
    const auto scene = load(world_of({e}));
    const auto& mesh = scene.models[0].mesh;
    // The mesh comes from sh_ay.rvrel, named through the SHM_anayol action, not from vadi.MDL.
    EXPECT_EQ(file(scene.models[0].mesh_path), "sh_ay.rvrel");
    ASSERT_EQ(mesh.vertices.size(), 1u);
    EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3>{1, 3, 2}));
    EXPECT_EQ(mesh.vertices[0].normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(mesh.vertices[0].uv, (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_TRUE(mesh.imported_tangents);
}

TEST_F(WorldLoader, SpriteFlagsModelCaseAndMaterialFallback) {
    WmbEntity sprite;
    sprite.file = "cicek_1.bmp";
    sprite.flags = 0x8000;
    // A sprite file with flag 0x8000 is refused as texture mode 16, while the same flag on a model
    // file loads.
    EXPECT_EQ(failure(world_of({sprite})),
              "WMB7 world: unsupported original sprite texture mode 16 (authored flag 0x8000)");
    WmbEntity model = sprite;
    model.file = "ADRES.MDL";
    write_file(dir / "ADRES.MDL", as_string(write_sample_mdl7({}, "adres_skin.bmp")));
    const auto scene = load(world_of({model}));
    EXPECT_TRUE(scene.models[0].model);
    WmbEntity ndef;
    ndef.file = "adres.MDL";
    ndef.material = "NDEF";
    // An unknown material or action stops the load, with the name quoted in the message.
    EXPECT_EQ(failure(world_of({ndef})), "WMB7 world: unrecovered material 'NDEF'");
    WmbEntity unknown;
    unknown.file = "adres.MDL";
    unknown.action = "GMA_Turbo";
    EXPECT_EQ(failure(world_of({unknown})), "WMB7 world: unrecovered entity action 'GMA_Turbo'");
    // Profile byte 4 set to 3 is refused even for a world with no entities.
    EXPECT_EQ(failure(world_of({}), SourceProfile{{0, 0, 0, 0, 3, 0, 0}}), "WMB7 world: invalid source profile");
}

TEST_F(WorldLoader, FlagVariantsSplitWorldModelsButShareTheIdentity) {
    // The material row of the trees awaits data; it resolves to no texture slots.
    write_file(dir / "can_agac2_txr0.dds", "x");
    write_file(dir / "can_agac3_txr0.dds", "x");
    WmbEntity tree;
    tree.file = "adres.MDL";
    tree.action = "can_agac1";
    tree.flags = 2;
    WmbEntity other = tree;
    other.flags = 4;
    const auto scene = load(world_of({tree, other}));
    // Flags 2 and 4 split the same file and action into two world models with different textures,
    // while both keep one identity.
    ASSERT_EQ(scene.models.size(), 2u);
    EXPECT_EQ(file(scene.models[0].texture_path), "can_agac2_txr0.dds");
    EXPECT_EQ(file(scene.models[1].texture_path), "can_agac3_txr0.dds");
    EXPECT_EQ(scene.entities[0].material_identity.name, scene.entities[1].material_identity.name);
    EXPECT_EQ(scene.entities[1].ambient_override, -42.0f);
    EXPECT_EQ(scene.entities[1].alpha, 50.0f);
    // One report line for the action, although two entities use it.
    EXPECT_THAT(scene.report_lines,
                ::testing::ElementsAre("can_agac1: runtime loops/motion; runtime spawned entities"));
}

TEST_F(WorldLoader, NormalOptimNoteOnlyWhereTheProfileNamesAnEffect) {
    write_file(dir / "Normal_Optim.fx", "x");
    WmbEntity e;
    e.file = "adres.MDL";
    e.material = "Mtl_33";
    WmbEntity twice = e;
    twice.name = "second";
    twice.file = "kule.MDL";
    const auto world = world_of({e, twice});
    // The zero profile gives no note. At byte 4 = 2, where Mtl_33 resolves to Normal_Optim.fx, one
    // note appears although two entities use the material.
    EXPECT_TRUE(load(world).material_notes.empty());
    const auto shq2 = load(world, SourceProfile{{0, 0, 0, 0, 2, 0, 0}});
    EXPECT_THAT(shq2.material_notes,
                ::testing::ElementsAre("Mtl_33: original Normal_Optim normal-slot assignment is commented out"));
    // With that effect, the identity takes the material's own name.
    EXPECT_EQ(shq2.entities[0].material_identity.name, "Mtl_33");
}

TEST_F(WorldLoader, EmptyWorldKeepsParsedData) {
    // An empty world still returns the parsed level info.
    const auto scene = load(world_of({}));
    EXPECT_TRUE(scene.entities.empty());
    EXPECT_TRUE(scene.models.empty());
    EXPECT_TRUE(scene.report_lines.empty());
    EXPECT_TRUE(scene.has_level_info);
    EXPECT_EQ(scene.sun_tilt, 45.0f);
}

TEST_F(WorldLoader, ModelSkinsOfAModelLoadedAlone) {
    write_synthetic_game(dir.path());
    const auto model = assets::load_model(dir / "adres.MDL");
    // Skins resolve for a model loaded on its own, given the container path and an empty profile.
    const auto skins = assets::resolve_model_skins(dir / "kaynak_kap.rvrel", model, {});
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(file(skins[0][0]), "adres_skin.bmp");
}

}  // namespace
}  // namespace vrel::test
