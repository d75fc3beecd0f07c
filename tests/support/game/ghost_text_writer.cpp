/*
 * Encodes and decodes the ghost text as '~'-terminated tokens: padding, a key, the name, then one
 * token per number text. Name characters are shifted by amounts that grow with position and depend
 * on the key's first byte. Number shifts depend on a base made from that key and the plain name's
 * byte sum, so the name must be decoded before any number.
 */
#include "support/game/ghost_text_writer.hpp"

#include <stdexcept>

#include "game/ghost_text_format.hpp"

namespace vrel::test {

namespace {

namespace fmt = game::ghost_format;

// Rotates c within the 90 codes 36..125. For example, 'A' (65) by 3 gives (65 - 36 + 3) % 90 = 32,
// so 'D'; '$' (36) by -1 gives -1, raised to 89, so '}'. Codes outside that range are folded into
// it, so only characters inside it come back unchanged from decoding.
char shift(char c, long long by) {
    long long position = (static_cast<unsigned char>(c) - 36 + by) % 90;
    if (position < 0) position += 90;
    return static_cast<char>(36 + position);
}

// The shift of the name's i-th character, counted from 1; it grows by name_step per position.
long long name_shift(int key, std::size_t i) {
    return key + (fmt::name_key_multiplier * key) % fmt::name_key_modulus + fmt::name_offset +
           fmt::name_step * static_cast<long long>(i);
}

// The key base in whole numbers; exact for names of at most 128 characters,
// whose sums stay far inside the engine's number range.
long long base_of(int key, int sum) {
    const long long p = (static_cast<long long>(sum) * fmt::base_sum_mix_multiplier) % fmt::base_sum_modulus;
    const long long q = (static_cast<long long>(key) * fmt::base_key_multiplier) % fmt::base_key_modulus;
    return static_cast<long long>(sum) * fmt::base_sum_multiplier + p + q + key + fmt::base_addend;
}

// The shift of the j-th character, counted from 1, of the number at the given ordinal, also
// counted from 1.
long long number_shift(long long base, long long ordinal, std::size_t j) {
    return base + (fmt::ordinal_multiplier * ordinal) % fmt::ordinal_modulus +
           fmt::number_step * static_cast<long long>(j);
}

int name_sum(const std::string& name) {
    int sum = 0;
    for (const char c : name) sum += static_cast<unsigned char>(c);
    return sum;
}

}  // namespace

std::string encode_ghost_text(const GhostTextTokens& tokens) {
    std::string out;
    for (const std::string& padding : tokens.padding) out += padding + "~";
    out += tokens.key + "~";
    // An empty key encodes with key 0 and writes an empty key token, on which decode_ghost_text's
    // at(0) throws.
    const int key = tokens.key.empty() ? 0 : static_cast<unsigned char>(tokens.key[0]);
    for (std::size_t i = 0; i < tokens.name.size(); ++i) out.push_back(shift(tokens.name[i], name_shift(key, i + 1)));
    out += "~";
    // The base comes from the plain name's byte sum, the same sum the decoder gets once it has
    // unshifted the name.
    const long long base = base_of(key, name_sum(tokens.name));
    for (std::size_t o = 0; o < tokens.numbers.size(); ++o) {
        const std::string& number = tokens.numbers[o];
        for (std::size_t j = 0; j < number.size(); ++j) {
            out.push_back(shift(number[j], number_shift(base, static_cast<long long>(o + 1), j + 1)));
        }
        out += "~";
    }
    // The trailer gets no closing '~', so a non-empty trailer makes the decoder throw for an
    // unterminated token.
    return out + tokens.trailing;
}

GhostTextTokens decode_ghost_text(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t end = text.find('~');
        // Every token, the last one included, must end with '~'.
        if (end == std::string_view::npos) throw std::invalid_argument("ghost text fixture: unterminated token");
        parts.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // Three padding tokens, the key and the name are required; the number tokens may be absent.
    if (parts.size() < 5) throw std::invalid_argument("ghost text fixture: too few tokens");
    GhostTextTokens tokens;
    // The first three tokens are always taken as padding, whatever count the encoder wrote.
    tokens.padding.assign(parts.begin(), parts.begin() + 3);
    tokens.key = parts[3];
    const int key = static_cast<unsigned char>(tokens.key.at(0));
    for (std::size_t i = 0; i < parts[4].size(); ++i)
        tokens.name.push_back(shift(parts[4][i], -name_shift(key, i + 1)));
    // Number ordinals start again at 1 with the first token after the name, matching the encoder.
    const long long base = base_of(key, name_sum(tokens.name));
    for (std::size_t o = 5; o < parts.size(); ++o) {
        std::string number;
        for (std::size_t j = 0; j < parts[o].size(); ++j) {
            number.push_back(shift(parts[o][j], -number_shift(base, static_cast<long long>(o - 4), j + 1)));
        }
        tokens.numbers.push_back(number);
    }
    return tokens;
}

// samples must not be empty, since the closing values are copied from the last sample.
GhostTextTokens ghost_tokens(std::string name, std::string total_time, std::vector<std::vector<std::string>> samples) {
    GhostTextTokens tokens;
    tokens.name = std::move(name);
    tokens.numbers = {std::to_string(fmt::signature_value), total_time};
    // Nine checkpoint texts, all "0".
    for (int i = 0; i < 9; ++i) tokens.numbers.push_back("0");
    for (const auto& sample : samples) tokens.numbers.insert(tokens.numbers.end(), sample.begin(), sample.end());
    tokens.numbers.push_back(std::to_string(fmt::sentinel_time));
    // The sentinel plus every value of the last sample after its first makes the closing sample;
    // with ten-value samples that is ten texts.
    tokens.numbers.insert(tokens.numbers.end(), samples.back().begin() + 1, samples.back().end());
    return tokens;
}

}  // namespace vrel::test
