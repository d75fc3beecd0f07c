// The source game's particle emitters: how many particles each effect request
// places, with which callback, where, and with which random draws; and the
// nitro flames.

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "game/game_context.hpp"
#include "game/particle_numbers.hpp"
#include "game/source_effects_impl.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

// Scales by 1024 and truncates toward zero: units(1.5) is raw 1536 and units(-0.3) is raw -307.
constexpr Var units(double value) {
    return Var(static_cast<std::int32_t>(value * 1024.0));
}

Var abs_var(Var v) {
    return v.raw() < 0 ? -v : v;
}

// min(|trunc(k x pc)|, 9990): a pass's particle count.
std::int64_t pass_count(Var pc, std::int64_t k) {
    // For example, pc raw 1536 with k 4 gives 6144 / 1024 = 6, and pc raw -768 with k 2 gives -1,
    // which the absolute value below turns into 1.
    const std::int64_t count = whole_units(pc, k);
    return std::min<std::int64_t>(count < 0 ? -count : count, emitter_pass_limit);
}

enum class Emitter { smoke, robot_dust, asphalt, paw_dust, soil_dust, ring, spark, skid_spark };

struct EmitterName {
    std::string_view name;
    Emitter emitter;
};

// emit looks a request up here by its exact name. An unknown name throws, but only after the early
// return for a zero particle_count has been passed.
constexpr std::array<EmitterName, 8> emitter_names{{
    {"kara_smoke", Emitter::smoke},
    {"robotkum_toz_cik", Emitter::robot_dust},
    {"asfalt_duman_cik", Emitter::asphalt},
    {"pati_toz_cik", Emitter::paw_dust},
    {"toprak_toz_cik", Emitter::soil_dust},
    {"daire_toz_cik", Emitter::ring},
    {"kivilci_cik_fx", Emitter::spark},
    {"kivilci_kay_fx", Emitter::skid_spark},
}};

// The surface dust emitters' callback, spread of x and y, and spread of z.
struct SurfaceDust {
    Emitter emitter;
    std::string_view callback;
    Var xy_spread;
    Var z_spread;
};

// Each of emit's three surface cases has a row here, so its lookup never comes back empty.
constexpr std::array<SurfaceDust, 3> surface_dust{{
    {Emitter::asphalt, "babaduman_effect", units(10), units(20)},
    {Emitter::paw_dust, "patitoz_effect", units(20), units(10)},
    {Emitter::soil_dust, "babatoz_effect", units(20), units(10)},
}};

// Above this speed the asphalt smoke puts out two particles.
constexpr Var asphalt_double_speed = units(25);
constexpr std::size_t dust_ring_passes = 12;
// The nitro burns only while arac_turbo equals this value exactly. Any other value turns it off.
constexpr Var turbo_burning = units(5);
// Placed only on the first burning frame, alternating flame 0 and flame 1, so at most 50
// allocations are made.
constexpr std::int32_t nitro_particles_per_flame = 25;
// The exhaust points of the two flames on the car's body: pairs of source vertices.
constexpr std::array<std::array<unsigned, 2>, 2> nitro_vertices{{{1659, 1665}, {2255, 2263}}};

// Places `count` particles at one position; with a cursor the request stops at the first failure.
void place_many(SourceEffects::Impl& impl, std::int64_t count, ScriptVec at, std::string_view callback) {
    // Each call starts its own cursor from the active head. A count of zero or less places
    // nothing.
    std::int32_t cursor = impl.active_head;
    for (std::int64_t n = 0; n < count; ++n) {
        const std::int32_t slot = impl.allocate(&cursor);
        if (slot == no_slot) return;
        impl.place(slot, at, callback);
    }
}

