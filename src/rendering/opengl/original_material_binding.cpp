// The frame and per-draw binding of the source material program: every source
// input a technique needs is checked, never guessed, before its uniforms go out.
#include "rendering/modern_material.hpp"
#include "rendering/opengl/original_material_program.hpp"
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/source_lighting_upload.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vrel::rendering::opengl {
namespace {

// Indices into the plain uniform locations, in their lookup order.
enum Uniform : std::size_t {
    u_technique,
    u_native_model,
    u_shader_world,
    u_shader_wvp,
    u_world_to_view,
    u_view_position,
    u_view_direction,
    u_sun_direction,
    u_source_ambient,
    u_skill1,
    u_skill5,
    u_reflection_weight,
    u_texture_transform,
    u_texture_factor_alpha,
    u_bump_matrix,
    u_inspection_tint,
    u_inspection_image,
    u_fixed_normal_matrix,
    u_textured,
    u_fixed_alpha_modulate,
    u_pass_index,
    u_pass_scale,
    u_overlay_mode,
    u_overlay_reference,
};

using Matrix = std::array<float, 16>;

// P exchanges y and z; it is its own inverse.
Matrix swap_yz_columns_and_rows(const Matrix& m) {
    // P * M * P: exchange rows 1 and 2, then columns 1 and 2.
    constexpr std::array<int, 4> p{0, 2, 1, 3};
    // With column-major storage (index c*4+r), each output element takes the input element at the
    // permuted column and row. For example, out(column 1, row 1) is m(column 2, row 2), and the
    // translation column keeps its place with rows 1 and 2 exchanged.
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c * 4 + r] = m[p[c] * 4 + p[r]];
    return out;
}

// Column-major product a*b: a[k*4+r] is a's row r, column k, and b[c*4+k] is b's row k, column c.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

Matrix transpose(const Matrix& m) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[r * 4 + c] = m[c * 4 + r];
    return out;
}

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Exchanges y and z, the same axis change as P above, between native and shader axes.
std::array<float, 3> swap_yz(const std::array<float, 3>& v) {
    return {v[0], v[2], v[1]};
}

// A 32-bit integer sent as the float of equal value (16 high bits times 65536 plus 16 low bits).
float integer_as_float(std::uint32_t value) {
    // For example, 0x00030002 gives 3*65536 + 2 = 196610.
    return static_cast<float>(value >> 16) * 65536.0f + static_cast<float>(value & 0xFFFFu);
}

// Every requested bit must be set. For example, `skills_1_to_7` requires bits 0..6 of
// `skills_known`.
bool skills_assigned(const NativeMaterialState& material, std::uint32_t bits) {
    return (material.skills_known & bits) == bits;
}

// Skill bits count from bit 0 for skill 1, so skill 9 is bit 8, matching `skills[8]`. The colour
// masks are bits 0..2 for ambient RGB and bits 6..8 for specular RGB.
constexpr std::uint32_t skills_1_to_7 = 0x7Fu;
constexpr std::uint32_t skill_9 = 0x100u;
constexpr std::uint16_t ambient_rgb_assigned = 0x7u;
constexpr std::uint16_t specular_rgb_assigned = 0x1C0u;

// The material's ambient alpha is authored with its colour values.
bool ambient_alpha_known(const NativeMaterialState& material) {
    return material.material_values_set;
}

// Techniques 1 through 9 are the normal-mapped ones; every tangent, camera and skill requirement
// in `bind_instance` keys off this test.
bool is_normal_mapped(std::uint32_t technique) {
    return technique >= 1 && technique <= 9;
}

// Records `values` as sent; false when the uniform already holds exactly these bits.
template <typename T, std::size_t N>
bool record(SentUniform& sent, const std::array<T, N>& values) {
    // Limits the record to 4-byte elements and at most 16 of them, the size of a 4x4 matrix.
    static_assert(sizeof(T) == 4 && N <= 16);
    // The comparison is by bits, so a NaN matches an identical NaN while 0.0 and -0.0 count as
    // different.
    if (sent.known && std::memcmp(sent.words.data(), values.data(), sizeof values) == 0) return false;
    std::memcpy(sent.words.data(), values.data(), sizeof values);
    sent.known = true;
    return true;
}

