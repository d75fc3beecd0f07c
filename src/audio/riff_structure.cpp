#include "audio/riff_structure.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "assets/byte_reader.hpp"

namespace vrel::audio {

namespace {

using assets::ByteReader;

constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t riff_header_bytes = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t id3_header_bytes = 10;

// The chunks libsndfile reads to decode a WAV; every other chunk is metadata.
constexpr std::array<std::string_view, 3> decoded_chunk_ids = {"fmt ", "fact", "data"};

bool has_id(std::span<const std::uint8_t> id, std::string_view name) {
    return std::memcmp(id.data(), name.data(), 4) == 0;
}

bool is_decoded_chunk(std::span<const std::uint8_t> id) {
    return std::any_of(decoded_chunk_ids.begin(), decoded_chunk_ids.end(),
                       [&](std::string_view name) { return has_id(id, name); });
}

// One kept chunk: its header and body, and the pad byte after an odd body when
// the file has it (libsndfile steps over it before the next chunk).
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class ChunkWalker {
public:
    explicit ChunkWalker(std::span<const std::uint8_t> file)
        : file_(file), reader_(file, "RIFF chunk header past the end"), big_endian_(has_id(file, "RIFX")) {}

    // The kept chunks of a sound file in file order, or nothing when a chunk
    // does not fit.
    std::optional<std::vector<ByteRange>> walk() {
        reader_.seek(4);
        const std::uint64_t riff_end = chunk_header_bytes + std::uint64_t{size_field()};
        const std::uint64_t file_end = file_.size();
        // The form type "WAVE" itself belongs to the RIFF chunk.
        if (riff_end < riff_header_bytes) return std::nullopt;

        std::vector<ByteRange> kept;
        bool open_ended_data = false;
        bool last_pad_missing = false;
        // libsndfile reads chunks up to the end of the file whatever the RIFF
        // size says, so the chunks after a short RIFF chunk are walked too.
        std::uint64_t pos = riff_header_bytes;
        while (pos < file_end && file_end - pos >= chunk_header_bytes) {
            reader_.seek(static_cast<std::size_t>(pos));
            const std::span<const std::uint8_t> id = reader_.bytes(4);
            const std::uint32_t size = size_field();
            const std::uint64_t end = pos + chunk_header_bytes + size;
            if (has_id(id, "data") && end > file_end) {
                kept.push_back({static_cast<std::size_t>(pos), file_.size()});
                open_ended_data = true;
                break;
            }
            const std::uint64_t parent_end = pos < riff_end ? std::min(riff_end, file_end) : file_end;
            if (end > parent_end) return std::nullopt;
            if (has_id(id, "LIST") && !list_fits(pos + chunk_header_bytes, end)) return std::nullopt;

            const bool odd = size % 2 == 1;
            last_pad_missing = odd && end == file_end;
            const std::uint64_t next = odd && end < file_end ? end + 1 : end;
            if (is_decoded_chunk(id)) kept.push_back({static_cast<std::size_t>(pos), static_cast<std::size_t>(next)});
            pos = next;
        }
        // A RIFF size beyond the file is accepted only where the data chunk
        // also runs past it, or where it counts the pad byte the last chunk lacks.
        if (riff_end > file_end && !open_ended_data && !(last_pad_missing && riff_end == file_end + 1)) {
            return std::nullopt;
        }
        return kept;
    }

private:
    std::uint32_t size_field() { return big_endian_ ? reader_.u32be() : reader_.u32le(); }

    // The body of a LIST chunk: a list type, then sub-chunks that each end
    // inside the list (the last one may lack its pad byte).
    bool list_fits(std::uint64_t body, std::uint64_t end) {
        if (end - body < 4) return false;
        std::uint64_t pos = body + 4;
        while (pos < end && end - pos >= chunk_header_bytes) {
            reader_.seek(static_cast<std::size_t>(pos + 4));
            const std::uint32_t size = size_field();
            const std::uint64_t sub_end = pos + chunk_header_bytes + size;
            if (sub_end > end) return false;
            pos = sub_end + size % 2;
        }
        return true;
    }

    std::span<const std::uint8_t> file_;
    ByteReader reader_;
    bool big_endian_;
};

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view magic) {
    return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

// libsndfile steps over ID3v2 tags put in front of a file and reads what
// follows; this finds where that is.
std::size_t skip_id3_tags(std::span<const std::uint8_t> bytes) {
    std::size_t pos = 0;
    while (starts_with(bytes, pos, "ID3") && bytes.size() - pos >= id3_header_bytes) {
        // The tag size is four 7-bit bytes counting what follows the header.
        std::size_t tag = 0;
        for (std::size_t i = 6; i < id3_header_bytes; ++i) tag = (tag << 7) | (bytes[pos + i] & 0x7Fu);
        const std::size_t length = id3_header_bytes + tag;
        if (length >= bytes.size() - pos) break;
        pos += length;
    }
    return pos;
}

void put_size(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, bool big_endian) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t shift = 8 * (big_endian ? 3 - i : i);
        out[at + i] = static_cast<std::uint8_t>((value >> shift) & 0xFFu);
    }
}

}  // namespace

DecoderInput prepare_decoder_input(std::span<const std::uint8_t> bytes) {
    DecoderInput input;
    input.original_ = bytes;
    const std::size_t start = skip_id3_tags(bytes);
    if (!starts_with(bytes, start + 8, "WAVE")) return input;
    if (starts_with(bytes, start, "RF64")) {
        input.verdict = RiffVerdict::rf64;
        return input;
    }
    if (!starts_with(bytes, start, "RIFF") && !starts_with(bytes, start, "RIFX")) return input;

    const std::span<const std::uint8_t> file = bytes.subspan(start);
    const std::optional<std::vector<ByteRange>> kept = ChunkWalker(file).walk();
    if (!kept) {
        input.verdict = RiffVerdict::broken;
        return input;
    }
    input.verdict = RiffVerdict::sound;

    // Kept chunks that already follow the header back to back are handed over
    // in place; otherwise they are copied together behind a new header.
    std::size_t contiguous_end = riff_header_bytes;
    bool contiguous = true;
    for (const ByteRange& range : *kept) {
        contiguous = contiguous && range.begin == contiguous_end;
        contiguous_end = range.end;
    }
    if (contiguous) {
        input.original_ = file.first(contiguous_end);
        return input;
    }
    std::size_t total = riff_header_bytes;
    for (const ByteRange& range : *kept) total += range.end - range.begin;
    input.rebuilt_.reserve(total);
    input.rebuilt_.insert(input.rebuilt_.end(), file.begin(), file.begin() + riff_header_bytes);
    for (const ByteRange& range : *kept) {
        input.rebuilt_.insert(input.rebuilt_.end(), file.begin() + static_cast<std::ptrdiff_t>(range.begin),
                              file.begin() + static_cast<std::ptrdiff_t>(range.end));
    }
    put_size(input.rebuilt_, 4, static_cast<std::uint32_t>(total - chunk_header_bytes), has_id(file, "RIFX"));
    return input;
}

}  // namespace vrel::audio
