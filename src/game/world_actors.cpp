// The world actors' binding, queue and dispatch; the action bodies are in world_actor_actions.cpp.

#include <algorithm>
#include <stdexcept>

#include "game/game_context.hpp"
#include "game/world_actor_flags.hpp"
#include "game/world_actor_tables.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Marks entities that own no process in process_of_entity.
constexpr std::uint64_t no_process = ~std::uint64_t{0};

// Returns the highest-indexed partner lamp, or unset_entity when there is none; every start lamp
// is paired with this same entity.
std::uint32_t last_partner_lamp(const assets::WorldScene& scene) {
    std::uint32_t partner = unset_entity;
    for (std::size_t i = 0; i < scene.entities.size(); ++i)
        if (scene.entities[i].action == start_lamp_partner_action) partner = static_cast<std::uint32_t>(i);
    return partner;
}

// Makes the record runnable at the next update while stamping the current frame, so resume skips
// it for the rest of this one.
template <typename Record>
void restamp(Record& record, FrameTiming t) {
    record.wait.remaining = Var{0};
    record.wait.last_frame = t.frame;
}

}  // namespace

// Each entity gets at most one process; the else-if chain picks its kind in priority order: cycle,
// facing, skin, banner, water, material switch, bound path, then leaves. A process stores its
// kind, entity, index into that kind's record vector and whether it starts dormant; path and leaf
// processes keep index 0 and are dispatched by entity. An entity listed as both tree and leaf
// counts as a tree, since trees are marked second.
WorldActors::WorldActors(GameContext& context) : leaves(context), paths(context), ambience(context) {
    const auto& entities = context.world.entities;
    const std::uint32_t partner_lamp = last_partner_lamp(context.world);
    const auto bound_paths = paths.bound_entities();
    enum class LeafRole : std::uint8_t { none, tree, leaf };
    std::vector<LeafRole> leaf_roles(entities.size(), LeafRole::none);
    for (const auto leaf : leaves.leaf_entities()) leaf_roles.at(leaf) = LeafRole::leaf;
    for (const auto tree : leaves.tree_entities()) leaf_roles.at(tree) = LeafRole::tree;
    for (std::size_t n = 0; n < entities.size(); ++n) {
        const auto i = static_cast<std::uint32_t>(n);
        const auto& entity = entities[n];
        const std::string_view action = entity.action;
        if (action_in(cycle_actions, action)) {
            Cycle c;
            c.entity = i;
            c.period = Var::from_float(entity.skills[0]);
            c.deferred_start = action != cycle_without_deferred_start;
            c.random_phase = (entity_flags(entity) & entity_flag4) != 0;
            cycles.push_back(c);
            processes.push_back({Kind::cycle, i, cycles.size() - 1, false});
        } else if (action_in(facing_actions, action)) {
            Facing f;
            f.entity = i;
            f.only_turn = action == only_turn_action;
            facings.push_back(f);
            processes.push_back({Kind::facing, i, facings.size() - 1, false});
        } else if (action_in(blinking_skin_actions, action) || action == start_lamp_action) {
            Skin s;
            s.entity = i;
            s.period = Var::from_float(entity.skills[0]);
            if (action == start_lamp_action) {
                s.partner = partner_lamp;
                s.start_lamp = true;
            }
            skins.push_back(s);
            processes.push_back({Kind::skin, i, skins.size() - 1, false});
        } else if (action == banner_action) {
            banners.push_back(Banner{i, Var{0}, {}, 0, false});
            processes.push_back({Kind::banner, i, banners.size() - 1, false});
        } else if (action == water_action) {
            waters.push_back(Switch{i, {}, false});
            processes.push_back({Kind::water, i, waters.size() - 1, false});
        } else if (!entity.material_before_wait.empty()) {
            materials.push_back(Switch{i, {}, false});
            processes.push_back({Kind::material, i, materials.size() - 1, false});
        } else if (std::find(bound_paths.begin(), bound_paths.end(), i) != bound_paths.end()) {
            processes.push_back({Kind::path, i, 0, false});
        } else if (leaf_roles[n] != LeafRole::none) {
            // A leaf waits, unqueued, until its tree creates it.
            processes.push_back({Kind::leaves, i, 0, leaf_roles[n] == LeafRole::leaf});
        }
    }
    queue.reserve(processes.size());
    next_queue.reserve(processes.size());
    process_of_entity.assign(entities.size(), no_process);
    // Because each entity has at most one process, this map is one-to-one; entities without one
    // keep no_process.
    for (std::size_t k = 0; k < processes.size(); ++k) process_of_entity[processes[k].entity] = k;
}

