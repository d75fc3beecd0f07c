// Batches, tangent bindings, pose bindings and instance templates of meshes and models.
#include <map>
#include <span>
#include <stdexcept>

#include "assets/animation.hpp"
#include "assets/gpu_image_construction.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader_state.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/text_compare.hpp"

namespace vrel::rendering::detail {
namespace {

// Skin flag bit: when set, the skin carries a 17-float material record, and any such skin in a
// group marks that group's instances as not original_model.
constexpr std::uint8_t skin_has_material = 0x10;
// Triangle-skin value meaning the triangle uses no skin: its instance gets no skin index, no
// material values from a skin and no skin texture.
constexpr std::uint32_t no_skin = 0xFFFFFFFFu;

// Whether a frame name starts with the clip's first (at most 16) bytes, ignoring ASCII case.
bool frame_matches_clip(std::string_view frame, std::string_view clip) {
    // Only the clip's first 16 bytes matter. For example, clip "run" gives n = 3, so frame "RUN01"
    // matches and frame "ru" is too short.
    const std::size_t n = std::min<std::size_t>(clip.size(), 16);
    if (frame.size() < n) return false;
    return equals_ignoring_ascii_case(frame.substr(0, n), clip.substr(0, n));
}

// The caller picks the vertices and indices, which may be a pose buffer or a per-skin index list,
// but secondary UVs and tangents always come from the mesh itself. tangent_binding is left empty
// for the caller to set. The batch keeps raw pointers, so the mesh's vectors must stay alive and
// unresized while the batch is used.
SceneBatch batch_over(const assets::Vertex* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                      std::uint64_t index_count, const assets::Mesh& mesh) {
    SceneBatch batch;
    batch.vertices = vertices;
    batch.vertex_count = vertex_count;
    batch.indices = indices;
    batch.index_count = index_count;
    batch.uv1 = mesh.secondary_uvs.data();
    batch.uv1_count = mesh.secondary_uvs.size();
    batch.tangents = mesh.tangents.data();
    batch.tangent_count = mesh.tangents.size();
    batch.tangent_source = mesh.imported_tangents ? 1 : 0;
    return batch;
}

}  // namespace

// The instance's batch index is taken as batches.size() before the push at the end, so it names
// the batch this call appends. The new tangent binding lists that same batch.
Instance Loader::batch(const assets::Mesh& mesh, const std::string& source, const std::string& material_name) {
    if (mesh.indices.empty() || mesh.indices.size() % 3 != 0)
        throw std::runtime_error("Scene geometry is not a nonempty triangle mesh: " + source);
    Instance instance;
    instance.batch = static_cast<std::uint32_t>(scene.batches.size());
    instance.source = source;
    instance.material_name = material_name;
    instance.kind = instance_kind::object_mesh;
    instance.original_model = true;
    instance.alpha_percent = 50.0f;

    TangentBinding tangents;
    tangents.vertices = mesh.vertices.data();
    tangents.vertex_count = mesh.vertices.size();
    tangents.indices = mesh.indices.data();
    tangents.index_count = mesh.indices.size();
    tangents.batches = {instance.batch};
    scene.tangent_bindings.push_back(std::move(tangents));

    SceneBatch batch =
        batch_over(mesh.vertices.data(), mesh.vertices.size(), mesh.indices.data(), mesh.indices.size(), mesh);
    batch.tangent_binding = scene.tangent_bindings.size() - 1;
    scene.batches.push_back(batch);
    ++scene.statistics.world_materials;
    return instance;
}

std::optional<std::uint32_t> Loader::skin_texture(const assets::Skin& skin, const std::filesystem::path& external,
                                                  const std::string& key) {
    // An external file path takes precedence. Otherwise an existing texture with the same key is
    // reused through a linear scan of texture_keys, and only a miss builds a GPU image from the
    // skin's own pixels and palette and stores it under the key.
    if (!external.empty()) return cache_source_texture(scene, external, false, texture_upload, true);
    for (std::size_t i = 0; i < scene.texture_keys.size(); ++i)
        if (scene.texture_keys[i] == key) return reference_texture(scene, static_cast<std::uint32_t>(i));
    assets::GpuImage image = assets::gpu_image_from_skin(skin, texture_upload, skin_palette(scene, skin));
    return reference_texture(scene, add_texture(scene, std::move(image), key));
}

// Batches are built once per group, keyed by the group's address in group_batches, so a later call
// with the same model only makes new instances over the memoised batches. Groups without indices
// are skipped.
std::vector<Instance> Loader::model_batches(const assets::Model& model, const SkinPaths& skins,
                                            const std::string& model_key, const std::string& material_name,
                                            const std::filesystem::path& texture) {
    std::vector<Instance> instances;
    for (std::size_t i = 0; i < model.groups.size(); ++i) {
        const assets::ModelGroup& group = model.groups[i];
        const assets::Mesh& mesh = group.mesh;
        if (mesh.indices.empty()) continue;
        bool original_model = true;
        for (const assets::Skin& skin : group.skins)
            if ((skin.flags & skin_has_material) != 0) original_model = false;

        // memo->second holds (skin, batch index) pairs and is only filled on first insertion.
        auto [memo, inserted] = group_batches.try_emplace(&group);
        if (inserted) {
            ++scene.statistics.mesh_groups;
            const assets::Vertex* vertices = mesh.vertices.data();
            std::optional<std::size_t> pose;
            const std::string& clip = settings->animation;
            // A pose is sampled only when an animation clip is set and some frame name matches it;
            // a missing percentage samples at 0.
            if (!clip.empty()) {
                const bool found = std::any_of(group.frames.begin(), group.frames.end(),
                                               [&](const auto& frame) { return frame_matches_clip(frame.name, clip); });
                if (found) {
                    const assets::AnimationSample sample = assets::animation_sample(
                        group, clip, settings->percentage.value_or(0.0f), assets::AnimationCycle::once);
                    // The pose buffer has one vertex per mesh vertex. Its inner vector keeps its
                    // buffer when pose_vertices grows, so the vertices pointer taken below stays
                    // valid.
                    scene.pose_vertices.emplace_back(mesh.vertices.size());
                    assets::sample_pose(group, sample, scene.pose_vertices.back());
                    PoseBinding binding;
                    binding.group = &group;
                    binding.buffer = scene.pose_vertices.size() - 1;
                    binding.sample = sample;
                    binding.group_index = static_cast<std::uint32_t>(i);
                    binding.sampled = true;
                    scene.pose_bindings.push_back(std::move(binding));
                    pose = scene.pose_bindings.size() - 1;
                    animation_found = true;
                    vertices = scene.pose_vertices.back().data();
                }
            }
            // The tangent binding covers the posed vertices when a pose was sampled and the mesh's
            // own vertices otherwise. Its batch list is filled in the loop below.
            TangentBinding tangents;
            tangents.vertices = vertices;
            tangents.vertex_count = mesh.vertices.size();
            tangents.indices = mesh.indices.data();
            tangents.index_count = mesh.indices.size();
            scene.tangent_bindings.push_back(std::move(tangents));
            const std::uint64_t tangent_binding = scene.tangent_bindings.size() - 1;
            if (pose) scene.pose_bindings[*pose].tangent_binding = tangent_binding;

            // Every triangle needs exactly one skin entry. For example, 12 indices make 4
            // triangles, so triangle_skins must have 4 entries.
            const std::size_t triangles = mesh.indices.size() / 3;
            if (mesh.indices.size() % 3 != 0 || group.triangle_skins.size() != triangles)
                throw std::runtime_error("Model triangle material count does not match geometry: " + model_key);

            // Views of each piece's indices; an index list's buffer stays in place when the list of lists grows.
            std::vector<std::pair<std::uint32_t, std::span<const std::uint32_t>>> pieces;
            // When all triangles share one skin, a single piece views mesh.indices directly with
            // no copy. Otherwise triangles are grouped by skin, keeping their order within each
            // skin. For example, skins {1,0,1} give skin 0 triangle 1, and skin 1 triangles 0 and
            // 2. The std::map orders the pieces by ascending skin value.
            const bool shared = std::all_of(group.triangle_skins.begin(), group.triangle_skins.end(),
                                            [&](std::uint32_t s) { return s == group.triangle_skins.front(); });
            if (shared) {
                pieces.emplace_back(group.triangle_skins.front(), mesh.indices);
            } else {
                std::map<std::uint32_t, std::vector<std::uint32_t>> by_skin;
                for (std::size_t t = 0; t < triangles; ++t) {
                    auto& list = by_skin[group.triangle_skins[t]];
                    list.insert(list.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(3 * t),
                                mesh.indices.begin() + static_cast<std::ptrdiff_t>(3 * t + 3));
                }
                for (auto& [skin, list] : by_skin) {
                    scene.index_lists.push_back(std::move(list));
                    pieces.emplace_back(skin, scene.index_lists.back());
                }
            }
            // Each piece's batch index is recorded in the tangent binding, in the memo and, when
            // posed, in the pose binding, so all three refer to the same batches.
            for (const auto& [skin, list] : pieces) {
                SceneBatch batch = batch_over(vertices, mesh.vertices.size(), list.data(), list.size(), mesh);
                batch.tangent_binding = tangent_binding;
                const auto index = static_cast<std::uint32_t>(scene.batches.size());
                scene.batches.push_back(batch);
                scene.tangent_bindings[tangent_binding].batches.push_back(index);
                memo->second.emplace_back(skin, index);
                if (pose) scene.pose_bindings[*pose].batches.push_back(index);
            }
        }

        // For example, key "car" with group 2 named "wheel" gives "car#group=2:wheel", which also
        // prefixes the skin texture keys.
        const std::string source = model_key + "#group=" + std::to_string(i) + ":" + group.name;
        for (const auto& [skin, batch_index] : memo->second) {
            Instance instance;
            instance.batch = batch_index;
            instance.source = source;
            instance.material_name = material_name;
            instance.kind = instance_kind::object_mesh;
            instance.group = static_cast<std::uint32_t>(i);
            if (skin != no_skin) instance.skin = skin;
            instance.original_model = original_model;
            instance.alpha_percent = 50.0f;
            ++scene.statistics.world_materials;

            // Base texture precedence is the global texture setting, then the texture argument,
            // then (below) the triangle's skin texture.
            if (!settings->texture.empty())
                instance.base_texture = cache_source_texture(scene, settings->texture, false, texture_upload, true);
            else if (!texture.empty())
                instance.base_texture = cache_source_texture(scene, texture, false, texture_upload, true);

            if (skin != no_skin) {
                // A triangle skin index past the group's skin list is rejected rather than read
                // out of range.
                if (skin >= group.skins.size())
                    throw std::runtime_error("Model triangle references an absent skin: " + source);
                const assets::Skin& record = group.skins[skin];
                if ((record.flags & skin_has_material) != 0) {
                    // The record is read as four RGBA groups (diffuse, ambient, specular,
                    // emissive) followed by the power. The diffuse colour is also copied to the
                    // tint.
                    if (record.material.size() != 17)
                        throw std::runtime_error("Incomplete original material record: " + source);
                    NativeMaterialState& material = instance.material;
                    for (std::size_t k = 0; k < 4; ++k) {
                        material.diffuse[k] = record.material[k];
                        material.ambient[k] = record.material[4 + k];
                        material.specular[k] = record.material[8 + k];
                        material.emissive[k] = record.material[12 + k];
                        instance.tint[k] = record.material[k];
                    }
                    material.power = record.material[16];
                    material.colors_known = 0x0FFF;
                    material.power_known = true;
                    material.values_locked = true;
                    // The values count as set here only when no material name was given.
                    material.material_values_set = material_name.empty();
                }
                // With no material name, the instance is labelled by the skin's material text, or
                // by its name if that text is empty.
                if (material_name.empty()) {
                    instance.material_name = !record.material_text.empty() ? record.material_text : record.name;
                    instance.material_name_from_skin = true;
                }
                if (!record.material_text.empty())
                    instance.material.technique = technique_from_path(record.material_text);
                // Skin textures are keyed per group and skin index, so instances of the same group
                // and skin share one texture.
                if (!instance.base_texture)
                    instance.base_texture =
                        skin_texture(record, skins.at(i).at(skin), source + "#skin=" + std::to_string(skin));
            }
            (void)skins.at(i);  // every group needs its list of skin paths
            // Slot 0 always mirrors the base texture, even when there is none.
            instance.material.textures[0] = instance.base_texture;
            // Slots 1 to 3 take the group's skins 1 to 3, whichever skin the triangles use. For
            // example, a group with 6 skins fills slots 1, 2 and 3, and a group with one skin
            // fills none.
            const std::size_t extra = std::min<std::size_t>(group.skins.size(), 4);
            for (std::size_t k = 1; k < extra; ++k) {
                const std::filesystem::path& path = skins.at(i).at(k);
                if (!path.empty()) {
                    instance.material.textures[k] = cache_source_texture(scene, path, false, texture_upload, true);
                } else {
                    instance.material.textures[k] =
                        skin_texture(group.skins[k], {}, source + "#skin=" + std::to_string(k));
                }
            }
            // This runs last, after the textures and record values above are in place.
            configure_instance_material(scene, instance, material_name, 50.0f);
            instances.push_back(std::move(instance));
        }
    }
    return instances;
}

// Returns null when no group needs rescaling. Otherwise it returns one copy of the whole model
// whose affected groups have their UVs multiplied by each skin-0 texture's authored size divided
// by its requested size. Resolving skin 0 here also caches that texture under its key.
std::shared_ptr<const assets::Model> Loader::source_uv_domain(const assets::Model& model, const SkinPaths& skins,
                                                              const std::string& model_key) {
    std::shared_ptr<assets::Model> copy;
    for (std::size_t n = 0; n < model.groups.size(); ++n) {
        const assets::ModelGroup& group = model.groups[n];
        if (group.skins.empty()) continue;
        const std::string key = skin_key(model_key, n, group.name, 0);
        const std::filesystem::path& path = skins.at(n).at(0);
        const std::uint32_t texture = *skin_texture(group.skins[0], path, key);
        const assets::GpuImage& image = scene.gpu_images.at(texture);
        // Images without a derivation keep their UVs unchanged.
        if (!image.derivation) continue;
        // For example, authored width 256 and requested width 128 give sx = 2, so u = 0.25 becomes
        // 0.5.
        const double sx = static_cast<double>(image.derivation->authored_width) / image.derivation->requested_width;
        const double sy = static_cast<double>(image.derivation->authored_height) / image.derivation->requested_height;
        if (sx == 1.0 && sy == 1.0) continue;
        // The copy is made on the first group that needs scaling, and later groups are scaled in
        // that same copy.
        if (!copy) copy = std::make_shared<assets::Model>(model);
        assets::ModelGroup& target = copy->groups[n];
        for (assets::Vertex& v : target.mesh.vertices) {
            v.uv[0] = static_cast<float>(static_cast<double>(v.uv[0]) * sx);
            v.uv[1] = static_cast<float>(static_cast<double>(v.uv[1]) * sy);
        }
        // Secondary UVs get the same scale as the primary ones.
        for (auto& uv : target.mesh.secondary_uvs) {
            uv[0] = static_cast<float>(static_cast<double>(uv[0]) * sx);
            uv[1] = static_cast<float>(static_cast<double>(uv[1]) * sy);
        }
    }
    return copy;
}

}  // namespace vrel::rendering::detail