// The per-draw uniform setters skip a uniform the variant does not use
// (location -1) and one whose value is already the program's.
void send_int(InspectionGL& gl, GLint location, SentUniform& sent, GLint value) {
    // The cache is only updated for a uniform that exists, so an absent uniform never records a
    // value.
    if (location >= 0 && record(sent, std::array<GLint, 1>{value})) gl.glUniform1i(location, value);
}

void send_float(InspectionGL& gl, GLint location, SentUniform& sent, float value) {
    if (location >= 0 && record(sent, std::array<float, 1>{value})) gl.glUniform1f(location, value);
}

template <std::size_t N>
void send_vector(InspectionGL& gl, GLint location, SentUniform& sent, const std::array<float, N>& values) {
    static_assert(N >= 2 && N <= 4);
    if (location < 0 || !record(sent, values)) return;
    if constexpr (N == 2) gl.glUniform2fv(location, 1, values.data());
    if constexpr (N == 3) gl.glUniform3fv(location, 1, values.data());
    if constexpr (N == 4) gl.glUniform4fv(location, 1, values.data());
}

void send_matrix(InspectionGL& gl, GLint location, SentUniform& sent, const Matrix& values) {
    if (location >= 0 && record(sent, values)) gl.glUniformMatrix4fv(location, 1, GL_FALSE, values.data());
}

template <typename T, std::size_t N>
bool differs(const std::array<T, N>& a, const std::array<T, N>& b) {
    // Bitwise, like `record`, so it agrees with what the program was last sent.
    return std::memcmp(a.data(), b.data(), sizeof a) != 0;
}

}  // namespace

// Gauss-Jordan elimination with partial pivoting in double on [M | I]; the column-major input is
// loaded as rows so the right half ends as the inverse. For example, diag(2,2,2,1) gives
// diag(0.5,0.5,0.5,1). Only an exact zero or non-finite pivot rejects a matrix.
std::optional<std::array<float, 16>> quality_matrix_inverse(const std::array<float, 16>& m) {
    if (!all_finite(m)) return std::nullopt;
    double a[4][8]{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r][c] = m[c * 4 + r];
        a[r][4 + r] = 1.0;
    }
    for (int j = 0; j < 4; ++j) {
        int pivot = j;
        for (int r = j + 1; r < 4; ++r)
            if (std::fabs(a[r][j]) > std::fabs(a[pivot][j])) pivot = r;
        const double value = a[pivot][j];
        // A zero pivot after choosing the largest remaining entry in the column means the matrix
        // is singular.
        if (value == 0.0 || !std::isfinite(value)) return std::nullopt;
        if (pivot != j)
            for (int c = 0; c < 8; ++c) std::swap(a[j][c], a[pivot][c]);
        for (int c = 0; c < 8; ++c) a[j][c] /= value;
        for (int r = 0; r < 4; ++r) {
            if (r == j) continue;
            const double factor = a[r][j];
            for (int c = 0; c < 8; ++c) a[r][c] -= factor * a[j][c];
        }
    }
    std::array<float, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // A result that overflows when narrowed to float is rejected instead of being sent.
            const auto v = static_cast<float>(a[r][4 + c]);
            if (!std::isfinite(v)) return std::nullopt;
            out[c * 4 + r] = v;
        }
    return out;
}

