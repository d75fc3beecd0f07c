#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrel::audio {

// What the RIFF structure check makes of the bytes of a sound.
enum class RiffVerdict {
    // Not a RIFF/WAVE file (Ogg, or bytes the decoder will name): decode them as they are.
    not_wave,
    // A RIFF/WAVE file whose chunks all fit: decode `DecoderInput::bytes()`.
    sound,
    // A chunk runs past the chunk or file that holds it.
    broken,
    // RF64, WAV's 64-bit sibling, which the loader never accepts.
    rf64,
};

// The bytes to hand libsndfile for one sound. For a sound RIFF/WAVE file they
// are the file reduced to the RIFF header and the chunks decoding reads (`fmt `,
// `fact`, `data`, each with its pad byte), in file order: libsndfile never sees
// the metadata chunks (`LIST`, `bext`, `id3 `...) whose parsers can spin on
// inconsistent sizes, nor an ID3 tag put in front of the file.
class DecoderInput {
public:
    RiffVerdict verdict = RiffVerdict::not_wave;

    std::span<const std::uint8_t> bytes() const {
        return rebuilt_.empty() ? original_ : std::span<const std::uint8_t>(rebuilt_);
    }

private:
    friend DecoderInput prepare_decoder_input(std::span<const std::uint8_t> bytes);

    // A stretch of the caller's bytes, used when the kept chunks already follow
    // each other there; otherwise they are copied into `rebuilt_`.
    std::span<const std::uint8_t> original_;
    std::vector<std::uint8_t> rebuilt_;
};

// Walks the chunk headers of a RIFF/WAVE file (and of the sub-chunks of each
// `LIST`) without decoding anything. Every chunk must end inside the chunk that
// holds it, the RIFF chunk inside the file; a missing pad byte after the last
// chunk is accepted, and so is a `data` chunk running past the end of the file
// (a stream whose writer could not seek back, or a file cut inside its
// samples: the frame check after decoding tells them apart).
DecoderInput prepare_decoder_input(std::span<const std::uint8_t> bytes);

}  // namespace vrel::audio