// Turns speed and particle_count into a spark count. For each spark it draws a size factor a and
// two angles, builds a velocity u from them, and places the spark 6u from p. The skid variant
// scales a by skid_scale, divides the offset back by it, and adds the camera target's pan to the
// heading.
void emit_sparks(SourceEffects::Impl& impl, GameContext& context, Emitter emitter, ScriptVec p) {
    const SharedState& shared = context.shared;
    const bool skid = emitter == Emitter::skid_spark;
    // The skid spark uses the signed speed, so reversing gives an s below 20 and no sparks. The
    // plain spark uses the speed's magnitude.
    const Var s = skid ? shared.arac_ivme : abs_var(shared.arac_ivme);
    // f is 0 up to speed 20 and 1 from speed 60. For example, s 40 gives f = 0.5, and with
    // particle_count 1.0, m = 0.5 x 4 = 2.0, which makes two sparks.
    const Var f = std::clamp((s - units(20)) / units(40), Var{0}, units(1));
    const Var m = f * (shared.particle_count * units(4));
    if (m.raw() <= 0) return;
    // Raw 1433 is about 1.4 units, so a skid spark's horizontal speed, which grows with a squared,
    // rises by about 1.96.
    const Var skid_scale{1433};
    // Runs once for each whole unit below m, so a fractional m rounds up: an m of 2.5 gives three
    // sparks.
    for (Var counter{0}; counter < m; counter += units(1)) {
        Var a;
        Var q;
        Var w;
        if (!skid) {
            a = units(1) + context.random(units(1));
            q = units(30) + context.random(units(300));
            w = units(20) + context.random(units(50));
        } else {
            a = (units(1) + context.random(units(1))) * skid_scale;
            // Read again for every skid spark, so each heading starts from the camera target's
            // current pan.
            const Var pan = q10(context.physics.body(context.components.p_camera_target).angles.x);
            q = pan + units(30) + context.random(units(300));
            w = units(30) + context.random(units(50));
        }
        const Var cos_w = physics::var_cos(w);
        const ScriptVec u{physics::var_cos(q) * a * a * cos_w, physics::var_sin(q) * a * a * cos_w,
                          (a * units(2)) * cos_w};
        const auto offset = [&](Var component) {
            const Var reach = component * units(6);
            return skid ? reach / skid_scale : reach;
        };
        const ScriptVec at{p.x + offset(u.x), p.y + offset(u.y), p.z + offset(u.z)};
        // The draws above come before the allocation, so a full pool still uses them up and every
        // later draw of the shared generator stays in the same order.
        const std::int32_t slot = impl.allocate(nullptr);
        if (slot == no_slot) continue;
        impl.place(slot, at, skid ? "kivilkay_effect" : "kivilcim_effect");
        // Set after place, so u is the spark's starting velocity.
        impl.particles[slot].velocity = u;
    }
}

// Makes twelve passes, each placing n particles at one point near the car. Each point's offsets
// are turned by the camera target's pan and spread further by request.value, and its height lies
// up to 10 above c.z - 10.
void emit_dust_ring(SourceEffects::Impl& impl, GameContext& context, const EffectRequest& request) {
    const unsigned car = context.components.p_aracgovde;
    const unsigned target = context.components.p_camera_target;
    const ScriptVec c = q10(context.physics.body(car).position);
    (void)q10(context.physics.body(target).position);  // read, and checked, though no pass uses it
    const Var t = q10(context.physics.body(target).angles.x);
    // Depends on particle_count alone: raw 2048 gives 2, so one request places at most 24
    // particles.
    const std::int64_t n = pass_count(context.shared.particle_count, 1);
    const Var value = request.value;
    for (std::size_t pass = 0; pass < dust_ring_passes; ++pass) {
        // Takes five draws and throws them away before the five that are used, so every pass uses
        // ten draws whatever n is.
        for (const Var bound : {units(40), units(40), units(40), units(40), units(10)}) context.random(bound);
        const Var a = context.random(units(100));
        const Var b = context.random(units(40));
        const Var cc = context.random(units(100));
        const Var d = context.random(units(40));
        const Var e = context.random(units(10));
        const ScriptVec at{c.x + (b - units(20)) * physics::var_cos(t) + (a - units(50)) * value,
                           c.y + (d - units(20)) * physics::var_sin(t) + (cc - units(50)) * value, c.z - units(10) + e};
        place_many(impl, n, at, "toz_effect");
    }
}

}  // namespace

