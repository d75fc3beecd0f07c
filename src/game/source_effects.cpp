/*
 * Runs the particle pool's life cycle. initialize loads the effect textures, builds the quad
 * templates, and hides every world entity whose action is the smoke action, recording it as a
 * smoke source. emit and run_processes turn requests and the recorded smoke entities into
 * particles through Impl::emit, and update sets up and steps each live particle before rebuilding
 * the live list. Free and live slots share the `next` links, while `fresh` and `order` mirror the
 * live list as arrays so update can walk it in sequence. emit, run_processes and update throw
 * until initialize has run, and return early while freeze mode is positive.
 */
#include "game/source_effects.hpp"

#include <algorithm>
#include <stdexcept>

#include "assets/image.hpp"
#include "assets/resource_catalog.hpp"
#include "game/game_context.hpp"
#include "game/particle_callbacks.hpp"
#include "game/particle_numbers.hpp"
#include "game/source_effects_impl.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Entity action that marks a world smoke source; run_processes also uses it as the request name
// for each one.
constexpr std::string_view smoke_action = "kara_smoke";
// Particles with either callback get a running sequence number at set-up, counted separately in
// nitro_sequence[0] and [1].
constexpr std::string_view nitro_callbacks[2] = {"nitrospezial1", "nitrospezial2"};

void require_initialized(const SourceEffects::Impl& impl) {
    if (!impl.initialized) throw std::logic_error("Original particle resources not initialized");
}

// Any positive freeze mode pauses emission and stepping; zero or negative lets them run.
bool frozen(const GameContext& context) {
    return context.shared.freeze_mode.raw() > 0;
}

}  // namespace

// Every per-slot array is sized to the pool here, so no later step reallocates; vertices and
// indices hold four and six entries per slot because each drawn particle becomes one quad.
SourceEffects::Impl::Impl(const std::filesystem::path& dir)
    : data_dir(dir),
      particles(particle_pool_size),
      next(particle_pool_size),
      vertices(4 * particle_pool_size),
      indices(6 * particle_pool_size),
      batches(particle_pool_size),
      order(particle_pool_size),
      fresh(particle_pool_size),
      stepping(particle_pool_size) {
    // A quad's indices depend only on its place in the frame, so they are written once here.
    for (std::uint32_t quad = 0; quad < static_cast<std::uint32_t>(particle_pool_size); ++quad) {
        // Quad q uses vertices 4q to 4q+3 as triangles (0,1,2) and (0,2,3); for example, quad 2
        // gets 8,9,10,8,10,11.
        const std::uint32_t base = 4 * quad;
        for (std::uint32_t n = 0; const std::uint32_t offset : {0u, 1u, 2u, 0u, 2u, 3u})
            indices[6 * quad + n++] = base + offset;
    }
    reset_links();
}

void SourceEffects::Impl::reset_links() {
    // Chaining slot i to i+1 makes a reset pool hand out slots 0, 1, 2 and so on in order; the
    // last slot ends the chain.
    for (std::int32_t i = 0; i < particle_pool_size; ++i) next[i] = i + 1;
    next[particle_pool_size - 1] = no_slot;
    free_head = 0;
    // The live list and both of its array mirrors start empty.
    active_head = no_slot;
    active = 0;
    order_count = 0;
    fresh_count = 0;
}

// A free slot goes onto the front of the live list and into fresh, where update finds it. On a
// full pool nothing is relinked, so the reused slot keeps its place in the list and in whichever
// array holds it.
std::int32_t SourceEffects::Impl::allocate(std::int32_t* cursor) {
    if (free_head != no_slot) {
        const std::int32_t slot = free_head;
        free_head = next[slot];
        next[slot] = active_head;
        active_head = slot;
        active += 1;
        fresh[fresh_count++] = slot;
        return slot;
    }
    // Without a cursor, every call on a full pool returns the same newest live slot; a cursor lets
    // one emitter pass walk successive live slots instead.
    const std::int32_t reuse = cursor != nullptr ? *cursor : active_head;
    if (reuse == no_slot) {
        allocation_failures += 1;
        return no_slot;
    }
    // A full pool overwrites live particles where they stand in the live list.
    if (cursor != nullptr) *cursor = next[reuse];
    recycled += 1;
    return reuse;
}

