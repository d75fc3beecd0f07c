#include "game/race_clock.hpp"

#include "game/race_text.hpp"
#include "game/shared_state.hpp"

namespace vrel::game {

using physics::Var;

void reset_race_texts(SharedState& shared) {
    shared.time_text = "ZAMAN 00:00.000";
    if (shared.ghost_rekor.raw() > 0)
        source_time_text(shared.record_text, shared.ghost_rekor, "REKOR ");
    else
        shared.record_text = "REKOR --:--.---";
    shared.lap_text = "TUR   1/2";
    shared.split_text.assign(1, ' ');
}

void advance_race_clock(SharedState& shared, Var& race_ticks, Var step) {
    race_ticks += step;
    // The clock is cut to what its own text reads back, as the HUD and the ghost store it.
    shared.t_oyun_zaman = source_time_roundtrip(race_ticks);
    source_time_text(shared.time_text, shared.t_oyun_zaman, "ZAMAN ");
}

void write_split_text(SharedState& shared, std::int32_t checkpoint, Var delta) {
    auto& text = shared.split_text;
    text = source_str_for_num(Var{checkpoint * 1024});
    text += ". KONTROL NOKTASI: ";
    // A split equal to the record counts as ahead.
    text += delta.raw() > 0 ? "+" : "-";
    source_time_text(text, delta.raw() < 0 ? -delta : delta, text);
}

}  // namespace vrel::game
