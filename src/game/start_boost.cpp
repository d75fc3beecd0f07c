// The start boost: a throttle held at the green light hands the car a boost
// that drains over half a second, and releasing the throttle ends it.

#include "game/countdown.hpp"
#include "game/game_context.hpp"

namespace vrel::game {

using physics::Var;

namespace {

constexpr Var one{1024};
constexpr Var drain_rate{12800};
// The boost at 100 % gives the car a start turbo of 12.0.
constexpr std::int32_t boost_turbo_factor = 12;
constexpr Var hundred{100 * 1024};

}  // namespace

void CountdownPickups::start_boost(GameContext& context, const InputSnapshot& input, Var step) {
    auto& shared = context.shared;
    if (shared.ghost_yaris_start != one || shared.ghost_reset_ok.raw() != 0 || boost.raw() <= 0) {
        shared.start_turbo = Var{0};
        return;
    }
    if (input.up) {
        shared.start_turbo = Var{boost.raw() * boost_turbo_factor} / hundred;
        if (!nitro_played) {
            context.sound("nitro_start_wav", boost, false);
            nitro_played = true;
        }
    } else {
        if (nitro_played) boost = Var{0};
        shared.start_turbo = Var{0};
    }
    boost -= (step * drain_rate) * (one - shared.freeze_mode);
}

}  // namespace vrel::game
