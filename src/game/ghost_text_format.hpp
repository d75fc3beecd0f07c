#pragma once

// The constants of the ghost text's code, in one place: the writer and the
// reader must agree on every one of them.

#include <cstddef>
#include <cstdint>

namespace vrel::game::ghost_format {

// The alphabet: '$' (36) to '}' (125); '~' ends a token.
inline constexpr int alphabet_first = 36;
inline constexpr int alphabet_size = 90;
inline constexpr char terminator = '~';

inline constexpr char writer_key = 'K';
inline constexpr int name_key_multiplier = 7;
inline constexpr int name_key_modulus = 13;
inline constexpr int name_offset = 3;
inline constexpr int name_step = 5;
inline constexpr int ordinal_multiplier = 11;
inline constexpr int ordinal_modulus = 37;
inline constexpr int number_step = 3;
inline constexpr int base_sum_multiplier = 3;
inline constexpr int base_sum_mix_multiplier = 31;
inline constexpr int base_sum_modulus = 89;
inline constexpr int base_key_multiplier = 17;
inline constexpr int base_key_modulus = 53;
inline constexpr int base_addend = 7;
// Whole numbers, so their texts read back exactly.
inline constexpr std::int32_t signature_value = 20061;
inline constexpr std::int32_t sentinel_time = -1;

inline constexpr const char* padding_tokens[3] = {"VRELRC", "GHOST", "LOCAL"};
inline constexpr std::size_t max_padding = 23;
inline constexpr std::size_t min_padding = 4;
inline constexpr std::size_t max_number = 32;
inline constexpr std::size_t max_text = 2097152;

}  // namespace vrel::game::ghost_format
