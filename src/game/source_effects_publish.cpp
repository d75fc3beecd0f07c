// Publication of the particle frame: one camera-facing quad per drawn particle.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>
#include <stdexcept>

#include "game/game_context.hpp"
#include "game/source_effects.hpp"
#include "game/source_effects_impl.hpp"
#include "game/source_view.hpp"

namespace vrel::game {

namespace {

// The engine's vertex colour: a touch above 1.0 in every channel.
const float full_channel = std::bit_cast<float>(std::uint32_t{0x3f808081});

float units(std::int32_t raw) {
    return static_cast<float>(raw) / 1024.0f;
}

// The drawn opacity byte of a particle's alpha percent.
std::uint8_t alpha_byte(physics::Var alpha) {
    const std::int64_t value = static_cast<std::int64_t>(alpha.raw()) * 5 / 1024;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// The vertex opacity of every byte, divided once instead of once per particle.
const std::array<float, 256> opacity_of_byte = [] {
    std::array<float, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<float>(b) / 255.0f;
    return table;
}();

}  // namespace

void SourceEffects::Impl::build_quad_templates() {
    for (std::size_t t = 0; t < effect_texture_count; ++t) {
        for (std::size_t c = 0; c < 4; ++c) {
            EffectVertex& v = quad_templates[t][c];
            v = EffectVertex{};
            v.uv[0] = texture_uvs[t][2 * c];
            v.uv[1] = texture_uvs[t][2 * c + 1];
            v.color[0] = v.color[1] = v.color[2] = full_channel;
        }
    }
}

void SourceEffects::publish_frame(GameContext& context) {
    Impl& impl = *impl_;
    if (!impl.initialized) throw std::logic_error("Original particle resources not initialized");
    const SharedState& shared = context.shared;
    const SourceViewSnapshot view = capture_source_view(shared);
    const physics::RotationAxes axes = physics::rotation_axes(
        {shared.camera_angles.x.to_double(), shared.camera_angles.y.to_double(), shared.camera_angles.z.to_double()});
    const physics::Vec3 a1 = axes.left;
    const physics::Vec3 a2 = axes.up;
    const double aspect = shared.camera_aspect;
    if (impl.active > 0 && !view.no_particle && !(aspect > 0.0))
        throw std::logic_error("Original particle camera effective aspect not configured");

    std::uint64_t vertex_count = 0;
    std::uint64_t index_count = 0;
    std::uint64_t batch_count = 0;
    if (!view.no_particle && impl.active > 0) {
        // The corners pair up: (x, y) of one corner in one register, and the z
        // of two corners in another. Every sum is the one the scalar form
        // at + a1 h + a2 k makes, in the same order, so the floats are the same.
        const __m128d left_xy = _mm_set_pd(a1.y, a1.x);
        const __m128d up_xy = _mm_set_pd(a2.y, a2.x);
        // Particles taken from the free list since the last update are still
        // waiting for their set-up and not drawn: the update's order holds
        // every particle that is.
        const std::int32_t* const slots = impl.order.data();
        const std::size_t count = impl.order_count;
        // Held here: the stores below could alias the vectors' own pointers.
        const SourceParticle* const pool = impl.particles.data();
        EffectVertex* const vertices = impl.vertices.data();
        EffectBatch* const batches = impl.batches.data();
        const auto& models = impl.quad_templates;
        for (std::size_t position = 0; position < count; ++position) {
            Impl::prefetch(pool, slots, position, count, Impl::Fetch::drawn);
            const SourceParticle& p = pool[slots[position]];
            if (p.pending || p.size.raw() == 0) continue;
            const std::uint32_t t = p.texture;
            const std::array<EffectVertex, 4>& model = models.at(t);
            const double h = units(p.size.raw()) / 2.0f;
            const double k = h / aspect;
            const __m128d at_xy = _mm_set_pd(units(p.position.y.raw()), units(p.position.x.raw()));
            const __m128d at_z = _mm_set1_pd(units(p.position.z.raw()));
            const __m128d left_h = _mm_mul_pd(left_xy, _mm_set1_pd(h));
            const __m128d up_k = _mm_mul_pd(up_xy, _mm_set1_pd(k));
            const __m128d plus = _mm_add_pd(at_xy, left_h);
            const __m128d minus = _mm_sub_pd(at_xy, left_h);
            // z of corners 0 and 1, then of corners 3 and 2.
            const __m128d side_z = _mm_add_pd(at_z, _mm_set_pd(-(a1.z * h), a1.z * h));
            const __m128d up_z = _mm_set1_pd(a2.z * k);
            const __m128 z01 = _mm_cvtpd_ps(_mm_add_pd(side_z, up_z));
            const __m128 z32 = _mm_cvtpd_ps(_mm_sub_pd(side_z, up_z));
            const __m128 xy[4] = {
                _mm_cvtpd_ps(_mm_add_pd(plus, up_k)),
                _mm_cvtpd_ps(_mm_add_pd(minus, up_k)),
                _mm_cvtpd_ps(_mm_sub_pd(minus, up_k)),
                _mm_cvtpd_ps(_mm_sub_pd(plus, up_k)),
            };
            const __m128 z[4] = {z01, _mm_shuffle_ps(z01, z01, 1), _mm_shuffle_ps(z32, z32, 1), z32};
            const __m128 opacity = _mm_set_ss(opacity_of_byte[alpha_byte(p.alpha)]);
            // The texture corners and colour come with the model quad; the
            // corners and the opacity go over it, straight into the frame.
            char* out = reinterpret_cast<char*>(&vertices[vertex_count]);
            std::memcpy(out, model.data(), sizeof(model));
            for (std::size_t c = 0; c < 4; ++c) {
                char* v = out + c * sizeof(EffectVertex);
                _mm_storel_pi(reinterpret_cast<__m64*>(v + offsetof(EffectVertex, position)), xy[c]);
                _mm_store_ss(reinterpret_cast<float*>(v + offsetof(EffectVertex, position) + 2 * sizeof(float)), z[c]);
                _mm_store_ss(reinterpret_cast<float*>(v + offsetof(EffectVertex, color) + 3 * sizeof(float)), opacity);
            }
            vertex_count += 4;
            EffectBatch& batch = batches[batch_count++];
            batch = EffectBatch{static_cast<std::uint32_t>(index_count), 6, t, p.additive, p.secondary_flag, 0, 1, 0};
            // The quad's six indices were written at construction.
            index_count += 6;
        }
    }

    EffectsFrame& frame = impl.published;
    frame.vertices = impl.vertices.data();
    frame.vertex_count = vertex_count;
    frame.indices = impl.indices.data();
    frame.index_count = index_count;
    frame.batches = impl.batches.data();
    frame.batch_count = batch_count;
    frame.emitted = impl.emitted;
    frame.expired = impl.expired;
    frame.allocation_failures = impl.allocation_failures;
    frame.recycled = impl.recycled;
    frame.active = impl.active;
    frame.anisotropy = shared.d3d_anisotropy.raw();
    impl.revision += 1;
    frame.revision = impl.revision;
}

}  // namespace vrel::game