// The whole record is reset, then given size 4, alpha 50 and lifespan 80 in the raw 1024-per-unit
// scale. pending makes the next update run the callback's set-up before any step.
void SourceEffects::Impl::place(std::int32_t slot, physics::ScriptVec position, std::string_view callback) {
    SourceParticle& p = particles[slot];
    p = SourceParticle{};
    p.position = {through_single(position.x), through_single(position.y), through_single(position.z)};
    p.size = Var{4 * 1024};
    p.alpha = Var{50 * 1024};
    p.lifespan = Var{80 * 1024};
    p.callback = callback;
    p.pending = true;
    emitted += 1;
}

SourceEffects::SourceEffects(const std::filesystem::path& data_dir) : impl_(std::make_unique<Impl>(data_dir)) {}

SourceEffects::~SourceEffects() = default;

void SourceEffects::initialize(GameContext& context) {
    Impl& impl = *impl_;
    if (impl.initialized) return;
    // Paths match names by position, so paths.at(n) belongs to texture n, and at throws if fewer
    // paths come back.
    const auto paths = assets::resolve_resources(impl.data_dir / "zovozevi.wmb", effect_texture_names,
                                                 assets::original_source_profile);
    for (std::size_t n = 0; n < effect_texture_count; ++n) {
        impl.textures[n] = assets::load_image(paths.at(n));
        // For a 64-texel-wide texture, u runs from 0.5/64 ≈ 0.0078 to 63.5/64 ≈ 0.9922.
        const float w = static_cast<float>(impl.textures[n].width);
        const float h = static_cast<float>(impl.textures[n].height);
        // Half a texel in from every edge, so that no neighbouring texel bleeds in.
        impl.texture_uvs[n] = {0.5f / w,       0.5f / h,       (w - 0.5f) / w, 0.5f / h,
                               (w - 0.5f) / w, (h - 0.5f) / h, 0.5f / w,       (h - 0.5f) / h};
    }
    // The templates read texture_uvs, so they can only be built after the loop.
    impl.build_quad_templates();
    impl.published.textures = impl.textures.data();
    impl.published.texture_count = effect_texture_count;
    impl.published.texture_names = effect_texture_names.data();
    impl.published.texture_name_count = effect_texture_count;

    // Each match is hidden and made passable, and its index is kept so run_processes can emit at
    // its body's position every frame. visuals.at throws if visuals is shorter than the entity
    // list.
    for (std::uint32_t i = 0; i < context.world.entities.size(); ++i) {
        if (context.world.entities[i].action != smoke_action) continue;
        context.visuals.at(i).invisible = true;
        context.physics.body(i).passable = true;
        impl.smoke_entities.push_back(i);
    }
    impl.initialized = true;
    impl.particles_enabled = context.shared.particle_count.raw() != 0;
}

void SourceEffects::emit(GameContext& context, const EffectRequest& request) {
    require_initialized(*impl_);
    if (frozen(context)) return;
    impl_->emit(context, request);
}

void SourceEffects::run_processes(GameContext& context, FrameTiming) {
    Impl& impl = *impl_;
    require_initialized(impl);
    if (frozen(context)) return;
    for (const std::uint32_t entity : impl.smoke_entities) {
        // The world's smoke is fed straight to the emitter, past the update's request queue.
        const EffectRequest request{smoke_action, context.physics.body(entity).position, {}, entity, Var{0}};
        impl.emit(context, request);
    }
    impl.nitro_frame(context);
}

