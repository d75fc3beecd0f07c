#pragma once

// The scene's append-only texture table, model skins as textures and the
// declared source sky, prepared once as six faces.

#include <cstdint>
#include <filesystem>

#include "rendering/render_scene.hpp"

namespace vrel::rendering {

// A texture of an image file, a 2D binding or (environment) a six-face cube; referenced.
std::uint32_t cache_texture(RenderScene& scene, const std::filesystem::path& path, bool environment);
// The texture of one skin of a world entity's model group; referenced.
std::uint32_t cache_model_skin(RenderScene& scene, unsigned entity, unsigned group, unsigned skin);
// Prepares the declared sky of the scene's world once; `world` is the world file's path.
void prepare_source_sky(RenderScene& scene, const std::filesystem::path& world);

namespace detail {

std::uint32_t add_texture(RenderScene& scene, assets::GpuImage image, std::string key);
std::uint32_t reference_texture(RenderScene& scene, std::uint32_t index);
std::uint32_t cache_source_texture(RenderScene& scene, const std::filesystem::path& path, bool environment,
                                   const assets::GpuImageUploadOptions& options, bool reference);
// The palette for a skin: the world palette (filled once) for indexed skins, else empty.
std::span<const std::uint8_t> skin_palette(RenderScene& scene, const assets::Skin& skin);
// The key of an embedded skin: model key + "#group=" + group + ":" + name + "#skin=" + skin.
std::string skin_key(const std::string& model_key, std::size_t group, const std::string& group_name, std::size_t skin);

}  // namespace detail

}  // namespace vrel::rendering