void QualityMaterialUniforms::bind_frame(InspectionGL& gl, const quality::OpenGLQuality* quality,
                                         const quality::ShadowCascades* cascades, const NativeGameVisualState& visual,
                                         const std::array<float, 4>* view_depth_row) {
    // Enhanced only with a quality object whose preset is not original;
    // `OriginalMaterialProgram::bind_frame` passes null, which always gives the non-enhanced path.
    const bool on = quality != nullptr && quality->resolved().effective_preset != quality::Preset::original;
    enhanced = on;
    // A new revision makes every variant resend its quality uniforms on its next `use_variant`.
    ++revision;
    pbr_applied = false;
    pbr_enabled = on && quality->resolved().pbr;
    hdr_ = on && quality->resolved().internal_hdr;
    view_known_ = visual.view_valid;

    sun_colour = {visual.sun_color[0], visual.sun_color[1], visual.sun_color[2]};
    sun_direction = swap_yz(visual.sun_direction);
    view_position_ = swap_yz(visual.view_position);
    // Summed in double; a zero-length sun leaves `direct_known_frame` false.
    const double length2 = static_cast<double>(sun_direction[0]) * sun_direction[0] +
                           static_cast<double>(sun_direction[1]) * sun_direction[1] +
                           static_cast<double>(sun_direction[2]) * sun_direction[2];
    direct_known_frame =
        visual.view_valid && all_finite(sun_direction) && all_finite(view_position_) && all_finite(sun_colour) &&
        std::all_of(sun_colour.begin(), sun_colour.end(), [](float v) { return v >= 0.0f; }) && length2 > 0.0;
    const auto& m = visual.world_to_view;
    // Without a supplied row, row 2 of `world_to_view` is taken with columns 1 and 2 exchanged:
    // m[2], m[10], m[6] and m[14] are rows 2 of columns 0, 2, 1 and 3. This matches positions
    // whose y and z were swapped.
    view_depth_row_ = view_depth_row ? *view_depth_row : std::array<float, 4>{m[2], m[10], m[6], m[14]};

    cascade_count_ = 0;
    // Cascades need the enhanced path, a valid view, cascade data, a shadow texture, a nonzero
    // maximum shadow size and shadows not off. The count is the smallest of the supplied count,
    // the configured count and 4.
    if (on && visual.view_valid && cascades != nullptr && quality->shadow_texture() != 0 &&
        quality->capabilities().max_shadow_size != 0 && quality->resolved().shadows != quality::ShadowQuality::off) {
        cascade_count_ = static_cast<GLint>(std::min({cascades->count, quality->resolved().shadow_cascades, 4u}));
        if (cascade_count_ > 0) {
            splits_ = cascades->splits;
            // For example, a maximum shadow size of 2048 gives a texel of 1/4096.
            const float texel = 1.0f / (2.0f * static_cast<float>(quality->capabilities().max_shadow_size));
            atlas_texel_ = {texel, texel};
            for (GLint i = 0; i < cascade_count_; ++i) {
                light_matrices_[i] = cascades->matrices[i];
                tiles_[i] = quality->shadow_tile(static_cast<unsigned>(i));
                depth_steps_[i] = cascades->depth_steps[i];
            }
            // The shadow atlas goes to unit 6, the unit `send` assigns to the atlas sampler; the
            // previous active unit is restored afterwards.
            GLint active = GL_TEXTURE0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            gl.glActiveTexture(GL_TEXTURE6);
            glBindTexture(GL_TEXTURE_2D, quality->shadow_texture());
            gl.glActiveTexture(static_cast<GLenum>(active));
        }
    }
}

// Every value is sent unconditionally. The cascade uniforms are sent only for active cascades, and
// the count is always sent, so 0 turns them off.
void QualityMaterialUniforms::send(InspectionGL& gl, const std::array<GLint, count>& locations) const {
    gl.glUniform1i(locations[qm_hdr], hdr_ ? 1 : 0);
    gl.glUniform1i(locations[qm_view_known], view_known_ ? 1 : 0);
    gl.glUniform3fv(locations[qm_view_position], 1, view_position_.data());
    gl.glUniform3fv(locations[qm_sun_direction], 1, sun_direction.data());
    gl.glUniform4fv(locations[qm_view_depth_row], 1, view_depth_row_.data());
    if (cascade_count_ > 0) {
        gl.glUniform4fv(locations[qm_splits], 1, splits_.data());
        gl.glUniform2fv(locations[qm_atlas_texel], 1, atlas_texel_.data());
        for (GLint i = 0; i < cascade_count_; ++i) {
            const std::size_t base = qm_first_cascade + static_cast<std::size_t>(i) * 3;
            gl.glUniformMatrix4fv(locations[base], 1, GL_FALSE, light_matrices_[i].data());
            gl.glUniform4fv(locations[base + 1], 1, tiles_[i].data());
            gl.glUniform2fv(locations[base + 2], 1, depth_steps_[i].data());
        }
        gl.glUniform1i(locations[qm_shadow_atlas], 6);
    }
    gl.glUniform1i(locations[qm_cascade_count], cascade_count_);
}

