// The per-frame instance cache of the ray-tracing pass: which instances the
// rays see, their 176-byte records, and the refusal of a frame that cannot be
// traced faithfully.

#include "rendering/vulkan/frame_rules.hpp"
#include "rendering/vulkan/ray_tracing_impl.hpp"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vrel::rendering {

namespace {

// Sentinel index for no texture, used for both the base and the normal texture of a record.
constexpr std::uint32_t no_texture = 0xFFFFFFFFu;

// Accepts a matrix only if all 16 elements are finite and the upper-left 3x3 linear part is
// invertible. The identity gives determinant 1 and passes; a zero scale on any axis gives 0 and is
// refused.
bool valid_transform(const std::array<float, 16>& m) {
    for (const float value : m)
        if (!std::isfinite(value)) return false;
    // Column-major access, so the translation in m[12] to m[14] never enters the determinant.
    const auto at = [&](int row, int column) { return static_cast<double>(m[column * 4 + row]); };
    // Computed in double, so a product of large float scales that would overflow in float can
    // still come out finite; only an exact zero is rejected, so a nearly singular matrix passes.
    const double determinant = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                               at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                               at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    return std::isfinite(determinant) && determinant != 0.0;
}

// The source entity, source and material names that the coverage refusals append.
void write_identity(std::ostream& out, std::size_t slot, const Instance& instance) {
    // Appends fields in the form "; instance_index=3; source_entity=null; source="...""; the names
    // go through write_json_string, so arbitrary bytes stay escaped.
    out << "; instance_index=" << slot << "; source_entity=";
    if (instance.entity)
        out << *instance.entity;
    else
        out << "null";
    out << "; source=";
    write_json_string(out, instance.source);
    out << "; material=";
    write_json_string(out, instance.material_name);
}

// Writes one field into the mapped record when it differs (or always for a new slot).
template <typename T>
void store(T& host, const T& value, void* mapped_record, std::size_t offset, bool full) {
    // The comparison is bytewise: an unchanged NaN counts as equal and is skipped, while 0.0
    // replacing -0.0 counts as a change.
    if (!full && std::memcmp(&host, &value, sizeof(T)) == 0) return;
    host = value;
    // The offset must match the field's place in InstanceRecord, since the bytes go straight into
    // the mapped record.
    std::memcpy(static_cast<std::uint8_t*>(mapped_record) + offset, &value, sizeof(T));
}

}  // namespace

bool RayTracing::Impl::refuse(std::string reason) {
    // Clears the effect mask, history, coverage and the traced counts, so the frame falls back to
    // raster and the next traced frame starts with a full top-level build.
    fallback_reason = std::move(reason);
    enabled_effects = 0;
    history_valid = false;
    coverage_active = false;
    tlas_rebuild_requested = true;
    instanced_triangles = 0;
    tlas_instances = 0;
    return false;
}

