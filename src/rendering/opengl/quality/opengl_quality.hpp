#pragma once

// The OpenGL backend's quality layer: the graphics capabilities the context
// proves, the requested settings and the settings in effect, the quality
// render targets, the post programs, the shadow-caster program and the
// cascaded shadow atlas. When the context lacks what a feature needs, the
// feature is reported absent and the renderer draws the source look.

#include "app/quality/graphic_settings.hpp"
#include "app/quality/graphics_resolution.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vrel::rendering::quality {

struct OpenGLQualityDiagnostics {
    std::uint64_t scenes = 0;
    std::uint64_t resolves = 0;
    std::uint64_t post_passes = 0;
    std::uint64_t ssao_passes = 0;
    std::uint64_t bloom_passes = 0;
    std::uint64_t shadow_passes = 0;
    std::uint64_t attachments = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t max_samples = 0;
    std::uint32_t active_samples = 1;
    bool hdr_ready = false;
    bool scene_depth = false;
    bool atlas_ready = false;
    std::string failure;
};

// Where the pipeline reads the context: entry points by name and the three
// context queries. A member left null means the real one (SDL's lookup,
// glGetString, glGetIntegerv); tests replace one to reach what a driver at
// hand never reports.
struct OpenGLQualityContext {
    void* (*lookup)(const char* name) = nullptr;
    const unsigned char* (*get_string)(unsigned name) = nullptr;
    void (*get_integer)(unsigned name, int* value) = nullptr;
};

class OpenGLQuality {
public:
    // What the shadow draw callback receives for one cascade.
    struct ShadowPass {
        std::uint32_t program = 0;
        std::int32_t model = -1;
        std::array<float, 16> view_projection{};
        std::uint32_t cascade = 0;
        std::array<std::int32_t, 15> uniforms{};
    };

    // Loads the entry points of the current context.
    OpenGLQuality();
    explicit OpenGLQuality(const OpenGLQualityContext& context);
    ~OpenGLQuality();
    OpenGLQuality(const OpenGLQuality&) = delete;
    OpenGLQuality& operator=(const OpenGLQuality&) = delete;

    // Probes the context, builds the programs and sizes the targets.
    void initialize(unsigned width, unsigned height);
    // Stores the request and resolves it; std::invalid_argument from the
    // resolution propagates with the request already stored.
    void set_settings(const GraphicSettings& settings);
    void set_material_support(bool pbr, bool shadows);
    void set_texture_support(bool trilinear, float max_anisotropy);
    void resize(unsigned width, unsigned height);

    const GraphicsCapabilities& capabilities() const;
    const ResolvedGraphics& resolved() const;
    std::span<const ModernMaterialOverride> material_overrides() const;
    const OpenGLQualityDiagnostics& diagnostics() const;

    // The per-frame bracket: begin_scene binds the scene target (false: the
    // caller draws the source look into its own framebuffer), end_scene runs
    // the post chain into the caller's framebuffer, finish restores GL state.
    bool begin_scene();
    void end_scene(const std::array<float, 16>& projection, const std::array<float, 16>& inverse_projection);
    void finish();
    void draw_shadows(std::span<const std::array<float, 16>> cascades, void (*draw)(void*, const ShadowPass&),
                      void* context);
    std::uint32_t shadow_texture() const;
    std::array<float, 4> shadow_tile(unsigned cascade) const;

    // Hears each pass of a frame start ("shadows", "scene", "resolve", then
    // the post passes by name and "copy") and, with a null name, end, so a
    // measurement can bracket every pass with a GPU timer. No observer is the default.
    using PassObserver = void (*)(void* user, const char* pass);
    void set_pass_observer(PassObserver observer, void* user);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering::quality
