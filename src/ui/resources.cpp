/*
 * Resources keeps one slot per image across parallel per-slot vectors, with models in a separate
 * pair of vectors. add and add_model register names and deduplicate them, while add_image adds a
 * nameless slot that already holds pixels. load gathers every named slot that is still empty and
 * resolves all their names in one catalog call. It then fills the images first and the models
 * after, in the order the paths come back. A slot's revision rises with each load, and its GPU
 * view points into the deque of GPU images.
 */
#include "ui/resources.hpp"

#include <stdexcept>

#include "assets/gpu_image_construction.hpp"
#include "assets/resource_catalog.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// These are capacity hints only; the vectors grow past them if more slots are added.
constexpr std::size_t reserved_images = 512;
constexpr std::size_t reserved_models = 2;
// UI images keep 16-bit BMP and 32-bit TGA colour, as the source game uploaded them.
constexpr std::uint8_t bmp_target_bits = 16;
constexpr std::uint8_t tga_target_bits = 32;

}  // namespace

Resources::Resources(std::filesystem::path root_, std::optional<assets::GpuImageRuntimeContext> runtime_, int width,
                     int height)
    : root(std::move(root_)), tier(canvas_tier(width, height)), runtime(runtime_) {
    // gpu_images is a deque and gets no reserve; its elements keep their addresses as it grows.
    images.reserve(reserved_images);
    revisions.reserve(reserved_images);
    gpu_image_views.reserve(reserved_images);
    names_.reserve(reserved_images);
    clear_black_.reserve(reserved_images);
    color_key_.reserve(reserved_images);
    runtime_bits_.reserve(reserved_images);
    models.reserve(reserved_models);
    model_names_.reserve(reserved_models);
}

std::uint32_t Resources::append_slot(assets::Image image, std::uint64_t revision) {
    // The new slot is the old size. Every per-slot list grows by one entry here, so all of them
    // stay the same length.
    const auto slot = static_cast<std::uint32_t>(images.size());
    images.push_back(std::move(image));
    revisions.push_back(revision);
    gpu_images.emplace_back();
    gpu_image_views.push_back(nullptr);
    names_.emplace_back();
    clear_black_.push_back(false);
    color_key_.push_back(false);
    runtime_bits_.push_back(0);
    return slot;
}

std::uint32_t Resources::add(std::string_view name, bool clear_black, bool color_key, std::uint32_t runtime_bits) {
    // The map compares with std::less<>, so a string_view finds a string key without building one.
    if (const auto found = index_.find(name); found != index_.end()) {
        if (clear_black) clear_black_[found->second] = true;
        return found->second;
    }
    const std::uint32_t slot = append_slot({}, 0);
    names_[slot] = std::string(name);
    clear_black_[slot] = clear_black;
    color_key_[slot] = color_key;
    runtime_bits_[slot] = runtime_bits;
    // Indexed only after every per-slot entry of the slot is filled in.
    index_.emplace(names_[slot], slot);
    return slot;
}

std::uint32_t Resources::add_image(assets::Image image) {
    return append_slot(std::move(image), 1);
}

std::uint32_t Resources::add_model(std::string_view name) {
    // A linear search; a repeated name gets its first slot back.
    for (std::size_t slot = 0; slot < model_names_.size(); ++slot)
        if (model_names_[slot] == name) return static_cast<std::uint32_t>(slot);
    models.emplace_back();
    model_names_.emplace_back(name);
    return static_cast<std::uint32_t>(models.size() - 1);
}

void Resources::load() {
    std::vector<std::uint32_t> image_slots;
    std::vector<std::uint32_t> model_slots;
    // wanted views the strings held in names_ and model_names_, which nothing changes until the
    // catalog call returns.
    std::vector<std::string_view> wanted;
    for (std::uint32_t slot = 0; slot < images.size(); ++slot)
        if (!names_[slot].empty() && images[slot].pixels.empty()) {
            image_slots.push_back(slot);
            wanted.push_back(names_[slot]);
        }
    for (std::uint32_t slot = 0; slot < models.size(); ++slot)
        if (models[slot].groups.empty()) {
            model_slots.push_back(slot);
            wanted.push_back(model_names_[slot]);
        }
    if (wanted.empty()) return;

    // One catalog for everything: a missing name fails before anything loads.
    const auto paths = assets::resolve_resources(root / names::resource_container, wanted, assets::SourceProfile{});
    // paths follow the order of wanted, images then models, so one running index serves both
    // loops.
    std::size_t next = 0;
    for (const std::uint32_t slot : image_slots) {
        assets::Image& image = images[slot];
        set_gpu_image(slot, assets::load_gpu_image(paths[next++], image,
                                                   gpu_upload_options(color_key_[slot], runtime_bits_[slot])));
        // Only the CPU copy loses its black: the GPU image was prepared from the file.
        if (clear_black_[slot])
            for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
                if (image.pixels[i] == 0 && image.pixels[i + 1] == 0 && image.pixels[i + 2] == 0)
                    image.pixels[i + 3] = 0;
        // For example, a slot registered at revision 0 is at 1 after its first load.
        ++revisions[slot];
    }
    for (const std::uint32_t slot : model_slots) models[slot] = assets::load_model(paths[next++]);
}

std::uint32_t Resources::find(std::string_view name) const {
    const auto found = index_.find(name);
    if (found == index_.end()) throw std::logic_error("UI image was not registered: " + std::string(name));
    return found->second;
}

void Resources::mark_dynamic(std::uint32_t slot) {
    // at throws std::out_of_range for a slot that does not exist.
    gpu_image_views.at(slot) = nullptr;
    gpu_images.at(slot) = assets::GpuImage{};
}

void Resources::set_gpu_image(std::uint32_t slot, assets::GpuImage image) {
    assets::GpuImage& stored = gpu_images.at(slot);
    stored = std::move(image);
    // The view points into the deque, whose elements stay put when later slots are appended.
    gpu_image_views[slot] = &stored;
}

assets::GpuImageUploadOptions Resources::gpu_upload_options(bool color_key, std::uint32_t bits) const {
    assets::GpuImageUploadOptions options{color_key, bmp_target_bits, tga_target_bits, runtime};
    // With no runtime context the bits are dropped. Otherwise they are ORed into the flags of the
    // runtime carried by the returned options.
    if (options.runtime) options.runtime->flags |= bits;
    return options;
}

}  // namespace vrel::ui
