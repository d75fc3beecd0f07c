/*
 * Keeps the render scene's texture table as three parallel arrays (descriptions, GPU images and
 * string keys) that only grow, so an index handed out stays valid for the scene's life.
 * cache_source_texture looks up file textures by their path key before loading, and for
 * environment requests reuses or builds a six-face cube. cache_model_skin either routes an
 * external skin file through that path or builds an embedded skin under a composed key.
 * reference_texture records each index the scene binds, once. prepare_source_sky runs once per
 * scene: it appends six face textures, meshes, batches and material states, then stores the
 * binding in scene.sky.
 */
#include "rendering/scene_textures.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "assets/gpu_image_construction.hpp"
#include "assets/image.hpp"
#include "assets/resource_catalog.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/source_camera.hpp"

namespace vrel::rendering {
namespace detail {
namespace {

// GpuImage keeps its source format as a plain integer, so the DDS value is converted once here for
// direct comparison.
constexpr std::uint8_t dds_source = static_cast<std::uint8_t>(assets::ImageSourceFormat::dds);

// What the table keeps of a texture: the size of the source picture, faces, source and alpha facts.
assets::Image texture_description(const assets::GpuImage& image) {
    assets::Image description;
    // When the GPU image carries a derivation, the authored width and height are kept instead of
    // the uploaded ones.
    description.width = image.derivation ? image.derivation->authored_width : image.width;
    description.height = image.derivation ? image.derivation->authored_height : image.height;
    description.faces = image.faces;
    description.source_format = static_cast<assets::ImageSourceFormat>(image.source_format);
    description.source_bits = image.source_bits;
    description.native = image.native;
    description.source_alpha = image.source_alpha;
    return description;
}

// The key flag is set only for overlay skins in cache_model_skin. The other fields are the fixed
// 16 and 32 plus the scene's runtime context.
assets::GpuImageUploadOptions scene_options(const RenderScene& scene, bool key) {
    return {key, 16, 32, scene.runtime_context};
}

// This is a linear scan. The maximum uint32 value means not found, and add_texture never issues it
// as an index because its capacity check stops at one below.
std::uint32_t find_key(const RenderScene& scene, std::string_view key) {
    for (std::size_t i = 0; i < scene.texture_keys.size(); ++i)
        if (scene.texture_keys[i] == key) return static_cast<std::uint32_t>(i);
    return std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// All three arrays are pushed together, so index i names the same texture in textures, gpu_images
// and texture_keys. The description is taken before the image is moved. Keys need not be unique:
// one path can own a 2D entry and a cube entry.
std::uint32_t add_texture(RenderScene& scene, assets::GpuImage image, std::string key) {
    if (scene.textures.size() >= 4'294'967'295ull) throw std::runtime_error("Scene texture index capacity exhausted");
    const auto index = static_cast<std::uint32_t>(scene.textures.size());
    scene.textures.push_back(texture_description(image));
    scene.gpu_images.push_back(std::move(image));
    scene.texture_keys.push_back(std::move(key));
    return index;
}

// The scan keeps referenced_textures free of duplicates, in first-reference order. The index is
// returned unchanged so callers can chain.
std::uint32_t reference_texture(RenderScene& scene, std::uint32_t index) {
    if (std::find(scene.referenced_textures.begin(), scene.referenced_textures.end(), index) ==
        scene.referenced_textures.end())
        scene.referenced_textures.push_back(index);
    return index;
}

std::uint32_t cache_source_texture(RenderScene& scene, const std::filesystem::path& path, bool environment,
                                   const assets::GpuImageUploadOptions& options, bool reference) {
    const std::string key = path.string();
    // For 2D requests, the scan takes the first entry with this key that can serve the request.
    if (!environment) {
        for (std::size_t i = 0; i < scene.texture_keys.size(); ++i) {
            if (scene.texture_keys[i] != key) continue;
            const assets::GpuImage& image = scene.gpu_images[i];
            const auto index = static_cast<std::uint32_t>(i);
            // A one-face image serves both referenced and unreferenced requests.
            if (image.faces == 1) return reference ? reference_texture(scene, index) : index;
            // An unreferenced request accepts any entry with the key, whatever its face count.
            if (!reference) return index;
            // A bound 2D request for a DDS-sourced cube is an error. Other multi-face entries fall
            // through, so the scan goes on and may end in a fresh load.
            if (image.faces == 6 && image.source_format == dds_source)
                throw std::runtime_error("Original DDS cubemap cannot be bound as a 2D bitmap: " + key);
        }
        // Nothing matched, so the file is loaded. Only a referenced request demands a single face.
        assets::GpuImage image = assets::load_gpu_image(path, options);
        if (reference && image.faces != 1)
            throw std::runtime_error("Original cube bitmap requires an environment binding: " + key);
        const std::uint32_t index = add_texture(scene, std::move(image), key);
        return reference ? reference_texture(scene, index) : index;
    }
    // Environment requests reuse the first six-face entry stored under this path.
    for (std::size_t i = 0; i < scene.texture_keys.size(); ++i) {
        if (scene.texture_keys[i] == key && scene.gpu_images[i].faces == 6) {
            const auto index = static_cast<std::uint32_t>(i);
            return reference ? reference_texture(scene, index) : index;
        }
    }
    // The file is fetched or loaded unreferenced as an ordinary image. If it is not already a
    // cube, a cube built from it is appended under the same key, and the 2D entry stays for 2D
    // requests. Example: a flat image first asked for as an environment leaves entries n (2D) and
    // n+1 (cube), and only n+1 is referenced.
    std::uint32_t index = cache_source_texture(scene, path, false, options, false);
    if (scene.gpu_images[index].faces != 6) {
        // The copy is taken before add_texture pushes into gpu_images, whose growth could move the
        // element being read.
        assets::GpuImage copy = scene.gpu_images[index];
        index = add_texture(scene, assets::gpu_cubemap_from_image(std::move(copy)), key);
    }
    return reference ? reference_texture(scene, index) : index;
}

std::span<const std::uint8_t> skin_palette(RenderScene& scene, const assets::Skin& skin) {
    // Only encoding 0 skins get a palette; every other encoding gets an empty span.
    if (skin.encoding != 0) return {};
    // The world palette is converted once per scene, reversing the three bytes of each of the 256
    // entries, so entry bytes {a,b,c} become {c,b,a]. palette_valid then short-circuits later
    // calls. Without a world palette every call returns empty.
    if (!scene.palette_valid && scene.world && scene.world->has_palette) {
        for (std::size_t entry = 0; entry < 256; ++entry)
            for (std::size_t c = 0; c < 3; ++c) scene.palette[entry * 3 + c] = scene.world->palette[entry * 3 + 2 - c];
        scene.palette_valid = true;
    }
    if (!scene.palette_valid) return {};
    return scene.palette;
}

std::string skin_key(const std::string& model_key, std::size_t group, const std::string& group_name, std::size_t skin) {
    // Example: model key "m.mdl", group 1 named "body" and skin 2 give
    // "m.mdl#group=1:body#skin=2".
    return model_key + "#group=" + std::to_string(group) + ":" + group_name + "#skin=" + std::to_string(skin);
}

}  // namespace detail

std::uint32_t cache_texture(RenderScene& scene, const std::filesystem::path& path, bool environment) {
    // This is the public entry: it uses no key flag and always references the texture.
    return detail::cache_source_texture(scene, path, environment, detail::scene_options(scene, false), true);
}

std::uint32_t cache_model_skin(RenderScene& scene, unsigned entity, unsigned group, unsigned skin) {
    const assets::ModelGroup& model_group = source_model_group(scene, entity, group);
    const assets::WorldEntity& world_entity = scene.world->entities.at(entity);
    const assets::WorldModel& world_model = scene.world->models.at(world_entity.model);
    const std::filesystem::path& external = world_model.skins.at(group).at(skin);
    // The effective flags are the entity's flags plus its set bits, minus its cleared bits. The
    // overlay bit sets the key flag of the upload options.
    const std::uint32_t flags = (world_entity.flags | world_entity.flags_set) & ~world_entity.flags_clear;
    const assets::GpuImageUploadOptions options = detail::scene_options(scene, (flags & entity_flag::overlay) != 0);
    // A non-empty external path makes the skin a file texture, shared with every other use of that
    // path.
    if (!external.empty()) return detail::cache_source_texture(scene, external, false, options, true);
    // Keys come from the binding model's path when there is one, so world models bound to the same
    // model share embedded skin textures.
    const std::filesystem::path& model_path =
        world_model.binding_model ? world_model.binding_model_path : world_model.path;
    const std::string key = detail::skin_key(model_path.string(), group, model_group.name, skin);
    const std::uint32_t found = detail::find_key(scene, key);
    if (found != std::numeric_limits<std::uint32_t>::max()) return detail::reference_texture(scene, found);
    const assets::Skin& source = model_group.skins.at(skin);
    // The palette span is empty unless the skin is indexed and the world has a palette.
    assets::GpuImage image = assets::gpu_image_from_skin(source, options, detail::skin_palette(scene, source));
    return detail::reference_texture(scene, detail::add_texture(scene, std::move(image), key));
}

void prepare_source_sky(RenderScene& scene, const std::filesystem::path& world) {
    // A second call throws, so callers must prepare the sky at most once per scene.
    if (scene.sky) throw std::runtime_error("Declared source sky was already prepared");
    // The mtq selector picks which of the two sky bitmaps is resolved.
    const std::string_view name =
        scene.source_profile[assets::SourceSelector::mtq] != 0 ? "sky_blue_c+6.tga" : "sky_blue_a+6.tga";
    const std::array<std::string_view, 1> names{name};
    // The name is resolved against the world path and profile; at(0) throws if nothing comes back.
    const std::vector<std::filesystem::path> paths = assets::resolve_resources(world, names, scene.source_profile);
    SourceSkyBinding binding;
    binding.resource = paths.at(0).string();
    const assets::Image bitmap = assets::load_image(paths.at(0));
    assets::GpuImageUploadOptions options = detail::scene_options(scene, false);
    // When a runtime context is present, its flags gain at_least_four_levels before the six faces
    // are built.
    if (options.runtime) options.runtime->flags |= assets::runtime_flags::at_least_four_levels;
    std::array<assets::GpuImage, 6> faces = assets::gpu_sky_faces_from_image(bitmap, options);

    // A face is a sixth of the bitmap width; for example, a 1536-wide bitmap gives faces 256 wide.
    binding.width = bitmap.width / 6;
    binding.height = bitmap.height;
    binding.flags = sky_face_flags;
    binding.lighting = SourceEntityLightingCache{};
    binding.lighting.light_color_known = true;
    // source_sky_frame draws nothing unless both stage flags are true, and here both follow
    // whether the world has level info.
    const bool stage = scene.world && scene.world->has_level_info;
    binding.stage_enabled = stage;
    binding.stage_known = stage;

    for (std::size_t i = 0; i < 6; ++i) {
        SourceSkyFace& face = binding.faces[i];
        const bool alpha = faces[i].source_alpha;
        // When a face was derived, its requested size is the real texel grid that the UVs must be
        // rescaled against.
        const auto texel_width =
            static_cast<float>(faces[i].derivation ? faces[i].derivation->requested_width : faces[i].width);
        const auto texel_height =
            static_cast<float>(faces[i].derivation ? faces[i].derivation->requested_height : faces[i].height);
        face.texture =
            detail::add_texture(scene, std::move(faces[i]), binding.resource + "#sky-face=" + std::to_string(i));
        detail::reference_texture(scene, face.texture);

        std::array<assets::Vertex, 4> quad =
            ui::original_view_sprite_vertices(static_cast<float>(binding.width), static_cast<float>(binding.height));
        for (assets::Vertex& v : quad) {
            // With the half-texel inset from original_view_sprite_vertices, the last u becomes
            // (width - 0.5) / texel_width, the centre of the last authored texel. Example: width
            // 250 and 256 texels give u1 = 249.5/256.
            v.uv[0] *= static_cast<float>(binding.width) / texel_width;
            v.uv[1] *= static_cast<float>(binding.height) / texel_height;
        }
        assets::Mesh mesh;
        mesh.vertices.assign(quad.begin(), quad.end());
        mesh.indices = {0, 1, 2, 0, 2, 3};
        // The batch keeps raw pointers into the arrays of the mesh now stored in scene.meshes,
        // taken after the move.
        scene.meshes.push_back(std::move(mesh));
        const assets::Mesh& stored = scene.meshes.back();
        SceneBatch batch;
        batch.vertices = stored.vertices.data();
        batch.vertex_count = stored.vertices.size();
        batch.indices = stored.indices.data();
        batch.index_count = stored.indices.size();
        face.batch = static_cast<std::uint32_t>(scene.batches.size());
        scene.batches.push_back(batch);

        NativeMaterialState& material = face.material;
        material.source_profile = scene.source_profile;
        material.textures[0] = face.texture;
        configure_material_state(material, "mat_sprite", binding.flags, 50.0f);
        material.named = false;
        configure_source_bitmap_raster(material, false, alpha);
        // One clamped sampler is written to the material, its fixed pass and pass 0, so every path
        // samples the face the same way.
        const SamplerState clamped{1, 1, 3, 1, 1};
        material.samplers[0] = clamped;
        material.fixed_pass.sampler = clamped;
        material.passes[0].sampler = clamped;

        // There is no entity alpha. Base alpha is 1, and the bitmap alpha comes from the face.
        // Depth writes are forced off after the decision, before the raster is adjusted and copied
        // to both passes.
        OriginalModelAlphaInput input;
        input.has_entity_alpha = false;
        input.entity_alpha = 0.0f;
        input.base_alpha = 1.0f;
        input.bitmap_alpha = alpha;
        input.alpha_percent = 50.0f;
        input.additive_one = true;
        face.alpha_decision = original_model_alpha_decision(input);
        face.alpha_decision.depth_write = false;
        material.raster = apply_original_model_alpha(material.raster, face.alpha_decision);
        material.fixed_pass.raster = material.raster;
        material.passes[0].raster = material.raster;
    }
    // scene.sky is set only here, so if an earlier step throws, the sky stays unset while the
    // textures, meshes and batches already appended remain.
    scene.sky = std::move(binding);
}

}  // namespace vrel::rendering