OriginalMaterialProgram::Variant& OriginalMaterialProgram::use_variant(std::uint32_t technique, bool enhanced,
                                                                       bool overlay) {
    if (technique >= technique_count) throw std::runtime_error("Original OpenGL material technique out of range");
    // Variants are packed as (technique*2 + enhanced)*2 + overlay. For example, technique 5,
    // enhanced, no overlay is (10+1)*2 = 22. Each is built on first use.
    Variant& variant = variants_[(technique * 2 + (enhanced ? 1 : 0)) * 2 + (overlay ? 1 : 0)];
    if (variant.program == 0) build_variant(variant, technique, enhanced, overlay);
    gl_.glUseProgram(variant.program);
    // Frame-wide uniforms go to each variant once per frame revision, when that variant is first
    // used in the frame.
    if (variant.frame_sent != frame_revision_) {
        gl_.glUniform3fv(variant.uniforms[u_view_position], 1, visual_.view_position.data());
        gl_.glUniform3fv(variant.uniforms[u_view_direction], 1, visual_.view_direction.data());
        gl_.glUniform3fv(variant.uniforms[u_sun_direction], 1, visual_.sun_direction.data());
        gl_.glUniformMatrix4fv(variant.uniforms[u_world_to_view], 1, GL_FALSE, visual_.world_to_view.data());
        variant.frame_sent = frame_revision_;
    }
    // `send` writes the frame sun over whatever per-draw sun this variant last received, so the
    // cached value is invalidated to make the next per-draw send go out.
    if (variant.quality_sent != quality_.revision) {
        quality_.send(gl_, variant.quality);
        variant.quality_sent = quality_.revision;
        // The frame's sun direction replaced the last draw's.
        variant.quality_values[QualityMaterialUniforms::qm_sun_direction].known = false;
    }
    return variant;
}

// Always throws, so each check in `bind_instance` stops the draw when its input is missing.
void OriginalMaterialProgram::missing(const Instance& instance, const char* input) {
    throw std::runtime_error("Original OpenGL material '" + instance.material_name + "' (" + instance.source +
                             "): missing critical original input: " + input);
}

void OriginalMaterialProgram::set_view_projection(const std::array<float, 16>& view_projection) {
    view_projection_ = view_projection;
    // Clearing the last instance forces the model matrices to be resent, including the WVP that
    // depends on the view-projection.
    last_instance_ = nullptr;
    normal_matrix_sent_ = false;
}

// Must run before `bind_instance`, which throws while no scene is bound. Absent visual or lighting
// data is replaced by defaults, and the presence flags record the absence.
void OriginalMaterialProgram::bind_frame(const FrameSnapshot& snapshot) {
    frame_scene_ = snapshot.scene;
    view_projection_ = snapshot.camera.view_projection;
    last_instance_ = nullptr;
    normal_matrix_sent_ = false;
    visual_present_ = snapshot.visual != nullptr;
    visual_ = visual_present_ ? *snapshot.visual : NativeGameVisualState{};
    lighting_present_ = snapshot.lighting != nullptr;
    lighting_ = lighting_present_ ? *snapshot.lighting : SourceLightingState{};
    ++frame_revision_;
    quality_.bind_frame(gl_, nullptr, nullptr, visual_, nullptr);
}

