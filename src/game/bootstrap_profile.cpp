/*
 * Maps the world's source profile selectors onto the four fixed-point values the bootstrap stores
 * in the shared state.
 */
#include "game/bootstrap_profile.hpp"

#include "game/bootstrap_tables.hpp"

namespace vrel::game {

using assets::SourceSelector;
using physics::Var;

SourceProfileValues source_profile_values(const assets::SourceProfile& profile) {
    const auto mtq = profile[SourceSelector::mtq];
    const auto cgm = profile[SourceSelector::cgm];
    const auto shq = profile[SourceSelector::shq];
    const auto bloom = profile[SourceSelector::bloom];

    SourceProfileValues values;
    // The tests are ordered, so any of bloom 1, shq 2 or mtq 2 gives 2048 even when shq and cgm
    // are 0. For example, shq 0, cgm 0 and bloom 1 give 2048, not 0.
    if (bloom == 1 || shq == 2 || mtq == 2)
        values.particle_count = Var{2048};
    else if (shq == 0 && cgm == 0)
        values.particle_count = Var{0};
    else
        values.particle_count = Var{1024};
    values.d3d_anisotropy = profile[SourceSelector::ano] == 1 ? Var{2048} : Var{0};
    values.bloom_aktif = Var{static_cast<std::int32_t>(bloom) * 1024};
    values.camera_clip_far = camera_clip_far_by_cgm.at(cgm);
    return values;
}

}  // namespace vrel::game