void SourceEffects::update(GameContext& context, FrameTiming timing) {
    Impl& impl = *impl_;
    require_initialized(impl);
    // Nothing is stepped while frozen or while the live list is empty.
    if (frozen(context) || impl.active_head == no_slot) return;
    ParticleAnchors anchors(context);
    std::int32_t* const input = impl.stepping.data();
    std::size_t count = 0;
    // Fresh slots are copied newest first, matching their place ahead of order in the live list;
    // for example, fresh [7, 9] puts 9, 7 before order's slots.
    for (std::size_t n = impl.fresh_count; n > 0; --n) input[count++] = impl.fresh[n - 1];
    std::copy_n(impl.order.data(), impl.order_count, input + count);
    count += impl.order_count;
    impl.fresh_count = 0;

    // The survivors keep their order; the dead go onto the free list in list
    // order. Should a callback throw, the particles not yet stepped stay live
    // where they were.
    std::int32_t* const survivors = impl.order.data();
    SourceParticle* const pool = impl.particles.data();
    std::size_t kept = 0;
    std::size_t position = 0;
    // The destructor runs both on normal exit and when a callback throws. It appends the unstepped
    // slots after the survivors, then rebuilds next, active_head and order_count from survivors so
    // the live list and its array agree again.
    struct Relink {
        SourceEffects::Impl& impl;
        const std::int32_t* input;
        std::int32_t* survivors;
        // Held by reference so the destructor sees how far the loop got.
        const std::size_t& position;
        std::size_t& kept;
        std::size_t count;
        ~Relink() {
            // If a callback throws at position 3 of 10 with 2 kept, slots 3 to 9 (including the
            // throwing one) are appended, giving kept 9.
            if (position < count) {
                std::copy(input + position, input + count, survivors + kept);
                kept += count - position;
            }
            impl.order_count = kept;
            impl.active_head = kept > 0 ? survivors[0] : no_slot;
            for (std::size_t n = 0; n + 1 < kept; ++n) impl.next[survivors[n]] = survivors[n + 1];
            if (kept > 0) impl.next[survivors[kept - 1]] = no_slot;
        }
    } relink{impl, input, survivors, position, kept, count};
    for (; position < count; ++position) {
        Impl::prefetch(pool, input, position, count, Impl::Fetch::whole);
        const std::int32_t slot = input[position];
        SourceParticle& p = pool[slot];
        bool alive = false;
        // A new particle runs its callback's set-up, then initialize_particle and
        // step_particle_engine; older particles go through step_particle.
        if (p.pending) {
            p.pending = false;
            // The third nitrospezial2 particle since construction or clear gets sequence 3.
            for (std::size_t i = 0; i < 2; ++i) {
                if (p.callback != nitro_callbacks[i]) continue;
                impl.nitro_sequence[i] += 1;
                p.sequence = impl.nitro_sequence[i];
            }
            initialize_particle(context, p, p.callback, impl.nitro, anchors);
            p.born = true;
            alive = step_particle_engine(p, timing.step);
        } else {
            alive = step_particle(context, p, timing.step, impl.nitro, anchors);
        }
        if (alive) {
            survivors[kept++] = slot;
        } else {
            // Dead slots are pushed onto the free list's head, so the last to die this update is
            // the first one reused.
            impl.next[slot] = impl.free_head;
            impl.free_head = slot;
            impl.expired += 1;
            impl.active -= 1;
        }
    }
}

// Textures, smoke entities and the initialized flag are kept. The published frame keeps its old
// values until publish_frame runs again.
void SourceEffects::clear() {
    Impl& impl = *impl_;
    impl.reset_links();
    impl.emitted = impl.expired = impl.allocation_failures = impl.recycled = 0;
    impl.nitro = NitroParticleContext{};
    impl.nitro_sequence = {0, 0};
    impl.nitro_was_active = false;
}

const EffectsFrame& SourceEffects::frame() const {
    return impl_->published;
}

std::string SourceEffects::diagnostics() const {
    const Impl& impl = *impl_;
    std::string text = "effects active=" + std::to_string(impl.active) + " emitted=" + std::to_string(impl.emitted) +
                       " expired=" + std::to_string(impl.expired) + " recycled=" + std::to_string(impl.recycled) +
                       " allocation_failures=" + std::to_string(impl.allocation_failures);
    std::array<std::uint64_t, particle_callback_names.size()> counts{};
    // The walk also counts fresh slots still pending set-up; any callback name outside
    // particle_callback_names goes uncounted.
    for (std::int32_t slot = impl.active_head; slot != no_slot; slot = impl.next[slot]) {
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (impl.particles[slot].callback == particle_callback_names[i]) counts[i] += 1;
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Callbacks with no live particle are left out of the text.
        if (counts[i] == 0) continue;
        text += ' ';
        text += particle_callback_names[i];
        text += '=';
        text += std::to_string(counts[i]);
    }
    return text;
}

}  // namespace vrel::game
