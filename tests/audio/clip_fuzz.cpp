// Fuzz entry: arbitrary bytes through the clip decoder, then a few frames of
// the decoded clip through the mixer at an odd speed and balance. Run it with
// a time bound (-timeout=5): an input that keeps the decoder busy is a finding
// like a crash, to be answered by a check of the file's structure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "audio/audio.hpp"
#include "audio/clip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrel::audio;
    ClipPtr clip;
    try {
        clip = decode_clip(std::span<const std::uint8_t>(data, size), "fuzz.wav");
    } catch (const std::runtime_error&) {
        return 0;
    }
    Audio audio(48000, Mode::offline);
    const std::uint64_t handle = audio.play(clip, 100, 30, Looping::yes);
    audio.tune(handle, 0, 997, 0);
    std::array<float, 2 * 256> block{};
    audio.render(block);
    return 0;
}
