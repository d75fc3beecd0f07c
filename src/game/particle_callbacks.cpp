#include "game/particle_callbacks.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "game/game_context.hpp"
#include "game/particle_numbers.hpp"

namespace vrel::game {

using physics::Var;

namespace {

constexpr Var units(double value) {
    return Var(static_cast<std::int32_t>(value * 1024.0));
}

// Positions in particle_callback_names.
enum class Callback : std::size_t {
    karasmoke = 0,
    toz = 1,
    babatoz = 2,
    robotoz = 3,
    kivilcim = 4,
    kivilkay = 5,
    nitro1 = 6,
    nitro2 = 7,
    babaduman = 8,
    patitoz = 9,
};

Callback find_callback_by_text(std::string_view name) {
    for (std::size_t i = 0; i < particle_callback_names.size(); ++i)
        if (particle_callback_names[i] == name) return static_cast<Callback>(i);
    throw std::invalid_argument("Unknown original particle callback");
}

// In line: every live particle looks its callback up in every update.
[[gnu::always_inline]] inline Callback find_callback(std::string_view name) {
    // A particle once set up holds the table's own name, found by its address
    // without reading the text.
    for (std::size_t i = 0; i < particle_callback_names.size(); ++i)
        if (particle_callback_names[i].data() == name.data() && particle_callback_names[i].size() == name.size())
            return static_cast<Callback>(i);
    return find_callback_by_text(name);
}

// The body a following particle moves with.
enum class Anchor { car, camera_target };

// How a dust callback sets its opacity from the base t (1.5 to 2.0).
enum class DustAlpha {
    sixteen,  // (t x k) x 16.0
    speed,    // (t x k) x min(|arac_ivme / 6.0|, 16.0)
    calm,     // max(16.0 - |arac_ivme / 16.0|, 1.0) x (t x k)
    plain,    // t x k
};

// One dust callback: every draw is r(range) + offset, made in the order of the
// members; then how it follows, grows and fades.
struct DustRule {
    Callback callback;
    std::uint32_t texture;
    Var xy_range, xy_offset;
    Var z_range, z_offset;
    Var a_range, a_offset;
    Var b_range, b_offset;
    Anchor anchor;
    Var size_range, size_offset;
    DustAlpha alpha;
    Var alpha_factor;
    Var follow_factor;
    Var growth;
    Var fade;
};

// clang-format off
constexpr std::array<DustRule, 5> dust_rules{{
    {Callback::toz, 0, units(8), units(-4), units(2), units(1), units(2), units(0), units(1), units(1),
     Anchor::camera_target, units(32), units(32), DustAlpha::sixteen, units(1.5), units(1), units(0.5), Var{921}},
    {Callback::babatoz, 0, units(8), units(-4), units(1), units(0), units(2), units(0), units(4), units(3),
     Anchor::car, units(4), units(4), DustAlpha::speed, Var{1228}, units(1), units(2.5), Var{921}},
    {Callback::patitoz, 0, units(8), units(-4), units(1), units(0), units(2), units(0), units(4), units(3),
     Anchor::car, units(4), units(4), DustAlpha::calm, Var{1228}, units(1), units(2.5), Var{921}},
    {Callback::babaduman, 1, units(4), units(-2), units(1), units(0), units(1), units(0), units(2), units(1),
     Anchor::car, units(4), units(4), DustAlpha::calm, Var{614}, units(1), units(2.5), Var{614}},
    {Callback::robotoz, 0, units(20), units(-10), units(6), units(1), units(4), units(2), units(2), units(2),
     Anchor::camera_target, units(20), units(20), DustAlpha::plain, units(24), units(0.75), units(1), units(1.125)},
}};
// clang-format on

const DustRule* dust_rule(Callback callback) {
    for (const auto& rule : dust_rules)
        if (rule.callback == callback) return &rule;
    return nullptr;
}

constexpr std::uint32_t spark_texture = 2;
constexpr std::uint32_t nitro_texture = 3;
constexpr std::uint32_t smoke_texture = 4;
constexpr Var spark_gravity{819};
constexpr Var nitro_brightness = units(40);

Var abs_var(Var v) {
    return v.raw() < 0 ? -v : v;
}

physics::ScriptVec anchor(ParticleAnchors& anchors, Anchor which) {
    return which == Anchor::camera_target ? anchors.camera_target() : anchors.car();
}

// Moves the particle with its anchor body: fully at birth, less as it fades.
[[gnu::always_inline]] inline void follow_anchor(ParticleAnchors& anchors, SourceParticle& p, Anchor which,
                                                 Var factor) {
    const physics::ScriptVec a = anchor(anchors, which);
    const auto follow = [&](Var& position, Var now, Var last, auto quotient) {
        // An axis the anchor did not move along adds exactly nothing; the
        // division is left out only where it could not have failed.
        if (now == last && p.initial_alpha.raw() != 0) return;
        position += quotient(callback_product(callback_product(now - last, factor), p.alpha), p.initial_alpha);
    };
    // The middle axis divides on the floating-point divider, beside the
    // integer divider's work on the others.
    follow(p.position.x, a.x, p.anchor_last.x, callback_quotient);
    follow(p.position.y, a.y, p.anchor_last.y, callback_quotient_fp);
    follow(p.position.z, a.z, p.anchor_last.z, callback_quotient);
    p.anchor_last = a;
}

// Dust rises faster as it fades, with the opacity before this update's fade.
void dust_rise(SourceParticle& p) {
    // On the floating-point divider, like the middle axis of the follow step.
    p.velocity.z =
        p.param_a + callback_quotient_fp(callback_product(p.param_b, p.initial_alpha - p.alpha), p.initial_alpha);
}

Var dust_alpha(GameContext& context, const DustRule& rule, Var t) {
    const Var speed = context.shared.arac_ivme;
    switch (rule.alpha) {
        case DustAlpha::sixteen:
            return callback_product(callback_product(t, rule.alpha_factor), units(16));
        case DustAlpha::speed:
            return callback_product(callback_product(t, rule.alpha_factor),
                                    std::min(abs_var(callback_quotient(speed, units(6))), units(16)));
        case DustAlpha::calm:
            return callback_product(std::max(units(16) - abs_var(callback_quotient(speed, units(16))), units(1)),
                                    callback_product(t, rule.alpha_factor));
        case DustAlpha::plain:
            return callback_product(t, rule.alpha_factor);
    }
    return Var{};
}

void initialize_dust(GameContext& context, SourceParticle& p, const DustRule& rule, ParticleAnchors& anchors) {
    p.texture = rule.texture;
    p.velocity.x = context.random(rule.xy_range) + rule.xy_offset;
    p.velocity.y = context.random(rule.xy_range) + rule.xy_offset;
    p.velocity.z = context.random(rule.z_range) + rule.z_offset;
    p.param_a = context.random(rule.a_range) + rule.a_offset;
    p.param_b = context.random(rule.b_range) + rule.b_offset;
    p.anchor_last = anchor(anchors, rule.anchor);
    p.size = context.random(rule.size_range) + rule.size_offset;
    const Var t = units(1.5) + callback_quotient(context.random(units(100)), units(200));
    p.alpha = dust_alpha(context, rule, t);
    p.initial_alpha = p.alpha;
    p.moving = true;
}

void make_spark(SourceParticle& p, Var size) {
    p.texture = spark_texture;
    p.size = size;
    p.moving = true;
    p.born = true;
    p.additive = 1;
    p.secondary_flag = 1;
    p.gravity = spark_gravity;
}

// A nitro particle sits `sequence`/26 of the way along its flame, dimmer and
// smaller further out, with a random flicker.
void nitro_shape(GameContext& context, SourceParticle& p, const NitroParticleContext& nitro) {
    const std::size_t i = p.callback == particle_callback_names[static_cast<std::size_t>(Callback::nitro1)] ? 0 : 1;
    const Var s = Var::from_float(static_cast<float>(static_cast<std::uint32_t>(p.sequence)));
    const Var u = callback_quotient(s, units(26));
    const auto along = [&](Var origin, Var target) { return origin + callback_product(target - origin, u); };
    p.position.x = along(nitro.origin[i].x, nitro.target[i].x);
    p.position.y = along(nitro.origin[i].y, nitro.target[i].y);
    p.position.z = along(nitro.origin[i].z, nitro.target[i].z);
    const Var q = context.random(units(30));
    p.alpha = callback_product(callback_product(callback_quotient(units(26) - s, units(26)), p.param_a),
                               callback_quotient(units(100) - q, units(100)));
    p.size = units(15) - callback_quotient(callback_product(p.param_a - p.alpha, units(4)), p.param_a);
}

bool die(SourceParticle& p) {
    p.lifespan = Var{0};
    return false;
}

// Kept apart from its exported name so that the step of every callback takes
// it in line.
[[gnu::always_inline]] inline bool engine_step(SourceParticle& p, Var step) {
    if (p.lifespan.raw() <= 0) return false;
    p.lifespan -= step;
    if (!p.moving) return true;
    p.position.x += half_up_product(p.velocity.x, step);
    p.position.y += half_up_product(p.velocity.y, step);
    p.position.z += half_up_product(p.velocity.z, step);
    if (p.gravity.raw() != 0) p.velocity.z -= half_up_product(p.gravity, step);
    return true;
}

}  // namespace

physics::ScriptVec ParticleAnchors::car() {
    if (!car_) car_ = q10(context_.physics.body(context_.components.p_aracgovde).position);
    return *car_;
}

physics::ScriptVec ParticleAnchors::camera_target() {
    if (!camera_target_) camera_target_ = q10(context_.physics.body(context_.components.p_camera_target).position);
    return *camera_target_;
}

bool step_particle_engine(SourceParticle& p, Var step) {
    return engine_step(p, step);
}

void initialize_particle(GameContext& context, SourceParticle& p, std::string_view callback,
                         const NitroParticleContext& nitro) {
    ParticleAnchors anchors(context);
    initialize_particle(context, p, callback, nitro, anchors);
}

void initialize_particle(GameContext& context, SourceParticle& p, std::string_view callback,
                         const NitroParticleContext& nitro, ParticleAnchors& anchors) {
    const Callback kind = find_callback(callback);
    p.callback = particle_callback_names[static_cast<std::size_t>(kind)];
    if (const DustRule* rule = dust_rule(kind)) {
        initialize_dust(context, p, *rule, anchors);
        return;
    }
    switch (kind) {
        case Callback::karasmoke:
            p.texture = smoke_texture;
            p.velocity = {Var{0}, Var{0}, context.random(units(3))};
            p.size = units(12);
            p.alpha = units(10);
            p.moving = true;
            break;
        case Callback::kivilcim:
            make_spark(p, units(4));
            p.alpha = units(35) + context.random(units(10));
            break;
        case Callback::kivilkay:
            make_spark(p, units(5));
            p.anchor_last = anchor(anchors, Anchor::camera_target);
            p.alpha = units(25) + context.random(units(10));
            p.initial_alpha = p.alpha;
            break;
        case Callback::nitro1:
        case Callback::nitro2:
            p.texture = nitro_texture;
            p.velocity = {};
            p.param_a = nitro_brightness;
            p.born = true;
            p.additive = 1;
            p.secondary_flag = 1;
            p.moving = false;
            p.gravity = Var{0};
            nitro_shape(context, p, nitro);
            break;
        default:
            break;
    }
}

bool step_particle(GameContext& context, SourceParticle& p, Var step, const NitroParticleContext& nitro) {
    ParticleAnchors anchors(context);
    return step_particle(context, p, step, nitro, anchors);
}

bool step_particle(GameContext& context, SourceParticle& p, Var step, const NitroParticleContext& nitro,
                   ParticleAnchors& anchors) {
    const Callback kind = find_callback(p.callback);
    if (const DustRule* rule = dust_rule(kind)) {
        // A speed-scaled dust particle born at a crawl has no opacity to fade
        // from, and its follow step would divide by it: it ends instead.
        if (p.initial_alpha.raw() == 0 && kind == Callback::babatoz) return die(p);
        follow_anchor(anchors, p, rule->anchor, rule->follow_factor);
        dust_rise(p);
        p.size += callback_product(rule->growth, step);
        p.alpha -= callback_product(rule->fade, step);
        if (p.alpha.raw() <= 0) return die(p);
        return engine_step(p, step);
    }
    switch (kind) {
        case Callback::karasmoke:
            p.alpha -= callback_product(Var{614}, step);
            if (p.alpha.raw() <= 0) return die(p);
            break;
        case Callback::kivilcim:
            p.alpha -= callback_product(units(2), step);
            if (p.alpha.raw() < 0) return die(p);
            break;
        case Callback::kivilkay:
            follow_anchor(anchors, p, Anchor::camera_target, units(0.75));
            p.alpha -= callback_product(units(4), step);
            if (p.alpha.raw() < 0) return die(p);
            break;
        case Callback::nitro1:
        case Callback::nitro2: {
            nitro_shape(context, p, nitro);
            const Var frozen = Var::from_float(static_cast<float>(nitro.frozen));
            if (!nitro.active) return die(p);
            p.lifespan = units(1) - frozen;
            if (p.lifespan.raw() < 0) return die(p);
            break;
        }
        default:
            break;
    }
    return engine_step(p, step);
}

}  // namespace vrel::game
