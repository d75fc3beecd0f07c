#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test {

// How a member is packed: every byte a literal, or with back references
// found by a simple matcher (which also emits overlapping references).
enum class LzssPacking { literals, matched };

Bytes pack_lzss(const Bytes& data, LzssPacking packing = LzssPacking::matched);

struct ContainerMember {
    std::string name;
    Bytes data;
    LzssPacking packing = LzssPacking::matched;
};

enum class TerminalHeader { absent, present };

// A WRS3 container holding the members in order, names scrambled as the
// reader expects.
Bytes write_wrs3(const std::vector<ContainerMember>& members, TerminalHeader terminal = TerminalHeader::absent);

// One raw 40-byte entry header: the name bytes are scrambled and cut or padded
// to 32 bytes (so a test can store any bytes), then the two sizes big-endian.
Bytes wrs3_entry_header(std::string_view name, std::uint32_t packed_size, std::uint32_t unpacked_size);

// The stored form of a name (each byte scrambled), for tests of the name rules.
std::string scramble_name(std::string_view name);

}  // namespace vrel::test
