#pragma once

// The one GLSL 1.20 program that draws the world, the models and inspected
// assets in the source look, with its frame and per-draw binding.
#include "app/quality/graphic_settings.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/shadow_cascades.hpp"
#include "rendering/source_lighting.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vrel::rendering::quality {
class OpenGLQuality;
}  // namespace vrel::rendering::quality

namespace vrel::rendering::opengl {

// The inverse of a column-major 4x4 matrix by Gauss-Jordan elimination in
// double precision; empty when any input or result is not finite or a pivot is 0.
std::optional<std::array<float, 16>> quality_matrix_inverse(const std::array<float, 16>& m);

// The enhanced fragment text: PBR library, shadow library and the adapter
// that declares the qm uniforms, joined once.
const std::string& quality_material_glsl();

// Locations and frame state of the enhanced-quality uniforms.
struct QualityMaterialUniforms {
    enum Location : std::size_t {
        qm_enhanced,
        qm_hdr,
        qm_pbr,
        qm_normal,
        qm_direct_known,
        qm_view_known,
        qm_normal_alpha_mask,
        qm_metallic,
        qm_roughness,
        qm_reflectivity,
        qm_view_position,
        qm_sun_direction,
        qm_shadow_atlas,
        qm_cascade_count,
        qm_splits,
        qm_view_depth_row,
        qm_atlas_texel,
        qm_first_cascade,  // then per cascade: light matrix, tile, bias
        count = qm_first_cascade + 12,
    };
    std::array<GLint, count> locations{};
    std::array<float, 3> sun_colour{};
    std::array<float, 3> sun_direction{};
    bool pbr_enabled = false;
    bool direct_known_frame = false;
    bool pbr_applied = false;
    bool available = false;

    // The program must be current.
    void bind_frame(InspectionGL& gl, const quality::OpenGLQuality* quality, const quality::ShadowCascades* cascades,
                    const NativeGameVisualState& visual, const std::array<float, 4>* view_depth_row);
};

class OriginalMaterialProgram {
public:
    explicit OriginalMaterialProgram(InspectionGL& gl);
    ~OriginalMaterialProgram();
    OriginalMaterialProgram(const OriginalMaterialProgram&) = delete;
    OriginalMaterialProgram& operator=(const OriginalMaterialProgram&) = delete;

    GLuint program() const { return program_; }
    void set_device_state(const SourceLightingDeviceState& device) { device_ = device; }

    void bind_frame(const FrameSnapshot& snapshot);
    // Validates the draw's source inputs, sends its uniforms and returns the
    // raster state the caller applies; refusals throw before anything is drawn.
    RasterState bind_instance(const Instance& instance, const MaterialPass& pass, std::size_t pass_index,
                              const assets::GpuImage* base_image, const OriginalModelAlphaDecision* decision,
                              const OriginalMaterialDrawState& draw, bool material_effects,
                              std::span<const quality::ModernMaterialOverride> overrides);
    [[noreturn]] static void missing(const Instance& instance, const char* input);

    // The sky swaps the frame's view-projection between two bind_frame calls.
    void set_view_projection(const std::array<float, 16>& view_projection);
    const NativeGameVisualState& visual_state() const { return visual_; }
    bool incomplete() const { return incomplete_; }
    QualityMaterialUniforms& quality_uniforms() { return quality_; }

private:
    void send_lighting(const SourceLightingUniforms& lighting);

    InspectionGL& gl_;
    GLuint program_ = 0;
    std::array<GLint, 30> uniforms_{};
    std::array<GLint, 56> light_members_{};
    std::array<GLint, 13> lighting_members_{};
    QualityMaterialUniforms quality_;

    const RenderScene* frame_scene_ = nullptr;
    const Instance* last_instance_ = nullptr;
    bool normal_matrix_sent_ = false;
    std::array<float, 16> view_projection_{};
    NativeGameVisualState visual_;
    bool visual_present_ = false;
    SourceLightingState lighting_;
    bool lighting_present_ = false;
    std::optional<SourceLightingDeviceState> device_;
    bool incomplete_ = false;
};

}  // namespace vrel::rendering::opengl