// When particle_count is zero, returns before any name lookup or conversion, except for
// kara_smoke, which always places two particles. So an unknown emitter throws only while
// particle_count is non-zero.
void SourceEffects::Impl::emit(GameContext& context, const EffectRequest& request) {
    const Var pc = context.shared.particle_count;
    if (request.emitter != "kara_smoke" && pc.raw() == 0) return;
    // q10 throws out_of_range on a coordinate that is not finite or does not fit, before any draw
    // is taken.
    const ScriptVec p = q10(request.position);
    const auto found = std::find_if(emitter_names.begin(), emitter_names.end(),
                                    [&](const EmitterName& row) { return row.name == request.emitter; });
    if (found == emitter_names.end())
        throw std::invalid_argument("Unmapped original particle emitter: " + std::string(request.emitter));

    switch (found->emitter) {
        case Emitter::smoke: {
            const Var dx = context.random(units(20));
            const Var dy = context.random(units(20));
            // Both smoke particles share one point, jittered in x and y around p, with z left as
            // given.
            place_many(*this, 2, {p.x - units(10) + dx, p.y - units(10) + dy, p.z}, "karasmoke_effect");
            return;
        }
        case Emitter::robot_dust: {
            const std::int64_t count = pass_count(pc, 4);
            // This draw is thrown away, but removing it would shift every later draw of the shared
            // generator.
            context.random(units(10));
            const Var dx = context.random(units(10));
            const Var dy = context.random(units(10));
            const Var dz = context.random(units(10));
            // All count particles share one point: x and y are moved from p by -5 plus a draw, and
            // z is raised by a draw bounded by 10.
            place_many(*this, count, {p.x - units(5) + dx, p.y - units(5) + dy, p.z + dz}, "robotoz_effect");
            return;
        }
        case Emitter::asphalt:
        case Emitter::paw_dust:
        case Emitter::soil_dust: {
            const SurfaceDust& rule = *std::find_if(surface_dust.begin(), surface_dust.end(),
                                                    [&](const SurfaceDust& r) { return r.emitter == found->emitter; });
            context.random(units(10));
            // The source converted the velocity and the car's pan without using them; both can still fail.
            (void)q10(request.velocity);
            (void)q10(context.physics.body(context.components.p_aracgovde).angles.x);
            const Var half = raw_divided(rule.xy_spread, 2);
            const Var dx = context.random(rule.xy_spread);
            const Var dy = context.random(rule.xy_spread);
            const Var dz = context.random(rule.z_spread);
            std::int64_t count = 0;
            // Asphalt ignores particle_count beyond its being non-zero: a speed of -30 gives two
            // particles and a speed of 10 gives one.
            if (found->emitter == Emitter::asphalt)
                count = abs_var(context.shared.arac_ivme) >= asphalt_double_speed ? 2 : 1;
            else
                count = pass_count(pc, 2);
            place_many(*this, count, {p.x - half + dx, p.y - half + dy, p.z + dz}, rule.callback);
            return;
        }
        case Emitter::ring:
            emit_dust_ring(*this, context, request);
            return;
        case Emitter::spark:
        case Emitter::skid_spark:
            emit_sparks(*this, context, found->emitter, p);
            return;
    }
}

void SourceEffects::Impl::nitro_frame(GameContext& context) {
    if (!particles_enabled) return;
    const SharedState& shared = context.shared;
    // freeze_mode passes through float and truncates toward zero: raw 2560 gives 2 and raw -1536
    // gives -1.
    nitro.frozen = static_cast<std::int32_t>(static_cast<float>(shared.freeze_mode.raw()) / 1024.0f);
    nitro.active = shared.arac_turbo == turbo_burning;
    // origin and target keep their last values. In its next step each nitro callback sees active
    // false and kills its particle.
    if (!nitro.active) {
        nitro_was_active = false;
        return;
    }
    // The flame's length runs from 20 at rest to 160 at speed 350 or more: speed 175 gives 20 + 70
    // = 90 along the car's rotated negative x axis.
    const Var speed = std::min(abs_var(shared.arac_ivme), units(350));
    const ScriptVec angles = q10(context.physics.body(context.components.p_aracgovde).angles);
    // A point behind the car that moves further back as the car goes faster.
    const ScriptVec offset =
        physics::var_vec_rotate({-(units(20) + (speed * units(140)) / units(350)), Var{0}, Var{0}}, angles);
    const unsigned body = context.components.p_arac_kaporta;
    const auto& sample = context.visuals.at(body).sample;
    const auto midpoint = [](Var a, Var b) {
        // The 64-bit sum cannot overflow. Raws -7 and 0 give -4 + 1 = -3, so ties go up.
        const std::int64_t sum = static_cast<std::int64_t>(a.raw()) + b.raw();
        // Half the sum rounded half up: its floor, plus one when the sum is odd.
        return Var(static_cast<std::int32_t>((sum >> 1) + (sum & 1)));
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const ScriptVec a = q10(context.physics.vec_for_vertex(body, nitro_vertices[i][0], sample, 0));
        const ScriptVec b = q10(context.physics.vec_for_vertex(body, nitro_vertices[i][1], sample, 0));
        // The origin is the midpoint of the vertex pair and the target is the origin plus the
        // offset. The nitro callbacks spread their particles along the line between them.
        nitro.origin[i] = {midpoint(a.x, b.x), midpoint(a.y, b.y), midpoint(a.z, b.z)};
        nitro.target[i] = {nitro.origin[i].x + offset.x, nitro.origin[i].y + offset.y, nitro.origin[i].z + offset.z};
    }
    // Spawns only on the frame the nitro turns on. A frame with particles disabled returns early
    // and leaves nitro_was_active as it was.
    if (!nitro_was_active) {
        nitro_sequence = {0, 0};
        for (std::int32_t n = 0; n < nitro_particles_per_flame; ++n) {
            for (std::size_t i = 0; i < 2; ++i) {
                const std::int32_t slot = allocate(nullptr);
                // A failed allocation skips only that particle, and the loop goes on.
                if (slot != no_slot) place(slot, nitro.origin[i], i == 0 ? "nitrospezial1" : "nitrospezial2");
            }
        }
    }
    nitro_was_active = true;
}

}  // namespace vrel::game
