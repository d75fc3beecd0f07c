#pragma once

// The OpenGL copy of one render scene, built once, and its frame draw.
#include "rendering/frame_snapshot.hpp"
#include "rendering/opengl/enhanced_texture_filtering.hpp"
#include "rendering/opengl/gpu_texture_upload.hpp"
#include "rendering/opengl/inspection_resources.hpp"
#include "rendering/opengl/original_effect_renderer.hpp"
#include "rendering/opengl/original_material_program.hpp"
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/texture_stage_cache.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrel::rendering::opengl {

// One vertex buffer, shared by every geometry record over the same source array.
struct VertexBufferRecord {
    GLuint buffer = 0;
    std::uint64_t revision = 0;
    GLuint tangent_buffer = 0;
    bool dynamic = false;
};

// What the scene draw counted since the scene was built (the diagnostics
// report's keys are the member names).
struct SceneDrawCounters {
    std::uint64_t material = 0;
    std::uint64_t world = 0;
    std::uint64_t mesh = 0;
    std::uint64_t image = 0;
    std::uint64_t incomplete_material = 0;
    std::uint64_t shadow = 0;
    std::uint64_t pbr = 0;
};

class InspectionScene {
public:
    // Builds everything on the current context; `scene` and `gl` must outlive
    // the object. Throws std::runtime_error with everything made released.
    InspectionScene(const RenderScene& scene, InspectionGL& gl, quality::OpenGLQuality* quality);
    ~InspectionScene();
    InspectionScene(const InspectionScene&) = delete;
    InspectionScene& operator=(const InspectionScene&) = delete;

    // Draws one snapshot of the uploaded scene into the bound framebuffer.
    void draw(const FrameSnapshot& snapshot);
    // The quality pipeline's per-cascade callback; `context` is the draw's.
    static void draw_shadow(void* context, const quality::OpenGLQuality::ShadowPass& pass);

    GLuint allocate_buffer();
    void bind_mesh(std::uint32_t geometry);
    SamplerState sampler_for(const NativeMaterialState& material, std::optional<std::uint32_t> texture) const;
    void texture(GLuint unit, std::optional<std::uint32_t> texture, const SamplerState& sampler, bool cube);

    GpuTextureCapabilities compression() const { return compression_; }
    std::uint64_t uploaded_textures() const { return uploaded_textures_; }
    std::uint64_t fallback_textures() const { return fallback_textures_; }
    const std::vector<std::string>& fallback_reasons() const { return fallback_reasons_; }
    const SceneDrawCounters& counters() const { return counters_; }
    std::uint64_t particle_draws() const { return effects_.particle_draws(); }
    const OriginalEffectRenderer& effects() const { return effects_; }
    const RenderScene& scene() const { return scene_; }
    std::uint32_t shadow_cascades_drawn() const { return shadow_cascades_drawn_; }
    std::uint32_t shadow_size() const { return shadow_size_; }
    GLuint texture_name(std::uint32_t index) const { return resources_.textures.at(index); }
    EnhancedTextureFiltering* texture_filtering() { return texture_filtering_.get(); }
    std::size_t vertex_buffer_count() const { return vertex_buffers_.size(); }

private:
    struct DrawContext;
    void upload_geometry();
    void upload_texture(std::uint32_t index, GLint max_texture, GLint max_cube);
    void prepare_sky(GLint max_texture, GLint max_cube);
    void draw_instance(const Instance& instance, bool material_effects, bool quality_active);
    // Draws the six sky faces, then rebinds the frame's quality state (its
    // shadow cascades and view depth row, either may be null).
    void draw_sky(const FrameSnapshot& snapshot, bool quality_active, const quality::ShadowCascades* cascades,
                  const std::array<float, 4>* view_depth_row);
    void apply_raster(const RasterState& raster);
    // Sets the resolved anisotropy on the bound enhanced copy of `index`.
    void apply_anisotropy(std::uint32_t index, GLenum target);

    const RenderScene& scene_;
    InspectionGL& gl_;
    InspectionResources resources_;
    OriginalMaterialProgram material_program_;
    OriginalEffectRenderer effects_;
    quality::OpenGLQuality* quality_;
    GpuTextureCapabilities compression_;
    std::uint64_t uploaded_textures_ = 0;
    std::uint64_t fallback_textures_ = 0;
    std::vector<std::string> fallback_reasons_;
    std::vector<VertexBufferRecord> vertex_buffers_;
    std::vector<std::uint32_t> geometry_vertex_buffer_;
    std::vector<GLuint> geometry_index_buffer_;
    std::vector<GLuint> geometry_uv2_buffer_;
    std::array<Instance, 6> sky_instances_{};
    bool sky_prepared_ = false;
    float scene_extent_ = 0.0f;

    // Open only while the sweeps draw, when no other code touches texture state.
    TextureStageCache stages_;
    // The attribute switches bind_mesh left while the sweeps draw (reset with
    // the texture cache): attributes 0 to 2 enabled, and per attribute 3 and 4
    // 0 unknown, 1 an enabled array, 2 disabled with the constant zero.
    struct AttributeSwitches {
        bool open = false;
        bool arrays_enabled = false;
        std::array<std::uint8_t, 2> extra{};
    } attributes_;
    void reset_attributes(bool open) { attributes_ = AttributeSwitches{open, false, {}}; }
    std::vector<std::uint32_t> draw_order_;
    SceneDrawCounters counters_;
    std::uint32_t shadow_cascades_drawn_ = 0;
    std::uint32_t shadow_size_ = 0;
    // Last member, so its copies go before the scene's own textures.
    std::unique_ptr<EnhancedTextureFiltering> texture_filtering_;
};

}  // namespace vrel::rendering::opengl