bool RayTracing::Impl::cache_instances(const FrameSnapshot& frame, bool& tlas_changed) {
    // The cached meshes mirror scene->batches one to one; a mismatch means the geometry changed
    // after setup, and the pass throws rather than tracing stale geometry.
    if (meshes.size() != scene->batches.size()) throw std::runtime_error("RT geometry cache changed during playback");
    // Toggling material effects changes how every instance is shaded, so the temporal history is
    // discarded.
    if (frame.material_effects != effects_on_seen) {
        history_valid = false;
        effects_on_seen = frame.material_effects;
    }
    normal_optim_active = false;
    const std::uint32_t texture_count = static_cast<std::uint32_t>(textures.size());
    auto* mapped = static_cast<rays::InstanceRecord*>(instance_record_buffer.mapped);

    // A refusal partway through leaves the earlier slots already updated but cached_instance_count
    // unchanged, so slots past the old count are rewritten in full on the next frame.
    for (std::uint64_t i = 0; i < frame.instance_count; ++i) {
        const Instance& instance = frame.instances[i];
        if (instance.batch >= meshes.size()) throw std::runtime_error("RT instance references absent cached mesh");
        const bool invisible = (instance.flags & entity_flag::invisible) != 0;
        // A single omitted sprite refuses the whole frame, because the rays would miss geometry
        // that the raster pass draws.
        if (omitted_sprite(instance))
            return refuse(std::string("Raster fallback: source sprite ray coverage incomplete: ") +
                          std::string(omitted_sprite_reason(instance.sprite_unknown)));

        rays::InstanceRecord& record = instance_records[i];
        // True for a slot filled by the last frame that finished caching; its host record then
        // mirrors the mapped one.
        const bool existed = i < cached_instance_count;
        const bool transform_changed =
            !existed || std::memcmp(record.transform.data(), instance.transform.data(), 64) != 0;
        const bool mesh_changed = !existed || record.mesh != instance.batch;

        // Only the first pass's raster state decides the ray opacity, after the instance's alpha
        // decision, if any, has been applied to it.
        const OriginalMaterialDrawState draw = original_material_draw_state(instance.material, frame.material_effects);
        if (draw.pass_count == 0)
            return refuse("Raster fallback: source material draw has no effective pass for ray coverage");
        const std::uint32_t technique = static_cast<std::uint32_t>(draw.technique);
        const RasterState raster = instance.alpha_decision
                                       ? apply_original_model_alpha(draw.passes[0].raster, *instance.alpha_decision)
                                       : draw.passes[0].raster;
        const bool blending = raster.blend;
        const std::uint8_t destination = raster.destination_factor;
        const bool alpha_test = raster.alpha_test;
        const float reference = raster.alpha_reference;

        // A mesh without a vertex device address cannot be built into a bottom level, so its
        // instances are left out of the rays.
        bool eligible =
            !instance.removed && !invisible && !omitted_sprite(instance) && meshes[instance.batch].vertex_address != 0;
        // Additive blending, with destination factor one, is never traced.
        if (blending && destination == blend_factor::one) eligible = false;

        float alpha_mode = alpha_test ? 1.0f : 0.0f;
        if (blending && destination == blend_factor::inverse_source_alpha) alpha_mode = 2.0f;
        if (blending && destination == blend_factor::source_alpha) alpha_mode = 3.0f;

        // Technique 1 is NormalOptim; its normal texture index is kept only when it is in range,
        // otherwise it stays no_texture.
        bool normal_optim_data = technique == 1;
        std::uint32_t normal_texture = no_texture;
        if (technique == 1) {
            const auto normal = material_texture(instance.material, TextureRole::normal);
            if (normal && *normal < texture_count) normal_texture = *normal;
        }
        // With material effects off no alpha operator is needed, so it counts as known.
        const bool operator_known = frame.material_effects ? instance.material.source_known : true;
        // The material's ambient alpha is authored with its colour values, as the raster binding reads it.
        const bool ambient_alpha_known = instance.material.material_values_set;

        // An ineligible instance leaves the top level if it was in it, but its record is still
        // written below so the slot stays consistent.
        if (!eligible) {
            if (instance_visible[i]) {
                instance_visible[i] = 0;
                tlas_changed = true;
            }
            normal_optim_data = normal_optim_data && alpha_mode != 0.0f;
        } else {
            // Checks run in a fixed order: decision present, then finite diffuse alpha and
            // reference, then the per-technique rules; the first failure refuses with the flags it
            // knows.
            const bool has_decision = instance.alpha_decision.has_value();
            const bool diffuse_finite = has_decision && std::isfinite(instance.alpha_decision->alpha);
            const bool reference_finite = std::isfinite(reference);
            const auto opacity_refusal = [&](bool decision, bool op, bool diffuse, bool ref) {
                std::ostringstream text;
                text << "Raster fallback: ray opacity requires actual source draw alpha decision, known alpha "
                        "operator and finite diffuse alpha/reference";
                write_identity(text, i, instance);
                text << "; alpha_decision_known=" << (decision ? 1 : 0) << "; alpha_operator_known=" << (op ? 1 : 0)
                     << "; diffuse_alpha_finite=" << (diffuse ? 1 : 0) << "; alpha_reference_finite=" << (ref ? 1 : 0);
                return refuse(text.str());
            };
            if (!has_decision) return opacity_refusal(false, operator_known, false, reference_finite);
            if (!diffuse_finite || !reference_finite)
                return opacity_refusal(true, operator_known, diffuse_finite, reference_finite);
            // Techniques 0, 10 and 11 with any alpha mode need a known alpha operator; an opaque
            // instance needs no NormalOptim data.
            if (alpha_mode != 0.0f && (technique == 0 || technique == 10 || technique == 11)) {
                if (!operator_known) return opacity_refusal(true, false, true, true);
            } else if (alpha_mode == 0.0f) {
                normal_optim_data = false;
            } else if (technique == 1) {
                // 127 covers bits 0 to 6, that is skill1 to skill7; skill8 is not required.
                if (!ambient_alpha_known || (instance.material.skills_known & 127u) != 127u)
                    return refuse(
                        "Raster fallback: source NormalOptim ray coverage requires known original ambient alpha and "
                        "MATERIAL skill1 through skill7");
                const SceneBatch& batch = scene->batches[instance.batch];
                const RayTracingMesh& mesh = meshes[instance.batch];
                // Tangents need source 1 or 2, one per vertex, and 4-byte-aligned address, stride
                // and offset with at least 12 bytes, three floats, from the offset to the end of
                // the stride. Stride 16 with offset 0 leaves 16 and passes; stride 16 with offset
                // 8 leaves 8 and fails.
                const bool tangents = (batch.tangent_source == 1 || batch.tangent_source == 2) &&
                                      batch.tangent_count == batch.vertex_count && mesh.tangent_address != 0 &&
                                      mesh.tangent_address % 4 == 0 && mesh.tangent_stride % 4 == 0 &&
                                      mesh.tangent_offset % 4 == 0 && mesh.tangent_stride >= mesh.tangent_offset &&
                                      mesh.tangent_stride - mesh.tangent_offset >= 12;
                if (!tangents || normal_texture == no_texture)
                    return refuse(
                        "Raster fallback: source NormalOptim ray coverage requires proven source tangent buffer and "
                        "normal texture");
                normal_optim_active = true;
            } else {
                // Every remaining combination, such as an alpha-blended instance whose technique
                // is neither 0, 1, 10 nor 11, is refused with its technique and known-flags for
                // diagnosis.
                std::ostringstream text;
                text << "Raster fallback: source effect alpha equation or texture/UV binding not supported by ray "
                        "coverage";
                write_identity(text, i, instance);
                text << "; effect_technique=" << technique << "; alpha_mode=" << alpha_mode
                     << "; alpha_decision_known=1; alpha_operator_known=" << (operator_known ? 1 : 0)
                     << "; diffuse_alpha_finite=1; alpha_reference_finite=1; ambient_alpha_known="
                     << (ambient_alpha_known ? 1 : 0) << "; skills_known_mask=" << instance.material.skills_known;
                return refuse(text.str());
            }
            // The transform is validated only when it changed or the slot is joining the rays; an
            // unchanged visible transform was checked when it was last set.
            if (transform_changed || !instance_visible[i]) {
                if (!valid_transform(instance.transform))
                    return refuse("Raster fallback: visible source instance transform is non-finite or singular");
                if (!instance_visible[i]) {
                    instance_visible[i] = 1;
                    tlas_changed = true;
                } else if (mesh_changed || transform_changed) {
                    tlas_changed = true;
                }
            } else if (mesh_changed) {
                tlas_changed = true;
            }
        }

        // The record: host copy and, where a value changed, the mapped copy.
        void* target = &mapped[i];
        // A new slot writes every field, because the mapped memory holds nothing from this slot's
        // earlier frames.
        const bool full = !existed;
        // transform_changed is already true for every new slot, so the transform is always written
        // in full when the slot is new.
        if (transform_changed) store(record.transform, instance.transform, target, 0, true);
        std::array<std::uint8_t, 16> parameters{};
        std::memcpy(parameters.data(), instance.tint.data(), 16);
        store(record.parameters, parameters, target, 64, full);
        // The material's base texture wins, then the instance's own base texture; an index at or
        // past the texture count falls through, ending at no_texture.
        std::uint32_t texture = no_texture;
        if (const auto base = material_texture(instance.material, TextureRole::base); base && *base < texture_count)
            texture = *base;
        else if (instance.base_texture && *instance.base_texture < texture_count)
            texture = *instance.base_texture;
        store(record.mesh, instance.batch, target, 80, full);
        store(record.texture, texture, target, 84, full);
        store(record.flags, instance.flags, target, 88, full);
        store(record.kind, instance.kind, target, 92, full);
        store(record.alpha_mode, alpha_mode, target, 96, full);
        store(record.alpha_reference, reference, target, 100, full);
        store(record.normal_optim_valid, normal_optim_data ? 1.0f : 0.0f, target, 104, full);
        store(record.diffuse_alpha, instance.alpha_decision ? instance.alpha_decision->alpha : 0.0f, target, 108, full);
        // Without NormalOptim data an existing slot keeps its previous skill and ambient values;
        // only new slots are zeroed.
        if (normal_optim_data) {
            const auto& skills = instance.material.skills;
            store(record.skills_1_4, {skills[0], skills[1], skills[2], skills[3]}, target, 112, full);
            store(record.skills_5_8, {skills[4], skills[5], skills[6], skills[7]}, target, 128, full);
            store(record.ambient, instance.material.ambient, target, 160, full);
        } else if (full) {
            store(record.skills_1_4, {}, target, 112, true);
            store(record.skills_5_8, {}, target, 128, true);
            store(record.ambient, {}, target, 160, true);
        }
        store(record.normal_texture, normal_texture, target, 144, full);
        // 1 only when a decision exists and applies.
        store(record.decision, instance.alpha_decision && instance.alpha_decision->applies ? 1u : 0u, target, 148,
              full);
        store(record.reserved, 0u, target, 152, full);
        store(record.alpha_test, alpha_test ? 1u : 0u, target, 156, full);
    }
    // Slots the frame no longer has drop out of the top level; their records stay as they were.
    for (std::uint64_t i = frame.instance_count; i < cached_instance_count; ++i) {
        if (instance_visible[i]) {
            instance_visible[i] = 0;
            tlas_changed = true;
        }
    }
    // Reached only when no instance was refused, so a refused frame leaves the count from the last
    // complete frame.
    cached_instance_count = frame.instance_count;
    return true;
}

}  // namespace vrel::rendering
