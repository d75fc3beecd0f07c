/*
 * Checks the particle pool through a rig that builds a small world, writes the particle textures
 * and runs the effects the way one game update does: processes, then update, then publish_frame.
 * Most tests drive the public calls, then read or poke the pool's internals (its slot array, the
 * `next` links, the live and free list heads and its counters) and check the published
 * EffectsFrame. Initialisation must come before any other call. A long hashed run pins the exact
 * quads, counters and random draws of a busy session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/source_effects_impl.hpp"
#include "particle_rig.hpp"
#include "support/exception_message.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// Built with initialize false, so every entry point refuses with the same message and nothing is
// ever published: revision stays 0 and there are no textures.
TEST(ParticlePool, RefusesUseBeforeItsResourcesAreLoaded) {
    ParticleRig rig(0, false);
    const std::string expected = "Original particle resources not initialized";
    EXPECT_EQ(test::message_of([&] { rig.emit("kara_smoke"); }), expected);
    EXPECT_EQ(test::message_of([&] { rig.effects->run_processes(*rig.context, rig.timing()); }), expected);
    EXPECT_EQ(test::message_of([&] { rig.effects->update(*rig.context, rig.timing()); }), expected);
    EXPECT_EQ(test::message_of([&] { rig.effects->publish_frame(*rig.context); }), expected);
    EXPECT_EQ(rig.frame_view().revision, 0u);
    EXPECT_EQ(rig.frame_view().textures, nullptr);
}

TEST(ParticlePool, LoadsTheTexturesAndHidesTheWorldsSmokeEntities) {
    ParticleRig rig(2);
    const auto& f = rig.frame_view();
    ASSERT_EQ(f.texture_count, 5u);
    ASSERT_EQ(f.texture_name_count, 5u);
    EXPECT_EQ(f.texture_names[4], "black_smoke.tga");
    EXPECT_EQ(f.textures[0].width, 4u);
    EXPECT_EQ(f.textures[4].height, 6u);
    // A half-texel inset: texture 0 is 4 x 2.
    const auto& uv = rig.effects->internals().texture_uvs[0];
    // Corners in order: u = 0.5 / 4 = 0.125 and 1 - 0.125 = 0.875, v = 0.5 / 2 = 0.25 and 1 - 0.25
    // = 0.75.
    EXPECT_EQ(uv, (std::array<float, 8>{0.125f, 0.25f, 0.875f, 0.25f, 0.875f, 0.75f, 0.125f, 0.75f}));

    const auto& smoke = rig.effects->internals().smoke_entities;
    // The rig adds the car body, the race target and the shell first, so the two smoke entities
    // get ids 3 and 4.
    ASSERT_EQ(smoke, (std::vector<std::uint32_t>{3, 4}));
    for (const auto entity : smoke) {
        EXPECT_TRUE(rig.visuals[entity].invisible);
        EXPECT_TRUE(rig.physics->body(entity).passable);
    }
    // Entity 0 is the car body, which has no smoke action and so stays visible.
    EXPECT_FALSE(rig.visuals[0].invisible);

    // Each smoke entity feeds two particles an update, past the request queue.
    rig.effects->run_processes(*rig.context, rig.timing());
    // Two smoke entities times two particles each; no request is queued, and the test expects one
    // random draw per particle.
    EXPECT_EQ(rig.effects->internals().emitted, 4u);
    EXPECT_EQ(rig.shared.effect_request_count, 0u);
    EXPECT_EQ(rig.shared.rng_calls, 4u);

    // A second initialisation changes nothing.
    rig.effects->initialize(*rig.context);
    // Re-initialising must not add the smoke entities a second time.
    EXPECT_EQ(rig.effects->internals().smoke_entities.size(), 2u);
}

TEST(ParticlePool, AMissingTextureFailsTheInitialisation) {
    ParticleRig rig(0, false);
    std::filesystem::remove(rig.data_dir / "laser_red.tga");
    // Losing any one texture file is enough to make initialize throw.
    EXPECT_THROW(rig.effects->initialize(*rig.context), std::runtime_error);
}

TEST(ParticlePool, AParticleIsBornMovedAndDrawnInTheUpdateThatEmitsIt) {
    ParticleRig rig;
    rig.context->effect("kara_smoke", {10, 20, 30}, {}, unset_entity, {});
    // GameContext::effect queues the request; nothing is emitted until the next step runs the
    // processes.
    EXPECT_EQ(rig.shared.effect_request_count, 1u);
    rig.step();
    const auto& f = rig.frame_view();
    EXPECT_EQ(f.active, 2);
    EXPECT_EQ(f.batch_count, 2u);
    // One quad per particle: 4 vertices and 6 indices each, so 2 particles give 8 and 12.
    EXPECT_EQ(f.vertex_count, 8u);
    EXPECT_EQ(f.index_count, 12u);
    const auto& impl = rig.effects->internals();
    const SourceParticle& p = impl.particles[impl.active_head];
    EXPECT_TRUE(p.born);
    EXPECT_FALSE(p.pending);
    // Lifespan in 1024ths: 80 * 1024 - 512 is 79.5.
    EXPECT_EQ(p.lifespan.raw(), 80 * 1024 - 512);
    EXPECT_EQ(p.callback, "karasmoke_effect");
}

TEST(ParticlePool, PublishesOneCameraFacingQuadPerDrawnParticle) {
    ParticleRig rig;
    rig.emit("kara_smoke", {10, 20, 30});
    rig.effects->update(*rig.context, rig.timing());
    auto& impl = const_cast<SourceEffects::Impl&>(rig.effects->internals());
    const std::int32_t newest = impl.active_head;
    // The live list runs newest first, so the slot after the head is the older of the two
    // particles.
    const std::int32_t older = impl.next[newest];
    impl.particles[newest].position = {units(10), units(20), units(30)};
    impl.particles[newest].size = units(12);
    impl.particles[newest].alpha = units(10);
    impl.particles[older].size = Var{0};  // live but not drawn

    rig.effects->publish_frame(*rig.context);
    const auto& f = rig.frame_view();
    ASSERT_EQ(f.batch_count, 1u);
    EXPECT_EQ(f.active, 2);
    // Camera angles 0: A1 is +y, A2 is +z; h = 6, k = 6 / 1.5 = 4.
    const float expected[4][3] = {{10, 26, 34}, {10, 14, 34}, {10, 14, 26}, {10, 26, 26}};
    const auto& uv = impl.texture_uvs[4];
    // Red and blue must match this float bit for bit, not just approximately.
    const float channel = std::bit_cast<float>(std::uint32_t{0x3f808081});
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const EffectVertex& v = f.vertices[c];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v.position[k], expected[c][k]);
        EXPECT_EQ(v.uv[0], uv[2 * c]);
        EXPECT_EQ(v.uv[1], uv[2 * c + 1]);
        EXPECT_EQ(v.color[0], channel);
        EXPECT_EQ(v.color[2], channel);
        EXPECT_EQ(v.color[3], 50.0f / 255.0f);  // alpha 10.0: trunc(10240 x 5 / 1024)
    }
    // The quad is two triangles sharing the 0-2 diagonal.
    EXPECT_EQ(std::vector<std::uint32_t>(f.indices, f.indices + 6), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    const EffectBatch& b = f.batches[0];
    EXPECT_EQ(b.first_index, 0u);
    EXPECT_EQ(b.index_count, 6u);
    // Texture 4 is black_smoke.tga, as the load test shows.
    EXPECT_EQ(b.texture, 4u);
    EXPECT_EQ(b.additive, 0);
    EXPECT_EQ(b.depth_write, 0);
    EXPECT_EQ(b.blend, 1);
    EXPECT_EQ(b.alpha_test, 0);
}

TEST(ParticlePool, OpacityBytesClampAndSparksBlendAdditively) {
    struct Case {
        std::int32_t alpha;
        float byte;
    };
    // Bytes come from trunc(alpha * 5 / 1024), clamped to 0..255: 204 gives 0.996, so 0; 205 gives
    // 1.001, so 1; 52018 gives 253.99, so 253; 52224 gives exactly 255; 102400 clamps to 255 and
    // -5000 to 0.
    const std::vector<Case> cases{{102400, 255}, {-5000, 0}, {204, 0}, {205, 1}, {52224, 255}, {52018, 253}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        ParticleRig rig;
        rig.shared.arac_ivme = units(30);
        rig.emit("kivilci_cik_fx");
        rig.effects->update(*rig.context, rig.timing());
        auto& impl = const_cast<SourceEffects::Impl&>(rig.effects->internals());
        impl.particles[impl.active_head].alpha = Var{c.alpha};
        rig.effects->publish_frame(*rig.context);
        ASSERT_EQ(rig.frame_view().batch_count, 1u);
        EXPECT_EQ(rig.frame_view().vertices[0].color[3], c.byte / 255.0f);
        EXPECT_EQ(rig.frame_view().batches[0].additive, 1);
        EXPECT_EQ(rig.frame_view().batches[0].secondary_flag, 1);
        // Sparks use texture 2 with additive blending and the secondary flag, unlike the smoke
        // quad above.
        EXPECT_EQ(rig.frame_view().batches[0].texture, 2u);
    }
}

TEST(ParticlePool, PublicationSkipsPendingParticlesAndCountsEveryRevision) {
    ParticleRig rig;
    rig.shared.d3d_anisotropy = units(2);
    rig.effects->publish_frame(*rig.context);
    // Each publication bumps the revision, even when nothing is live.
    EXPECT_EQ(rig.frame_view().revision, 1u);
    // Anisotropy is published raw: 2.0 is 2048.
    EXPECT_EQ(rig.frame_view().anisotropy, 2048);
    rig.emit("kara_smoke");
    rig.effects->publish_frame(*rig.context);  // placed after the update: not drawn yet
    EXPECT_EQ(rig.frame_view().revision, 2u);
    EXPECT_EQ(rig.frame_view().active, 2);
    // The two particles are live but not yet born, so no batch is drawn; they still count as
    // active and emitted.
    EXPECT_EQ(rig.frame_view().batch_count, 0u);
    EXPECT_EQ(rig.frame_view().emitted, 2u);

    // Live particles need an aspect, unless the view draws no particles.
    rig.shared.camera_aspect = 0.0;
    EXPECT_EQ(test::message_of([&] { rig.effects->publish_frame(*rig.context); }),
              "Original particle camera effective aspect not configured");
    // A failed publication leaves the revision where it was.
    EXPECT_EQ(rig.frame_view().revision, 2u);
    rig.shared.camera_no_particle = true;
    rig.effects->update(*rig.context, rig.timing());
    rig.effects->publish_frame(*rig.context);
    EXPECT_EQ(rig.frame_view().revision, 3u);
    EXPECT_EQ(rig.frame_view().vertex_count, 0u);
    // With particles off for the view, a zero aspect is no error: the revision advances, nothing
    // is drawn, and the particles stay live.
    EXPECT_EQ(rig.frame_view().active, 2);
}

TEST(ParticlePool, DeadParticlesReturnToTheFreeList) {
    ParticleRig rig;
    rig.emit("kara_smoke");
    rig.emit("kara_smoke");
    rig.step();
    const auto& impl = rig.effects->internals();
    // Two emissions of two particles each.
    EXPECT_EQ(impl.active, 4);
    for (int n = 0; n < 33; ++n) rig.step();
    EXPECT_EQ(impl.active, 4);
    rig.step();  // the 34th callback step ends them all
    EXPECT_EQ(impl.active, 0);
    EXPECT_EQ(impl.expired, 4u);
    EXPECT_EQ(impl.active_head, no_slot);
    EXPECT_EQ(rig.frame_view().expired, 4u);

    // Every slot is on exactly one of the two lists again.
    std::int32_t free = 0;
    for (std::int32_t slot = impl.free_head; slot != no_slot; slot = impl.next[slot]) ++free;
    // With nothing live, every slot of the pool is back on the free list.
    EXPECT_EQ(free, 10000);
    // The freed slots come back first, the last freed first.
    rig.emit("kara_smoke");
    EXPECT_EQ(impl.active_head, 1);
}

TEST(ParticlePool, UnlinksDyingParticlesAnywhereInTheLiveList) {
    ParticleRig rig;
    for (int n = 0; n < 3; ++n) rig.emit("kara_smoke");
    rig.effects->update(*rig.context, rig.timing());
    auto& impl = const_cast<SourceEffects::Impl&>(rig.effects->internals());
    // Slots 5 4 3 2 1 0 newest first: end 4 (second) and 0 (last) at the next step.
    impl.particles[4].alpha = Var{1};
    impl.particles[0].alpha = Var{1};
    rig.effects->update(*rig.context, rig.timing());
    std::vector<std::int32_t> order;
    for (std::int32_t slot = impl.active_head; slot != no_slot; slot = impl.next[slot]) order.push_back(slot);
    EXPECT_EQ(order, (std::vector<std::int32_t>{5, 3, 2, 1}));
    // Dying slots are pushed onto the free list in the order the live list is walked: 4 first,
    // then 0 on top of it, both ahead of slot 6, the first never used.
    EXPECT_EQ(impl.free_head, 0);
    EXPECT_EQ(impl.next[0], 4);
    EXPECT_EQ(impl.next[4], 6);
}

TEST(ParticlePool, FreezeStopsEverythingButPublication) {
    ParticleRig rig(1);
    rig.shared.arac_turbo = units(5);
    rig.step();
    const auto& impl = rig.effects->internals();
    const std::uint64_t emitted = impl.emitted;
    const std::uint64_t draws = rig.shared.rng_calls;
    // Copied by value, so the checks below compare against the particle as it stood before the
    // freeze.
    const SourceParticle before = impl.particles[impl.active_head];

    rig.shared.freeze_mode = units(1);
    rig.context->effect("kara_smoke", {0, 0, 0}, {}, unset_entity, {});
    rig.step();
    EXPECT_EQ(impl.emitted, emitted);
    EXPECT_EQ(rig.shared.rng_calls, draws);
    // Frozen particles neither move nor age, and no new request is emitted or drawn for.
    EXPECT_EQ(impl.particles[impl.active_head].position, before.position);
    EXPECT_EQ(impl.particles[impl.active_head].lifespan, before.lifespan);
    EXPECT_EQ(rig.frame_view().revision, 2u);
    // Publication still runs while frozen: one batch per live particle.
    EXPECT_EQ(rig.frame_view().batch_count, static_cast<std::uint64_t>(impl.active));
}

TEST(ParticlePool, ClearEmptiesThePoolAndKeepsTheRevision) {
    ParticleRig rig;
    rig.shared.arac_turbo = units(5);
    rig.emit("kara_smoke");
    rig.step();
    rig.effects->clear();
    const auto& impl = rig.effects->internals();
    EXPECT_EQ(impl.active, 0);
    // Clear resets every counter, not only the live count.
    EXPECT_EQ(impl.emitted + impl.expired + impl.recycled + impl.allocation_failures, 0u);
    EXPECT_FALSE(impl.nitro_was_active);
    EXPECT_FALSE(impl.nitro.active);
    EXPECT_EQ(impl.nitro_sequence, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(rig.effects->diagnostics(), "effects active=0 emitted=0 expired=0 recycled=0 allocation_failures=0");
    rig.effects->publish_frame(*rig.context);
    // Unlike the counters, the revision keeps counting across a clear: one step's publication,
    // then this one.
    EXPECT_EQ(rig.frame_view().revision, 2u);
    EXPECT_EQ(rig.frame_view().vertex_count, 0u);
    EXPECT_EQ(rig.frame_view().active, 0);
}

TEST(ParticlePool, DiagnosticsCountLiveParticlesByCallback) {
    ParticleRig rig;
    EXPECT_EQ(rig.effects->diagnostics(), "effects active=0 emitted=0 expired=0 recycled=0 allocation_failures=0");
    rig.shared.arac_ivme = units(60);
    rig.emit("pati_toz_cik");
    rig.emit("kara_smoke");
    rig.emit("kivilci_kay_fx");
    // Per-callback counts follow the callback names in alphabetical order, not the order of
    // emission; spark slides give four particles, the others two.
    EXPECT_EQ(rig.effects->diagnostics(),
              "effects active=8 emitted=8 expired=0 recycled=0 allocation_failures=0 karasmoke_effect=2 "
              "kivilkay_effect=4 patitoz_effect=2");
}

// A long busy run hashed frame by frame: every kind of particle, moving
// anchors, a pool filled past its size so that live particles are recycled,
// requests between an update and its publication, the nitro on and off, a
// frozen stretch and a clear. The digest was taken from the pool when it
// still walked its links one by one; the quads, their order, the counters and
// the draws must stay exactly what they were.
TEST(ParticlePool, ABusyRunPublishesTheFramesItAlwaysHas) {
    ParticleRig rig(2);
    rig.shared.particle_count = units(100);
    rig.shared.camera_angles = {units(30), units(-10), Var{0}};
    // Digest is 64-bit FNV-1a: this offset basis, then xor each byte and multiply by the FNV
    // prime.
    std::uint64_t digest = 14695981039346656037ull;
    std::uint64_t most_recycled = 0;
    std::int32_t most_active = 0;
    const auto mix = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t n = 0; n < size; ++n) digest = (digest ^ bytes[n]) * 1099511628211ull;
    };
    const auto mix_value = [&](auto value) { mix(&value, sizeof(value)); };
    const auto mix_frame = [&] {
        const EffectsFrame& f = rig.frame_view();
        mix(f.vertices, f.vertex_count * sizeof(EffectVertex));
        for (std::uint64_t n = 0; n < f.batch_count; ++n) {
            const EffectBatch& b = f.batches[n];
            for (const std::uint32_t v : {b.first_index, b.index_count, b.texture}) mix_value(v);
            for (const std::uint8_t v : {b.additive, b.secondary_flag, b.depth_write, b.blend, b.alpha_test})
                mix_value(v);
        }
        for (const std::uint64_t v :
             {f.vertex_count, f.index_count, f.batch_count, f.emitted, f.expired, f.allocation_failures, f.recycled})
            mix_value(v);
        mix_value(f.active);
        most_recycled = std::max(most_recycled, f.recycled);
        most_active = std::max(most_active, f.active);
        // Hashing the generator state and call count pins the sequence of random draws, not only
        // the quads.
        mix_value(rig.shared.rng_state);
        mix_value(rig.shared.rng_calls);
    };
    const std::array<std::string_view, 8> emitters{"daire_toz_cik",  "robotkum_toz_cik", "pati_toz_cik",
                                                   "toprak_toz_cik", "asfalt_duman_cik", "kivilci_cik_fx",
                                                   "kivilci_kay_fx", "kara_smoke"};
    for (int update = 0; update < 240; ++update) {
        // Every third update the car body and camera target drift, so anchored particles follow
        // moving bodies.
        if (update % 3 == 0) {
            for (const std::uint32_t body : {rig.ids.p_aracgovde, rig.ids.p_camera_target})
                rig.physics->body(body).position =
                    rig.physics->body(body).position + physics::Vec3{3.25, -1.5 + 0.25 * (update % 7), 0.125};
        }
        rig.shared.arac_ivme = units(10 + (update * 7) % 80);
        // Nitro is on for updates 20 to 59 and off around them.
        rig.shared.arac_turbo = units(update >= 20 && update < 60 ? 5 : 1);
        // Three frozen updates, 150 to 152.
        rig.shared.freeze_mode = units(update >= 150 && update < 153 ? 1 : 0);
        // Three emitters per update, rotating through all eight.
        for (int n = 0; n < 3; ++n) rig.emit(emitters[(update + n) % emitters.size()], {1.0 * update, 2, 3});
        if (update == 100 || update == 101) {
            // Past the pool's size: the newest live particles are overwritten.
            for (int n = 0; rig.effects->internals().active < particle_pool_size || n < 20; ++n)
                rig.emit(emitters[n % emitters.size()], {-5, 7, 11});
        }
        rig.effects->run_processes(*rig.context, rig.timing());
        rig.effects->update(*rig.context, rig.timing());
        if (update % 5 == 0) rig.emit("kivilci_kay_fx", {4, 4, 4});  // placed, not yet drawn
        rig.effects->publish_frame(*rig.context);
        mix_frame();
        // Clear at update 200 and hash one extra publication of the emptied pool.
        if (update == 200) {
            rig.effects->clear();
            rig.effects->publish_frame(*rig.context);
            mix_frame();
        }
        ++rig.frame;
    }
    EXPECT_EQ(digest, 4844963208573310755u);
    // The run did reach what it sets out to cover.
    EXPECT_GT(most_recycled, 0u);
    // The pool must come within 100 slots of full at some point.
    EXPECT_GT(most_active, particle_pool_size - 100);
}

}  // namespace
}  // namespace vrel::game
