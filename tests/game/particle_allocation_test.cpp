// The particle effects allocate nothing once they run: a full pool is stepped,
// recycled and published from storage sized at construction.
#include <gtest/gtest.h>

#include "game/source_effects_impl.hpp"
#include "particle_rig.hpp"
#include "support/counting_allocator.hpp"

namespace vrel::game {
namespace {

TEST(ParticleAllocation, AFullPoolIsSteppedRecycledAndPublishedWithoutAllocating) {
    ParticleRig rig(2);
    rig.shared.particle_count = units(100);
    rig.shared.arac_ivme = units(60);
    rig.shared.arac_turbo = units(5);  // the nitro flames burn throughout
    const std::array<std::string_view, 4> emitters{"daire_toz_cik", "robotkum_toz_cik", "kivilci_kay_fx",
                                                   "toprak_toz_cik"};
    for (int update = 0; update < 40; ++update) {
        for (const std::uint32_t body : {rig.ids.p_aracgovde, rig.ids.p_camera_target})
            rig.physics->body(body).position = rig.physics->body(body).position + physics::Vec3{3.25, -1.5, 0.125};
        const std::uint64_t before = test::allocation_count();
        // Past the pool's size every update, so that live particles are overwritten too.
        for (int n = 0; rig.effects->internals().active < particle_pool_size || n < 8; ++n)
            rig.emit(emitters[n % emitters.size()], {1, 2, 3});
        rig.step();
        EXPECT_EQ(test::allocation_count() - before, 0u) << "update " << update;
    }
    EXPECT_GT(rig.frame_view().recycled, 0u);
    EXPECT_GT(rig.frame_view().batch_count, 9000u);
}

}  // namespace
}  // namespace vrel::game
