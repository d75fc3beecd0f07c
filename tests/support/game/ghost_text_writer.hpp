#pragma once

// A small encoder and decoder of the ghost text, written apart from the
// game's codec with the same constants, so tests can check its bytes and
// build texts the game's writer never would (bad numbers, tokens, trailers).

#include <string>
#include <string_view>
#include <vector>

namespace vrel::test {

// The plain tokens of a ghost text.
struct GhostTextTokens {
    std::vector<std::string> padding{"VRELRC", "GHOST", "LOCAL"};
    std::string key = "K";
    std::string name;
    // Number texts in ordinal order: signature, total time, nine checkpoints,
    // ten per sample and ten for the closing sample.
    std::vector<std::string> numbers;
    // Appended unchanged after the last token.
    std::string trailing;
};

// Shifts the name and number characters and joins the tokens with '~'.
std::string encode_ghost_text(const GhostTextTokens& tokens);
// The reverse; the text must be well formed (the tokens the encoder writes).
GhostTextTokens decode_ghost_text(std::string_view text);

// Tokens of a small valid run: name, total time and checkpoints, samples of
// ten number texts each, closed by the sentinel and the last sample's values.
GhostTextTokens ghost_tokens(std::string name, std::string total_time, std::vector<std::vector<std::string>> samples);

}  // namespace vrel::test
