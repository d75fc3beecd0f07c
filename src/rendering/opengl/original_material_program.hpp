#pragma once

// The GLSL 1.20 material program that draws the world, the models and
// inspected assets in the source look, with its frame and per-draw binding.
// One shader text is compiled into a variant per technique, enhanced switch
// and OVERLAY alpha test: the plain technique-0 variant at construction, every
// other on its first draw.
#include "app/quality/graphic_settings.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/shadow_cascades.hpp"
#include "rendering/source_lighting.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Frame state of the enhanced-quality uniforms; each program variant holds
// its own locations and receives the state when it next draws.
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
    std::array<float, 3> sun_colour{};
    std::array<float, 3> sun_direction{};
    bool pbr_enabled = false;
    bool direct_known_frame = false;
    bool pbr_applied = false;
    bool available = false;
    // Whether the frame state selects the enhanced program variants.
    bool enhanced = false;
    // Counts bind_frame calls, so a variant knows when its copy is stale.
    std::uint64_t revision = 1;

    // Records the frame state (and binds the shadow atlas on unit 6).
    void bind_frame(InspectionGL& gl, const quality::OpenGLQuality* quality, const quality::ShadowCascades* cascades,
                    const NativeGameVisualState& visual, const std::array<float, 4>* view_depth_row);
    // Sends the recorded frame state to the current program.
    void send(InspectionGL& gl, const std::array<GLint, count>& locations) const;

private:
    bool hdr_ = false;
    bool view_known_ = false;
    std::array<float, 3> view_position_{};
    std::array<float, 4> view_depth_row_{};
    GLint cascade_count_ = 0;
    std::array<float, 4> splits_{};
    std::array<float, 2> atlas_texel_{};
    std::array<std::array<float, 16>, 4> light_matrices_{};
    std::array<std::array<float, 4>, 4> tiles_{};
    std::array<std::array<float, 2>, 4> depth_steps_{};
};

// The last value a program received for one uniform, as raw 32-bit words,
// so that a draw sends only what differs from the draw before it.
struct SentUniform {
    std::array<std::uint32_t, 16> words{};
    bool known = false;
};

class OriginalMaterialProgram {
public:
    explicit OriginalMaterialProgram(InspectionGL& gl);
    ~OriginalMaterialProgram();
    OriginalMaterialProgram(const OriginalMaterialProgram&) = delete;
    OriginalMaterialProgram& operator=(const OriginalMaterialProgram&) = delete;

    // The source-look fixed-function variant, built with the object.
    GLuint program() const { return variants_[0].program; }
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
    // One linked program for one technique, enhanced switch and overlay
    // alpha test, with its locations and what was last sent to it.
    struct Variant {
        GLuint program = 0;
        std::array<GLint, 30> uniforms{};
        std::array<GLint, 56> light_members{};
        std::array<GLint, 13> lighting_members{};
        std::array<GLint, QualityMaterialUniforms::count> quality{};
        std::array<SentUniform, 30> uniform_values{};
        std::array<SentUniform, QualityMaterialUniforms::count> quality_values{};
        std::uint64_t frame_sent = 0;
        std::uint64_t quality_sent = 0;
        bool lighting_sent = false;
        SourceLightingUniforms lighting{};
    };
    static constexpr std::size_t technique_count = 20;

    // Builds the variant on first use, makes it current and brings its frame uniforms up to date.
    Variant& use_variant(std::uint32_t technique, bool enhanced, bool overlay);
    void build_variant(Variant& variant, std::uint32_t technique, bool enhanced, bool overlay);
    void send_lighting(Variant& variant, const SourceLightingUniforms& lighting);

    InspectionGL& gl_;
    std::vector<Variant> variants_;
    const Variant* last_variant_ = nullptr;
    std::uint64_t frame_revision_ = 1;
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
