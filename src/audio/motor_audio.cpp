/*
 * Turns one car update into settings for engine, road and skid loops on a shared Audio mixer.
 * MotorAudio::update validates the input, marks upshifts and fires a backfire from a pool of 32
 * slots, and eases level and pitch toward their targets. It then either stops the loops and mutes,
 * or picks neutral, reverse, high-gear or low-gear handling and fades the sand and asphalt loops.
 * Each sound is tracked by the handle that play returns and that tune and stop take.
 */
#include "audio/motor_audio.hpp"

#include <algorithm>
#include <stdexcept>

namespace vrel::audio {

using physics::Var;

namespace {

// A whole percentage as Var, on the scale where raw 1024 is 1.0: 100 becomes raw 102400.
constexpr Var percent(std::int32_t value) {
    return Var(value * 1024);
}
constexpr Var one = Var(1024);

constexpr Var level_rate = Var(614);  // 0.599609375 of the gap per tick
constexpr Var pitch_rate = Var(819);  // 0.7998046875 of the gap per tick
constexpr Var half = Var(512);
constexpr Var ramp_rate = Var(12800);       // 12.5 % a tick: shift ramp and low-gear mix
constexpr Var road_fade_rate = Var(25600);  // 25 % a tick
constexpr Var reverse_volume = Var(204);    // 0.19921875 of the level
constexpr Var reverse_pitch = Var(1331);    // 1.2998046875 of the pitch
constexpr Var skid_threshold = percent(85);
constexpr std::int32_t max_air_time_raw = 1433599;    // just below 1400
constexpr std::int32_t grounded_air_time_raw = 1023;  // below 1.0

// The mixer takes percentages as floats; Var percentages convert as raw / 1024.
float mixer_value(Var value) {
    // For example, percent(30) is raw 30720 and reaches the mixer as 30.0f.
    return static_cast<float>(value.raw()) / 1024.0f;
}

// 75 % at a standstill up to 125 % at speed 300 and beyond.
Var road_frequency(Var speed) {
    // Speed 150 (raw 153600) gives 153600*1024/6144 = 25600, plus 76800 (75 %) = 102400, i.e. 100
    // %. The product is formed in 64 bits.
    const std::int64_t capped = std::min(speed.raw(), percent(300).raw());
    return Var(static_cast<std::int32_t>(capped * 1024 / 6144 + 76800));
}

// The gear must be a whole 0..5 or exactly 7, and vehicle_state exactly 0 or 1.0. Air time must
// lie in [0, max_air_time_raw], and freeze and step must not be negative.
bool is_valid(const MotorInput& input) {
    const std::int32_t gear = input.gear.raw();
    const bool gear_ok = gear == 7 * 1024 || (gear >= 0 && gear <= 5 * 1024 && gear % 1024 == 0);
    const bool state_ok = input.vehicle_state == Var(0) || input.vehicle_state == one;
    const bool air_ok = input.air_time.raw() >= 0 && input.air_time.raw() <= max_air_time_raw;
    return gear_ok && state_ok && air_ok && input.freeze.raw() >= 0 && input.step.raw() >= 0;
}

}  // namespace

// Holds a reference to the mixer, which the destructor still uses, so the Audio must outlive the
// MotorAudio.
struct MotorAudio::Impl {
    Audio& audio;
    MotorClips clips;
    MotorState state;

    Impl(Audio& mixer, MotorClips sounds) : audio(mixer), clips(std::move(sounds)) {}

    // Starts a loop that is not playing; a playing loop keeps its settings.
    void loop(std::uint64_t& handle, const ClipPtr& clip, Var volume) {
        if (!audio.playing(handle)) handle = audio.play(clip, mixer_value(volume), 0.0f, Looping::yes);
    }

    void tune(std::uint64_t handle, Var volume, Var frequency) {
        audio.tune(handle, mixer_value(volume), mixer_value(frequency), 0.0f);
    }

    // skidding changes only when this call starts or stops the skid loop, which starts at 30 %.
    void skid(bool on) {
        if (on) {
            if (!audio.playing(state.skid_handle)) {
                loop(state.skid_handle, clips.skid, percent(30));
                state.skidding = true;
            }
        } else if (audio.playing(state.skid_handle)) {
            audio.stop(state.skid_handle);
            state.skidding = false;
        }
    }

    // Backfire one-shots are not stopped here and play on.
    void stop_loops() {
        for (const std::uint64_t handle : {state.reverse_handle, state.low_gear_handle, state.high_gear_handle,
                                           state.idle_handle, state.sand_handle, state.asphalt_handle}) {
            audio.stop(handle);
        }
        skid(false);
    }

    // Takes the first of the 32 slots whose backfire has finished. When all are busy, no backfire
    // starts and 0 is returned and stored.
    std::uint64_t flame() {
        for (std::uint64_t& slot : state.backfire_handles) {
            if (!audio.playing(slot)) {
                slot = audio.play(clips.backfire, 100.0f, 0.0f, Looping::no);
                state.backfire_handle = slot;
                return slot;
            }
        }
        state.backfire_handle = 0;
        return 0;
    }

