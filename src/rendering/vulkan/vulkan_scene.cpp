/*
 * The public scene object forwards every call to its private Impl record. Each forwarding call
 * except the plain accessors first makes the Impl's dispatch table active through
 * VulkanDispatchScope for the length of the call. Construction keeps the half-built record under a
 * deleter that runs cleanup, so a throw from initialize leaves nothing behind. Only after
 * initialize succeeds does impl_ take ownership. resize and set_vsync only set swapchain_dirty and
 * build nothing themselves.
 */
#include "rendering/vulkan/vulkan_scene.hpp"

#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {

namespace {

// A failed construction still tears down what was built, inside the scene's scope.
struct ImplDeleter {
    void operator()(VulkanScene::Impl* impl) const {
        impl->cleanup();
        delete impl;
    }
};

}  // namespace

VulkanScene::VulkanScene(SDL_Window* window, bool vsync, unsigned rt_effects, bool capability_query) {
    // If initialize throws, ImplDeleter runs cleanup and then deletes the record; release hands
    // ownership to impl_ only once initialize has returned.
    std::unique_ptr<Impl, ImplDeleter> building(new Impl());
    building->initialize(window, vsync, rt_effects, capability_query);
    impl_.reset(building.release());
}

VulkanScene::~VulkanScene() {
    // impl_'s default deleter only deletes the record, so cleanup has to be called here first.
    if (impl_) impl_->cleanup();
}

void VulkanScene::prepare_scene(const RenderScene& scene) {
    VulkanDispatchScope scope(impl_->dispatch);
    impl_->prepare_scene(scene);
}

void VulkanScene::configure_graphics(const quality::GraphicSettings& settings) {
    VulkanDispatchScope scope(impl_->dispatch);
    impl_->configure_graphics(settings);
}

bool VulkanScene::draw(const FrameSnapshot& snapshot, const std::filesystem::path& capture) {
    VulkanDispatchScope scope(impl_->dispatch);
    return impl_->draw(snapshot, capture);
}

void VulkanScene::resize() {
    VulkanDispatchScope scope(impl_->dispatch);
    int width = 0;
    int height = 0;
    if (!drawable_size_in_pixels(impl_->window, &width, &height)) return;
    // Negative sizes are clamped to zero before the unsigned cast, so -1 gives 0 rather than
    // 4294967295.
    const auto w = static_cast<std::uint32_t>(std::max(width, 0));
    const auto h = static_cast<std::uint32_t>(std::max(height, 0));
    // Only a size that differs from the current swapchain extent sets swapchain_dirty; an
    // unchanged size leaves the flag as it is.
    if (w != impl_->swapchain_extent.width || h != impl_->swapchain_extent.height) impl_->swapchain_dirty = true;
}

bool VulkanScene::set_vsync(bool vsync) {
    VulkanDispatchScope scope(impl_->dispatch);
    if (vsync != impl_->vsync) {
        impl_->vsync = vsync;
        impl_->swapchain_dirty = true;
    }
    // Always returns true, whether or not the mode changed.
    return true;
}

std::uint32_t VulkanScene::max_texture_dimension() const {
    return impl_->max_image_dimension;
}

bool VulkanScene::source_mipmaps_supported() const {
    return impl_->source_mipmaps;
}

const quality::GraphicsCapabilities& VulkanScene::graphics_capabilities() const {
    return impl_->capabilities;
}

const quality::ResolvedGraphics& VulkanScene::resolved_quality() const {
    return impl_->graphics_in_effect;
}

std::uint32_t VulkanScene::ray_tracing_capabilities() const {
    return impl_->diagnostics.rt_supported_effects;
}

const VulkanBackendDiagnostics& VulkanScene::diagnostics() const {
    // The atomic counter is copied into the record on each call, so the returned reference shows
    // the count as of this call.
    impl_->diagnostics.validation_errors = impl_->validation_error_count.load();
    return impl_->diagnostics;
}

std::uint64_t VulkanScene::draw_calls() const {
    return impl_->diagnostics.draw_calls;
}

std::string VulkanScene::diagnostics_json() const {
    VulkanDispatchScope scope(impl_->dispatch);
    return impl_->diagnostics_json();
}

}  // namespace vrel::rendering
