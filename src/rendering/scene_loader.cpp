// The scene loader's entries, the selection of what a scene shows, counting and bounds.
#include "rendering/scene_loader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "assets/animation.hpp"
#include "assets/mesh.hpp"
#include "assets/world.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader_state.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/text_compare.hpp"

namespace vrel::rendering {
namespace detail {
namespace {

// Takes the text from the last dot of the file name only, including the dot, lowercased: "Box.MDL"
// gives ".mdl", "a.tar.gz" gives ".gz", and a name without a dot gives an empty string.
std::string lower_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : extension) c = ascii_lower(c);
    return extension;
}

// Only instances passing this test add to the statistics and bounds; a sprite counts only once its
// raster is known.
bool counted(const Instance& instance) {
    return !instance.removed && (instance.flags & entity_flag::invisible) == 0 &&
           (!instance.sprite || instance.sprite_raster_known);
}

}  // namespace

// A zero texture limit is rejected up front. The context is copied into both the scene and the
// texture uploader so that both see the same limit.
Loader::Loader(const vrel::Settings& run_settings, const assets::GpuImageRuntimeContext& context)
    : settings(&run_settings) {
    if (context.maximum_dimension == 0) throw std::runtime_error("Source GPU upload requires the actual texture limit");
    scene.runtime_context = context;
    texture_upload.runtime = context;
}

// Picks one source: a world, whether already set or requested, wins over a mesh, and a mesh over a
// texture; with none the scene stays empty. The animation check follows loading, which is what
// sets animation_found. Tangent requests are reconciled last, after finish_world has applied its
// tangent-off rules.
RenderScene Loader::load() {
    if (scene.world || !settings->world.empty())
        world_scene();
    else if (!settings->mesh.empty())
        model_or_mesh();
    else if (!settings->texture.empty())
        image();
    if (!settings->animation.empty() && !animation_found)
        throw std::runtime_error("No loaded original model group contains animation: " + settings->animation);
    count_and_bound();
    if (scene.world) finish_world();
    for (Instance& instance : scene.instances) ensure_source_tangents(scene, instance);
    // The scene is moved out, so each Loader can produce only one scene.
    return std::move(scene);
}

void Loader::model_or_mesh() {
    const std::filesystem::path& path = settings->mesh;
    const std::string key = path.string();
    if (lower_extension(path) == ".mdl") {
        scene.model = assets::load_model(path);
        const SkinPaths skins = assets::resolve_model_skins(path, *scene.model, scene.source_profile);
        const std::shared_ptr<const assets::Model> mapped = source_uv_domain(*scene.model, skins, key);
        // The model is replaced only when the UV mapping returned a different model.
        if (mapped && mapped.get() != &*scene.model) *scene.model = *mapped;
        scene.instances = model_batches(*scene.model, skins, key, "", {});
        if (scene.instances.empty())
            throw std::runtime_error("Selected original model contains no supported triangle geometry: " + key);
        return;
    }
    // A static mesh cannot carry animation, so a requested clip is rejected before the mesh is
    // loaded.
    if (!settings->animation.empty())
        throw std::runtime_error("Animation requires an original model, not a static mesh");
    scene.meshes.push_back(assets::load_mesh(path));
    assets::Mesh& mesh = scene.meshes.back();
    // Swaps the second and third components of each vertex before batch() reads the mesh.
    for (assets::Vertex& v : mesh.vertices) {
        std::swap(v.position[1], v.position[2]);
        std::swap(v.normal[1], v.normal[2]);
    }
    Instance instance = batch(mesh, key, "");
    if (!settings->texture.empty())
        instance.base_texture = cache_source_texture(scene, settings->texture, false, texture_upload, true);
    // A static mesh is configured at 50 alpha percent; an image display uses 100.
    configure_instance_material(scene, instance, "", 50.0f);
    scene.instances.push_back(std::move(instance));
    ++scene.statistics.mesh_groups;
}

// Shows the texture as a quad of its own pixel size. When the image has a derivation, UVs are
// scaled by the texture size over the requested size; a width of 256 against a requested 200 gives
// su 1.28.
void Loader::image() {
    const std::uint32_t t = cache_source_texture(scene, settings->texture, false, texture_upload, true);
    const auto w = static_cast<float>(scene.textures[t].width);
    const auto h = static_cast<float>(scene.textures[t].height);
    float su = 1.0f, sv = 1.0f;
    if (const auto& derivation = scene.gpu_images[t].derivation) {
        su = w / static_cast<float>(derivation->requested_width);
        sv = h / static_cast<float>(derivation->requested_height);
    }
    // Each row holds x, y, u and v; v is 0 on the top edge.
    const float corners[4][4] = {
        {-w / 2, h / 2, 0, 0}, {-w / 2, -h / 2, 0, 1}, {w / 2, -h / 2, 1, 1}, {w / 2, h / 2, 1, 0}};
    assets::Mesh mesh;
    for (const auto& c : corners) {
        const float x = c[0], y = c[1];
        assets::Vertex v;
        v.position = {0.70710677f * x - 0.40824828f * y, 0.70710677f * x + 0.40824828f * y, 0.81649655f * y};
        v.uv = {su * c[2], sv * c[3]};
        v.normal = {0.57735026f, -0.57735026f, 0.57735026f};
        mesh.vertices.push_back(v);
    }
    // The quad is drawn as two triangles, 0-1-2 and 0-2-3.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    scene.meshes.push_back(std::move(mesh));
    Instance instance = batch(scene.meshes.back(), settings->texture.string(), "image display surface");
    instance.base_texture = t;
    instance.kind = instance_kind::image;
    configure_instance_material(scene, instance, "", 100.0f);
    scene.instances.push_back(std::move(instance));
}

