/*
 * Writes a small synthetic game directory for world-loading tests. synthetic_game_entities lists
 * the entities, and world_with and write_wmb7 turn them into world bytes. write_game_files writes
 * every model, texture, effect, sprite and mesh a synthetic world may name, then packs the world
 * into kaynak_kap.rvrel as member zovozevi.wmb. write_synthetic_game joins these steps and returns
 * the container path, the world's member path and the entities.
 */
#include "support/models/game_directory.hpp"

#include "support/assets/bmp_writer.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/model_writers.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test {
namespace {

WmbEntity entity(std::string file, std::string action, std::string material = "", std::uint32_t flags = 0) {
    WmbEntity e;
    // The name comes from the action, so every entity with an empty action is named "e_".
    e.name = "e_" + action;
    e.file = std::move(file);
    e.action = std::move(action);
    e.material = std::move(material);
    e.flags = flags;
    return e;
}

std::vector<std::uint8_t> model_with_skin(const std::string& skin) {
    // Every MDL7 model written this way has the same geometry and two frames, walk1 and walk2;
    // only the stored external skin name differs.
    return write_sample_mdl7({"walk1", "walk2"}, skin);
}

}  // namespace

std::vector<WmbEntity> synthetic_game_entities() {
    return {
        entity("adres.MDL", ""),                   // plain model
        entity("adres.MDL", ""),                   // shares the first world model
        entity("cicek_1.bmp", ""),                 // sprite
        entity("bez_afis.mdl", "arac_kaporta"),    // skin texture and cube material, note
        entity("ana_yol.MDL", "GMA_sinir"),        // replacement model with its own skins
        entity("tent24.mdl", "water_yeni"),        // profile row: texture, no material
        entity("turbo.MDL", "aracgovde"),          // an MDL4 model, flag words and a note
        entity("avrupa.MDL", "GMA_anadolu"),       // terrain material, material before wait
        entity("kule.MDL", "", "Mtl_ENGEL_ORTA"),  // absent material definition note
        entity("kule.MDL", "", "Mtl_ENGEL_ORTA"),  // the note is kept once
        entity("vadi.MDL", "SESM_deniz1", "", 0x400000),
    };
}

std::filesystem::path write_game_files(const std::filesystem::path& dir, const std::vector<std::uint8_t>& world) {
    auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        write_file(dir / name, as_string(bytes));
    };
    // The contents are just the file's own name, so each such file is non-empty and differs from
    // the others.
    auto text = [&](const std::string& name) { write_file(dir / name, name); };
    put("adres.MDL", model_with_skin("adres_skin.bmp"));
    put("bez_afis.mdl", model_with_skin("bez_skin.tga"));
    put("ana_yol.MDL", model_with_skin("ana_yol_skin.bmp"));
    // No entity in synthetic_game_entities names sinir_a.mdl; like the other files here, it is
    // written for any synthetic world that references it.
    put("sinir_a.mdl", model_with_skin("sinir_skin.bmp"));
    put("tent24.mdl", model_with_skin("tent_skin.bmp"));
    put("avrupa.MDL", model_with_skin("avrupa_skin.bmp"));
    put("kule.MDL", model_with_skin("kule_skin.bmp"));
    put("vadi.MDL", model_with_skin("vadi_skin.bmp"));
    Mdl4File turbo;
    // Both frames hold one vertex, matching Mdl4File's default vertex_count of 1. The first vertex
    // is all zero; the second packs 1, 2, 3 with normal 5.
    turbo.frames = {Mdl4Frame{2, "spin1", {Mdl4Vertex{}}}, Mdl4Frame{2, "spin2", {Mdl4Vertex{{1, 2, 3}, 5, 0}}}};
    put("turbo.MDL", write_mdl4(turbo));
    for (const char* name :
         {"adres_skin.bmp", "bez_skin.tga", "ana_yol_skin.bmp", "sinir_skin.bmp", "tent_skin.bmp", "avrupa_skin.bmp",
          "kule_skin.bmp", "vadi_skin.bmp", "C_skin_gri_256.dds", "skycube3_128+6.tga", "C_normal_256.dds",
          "CubeNormal_Car.fx", "denz_txr0.dds", "denz_nor0.dds", "multi_texture1b.dds", "multi_texture2a.dds",
          "multi_texture3a.dds", "multi_texture4a.dds", "multi_texture4a.fx"})
        text(name);
    // This is the sprite the cicek_1.bmp entity names, written as a BMP of a 4 by 2 test pattern.
    put("cicek_1.bmp", write_bmp(test_pattern(4, 2)));
    BmeshFile mesh;
    mesh.vertices = {BmeshVertex{{1, 2, 3}, {0, 1, 0}, {0.5f, 0.25f}, {0.0f, 1.0f}, {1, 0, 0, 1}}};
    put("sh_ay.rvrel", write_bmesh(mesh));
    put("kaynak_kap.rvrel", write_wrs3({ContainerMember{"zovozevi.wmb", world}}));
    // The resource path joins the container path and member name with "::", for example
    // /tmp/x/kaynak_kap.rvrel::zovozevi.wmb.
    return std::filesystem::path((dir / "kaynak_kap.rvrel").string() + "::zovozevi.wmb");
}

SyntheticGame write_synthetic_game(const std::filesystem::path& directory) {
    SyntheticGame game;
    game.entities = synthetic_game_entities();
    // Spelled out here by name, so it must match the container name that write_game_files writes.
    game.container = directory / "kaynak_kap.rvrel";
    game.world = write_game_files(directory, write_wmb7(world_with(game.entities)));
    return game;
}

}  // namespace vrel::test