    enum class Fade { no, yes };

    // Fade::yes lowers the level by 25 % per tick of step (12.5 % for a half-tick step) and stops
    // the loop below raw 1. A loop that is not playing is left alone. Fade::no makes the level
    // follow speed, capped at 100 %.
    void road(std::uint64_t& handle, const ClipPtr& clip, Var& level, Fade fade, Var speed, Var step) {
        Var volume;
        if (fade == Fade::yes) {
            if (!audio.playing(handle)) return;
            level -= step * road_fade_rate;
            if (level.raw() < 1) {
                audio.stop(handle);
                return;
            }
            volume = level;
        } else {
            // The starting 10 % lasts only until the tune at the end of this method.
            loop(handle, clip, percent(10));
            level = std::min(speed, percent(100));
            volume = level;
        }
        tune(handle, volume, road_frequency(speed));
    }

    // Adds 12.5 % per tick of step, capped at 100 %; a half tick adds 6.25 %.
    Var ramp(Var value, Var step) const { return std::min(value + step * ramp_rate, percent(100)); }

    // In neutral after the start, road levels reset to 0 and the low-gear mix returns to 10 %.
    // Idle plays at full volume and pitch unless vehicle_state is 1.0.
    void neutral(const MotorInput& input) {
        state.sand_level = Var(0);
        state.asphalt_level = Var(0);
        for (const std::uint64_t handle : {state.asphalt_handle, state.sand_handle, state.reverse_handle,
                                           state.low_gear_handle, state.high_gear_handle}) {
            audio.stop(handle);
        }
        skid(false);
        if (input.vehicle_state != Var(0)) {
            audio.stop(state.idle_handle);
        } else {
            loop(state.idle_handle, clips.idle, percent(100));
            tune(state.idle_handle, percent(100), percent(100));
        }
        state.mix = percent(10);
    }

    void reverse() {
        audio.stop(state.low_gear_handle);
        audio.stop(state.high_gear_handle);
        loop(state.reverse_handle, clips.reverse, percent(10));
        loop(state.idle_handle, clips.idle, percent(10));
        // Reverse plays at about a fifth of the level and 1.3 times the pitch, while idle takes
        // the rest of the level.
        tune(state.reverse_handle, state.level * reverse_volume, state.pitch * reverse_pitch);
        tune(state.idle_handle, percent(100) - state.level, state.pitch);
        skid(state.level > skid_threshold);
    }

    void high_gear(const MotorInput& input) {
        audio.stop(state.reverse_handle);
        audio.stop(state.idle_handle);
        skid(input.space_held);
        audio.stop(state.low_gear_handle);
        loop(state.high_gear_handle, clips.throttle, percent(10));
        // Pitch above 175 % is stretched fourfold. At pitch 190 %, strain is 15 % and the
        // frequency is 190 + 3*15 = 235 %.
        const Var strain = std::max(state.pitch - percent(175), Var(0));
        tune(state.high_gear_handle, percent(50), state.pitch + Var(3 * 1024) * strain);
        // Here mix is only kept up to date for the low gear: it returns to 10 % or ramps toward
        // 100 %.
        if (!input.up_held && input.acceleration > Var(0)) {
            state.mix = percent(10);
        } else if (state.shift_ramp < percent(100) && state.direction < Var(0) && input.acceleration != Var(0)) {
            state.mix = percent(10);
        } else {
            state.mix = ramp(state.mix, input.step);
        }
    }