// Runs once until teardown. The queue takes every non-dormant process in entity order, each record
// goes back to its starting state and is restamped so none runs in the current frame, and only
// then are leaves, paths and ambience initialized.
void WorldActors::initialize(GameContext& context, FrameTiming t) {
    if (initialized) return;
    initialized = true;
    last_frame = t.frame;
    queue.clear();
    next_queue.clear();
    for (std::size_t k = 0; k < processes.size(); ++k)
        if (!processes[k].dormant) queue.push_back(k);
    for (auto& c : cycles) {
        c.phase = Var{0};
        c.running = c.started = false;
        restamp(c, t);
    }
    for (auto& f : facings) {
        f.material_set = f.started = false;
        restamp(f, t);
    }
    for (auto& s : skins) {
        s.elapsed = Var{0};
        s.current = 1;
        s.applied = s.started = false;
        restamp(s, t);
    }
    for (auto& b : banners) {
        b.frame = Var{0};
        b.state = 0;
        b.reverse = false;
        restamp(b, t);
    }
    for (auto* list : {&waters, &materials}) {
        for (auto& w : *list) {
            w.done = false;
            restamp(w, t);
        }
    }
    leaves.initialize(context, t);
    paths.initialize(context, t);
    ambience.initialize(context, t);
}

void WorldActors::update(GameContext& context, FrameTiming t) {
    if (!initialized || last_frame == t.frame) return;
    last_frame = t.frame;
    const Var freeze = context.shared.freeze_mode;
    // A freeze mode above 2047 raw stops everything, above 1023 only ambience keeps running; the
    // queue is left untouched either way, so processes resume where they were.
    if (freeze.raw() > 2047) return;
    ambience.update(context, t);
    if (freeze.raw() > 1023) return;
    next_queue.clear();
    // Processes that return false drop out; survivors keep their order, and leaves woken during
    // dispatch are appended to next_queue in the same pass.
    for (const std::uint64_t k : queue)
        if (dispatch(context, processes[k], t)) next_queue.push_back(k);
    queue.swap(next_queue);
}

// Returns whether the process stays queued. The four looping kinds run their body only when their
// wait resumes and always stay queued.
bool WorldActors::dispatch(GameContext& context, const Process& p, FrameTiming t) {
    switch (p.kind) {
        case Kind::cycle: {
            Cycle& r = cycles[p.index];
            if (r.wait.resume(t)) cycle(context, r, t);
            return true;
        }
        case Kind::facing: {
            Facing& r = facings[p.index];
            if (r.wait.resume(t)) face(context, r, t);
            return true;
        }
        case Kind::skin: {
            Skin& r = skins[p.index];
            if (r.wait.resume(t)) skin(context, r, t);
            return true;
        }
        case Kind::banner: {
            Banner& r = banners[p.index];
            if (r.wait.resume(t)) banner(context, r, t);
            return true;
        }
        case Kind::water: {
            Switch& r = waters[p.index];
            if (!r.wait.resume(t)) return true;
            // The first resumed run only marks the switch done; the next applies the water
            // material, but only when the profile's shq entry is nonzero or its mtq entry is 2,
            // and removes the process either way, so the material is set at most once.
            if (!r.done) {
                r.done = true;
                r.wait.remaining = Var{0};
                return true;
            }
            const auto& profile = context.world.profile;
            if (profile[assets::SourceSelector::shq] != 0 || profile[assets::SourceSelector::mtq] == 2) {
                context.shared.water_material_revision += 1;
                context.set_material(r.entity, water_material);
            }
            return false;
        }
        case Kind::material: {
            Switch& r = materials[p.index];
            if (!r.wait.resume(t)) return true;
            // The first resumed run applies the entity's material_before_wait and waits a frame;
            // the next resumed run removes the process.
            if (r.done) return false;
            context.set_material(r.entity, context.world.entities.at(r.entity).material_before_wait);
            r.done = true;
            r.wait.frame(t);
            return true;
        }
        case Kind::path:
            // Paths keep or drop their own processes.
            return paths.dispatch_entity(context, t, p.entity);
        case Kind::leaves: {
            const bool keep = leaves.dispatch_entity(context, t, p.entity);
            // The woken leaves run before their tree in the next update. Only a leaf's own dormant
            // process is woken: an entity without one would index past the process table, and one
            // with another process is already queued.
            for (const auto born : leaves.born_leaves()) {
                const std::uint64_t k = process_of_entity.at(born);
                if (k != no_process && processes[k].kind == Kind::leaves && processes[k].dormant)
                    next_queue.push_back(k);
            }
            return keep;
        }
    }
    // Reached only for a kind the switch does not handle.
    throw std::logic_error("Unknown typed world continuation");
}