// Reads the transform as column-major, with translation in elements 12 to 14. Vertices are visited
// once per index, so shared vertices repeat harmlessly. The first point starts the bounds.
void Loader::widen_bounds(const Instance& instance) {
    const SceneBatch& batch = scene.batches.at(instance.batch);
    const auto& m = instance.transform;
    for (std::uint64_t i = 0; i < batch.index_count; ++i) {
        const std::uint32_t index = batch.indices[i];
        if (index >= batch.vertex_count) throw std::runtime_error("Scene mesh index exceeds vertex count");
        const auto& p = batch.vertices[index].position;
        const std::array<float, 3> world{m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                                         m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                                         m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
        for (float v : world)
            if (!(std::fabs(v) <= 3.4028235e38f)) throw std::runtime_error("Nonfinite transformed scene geometry");
        if (!scene.bounds_valid) {
            scene.bounds_min = scene.bounds_max = world;
            scene.bounds_valid = true;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            scene.bounds_min[a] = std::min(scene.bounds_min[a], world[a]);
            scene.bounds_max[a] = std::max(scene.bounds_max[a], world[a]);
        }
    }
}

// Triangles count as index_count / 3, and world-kind instances also add to the world totals. Each
// pose binding is then stepped through every frame from the clip's 0% frame to its 100% frame,
// widening bounds with the batches it owns, so the bounds cover the whole animation. The binding's
// recorded sample is applied again at the end.
void Loader::count_and_bound() {
    SceneStatistics& s = scene.statistics;
    for (const Instance& instance : scene.instances) {
        if (!counted(instance)) continue;
        const SceneBatch& batch = scene.batches.at(instance.batch);
        s.mesh_vertices += batch.vertex_count;
        s.mesh_triangles += batch.index_count / 3;
        if (instance.kind == instance_kind::world) {
            s.world_vertices += batch.vertex_count;
            s.world_triangles += batch.index_count / 3;
        }
        widen_bounds(instance);
    }
    scene.animation_clip = settings->animation;
    for (PoseBinding& binding : scene.pose_bindings) {
        const std::uint32_t first =
            assets::animation_sample(*binding.group, scene.animation_clip, 0.0f, assets::AnimationCycle::once).frame;
        const std::uint32_t last =
            assets::animation_sample(*binding.group, scene.animation_clip, 100.0f, assets::AnimationCycle::once).frame;
        std::vector<assets::Vertex>& buffer = scene.pose_vertices.at(binding.buffer);
        // The range is empty when last is below first; the break further down stops f from
        // wrapping past the uint32 maximum.
        for (std::uint32_t f = first; f <= last && last >= first; ++f) {
            assets::AnimationSample sample;
            sample.frame = f;
            sample.next_frame = f;
            assets::sample_pose(*binding.group, sample, buffer);
            for (const Instance& instance : scene.instances) {
                if (!counted(instance)) continue;
                if (std::find(binding.batches.begin(), binding.batches.end(), instance.batch) != binding.batches.end())
                    widen_bounds(instance);
            }
            if (f == std::numeric_limits<std::uint32_t>::max()) break;
        }
        assets::sample_pose(*binding.group, binding.sample, buffer);
    }
}

// For each world entity whose model has imported mesh indices, the entity's action maps to a
// material name. Every instance with that name gets tangent-off, including instances of other
// entities.
void Loader::finish_world() {
    const assets::WorldScene& world = *scene.world;
    for (const assets::WorldEntity& entity : world.entities) {
        if (entity.model == assets::no_world_model) continue;
        const assets::WorldModel& model = world.models.at(entity.model);
        if (model.mesh.indices.empty()) continue;
        const std::optional<std::string_view> material = source_imported_mesh_material(entity.action);
        if (!material || material->empty()) continue;
        for (Instance& instance : scene.instances)
            if (instance.material_name == *material)
                apply_source_imported_mesh_tangent_off(instance.material, entity.action);
    }
}

}  // namespace detail

// The source profile comes from the settings, since no world supplies one.
RenderScene load_render_scene(const vrel::Settings& settings, const assets::GpuImageRuntimeContext& context) {
    const assets::SourceProfile profile = vrel::effective_source_profile(settings);
    detail::Loader loader(settings, context);
    loader.scene.source_profile = profile;
    return loader.load();
}

// The world supplies its own profile and is moved into the scene, so load() takes the world path.
RenderScene load_render_scene(const vrel::Settings& settings, assets::WorldScene world,
                              const assets::GpuImageRuntimeContext& context) {
    const assets::SourceProfile profile = world.profile;
    detail::Loader loader(settings, context);
    loader.scene.world = std::move(world);
    loader.scene.source_profile = profile;
    return loader.load();
}

}  // namespace vrel::rendering
