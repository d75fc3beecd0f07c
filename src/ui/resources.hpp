#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/gpu_image.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "assets/image.hpp"
#include "assets/model.hpp"

namespace vrel::ui {

// The one store of the interface's images and models, addressed by slot.
// Parts register the source file names they need while they are built; one
// `load` then resolves them all through the resource catalog in one call.
// Every per-slot list has one entry per image slot.
class Resources {
public:
    Resources(std::filesystem::path root, std::optional<assets::GpuImageRuntimeContext> runtime, int width, int height);

    // Registers an image file name. A name registered before keeps its slot,
    // colour key and runtime bits; only `clear_black` can be turned on.
    std::uint32_t add(std::string_view name, bool clear_black, bool color_key, std::uint32_t runtime_bits);
    // A nameless slot holding the image, live from the start (revision 1).
    std::uint32_t add_image(assets::Image image);
    std::uint32_t add_model(std::string_view name);

    // Loads every registered image and model that is still empty.
    void load();

    // Throws std::logic_error for a name never added.
    std::uint32_t find(std::string_view name) const;
    // Makes a slot live: renderers upload it from its pixels.
    void mark_dynamic(std::uint32_t slot);
    void set_gpu_image(std::uint32_t slot, assets::GpuImage image);
    assets::GpuImageUploadOptions gpu_upload_options(bool color_key, std::uint32_t bits) const;

    std::filesystem::path root;
    std::vector<assets::Image> images;
    std::vector<std::uint64_t> revisions;
    // A deque keeps every GPU image at its address as slots are added, so the
    // views stay valid whenever a slot is registered.
    std::deque<assets::GpuImage> gpu_images;
    std::vector<const assets::GpuImage*> gpu_image_views;
    std::vector<assets::Model> models;
    std::int32_t tier = 0;
    std::optional<assets::GpuImageRuntimeContext> runtime;

private:
    std::map<std::string, std::uint32_t, std::less<>> index_;
    std::vector<std::string> names_;
    std::vector<bool> clear_black_;
    std::vector<bool> color_key_;
    std::vector<std::uint32_t> runtime_bits_;
    std::vector<std::string> model_names_;

    std::uint32_t append_slot(assets::Image image, std::uint64_t revision);
};

}  // namespace vrel::ui