// Does nothing unless initialized, and clears the flag so initialize can run again; records are
// reset by the next initialize, not here.
void WorldActors::teardown(GameContext& context) {
    if (!initialized) return;
    initialized = false;
    leaves.teardown(context);
    paths.teardown();
    ambience.teardown(context);
}

unsigned WorldActors::queued_entity(std::size_t n) const {
    // Both lookups use at, so an index past the current queue throws.
    return processes.at(queue.at(n)).entity;
}

// Record counts and the first cycle, skin and banner fields are always filled; queue size and
// activity counters only while initialized. started is true once at least one record has left its
// pending state; path and leaf processes are not among those records.
WorldActors::Coverage WorldActors::coverage() const {
    Coverage c;
    c.queued = initialized;
    c.cycles = cycles.size();
    c.facing = facings.size();
    c.skins = skins.size();
    c.banners = banners.size();
    c.water = waters.size();
    c.materials = materials.size();
    c.paths = paths.coverage();
    c.leaves = leaves.coverage();
    if (initialized) {
        c.source_queue_size = queue.size();
        if (!queue.empty()) c.first_queued_id = processes[queue.front()].entity;
        for (const auto& r : cycles) {
            if (r.running) c.active_cycles += 1;
            if (!r.started) c.pending_entries += 1;
        }
        for (const auto& r : facings) {
            if (r.material_set) c.active_facing += 1;
            if (!r.started) c.pending_entries += 1;
        }
        for (const auto& r : skins) {
            if (r.applied) c.active_skins += 1;
            if (!r.started) c.pending_entries += 1;
        }
        for (const auto& r : banners) {
            // States 2 and 3 cover a banner pausing before a sweep and one sweeping; state 1, the
            // first pause, counts as neither active nor pending.
            if (r.state == 2 || r.state == 3) c.active_banners += 1;
            if (r.state == 0) c.pending_entries += 1;
        }
        for (const auto* list : {&waters, &materials})
            for (const auto& r : *list)
                if (!r.done) c.pending_entries += 1;
        const std::uint64_t records =
            cycles.size() + facings.size() + skins.size() + banners.size() + waters.size() + materials.size();
        c.started = c.pending_entries < records;
    }
    if (!cycles.empty()) {
        c.first_cycle_entity = cycles.front().entity;
        c.first_cycle_frame = cycles.front().phase;
    }
    if (!skins.empty()) {
        c.first_skin_entity = skins.front().entity;
        c.first_skin_frame = skins.front().elapsed;
        c.first_skin_skin = skins.front().current;
    }
    if (!banners.empty()) {
        c.first_banner_entity = banners.front().entity;
        c.first_banner_frame = banners.front().frame;
        c.first_banner_wait = banners.front().wait.remaining;
        c.first_banner_reverse = banners.front().reverse;
    }
    return c;
}

}  // namespace vrel::game