void OriginalMaterialProgram::send_lighting(Variant& variant, const SourceLightingUniforms& lighting) {
    // The first send on a variant writes all lighting uniforms; after that only the members that
    // differ from the cached copy are sent.
    if (!variant.lighting_sent) {
        send_source_lighting(gl_, variant.light_members, variant.lighting_members, lighting, 8, integer_as_float);
        variant.lighting = lighting;
        variant.lighting_sent = true;
        return;
    }
    // Draws of a frame mostly share the lights and differ in a few material
    // members, so only the members that changed are sent.
    using Member = std::array<float, 4> VrelSourceLight::*;
    constexpr std::array<Member, 7> light_members{&VrelSourceLight::diffuse,       &VrelSourceLight::specular,
                                                  &VrelSourceLight::ambient,       &VrelSourceLight::positionRange,
                                                  &VrelSourceLight::directionType, &VrelSourceLight::attenuationFalloff,
                                                  &VrelSourceLight::coneEnabled};
    // Light uniform locations are indexed light*7 + member, in the order of `light_members`.
    for (std::size_t light = 0; light < 8; ++light)
        for (std::size_t m = 0; m < light_members.size(); ++m) {
            const auto& now = lighting.lights[light].*light_members[m];
            if (differs(now, variant.lighting.lights[light].*light_members[m]))
                gl_.glUniform4fv(variant.light_members[light * light_members.size() + m], 1, now.data());
        }
    if (differs(lighting.worldToView, variant.lighting.worldToView))
        gl_.glUniformMatrix4fv(variant.lighting_members[0], 1, GL_FALSE, lighting.worldToView.data());
    using Vector = std::array<float, 4> SourceLightingUniforms::*;
    constexpr std::array<Vector, 9> vectors{
        &SourceLightingUniforms::viewPosition,  &SourceLightingUniforms::globalAmbient,
        &SourceLightingUniforms::fogColor,      &SourceLightingUniforms::fogParams,
        &SourceLightingUniforms::diffuse,       &SourceLightingUniforms::ambient,
        &SourceLightingUniforms::specular,      &SourceLightingUniforms::emissive,
        &SourceLightingUniforms::materialParams};
    // `lighting_members` holds the world-to-view matrix at 0, the nine vectors at 1..9 and the
    // three integer vectors at 10..12.
    for (std::size_t i = 0; i < vectors.size(); ++i)
        if (differs(lighting.*vectors[i], variant.lighting.*vectors[i]))
            gl_.glUniform4fv(variant.lighting_members[1 + i], 1, (lighting.*vectors[i]).data());
    using Integers = std::array<std::uint32_t, 4> SourceLightingUniforms::*;
    constexpr std::array<Integers, 3> integers{&SourceLightingUniforms::controls, &SourceLightingUniforms::status,
                                               &SourceLightingUniforms::options};
    for (std::size_t i = 0; i < integers.size(); ++i) {
        const auto& v = lighting.*integers[i];
        if (!differs(v, variant.lighting.*integers[i])) continue;
        const std::array<float, 4> values{integer_as_float(v[0]), integer_as_float(v[1]), integer_as_float(v[2]),
                                          integer_as_float(v[3])};
        gl_.glUniform4fv(variant.lighting_members[10 + i], 1, values.data());
    }
    // The whole cached copy is replaced, so the next comparison is against exactly what the
    // program now holds.
    variant.lighting = lighting;
}

