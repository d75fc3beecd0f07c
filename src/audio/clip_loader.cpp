#include <sndfile.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "assets/resource_reader.hpp"
#include "audio/clip.hpp"
#include "audio/memory_reader.hpp"
#include "audio/riff_structure.hpp"

namespace vrel::audio {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& message) {
    throw std::runtime_error(path.string() + message);
}

bool is_accepted_format(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    const int encoding = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) return true;
    return major == SF_FORMAT_OGG && encoding == SF_FORMAT_VORBIS;
}

bool has_accepted_shape(const SF_INFO& info) {
    if (info.channels != 1 && info.channels != 2) return false;
    if (info.samplerate < min_sample_rate || info.samplerate > max_sample_rate) return false;
    const auto max_frames = static_cast<sf_count_t>(max_clip_samples / static_cast<std::size_t>(info.channels));
    return info.frames > 0 && info.frames <= max_frames;
}

// Bytes one frame takes in the data chunk for encodings of fixed width; none
// for compressed encodings.
std::optional<sf_count_t> fixed_frame_bytes(const SF_INFO& info) {
    sf_count_t width = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            width = 1;
            break;
        case SF_FORMAT_PCM_16:
            width = 2;
            break;
        case SF_FORMAT_PCM_24:
            width = 3;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            width = 4;
            break;
        case SF_FORMAT_DOUBLE:
            width = 8;
            break;
        default:
            return std::nullopt;
    }
    return width * info.channels;
}

// libsndfile quietly shortens a WAV data chunk that runs past the end of the
// file, so a cut file would otherwise load as a shorter sound. The chunk's
// announced size tells whether frames are missing.
bool data_chunk_is_cut(SNDFILE* file, const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return false;
    const std::optional<sf_count_t> frame_bytes = fixed_frame_bytes(info);
    if (!frame_bytes) return false;
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, "data", 4);
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    if (chunk == nullptr) return false;
    SF_CHUNK_INFO found{};
    if (sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR) return false;
    // Writers that cannot seek back leave these placeholders for "unknown".
    if (found.datalen == 0 || found.datalen == 0xFFFFFFFFu) return false;
    return static_cast<sf_count_t>(found.datalen) / *frame_bytes > info.frames;
}

}  // namespace

ClipPtr decode_clip(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    // libsndfile can spin for minutes on chunk sizes that do not fit, so a WAV
    // is checked and reduced to the chunks it decodes before the library sees it.
    const DecoderInput input = prepare_decoder_input(bytes);
    if (input.verdict == RiffVerdict::broken) fail(path, ": truncated or corrupt audio frames");
    if (input.verdict == RiffVerdict::rf64) fail(path, ": unsupported or oversized WAV/Ogg audio");

    MemoryReader reader(input.bytes());
    SF_VIRTUAL_IO io = memory_reader_io();
    SF_INFO info{};
    SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &reader));
    if (!file) fail(path, std::string(": audio decode: ") + sf_strerror(nullptr));

    if (!is_accepted_format(info.format) || !has_accepted_shape(info)) {
        fail(path, ": unsupported or oversized WAV/Ogg audio");
    }

    auto clip = std::make_shared<Clip>();
    clip->sample_rate = info.samplerate;
    clip->channels = static_cast<std::uint32_t>(info.channels);
    clip->samples.assign(static_cast<std::size_t>(info.frames) * clip->channels, 0.0f);

    const sf_count_t read = sf_readf_float(file.get(), clip->samples.data(), info.frames);
    if (read != info.frames || sf_error(file.get()) != SF_ERR_NO_ERROR || data_chunk_is_cut(file.get(), info)) {
        fail(path, ": truncated or corrupt audio frames");
    }
    file.reset();

    validate_clip(*clip);
    return clip;
}

ClipPtr load_clip(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = assets::read_resource(path);
    return decode_clip(bytes, path);
}

}  // namespace vrel::audio
