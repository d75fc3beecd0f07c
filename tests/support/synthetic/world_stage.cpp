// The world stage: every file the world and the game's start-up reach, made by kind from its name.
#include "support/synthetic/world_stage.hpp"

#include <map>
#include <stdexcept>

#include "support/models/model_writers.hpp"
#include "support/synthetic/name_closure.hpp"
#include "support/synthetic/synthetic_media.hpp"
#include "support/synthetic/synthetic_models.hpp"

namespace vrel::test::synthetic {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Sky strips hold six square faces side by side.
bool is_strip(std::string_view name) {
    return lower(name).find("+6.") != std::string::npos;
}

Bytes mesh_file() {
    BmeshFile mesh;
    mesh.vertices = {BmeshVertex{{0, 0, 0}, {0, 1, 0}, {0, 0}}, BmeshVertex{{100, 0, 0}, {0, 1, 0}, {1, 0}},
                     BmeshVertex{{0, 0, 100}, {0, 1, 0}, {0, 1}}};
    mesh.triangles = {{0, 1, 2}};
    return write_bmesh(mesh);
}

bool is_sound(std::string_view name) {
    const std::string l = lower(name);
    return l.ends_with(".wav") || l.ends_with(".ogg");
}

// `sound_step` is the file's place among the stage's sounds, so each sounds different.
// `opaque`: a picture without an alpha channel.
Bytes file_bytes(const SyntheticWorld& world, const std::string& name, int sound_step, bool opaque) {
    if (const auto found = world.models.find(name); found != world.models.end()) return found->second;
    const std::string l = lower(name);
    const std::string ext = l.substr(std::min(l.size(), l.rfind('.')));
    if (l == world_file_name) {
        WmbFile file = world_with(world.entities);
        file.objects.front().level_info->sun_pan = world.sun[0];
        file.objects.front().level_info->sun_tilt = world.sun[1];
        return write_wmb7(file);
    }
    if (ext == ".mdl") return part_model(name, 60.0f);
    if (ext == ".tga" || ext == ".bmp" || ext == ".dds")
        return is_strip(name) ? synthetic_image(name, 96, 16, !opaque) : synthetic_image(name, 16, 16, !opaque);
    if (is_sound(name)) return synthetic_sound(name, sound_step);
    if (ext == ".fx") return to_bytes("// synthetic effect " + name + "\n");
    if (ext == ".rvrel") return mesh_file();
    throw std::runtime_error("synthetic game: no rule makes the file '" + name + "'");
}

}  // namespace

Stage world_stage(const SyntheticWorld& world) {
    const auto catalog = name_catalog(world);
    std::map<std::string, bool> files;  // by exact name, sorted; true for an opaque picture
    for (const auto& profile : all_source_profiles()) {
        // The ANO selector changes no name the game asks for.
        if (profile[assets::SourceSelector::ano] != 0) continue;
        for (const auto& r : reached_names(world, catalog, profile)) files[r.path.string()] |= r.opaque;
    }
    Stage stage;
    int sound_step = 0;
    for (const auto& [name, opaque] : files)
        stage.resources.push_back({name, file_bytes(world, name, is_sound(name) ? sound_step++ : 0, opaque)});
    stage.loose_files.push_back({"rca0.rvrel", gamma_table(0)});
    stage.loose_files.push_back({"rca1.rvrel", gamma_table(1)});
    return stage;
}

}  // namespace vrel::test::synthetic