RasterState OriginalMaterialProgram::bind_instance(const Instance& instance, const MaterialPass& pass,
                                                   std::size_t pass_index, const assets::GpuImage* base_image,
                                                   const OriginalModelAlphaDecision* decision,
                                                   const OriginalMaterialDrawState& draw, bool material_effects,
                                                   std::span<const quality::ModernMaterialOverride> overrides) {
    if (frame_scene_ == nullptr)
        throw std::runtime_error("Original OpenGL material requires bind_frame before bind_instance");
    const auto technique = static_cast<std::uint32_t>(draw.technique);
    const NativeMaterialState& material = instance.material;
    // Technique 20 is rejected outright.
    if (technique == 20) missing(instance, "unrecovered effect technique");
    if (instance.batch >= frame_scene_->batches.size()) missing(instance, "valid source mesh index");
    if (pass_index >= draw.pass_count) missing(instance, "valid effective original material pass index");
    const SceneBatch& batch = frame_scene_->batches[instance.batch];

    // The pass's raster state is adjusted by the alpha decision. For sprites without depth write,
    // depth write is forced off through the decision, or set directly only when depth write is not
    // locked.
    RasterState raster = pass.raster;
    if (!instance.sprite) {
        if (decision != nullptr) raster = apply_original_model_alpha(raster, *decision);
    } else if (decision != nullptr) {
        OriginalModelAlphaDecision sprite_decision = *decision;
        if (instance.sprite_no_depth_write) sprite_decision.depth_write = false;
        raster = apply_original_model_alpha(raster, sprite_decision);
    } else if (instance.sprite_no_depth_write && (raster.locks & raster_lock::depth_write) == 0) {
        raster.depth_write = false;
    }

    const bool normal_mapped = is_normal_mapped(technique);
    const bool textures_present = material_has_required_textures(material, material_effects);
    // The raster record has no completeness byte: its state counts as exact.
    bool complete = textures_present;
    // `complete` gates PBR shading, while `incomplete_` also records inexact inputs such as a
    // transcoded base image, which does not affect `complete`.
    incomplete_ = !textures_present;
    if (textures_present && normal_mapped && !ambient_alpha_known(material)) complete = false, incomplete_ = true;
    if (textures_present && instance.sprite && !instance.sprite_raster_known) complete = false, incomplete_ = true;

    // Techniques that need UV1 require exactly one UV1 per vertex.
    if (material_requires_uv1(draw.technique) && (batch.uv1 == nullptr || batch.uv1_count != batch.vertex_count))
        missing(instance, "original TEXCOORD1 (UV1)");
    // Normal-mapped techniques need tangents from source 1 or 2, one per vertex, a valid view,
    // skills 1..7 and ambient RGB; techniques 7..9 also need skill 9.
    if (normal_mapped) {
        if (batch.tangents == nullptr || batch.tangent_count != batch.vertex_count ||
            (batch.tangent_source != 1 && batch.tangent_source != 2))
            missing(instance, "source-provenance TEXCOORD2 D3D tangent (imported or recovered source algorithm)");
        if (!visual_present_ || !visual_.view_valid) missing(instance, "original shader-space camera/sun inputs");
        if (!skills_assigned(material, skills_1_to_7))
            missing(instance, "source MATERIAL skill1..7 values (unassigned fields are not known zero)");
        if ((material.colors_known & ambient_rgb_assigned) != ambient_rgb_assigned)
            missing(instance, "source MATERIAL ambient RGB");
        if (technique >= 7 && !skills_assigned(material, skill_9))
            missing(instance, "source MATERIAL skill9 reflection weight");
    }
    if (technique != 0 && !textures_present) missing(instance, "source material texture roles");
    // Techniques 10 and 11 need the packed texture factor, a valid view, and a texture transform
    // that is finite and not all zeros.
    if (technique == 10 || technique == 11) {
        if (!material.texture_factor_known) missing(instance, "original pixel_for_vec packed texture factor");
        if (!visual_present_ || !visual_.view_valid) missing(instance, "original camera-space reflection inputs");
        if (!all_finite(material.texture_transform))
            missing(instance, "finite original matMtl environment view transform");
        if (std::all_of(material.texture_transform.begin(), material.texture_transform.end(),
                        [](float v) { return v == 0.0f; }))
            missing(instance, "original matMtl environment view callback transform");
    }
    // Technique 19 requires its bump environment matrix and is always treated as incomplete.
    if (technique == 19) {
        if (!material.bump_environment) missing(instance, "original BUMPENVMAT00/01/10/11");
        complete = false;
        incomplete_ = true;
    }

    // An image with no entity, shown outside a world, is drawn without lighting.
    const bool inspection_image =
        instance.kind == instance_kind::image && !instance.entity.has_value() && !frame_scene_->world.has_value();
    bool lit = false;
    SourceLightingUniforms lighting{};
    // Fixed-function lighting is converted only for lit, non-normal-mapped draws. `options[1]` of
    // 0 marks the result incomplete, and `status[0]` of 0 throws.
    if (!inspection_image && !normal_mapped) {
        if (!lighting_present_) missing(instance, "actual engine fixed-function lighting state");
        lighting = source_lighting_uniforms(lighting_, material, instance.flags, decision, instance.lighting, &draw,
                                            device_ ? &*device_ : nullptr);
        if (lighting.options[1] == 0) complete = false, incomplete_ = true;
        if (lighting.status[0] == 0) missing(instance, "actual engine fixed-function lighting/material/fog conversion");
        lit = true;
    }
    if (base_image != nullptr && base_image->transcoded) incomplete_ = true;
    const bool lighting_complete = lit && lighting.options[1] != 0;

    GLint overlay_mode = 0;
    float overlay_reference = 0.0f;
    // Terrain techniques 13..18 skip the overlay and blend alpha checks.
    const bool terrain = technique >= 13 && technique <= 18;
    if (!terrain) {
        // An alpha-tested overlay selects the overlay variant with the raster's alpha reference;
        // it needs native bitmap alpha and, when lit, a complete alpha decision.
        if ((instance.flags & entity_flag::overlay) != 0 && raster.alpha_test) {
            if (base_image == nullptr || !base_image->native)
                missing(instance, "canonical first-upload bitmap alpha metadata for OVERLAY");
            if (normal_mapped && !ambient_alpha_known(material))
                missing(instance, "original matAmbient.w required by source shader alpha");
            if (lit && (decision == nullptr || !lighting_complete))
                missing(instance, "original draw-time material/view/bitmap alpha decision");
            overlay_mode = 1;
            overlay_reference = raster.alpha_reference;
        } else if (raster.blend) {
            if (normal_mapped && !ambient_alpha_known(material))
                missing(instance, "original matAmbient.w required by source shader alpha");
            if (lit && (decision == nullptr || !lighting_complete))
                missing(instance, "original draw-time material/view/bitmap alpha decision");
        }
    }

    Variant& variant = use_variant(technique, quality_.enhanced, overlay_mode == 1);
    const auto& uniforms = variant.uniforms;
    auto& sent = variant.uniform_values;
    if (lit) send_lighting(variant, lighting);
    send_int(gl_, uniforms[u_inspection_image], sent[u_inspection_image], inspection_image ? 1 : 0);
    // Model-dependent matrices are sent only when the instance or variant changes.
    if (last_instance_ != &instance || last_variant_ != &variant) {
        last_variant_ = &variant;
        const Matrix& model = instance.transform;
        send_matrix(gl_, uniforms[u_native_model], sent[u_native_model], model);
        send_matrix(gl_, uniforms[u_shader_world], sent[u_shader_world], swap_yz_columns_and_rows(model));
        // VP * M * P: the source-axis position is first turned back to native axes.
        Matrix model_p = model;
        // M*P: exchanging columns 1 and 2 (indices 4..7 and 8..11) makes the matrix take
        // source-axis positions.
        for (int r = 0; r < 4; ++r) std::swap(model_p[4 + r], model_p[8 + r]);
        send_matrix(gl_, uniforms[u_shader_wvp], sent[u_shader_wvp], multiply(view_projection_, model_p));
        send_matrix(gl_, uniforms[u_texture_transform], sent[u_texture_transform], material.texture_transform);
        last_instance_ = &instance;
        normal_matrix_sent_ = false;
    }
    // The normal matrix is the transpose of the inverse model matrix, computed once per instance;
    // a singular transform throws.
    if (lit && !normal_matrix_sent_) {
        const auto inverse = quality_matrix_inverse(instance.transform);
        if (!inverse) missing(instance, "invertible fixed-function world normal transform");
        send_matrix(gl_, uniforms[u_fixed_normal_matrix], sent[u_fixed_normal_matrix], transpose(*inverse));
        normal_matrix_sent_ = true;
    }

    send_int(gl_, uniforms[u_textured], sent[u_textured],
             material.textures[0].has_value() || instance.base_texture.has_value() ? 1 : 0);
    send_int(gl_, uniforms[u_fixed_alpha_modulate], sent[u_fixed_alpha_modulate],
             decision != nullptr && decision->applies ? 1 : 0);
    send_int(gl_, uniforms[u_pass_index], sent[u_pass_index], static_cast<GLint>(pass_index));
    send_float(gl_, uniforms[u_overlay_reference], sent[u_overlay_reference], overlay_reference);
    send_vector(gl_, uniforms[u_pass_scale], sent[u_pass_scale], pass.scale);
    send_vector(gl_, uniforms[u_source_ambient], sent[u_source_ambient], material.ambient);
    send_vector(gl_, uniforms[u_skill1], sent[u_skill1],
                std::array<float, 4>{material.skills[0], material.skills[1], material.skills[2], material.skills[3]});
    send_vector(gl_, uniforms[u_skill5], sent[u_skill5],
                std::array<float, 3>{material.skills[4], material.skills[5], material.skills[6]});
    send_float(gl_, uniforms[u_reflection_weight], sent[u_reflection_weight], material.skills[8]);
    // The top byte of the texture factor as a 0..1 alpha; for example, 0x80 gives 128/255, about
    // 0.502.
    send_float(gl_, uniforms[u_texture_factor_alpha], sent[u_texture_factor_alpha],
               static_cast<float>((material.texture_factor >> 24) & 0xFFu) / 255.0f);
    send_vector(gl_, uniforms[u_bump_matrix], sent[u_bump_matrix], material.bump_matrix);
    send_vector(gl_, uniforms[u_inspection_tint], sent[u_inspection_tint], instance.tint);

    // The enhanced part of the draw: whether the source sun is known and how the PBR path would shade it.
    const std::uint32_t sun_slot = lit ? lighting.options[3] : 0;
    // The sun counts as lit only when the conversion succeeded, `controls[0]` is set, the slot
    // lies within `min(status[1], 8)`, and that light's `coneEnabled[2]` exceeds 0.5.
    const bool lit_sun = lit && lighting.status[0] != 0 && lighting.controls[0] != 0 && sun_slot >= 1 &&
                         sun_slot <= std::min<std::uint32_t>(lighting.status[1], 8) &&
                         lighting.lights[sun_slot - 1].coneEnabled[2] > 0.5f;
    const bool sun_known = normal_mapped || lit_sun;
    const auto& quality = variant.quality;
    auto& quality_sent = variant.quality_values;
    using Q = QualityMaterialUniforms;
    send_int(gl_, quality[Q::qm_direct_known], quality_sent[Q::qm_direct_known], sun_known ? 1 : 0);
    // Defaults to the frame sun; a lit sun uses that light's direction with y and z swapped into
    // shader axes.
    std::array<float, 3> sun = quality_.sun_direction;
    if (lit_sun) {
        const auto& d = lighting.lights[sun_slot - 1].directionType;
        sun = {d[0], d[2], d[1]};
    }
    send_vector(gl_, quality[Q::qm_sun_direction], quality_sent[Q::qm_sun_direction], sun);
    ModernMaterialData data;
    // Normal-mapped draws read PBR data from the material itself. Others build a material from the
    // converted lighting's specular and power, marked known only when the conversion succeeded,
    // plus skill 9 and the texture factor.
    if (quality_.pbr_enabled) {
        if (normal_mapped) {
            data = quality::modern_material_data(material, instance.material_name, overrides);
        } else {
            NativeMaterialState stand_in;
            stand_in.specular = lighting.specular;
            stand_in.power = lighting.materialParams[0];
            if (lit && lighting.status[0] != 0) {
                stand_in.colors_known = specular_rgb_assigned;
                stand_in.power_known = true;
            }
            stand_in.technique = draw.technique;
            stand_in.skills[8] = material.skills[8];
            stand_in.skills_known = material.skills_known & skill_9;
            stand_in.texture_factor = material.texture_factor;
            stand_in.texture_factor_known = material.texture_factor_known;
            data = quality::modern_material_data(stand_in, instance.material_name, overrides);
        }
    }
    // Lit draws are tinted by the converted diffuse; unlit draws use white.
    const std::array<float, 3> tint =
        lit ? std::array<float, 3>{lighting.diffuse[0], lighting.diffuse[1], lighting.diffuse[2]}
            : std::array<float, 3>{1.0f, 1.0f, 1.0f};
    const double sun_length2 = static_cast<double>(sun[0]) * sun[0] + static_cast<double>(sun[1]) * sun[1] +
                               static_cast<double>(sun[2]) * sun[2];
    const bool radiance_valid =
        all_finite(quality_.sun_colour) &&
        std::all_of(quality_.sun_colour.begin(), quality_.sun_colour.end(), [](float v) { return v >= 0.0f; }) &&
        all_finite(tint) && all_finite(sun) && sun_length2 > 0.0;
    // Lit draws take specular validity from the converted lighting, and unlit draws from the
    // material's own assigned specular and power.
    const bool specular_valid = lit ? std::isfinite(lighting.materialParams[0]) && lighting.materialParams[0] >= 0.0f &&
                                          all_finite(lighting.specular)
                                    : (material.colors_known & specular_rgb_assigned) == specular_rgb_assigned &&
                                          material.power_known && all_finite(material.specular) &&
                                          std::isfinite(material.power) && material.power >= 0.0f;
    // PBR requires a complete draw, PBR enabled, a known frame sun and draw sun, and valid
    // radiance. Specular validity is waived when `data.origin` is 2.
    const bool pbr = complete && quality_.pbr_enabled && quality_.direct_known_frame && sun_known && radiance_valid &&
                     (data.origin == 2.0f || specular_valid);
    quality_.pbr_applied = pbr;
    send_int(gl_, quality[Q::qm_pbr], quality_sent[Q::qm_pbr], pbr ? 1 : 0);
    send_int(gl_, quality[Q::qm_normal], quality_sent[Q::qm_normal], normal_mapped ? 1 : 0);
    // The alpha-mask flag is set only for normal-mapped techniques 3 and 6.
    send_int(gl_, quality[Q::qm_normal_alpha_mask], quality_sent[Q::qm_normal_alpha_mask],
             normal_mapped && (technique == 3 || technique == 6) ? 1 : 0);
    send_float(gl_, quality[Q::qm_metallic], quality_sent[Q::qm_metallic], data.metallic);
    send_float(gl_, quality[Q::qm_roughness], quality_sent[Q::qm_roughness], data.roughness);
    send_float(gl_, quality[Q::qm_reflectivity], quality_sent[Q::qm_reflectivity], data.reflectivity);
    return raster;
}

}  // namespace vrel::rendering::opengl