    // Serves first gear, and every gear before the race starts, because update sends everything
    // that is not neutral, reverse or high gear here.
    void low_gear(const MotorInput& input) {
        audio.stop(state.reverse_handle);
        loop(state.low_gear_handle, clips.throttle, percent(10));
        loop(state.idle_handle, clips.idle, percent(10));
        audio.stop(state.high_gear_handle);
        if (!input.up_held && input.acceleration > Var(0)) {
            // Level 80 % (raw 81920) gives 81920*1024/10240 = 8192, i.e. 8 %.
            const auto tenth = static_cast<std::int64_t>(state.level.raw()) * 1024 / 10240;
            tune(state.low_gear_handle, Var(static_cast<std::int32_t>(tenth)), state.pitch);
            state.mix = percent(10);
        } else {
            // The mix fraction is cut to the Var grid before it scales the level.
            const Var fraction(static_cast<std::int32_t>(static_cast<std::int64_t>(state.mix.raw()) * 1024 / 102400));
            // Mix 50 % (raw 51200) gives a fraction of raw 512, i.e. 0.5, so the loop plays at
            // half the level.
            tune(state.low_gear_handle, state.level * fraction, state.pitch);
            state.mix = ramp(state.mix, input.step);
        }
        tune(state.idle_handle, percent(100) - state.level, state.pitch);
        // No skid loop is started before the race starts.
        skid((state.level > skid_threshold || input.space_held) && input.race_started);
    }
};

// Construction throws if any of the seven clips is absent or fails validate_clip.
MotorAudio::MotorAudio(Audio& audio, MotorClips clips) : impl_(std::make_unique<Impl>(audio, std::move(clips))) {
    const MotorClips& c = impl_->clips;
    for (const ClipPtr* clip :
         {&c.backfire, &c.throttle, &c.idle, &c.skid, &c.reverse, &c.sand_road, &c.asphalt_road}) {
        if (!*clip) throw std::runtime_error("missing original motor/road audio clip");
        validate_clip(**clip);
    }
}

MotorAudio::~MotorAudio() {
    Impl& impl = *impl_;
    MotorState& s = impl.state;
    for (const std::uint64_t handle :
         {s.reverse_handle, s.low_gear_handle, s.high_gear_handle, s.idle_handle, s.sand_handle, s.asphalt_handle}) {
        impl.audio.stop(handle);
    }
    impl.skid(false);
    // Unlike stop_loops, the destructor also stops every backfire slot.
    for (const std::uint64_t handle : s.backfire_handles) impl.audio.stop(handle);
}

const MotorState& MotorAudio::state() const {
    return impl_->state;
}

MotorUpdate MotorAudio::update(const MotorInput& input) {
    if (!is_valid(input)) throw std::runtime_error("invalid recovered motor audio input");
    Impl& impl = *impl_;
    MotorState& s = impl.state;
    const bool mute_cause = input.ghost_reset || input.freeze > Var(0) || input.game_over_panel;

    // While muted, level, pitch and gear tracking are frozen. The update that finds every cause
    // cleared only unmutes and returns nothing, so sound resumes on the next update.
    if (s.muted) {
        if (input.freeze == Var(0) && !input.ghost_reset && !input.game_over_panel) s.muted = false;
        return {};
    }

    MotorUpdate result;
    if (input.gear != s.last_gear) {
        const bool forward = input.gear != Var(0) && input.gear != Var(7 * 1024);
        // A rise into a forward gear counts as a start unless it comes from reverse. Coming from
        // neutral gives no backfire.
        if (forward && s.last_gear != Var(7 * 1024) && input.gear > s.last_gear) {
            result.started = true;
            if (s.last_gear != Var(0)) result.handle = impl.flame();
        }
        // Any rise, including 5 to reverse's 7, restarts the shift ramp.
        if (input.gear > s.last_gear) s.shift_ramp = Var(0);
        s.last_gear = input.gear;
    }

    s.direction = input.gear_acceleration < s.level ? Var(-1024) : input.gear_acceleration == s.level ? Var(0) : one;

    // A half tick (raw 512) gives sqrt(1.0) = 1, so level moves about 0.6 * 0.5 = 30 % of its gap
    // per update.
    const Var root = physics::var_sqrt(Var(2 * 1024) * input.step);
    s.level += (input.gear_acceleration - s.level) * level_rate * half * root;
    s.level = std::clamp(s.level, Var(0), percent(100));
    s.pitch += (input.sound_acceleration - s.pitch) * pitch_rate * half * root;
    s.pitch = std::clamp(s.pitch, percent(100), percent(200));

    // Level and pitch have already advanced, and an upshift that happened in this update is still
    // reported.
    if (mute_cause) {
        impl.stop_loops();
        s.sand_level = Var(0);
        s.asphalt_level = Var(0);
        s.muted = true;
        return result;
    }

    const bool reverse_gear = input.gear == Var(7 * 1024);
    const bool high_gear = input.gear >= Var(2 * 1024) && input.gear <= Var(5 * 1024);
    if (input.gear == Var(0) && input.race_started) {
        impl.neutral(input);
    } else {
        const Var speed = input.acceleration < Var(0) ? -input.acceleration : input.acceleration;
        // Sand plays on dirt and asphalt off dirt, only while grounded. In the air both fade out.
        const bool grounded = input.air_time.raw() <= grounded_air_time_raw;
        impl.road(s.sand_handle, impl.clips.sand_road, s.sand_level,
                  input.dirt_road && grounded ? Impl::Fade::no : Impl::Fade::yes, speed, input.step);
        impl.road(s.asphalt_handle, impl.clips.asphalt_road, s.asphalt_level,
                  input.dirt_road || !grounded ? Impl::Fade::yes : Impl::Fade::no, speed, input.step);
        if (reverse_gear && input.race_started) {
            impl.reverse();
        } else if (high_gear && input.race_started) {
            impl.high_gear(input);
        } else {
            impl.low_gear(input);
        }
    }

    // The shift ramp advances on every unmuted update, neutral included.
    s.shift_ramp = impl.ramp(s.shift_ramp, input.step);
    return result;
}

}  // namespace vrel::audio
