// Publication of the particle frame: one camera-facing quad per drawn particle.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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
        Impl::Scout scout(impl, impl.active_head);
        for (std::int32_t slot = impl.active_head; slot != no_slot; slot = impl.next[slot]) {
            scout.advance();
            const SourceParticle& p = impl.particles[slot];
            if (p.pending || p.size.raw() == 0) continue;
            const physics::Vec3 at{units(p.position.x.raw()), units(p.position.y.raw()), units(p.position.z.raw())};
            const float h = units(p.size.raw()) / 2.0f;
            const double k = h / aspect;
            const std::uint32_t t = p.texture;
            const auto& uv = impl.texture_uvs.at(t);
            const physics::Vec3 corners[4] = {
                at + a1 * h + a2 * k,
                at - a1 * h + a2 * k,
                at - a1 * h - a2 * k,
                at + a1 * h - a2 * k,
            };
            const float opacity = opacity_of_byte[alpha_byte(p.alpha)];
            // Built on the stack and copied out whole: the pool's vertex array is
            // far larger than the cache, and one wide copy costs less than 36 narrow stores.
            std::array<EffectVertex, 4> quad;
            for (std::size_t c = 0; c < 4; ++c) {
                EffectVertex& v = quad[c];
                v.position[0] = static_cast<float>(corners[c].x);
                v.position[1] = static_cast<float>(corners[c].y);
                v.position[2] = static_cast<float>(corners[c].z);
                v.uv[0] = uv[2 * c];
                v.uv[1] = uv[2 * c + 1];
                v.color[0] = v.color[1] = v.color[2] = full_channel;
                v.color[3] = opacity;
            }
            std::memcpy(&impl.vertices[vertex_count], quad.data(), sizeof(quad));
            vertex_count += 4;
            EffectBatch& batch = impl.batches[batch_count++];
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
