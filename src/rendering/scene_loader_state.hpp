#pragma once

// The scene loader's state for one load_render_scene call, shared by the
// files that build batches, world content and the loader entry.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.hpp"
#include "assets/gpu_image.hpp"
#include "assets/model.hpp"
#include "rendering/render_scene.hpp"

namespace vrel::rendering::detail {

using SkinPaths = std::vector<std::vector<std::filesystem::path>>;

class Loader {
public:
    Loader(const vrel::Settings& settings, const assets::GpuImageRuntimeContext& context);

    RenderScene load();
    void world_scene();

    Instance batch(const assets::Mesh& mesh, const std::string& source, const std::string& material_name);
    std::vector<Instance> model_batches(const assets::Model& model, const SkinPaths& skins,
                                        const std::string& model_key, const std::string& material_name,
                                        const std::filesystem::path& texture);
    std::shared_ptr<const assets::Model> source_uv_domain(const assets::Model& model, const SkinPaths& skins,
                                                          const std::string& model_key);
    std::optional<std::uint32_t> skin_texture(const assets::Skin& skin, const std::filesystem::path& external,
                                              const std::string& key);
    // Counts the drawn geometry and measures the bounds, over every frame of the selected clip.
    void count_and_bound();

    RenderScene scene;
    const vrel::Settings* settings = nullptr;
    bool animation_found = false;
    std::map<const assets::ModelGroup*, std::vector<std::pair<std::uint32_t, std::uint32_t>>> group_batches;
    std::map<std::shared_ptr<const assets::Model>, std::shared_ptr<const assets::Model>> uv_domains;
    assets::GpuImageUploadOptions texture_upload{false, 16, 32, std::nullopt};

private:
    void model_or_mesh();
    void image();
    void widen_bounds(const Instance& instance);
    void finish_world();
};

}  // namespace vrel::rendering::detail
