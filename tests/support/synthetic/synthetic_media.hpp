#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

// The colour that stands for a name in every picture the generator makes:
// fixed per name, different for different names (as far as 24 bits allow).
std::array<std::uint8_t, 3> name_colour(std::string_view name);

// A picture of the name's colour with a one-pixel border in the opposite
// colour, encoded by the name's extension (.bmp 24-bit; .tga and
// uncompressed .dds 32-bit, or 24-bit without `alpha`).
Bytes synthetic_image(std::string_view name, std::uint32_t width, std::uint32_t height, bool alpha = true);

// The pitch of tone `step`: semitone steps up from 220 Hz, so every step
// sounds different.
double tone_frequency(int step);

// A short tone of pitch `step`, encoded by the name's extension: .wav 16-bit
// PCM, .ogg Vorbis with a fixed stream serial so that two runs give the same
// bytes.
Bytes synthetic_sound(std::string_view name, int step);

// A gamma file: four 256-byte tables (base, red, green, blue); variant 0 is
// the identity, variant 1 a gentle curve, so the two files differ.
Bytes gamma_table(int variant);

// Sets every page's stream serial of an Ogg stream and recomputes the page
// checksums (libsndfile draws the serial from the clock).
void set_ogg_serial(Bytes& ogg, std::uint32_t serial);

}  // namespace vrel::test::synthetic
