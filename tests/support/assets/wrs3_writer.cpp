/*
 * Builds WRS3 containers for tests. After a "WRS3" signature, each member is written as a 40-byte
 * entry header (scrambled name, packed and unpacked sizes) followed by its LZSS-packed data, with
 * an optional zeroed header at the end. The packer emits a flag byte before each group of eight
 * items, a set bit marking a literal and a clear bit a reference. References address the reader's
 * 4096-byte ring rather than the data, so positions are shifted by the ring's start.
 */
#include "support/assets/wrs3_writer.hpp"

#include <algorithm>

#include "assets/wrs3_container.hpp"

namespace vrel::test {

Bytes pack_lzss(const Bytes& data, LzssPacking packing) {
    // The reader's ring starts writing at 4078, so the byte at data index j
    // sits at ring position (4078 + j) % 4096 until 4096 later bytes overwrite it.
    constexpr std::size_t ring_size = 4096;
    constexpr std::size_t ring_start = 4078;
    // Lengths 3 to 18 fit in the reference's low four bits as length - 3.
    constexpr std::size_t max_length = 18;
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 1);
    std::size_t flag_at = 0;
    int bit = 8;
    // A new flag byte opens before every eighth item, and bit 0 stands for the first item after
    // it.
    auto put_item = [&](bool literal) {
        if (bit == 8) {
            flag_at = out.size();
            out.push_back(0);
            bit = 0;
        }
        if (literal) out[flag_at] |= static_cast<std::uint8_t>(1u << bit);
        ++bit;
    };
    // For each 16-bit hash of three bytes, this holds the latest data index with that hash, or -1.
    // Only the latest is kept, so each step tries one hashed candidate.
    std::vector<std::int64_t> last(1u << 16, -1);
    // key reads data[at] to data[at + 2], which is why every caller first checks that three bytes
    // remain.
    auto key = [&](std::size_t at) {
        return ((data[at] << 8) ^ (data[at + 1] << 4) ^ data[at + 2] ^ (data[at + 2] << 11)) & 0xFFFFu;
    };
    auto match_length = [&](std::size_t from, std::size_t at) {
        // data[from + k] is what the ring holds when byte k is copied, also
        // when the reference overlaps the bytes it produces.
        const std::size_t limit = std::min(max_length, data.size() - at);
        std::size_t length = 0;
        while (length < limit && data[from + length] == data[at + length]) ++length;
        return length;
    };
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t best_length = 0;
        std::size_t best_from = 0;
        // With literals packing, or with fewer than three bytes left, no match is tried and the
        // byte goes out as a literal.
        if (packing == LzssPacking::matched && data.size() - i >= 3) {
            const std::int64_t candidate = last[key(i)];
            // An index 4096 or more bytes back is skipped, as the ring has overwritten it.
            if (candidate >= 0 && i - static_cast<std::size_t>(candidate) < ring_size) {
                best_length = match_length(static_cast<std::size_t>(candidate), i);
                best_from = static_cast<std::size_t>(candidate);
            }
            // Matching against the previous byte encodes runs through an overlapping copy: in
            // "aaaa", index 1 matches from 0 with length 3, giving one literal and one reference.
            if (i >= 1) {
                const std::size_t run = match_length(i - 1, i);
                if (run > best_length) {
                    best_length = run;
                    best_from = i - 1;
                }
            }
        }
        if (best_length >= 3) {
            // The 12-bit position is split: for 0x123 the first byte is 0x23 and the second is
            // 0x10 | (length - 3). A match from index 20 wraps to (4078 + 20) % 4096 = 2.
            const std::size_t position = (ring_start + best_from) % ring_size;
            put_item(false);
            out.push_back(static_cast<std::uint8_t>(position & 0xFF));
            out.push_back(static_cast<std::uint8_t>(((position >> 4) & 0xF0) | (best_length - 3)));
            // Every position the reference covers is hashed too, so later matches can start inside
            // it.
            for (std::size_t k = 0; k < best_length; ++k, ++i)
                if (data.size() - i >= 3) last[key(i)] = static_cast<std::int64_t>(i);
        } else {
            put_item(true);
            out.push_back(data[i]);
            if (data.size() - i >= 3) last[key(i)] = static_cast<std::int64_t>(i);
            ++i;
        }
    }
    return out;
}

std::string scramble_name(std::string_view name) {
    std::string out(name);
    // XOR with the same constant reverses itself, so applying this to a stored name gives back the
    // original.
    for (auto& c : out) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ assets::wrs3_name_scramble);
    return out;
}

Bytes wrs3_entry_header(std::string_view name, std::uint32_t packed_size, std::uint32_t unpacked_size) {
    Bytes header(40, 0);
    // Names longer than 32 bytes are cut. Shorter names leave zero bytes after them, and these
    // zeros are not scrambled.
    const std::string stored = scramble_name(name.substr(0, 32));
    std::copy(stored.begin(), stored.end(), header.begin());
    for (int i = 0; i < 4; ++i) {
        // Both sizes are written big-endian: index 0 takes bits 24 to 31.
        header[32 + i] = static_cast<std::uint8_t>(packed_size >> (24 - 8 * i));
        header[36 + i] = static_cast<std::uint8_t>(unpacked_size >> (24 - 8 * i));
    }
    return header;
}

Bytes write_wrs3(const std::vector<ContainerMember>& members, TerminalHeader terminal) {
    Bytes out = to_bytes("WRS3");
    for (const auto& member : members) {
        // The header's unpacked size is the member's data length and its packed size is the
        // packer's output length.
        const Bytes packed = pack_lzss(member.data, member.packing);
        append(out, wrs3_entry_header(member.name, static_cast<std::uint32_t>(packed.size()),
                                      static_cast<std::uint32_t>(member.data.size())));
        append(out, packed);
    }
    // The terminal header is 40 zero bytes after the last member.
    if (terminal == TerminalHeader::present) out.resize(out.size() + 40, 0);
    return out;
}

}  // namespace vrel::test
