#pragma once

// The particle effects' storage: a fixed pool whose free and live slots share
// one link array, the published quads, and the nitro geometry.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "assets/image.hpp"
#include "game/effect_textures.hpp"
#include "game/particle_record.hpp"
#include "game/source_effects.hpp"

namespace vrel::game {

inline constexpr std::int32_t particle_pool_size = 10000;
inline constexpr std::int32_t no_slot = -1;
// No single emitter pass places more particles than this.
inline constexpr std::int64_t emitter_pass_limit = 9990;

struct SourceEffects::Impl {
    std::filesystem::path data_dir;
    std::array<assets::Image, effect_texture_count> textures;
    std::array<std::array<float, 8>, effect_texture_count> texture_uvs{};
    // Each texture's quad with its texture corners and colour filled in; a
    // published quad starts from it and sets its corners and opacity.
    std::array<std::array<EffectVertex, 4>, effect_texture_count> quad_templates{};
    std::vector<SourceParticle> particles;
    std::vector<std::int32_t> next;
    std::vector<EffectVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<EffectBatch> batches;
    std::vector<std::uint32_t> smoke_entities;
    NitroParticleContext nitro;
    std::array<std::int32_t, 2> nitro_sequence{};
    EffectsFrame published;
    std::uint64_t emitted = 0;
    std::uint64_t expired = 0;
    std::uint64_t allocation_failures = 0;
    std::uint64_t recycled = 0;
    std::int32_t free_head = 0;
    std::int32_t active_head = no_slot;
    std::int32_t active = 0;
    std::uint64_t revision = 0;
    bool initialized = false;
    bool nitro_was_active = false;
    bool particles_enabled = false;

    explicit Impl(const std::filesystem::path& dir);

    // Links every slot into the free list in slot order.
    void reset_links();

    // A slot for one new particle: a free one, else the live slot at `cursor`
    // (advanced along the live list), or with no cursor the newest live slot;
    // no_slot, counted as an allocation failure, when there is none.
    std::int32_t allocate(std::int32_t* cursor);
    // Places a new particle in the slot, pending its callback's set-up.
    void place(std::int32_t slot, physics::ScriptVec position, std::string_view callback);

    // The live list also kept as arrays, so that a pass over it reads slot
    // numbers in a row and can ask the cache for particles well ahead, where
    // following the links would wait on each one: `order` holds the live slots
    // in list order as the last update left them, `fresh` the slots taken from
    // the free list since, oldest first (the list holds them newest first,
    // ahead of `order`). Recycled slots keep their place in either.
    std::vector<std::int32_t> order;
    std::size_t order_count = 0;
    std::vector<std::int32_t> fresh;
    std::size_t fresh_count = 0;
    // The update's input: fresh (newest first) then order.
    std::vector<std::int32_t> stepping;

    // Asks the cache for the particle `prefetch_distance` places further on:
    // the whole record, or only the fields publication reads.
    static constexpr std::size_t prefetch_distance = 12;
    enum class Fetch { whole, drawn };
    static void prefetch(const SourceParticle* pool, const std::int32_t* slots, std::size_t position, std::size_t count,
                         Fetch fetch) {
        if (position + prefetch_distance >= count) return;
        const char* record = reinterpret_cast<const char*>(&pool[slots[position + prefetch_distance]]);
        __builtin_prefetch(record);
        if (fetch == Fetch::whole) __builtin_prefetch(record + sizeof(SourceParticle) - 1);
    }

    // Fills quad_templates from texture_uvs.
    void build_quad_templates();

    // Turns one effect request into particles.
    void emit(GameContext& context, const EffectRequest& request);
    // Refreshes the nitro flames and starts them when the nitro has just come on.
    void nitro_frame(GameContext& context);
};

}  // namespace vrel::game
