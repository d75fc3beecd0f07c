#include "rendering/opengl/quality/opengl_quality.hpp"

#include <cmath>

namespace vrel::rendering::quality {

struct OpenGLQuality::Impl {
    GraphicsCapabilities capabilities;
    ResolvedGraphics resolved;
    GraphicSettings requested;
    OpenGLQualityDiagnostics diagnostics;
    bool pbr_support = false;
    bool shadow_support = false;

    Impl() {
        capabilities.sample_counts = 1;
        capabilities.max_anisotropy = 1.0f;
        resolved.samples = 1;
        resolved.anisotropy = 1.0f;
    }

    // Every post feature and the shadow atlas need programs and targets this
    // build does not make, so only what the scene upload reports remains.
    void derive_and_resolve() {
        capabilities.fxaa = false;
        capabilities.internal_hdr = false;
        capabilities.bloom = false;
        capabilities.ssao = false;
        capabilities.pbr = pbr_support;
        capabilities.max_shadow_cascades = 0;
        capabilities.max_shadow_size = 0;
        capabilities.hdr_display_output = false;
        capabilities.temporal_denoise = false;
        capabilities.high_quality_denoise = false;
        diagnostics.hdr_ready = false;
        diagnostics.scene_depth = false;
        diagnostics.atlas_ready = false;
        resolved = resolve_graphics(requested, capabilities);
    }
};

OpenGLQuality::OpenGLQuality() : impl_(std::make_unique<Impl>()) {}
OpenGLQuality::~OpenGLQuality() = default;

void OpenGLQuality::initialize(unsigned width, unsigned height) {
    resize(width, height);
}

void OpenGLQuality::set_settings(const GraphicSettings& settings) {
    impl_->requested = settings;
    impl_->derive_and_resolve();
}

void OpenGLQuality::set_material_support(bool pbr, bool shadows) {
    impl_->pbr_support = pbr;
    impl_->shadow_support = shadows;
    impl_->derive_and_resolve();
}

void OpenGLQuality::set_texture_support(bool trilinear, float max_anisotropy) {
    impl_->capabilities.trilinear = trilinear;
    impl_->capabilities.max_anisotropy =
        trilinear && std::isfinite(max_anisotropy) ? std::fmax(max_anisotropy, 1.0f) : 1.0f;
    impl_->derive_and_resolve();
}

void OpenGLQuality::resize(unsigned width, unsigned height) {
    impl_->diagnostics.width = width;
    impl_->diagnostics.height = height;
    impl_->derive_and_resolve();
}

const GraphicsCapabilities& OpenGLQuality::capabilities() const {
    return impl_->capabilities;
}

const ResolvedGraphics& OpenGLQuality::resolved() const {
    return impl_->resolved;
}

std::span<const ModernMaterialOverride> OpenGLQuality::material_overrides() const {
    return impl_->requested.material_overrides;
}

const OpenGLQualityDiagnostics& OpenGLQuality::diagnostics() const {
    return impl_->diagnostics;
}

bool OpenGLQuality::begin_scene() {
    return false;
}

void OpenGLQuality::end_scene(const std::array<float, 16>&, const std::array<float, 16>&) {}

void OpenGLQuality::finish() {}

void OpenGLQuality::draw_shadows(std::span<const std::array<float, 16>>, void (*)(void*, const ShadowPass&), void*) {}

std::uint32_t OpenGLQuality::shadow_texture() const {
    return 0;
}

std::array<float, 4> OpenGLQuality::shadow_tile(unsigned) const {
    return {};
}

}  // namespace vrel::rendering::quality
