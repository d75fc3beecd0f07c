// The RIFF structure check in front of libsndfile: WAV files whose chunk sizes
// do not fit fail at once with the loader's message, sound ones decode to the
// same samples as before, whatever metadata they carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/clip.hpp"
#include "audio/riff_structure.hpp"
#include "sound_tools.hpp"
#include "support/audio/wav_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::audio {
namespace {

using test::WavChunk;
using test::WavFile;

// The two inputs that kept libsndfile busy for minutes; the fuzz replay runs them too.
const std::filesystem::path hang_inputs = std::filesystem::path(VREL_AUDIO_FUZZ_CORPUS);

// Every structural failure surfaces as decode_clip's message prefixed by the name it was given, so
// all broken cases share this one string.
constexpr const char* corrupt = "clip.wav: truncated or corrupt audio frames";

// Views the string's bytes without copying; the string must stay alive while the span is used.
std::span<const std::uint8_t> as_bytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Reduces a decode to one comparable string: the exception text, or "no error" when the clip
// decodes, whose result is dropped.
std::string decode_error(const std::string& bytes) {
    try {
        decode_clip(as_bytes(bytes), "clip.wav");
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// Same for files on disk, where the message begins with the path.
std::string load_error(const std::filesystem::path& path) {
    try {
        load_clip(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// A mono 16-bit ramp of 64 samples: 44 header bytes and 128 data bytes.
WavFile ramp() {
    WavFile wav;
    // Samples step by 1/64 from -0.5 up to 0.484375.
    for (int i = 0; i < 64; ++i) wav.samples.push_back(static_cast<float>(i - 32) / 64.0f);
    return wav;
}
// 4 bytes of form type, a 24-byte fmt chunk, the 8-byte data header and 128 data bytes: 164, which
// with the 8-byte RIFF header gives the 172-byte file.
constexpr std::uint32_t ramp_riff_bytes = 4 + 24 + 8 + 128;

// Builds a LIST chunk whose payload is the INFO type followed by each entry as chunk_bytes writes
// it; padded applies to the LIST itself.
WavChunk info_list(std::vector<WavChunk> entries, bool padded = true) {
    std::string payload = "INFO";
    for (const WavChunk& entry : entries) payload += test::chunk_bytes(entry);
    return {.id = "LIST", .payload = payload, .padded = padded};
}

// A ten-byte payload, an even length, so it needs no pad byte.
const WavChunk software = {.id = "ISFT", .payload = "writer 1.0"};

// Both inputs must fail with the loader's message, prefixed by the full path, within 250 ms of
// steady-clock time, which a decoder that spins would exceed.
TEST(RiffStructure, TheInputsThatHungTheDecoderFailAtOnce) {
    for (const char* name : {"riff-info-hang.wav", "riff-info-hang-2.wav"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = hang_inputs / name;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(load_error(path), path.string() + ": truncated or corrupt audio frames");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    }
}

TEST(RiffStructure, AChunkThatDoesNotFitItsParentFails) {
    struct Case {
        const char* label;
        WavFile wav;
        std::string trailer = {};
    };
    auto with = [](auto change) {
        WavFile wav = ramp();
        change(wav);
        return wav;
    };
    // Each case breaks one size in the ramp file; for example 164 - 40 makes the RIFF chunk end at
    // 8 + 124 = 132, inside the data chunk that starts at byte 44.
    const std::vector<Case> cases = {
        {"RIFF longer than the file", with([](WavFile& w) { w.announced_riff_bytes = ramp_riff_bytes + 100; })},
        {"RIFF too short for its form type", with([](WavFile& w) { w.announced_riff_bytes = 2; })},
        {"data chunk past the RIFF end inside the file",
         with([](WavFile& w) { w.announced_riff_bytes = ramp_riff_bytes - 40; })},
        {"chunk past the end of the file", with([](WavFile& w) {
             // Eight payload bytes but 4096 announced, far past the end of the file.
             w.chunks_before_data = {{.id = "JUNK", .payload = "12345678", .announced_bytes = 4096}};
         })},
        {"LIST sub-chunk past the LIST", with([](WavFile& w) {
             // The LIST payload holds only INFO and the 12-byte ISFT entry, while that entry
             // claims 40 bytes.
             w.chunks_before_data = {info_list({{.id = "ISFT", .payload = "tool", .announced_bytes = 40}})};
         })},
        {"LIST sub-chunk announcing almost 4 GiB", with([](WavFile& w) {
             // 0xFFFFFFF7 plus the 8-byte chunk header is exactly 0xFFFFFFFF, so any further
             // offset added to it passes 32 bits.
             w.chunks_after_data = {info_list({{.id = "INFT", .payload = "tool", .announced_bytes = 0xFFFFFFF7}})};
         })},
        {"LIST without its type", with([](WavFile& w) { w.chunks_after_data = {{.id = "LIST", .payload = "IN"}}; })},
        {"broken LIST after the end of the RIFF chunk", with([](WavFile& w) {
             // The RIFF size stops after the data chunk, so the broken chunk lies after the RIFF
             // chunk and must still be caught.
             w.announced_riff_bytes = ramp_riff_bytes;
             w.chunks_after_data = {info_list({{.id = "ISFT", .payload = "x", .announced_bytes = 0xFFFFFFF0}})};
         })},
        {"chunk after the RIFF chunk past the end of the file", with([](WavFile& w) {
             w.announced_riff_bytes = ramp_riff_bytes;
             w.chunks_after_data = {{.id = "JUNK", .payload = "abcd", .announced_bytes = 1000}};
         })},
    };
    // Every case must fail with the same message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode_error(test::wav_bytes(c.wav) + c.trailer), corrupt);
    }
}

TEST(RiffStructure, SoundFilesKeepTheirSamplesWhateverMetadataTheyCarry) {
    // The undecorated ramp is the reference; each case below must decode to the same rate and
    // samples.
    const ClipPtr plain = decode_clip(as_bytes(test::wav_bytes(ramp())), "clip.wav");
    ASSERT_EQ(plain->frames(), 64u);

    struct Case {
        const char* label;
        std::string bytes;
    };
    // prefix and suffix add bytes outside the WAV structure itself.
    auto made = [](auto change, std::string prefix = {}, std::string suffix = {}) {
        WavFile wav = ramp();
        change(wav);
        return prefix + test::wav_bytes(wav) + suffix;
    };
    // An odd LIST whose last sub-chunk and the LIST itself lack their pad bytes.
    const WavChunk unpadded = info_list({{.id = "ICMT", .payload = "odd", .padded = false}}, false);
    const std::vector<Case> cases = {
        {"LIST chunks around the data", made([](WavFile& w) {
             w.chunks_before_data = {info_list({software, {.id = "INAM", .payload = "ramp"}})};
             w.chunks_after_data = {info_list({software})};
         })},
        {"last odd chunk without its pad byte", made([&](WavFile& w) { w.chunks_after_data = {unpadded}; })},
        {"RIFF size counting the missing pad byte", made([&](WavFile& w) {
             w.chunks_after_data = {unpadded};
             // 8 for the LIST header, 15 for INFO, the ICMT header and odd, plus the 1 pad byte
             // that is not written, so the RIFF size reaches one byte past the file end.
             w.announced_riff_bytes = ramp_riff_bytes + 8 + 15 + 1;
         })},
        {"stream of unknown length", made([](WavFile& w) {
             w.chunks_before_data = {info_list({software})};
             // All ones in both size fields, as a writer leaves them when the length is unknown;
             // these must be accepted.
             w.announced_riff_bytes = 0xFFFFFFFF;
             w.announced_data_bytes = 0xFFFFFFFF;
         })},
        {"other metadata chunks", made([](WavFile& w) {
             // 602 zero bytes of bext, and a one-byte JUNK payload that takes a pad byte.
             w.chunks_before_data = {{.id = "bext", .payload = std::string(602, '\0')}, {.id = "JUNK", .payload = "x"}};
             w.chunks_after_data = {{.id = "id3 ", .payload = "ID3\x03"}, {.id = "cue ", .payload = "\x09"}};
         })},
        {"chunk after a RIFF chunk that leaves it out", made([](WavFile& w) {
             // The RIFF size stops after the data chunk, leaving the LIST outside it but still in
             // the file.
             w.announced_riff_bytes = ramp_riff_bytes;
             w.chunks_after_data = {info_list({software})};
         })},
        {"stray bytes after the last chunk", made([](WavFile&) {}, "", std::string("\0\0\x01", 3))},
        {"ID3 tag in front of the file", made([](WavFile&) {}, std::string("ID3\x03\0\0\0\0\0\x04tag!", 14))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ClipPtr clip = decode_clip(as_bytes(c.bytes), "clip.wav");
        EXPECT_EQ(clip->sample_rate, plain->sample_rate);
        EXPECT_EQ(clip->samples, plain->samples);
    }
}

TEST(RiffStructure, HandsTheDecoderOnlyTheChunksItReads) {
    // Chunks the decoder reads that already lead the file are handed over in place.
    WavFile wav = ramp();
    wav.chunks_after_data = {info_list({software})};
    const std::string trailing = test::wav_bytes(wav);
    // With the LIST after the data, the input is a view into the same buffer, cut to 8 + 164 = 172
    // bytes so the trailing LIST is not passed on.
    const DecoderInput in_place = prepare_decoder_input(as_bytes(trailing));
    EXPECT_EQ(in_place.verdict, RiffVerdict::sound);
    EXPECT_EQ(in_place.bytes().data(), as_bytes(trailing).data());
    EXPECT_EQ(in_place.bytes().size(), 8 + ramp_riff_bytes);

    // A LIST in front of the data is left out of a copy with its own RIFF size.
    wav.chunks_before_data = wav.chunks_after_data;
    // LISTs now stand both before and after the data; the copy keeps only header, fmt and data,
    // byte for byte the plain ramp file, so its RIFF size is rewritten to 164.
    const std::string leading = test::wav_bytes(wav);
    const DecoderInput copied = prepare_decoder_input(as_bytes(leading));
    EXPECT_EQ(copied.verdict, RiffVerdict::sound);
    EXPECT_EQ(std::string(copied.bytes().begin(), copied.bytes().end()), test::wav_bytes(ramp()));

    // Bytes without the RIFF tag, and a bare four-byte tag with no size or form type, count as not
    // WAVE rather than corrupt.
    EXPECT_EQ(prepare_decoder_input(as_bytes("OggS and more")).verdict, RiffVerdict::not_wave);
    EXPECT_EQ(prepare_decoder_input(as_bytes("RIFF")).verdict, RiffVerdict::not_wave);
}

// What libsndfile decodes from a whole file on disk, without the check.
std::vector<float> library_samples(const std::filesystem::path& path) {
    SF_INFO info{};
    // sf_close as the deleter closes an opened file when the function returns.
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    if (!file) throw std::runtime_error("libsndfile cannot open " + path.string());
    // Frames times channels interleaved floats, compared sample for sample with clip->samples.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file.get(), samples.data(), info.frames);
    return samples;
}

TEST(RiffStructure, RealFilesDecodeExactlyAsTheLibraryReadsThemWhole) {
    test::TempDir dir{"real"};
    const std::filesystem::path tone = test::make_tone_wav(dir.path());
    // Paths are wrapped in single quotes so the shell passes each as one argument.
    const std::string source = "'" + tone.string() + "'";
    auto quoted = [&](const char* name) {
        std::string out = "'";
        out += (dir / name).string();
        return out + "'";
    };
    test::run_sound_tool("sox " + source + " -c 2 " + quoted("stereo.wav"));
    test::run_sound_tool("sox " + source + " -b 24 " + quoted("wavex24.wav"));
    // -B asks sox for big-endian output, the RIFX file that is broken again below.
    test::run_sound_tool("sox " + source + " -B " + quoted("rifx.wav"));
    test::run_sound_tool("sox -n -r 8000 -c 1 -b 8 " + quoted("odd8.wav") + " synth 101s sine 300");
    test::run_sound_tool("ffmpeg -y -loglevel error -i " + source + " -c:a pcm_f32le " + quoted("float.wav"));
    // Written to a pipe, ffmpeg cannot seek back and leaves both sizes unknown.
    test::run_sound_tool("ffmpeg -loglevel error -i " + source + " -f wav pipe:1 | tee " + quoted("stream.wav"));
    test::run_sound_tool("oggenc -Q -o " + quoted("tone.ogg") + " " + source);

    for (const char* name :
         {"tone.wav", "stereo.wav", "wavex24.wav", "rifx.wav", "odd8.wav", "float.wav", "stream.wav", "tone.ogg"}) {
        SCOPED_TRACE(name);
        const ClipPtr clip = load_clip(dir / name);
        EXPECT_GT(clip->frames(), 0u);
        // Each file must decode to exactly what libsndfile reads from the whole file, so the check
        // changes nothing for well-formed input.
        EXPECT_EQ(clip->samples, library_samples(dir / name));
    }

    // Big-endian sizes are checked alike: a RIFX chunk longer than its file.
    std::string rifx = test::read_file(dir / "rifx.wav");
    // Byte 5 is the second-highest byte of the big-endian RIFX size, so adding one grows the
    // announced size by 65536, past the end of a half-second 16-bit tone.
    rifx[5] = static_cast<char>(rifx[5] + 1);
    EXPECT_EQ(decode_error(rifx), corrupt);
}

TEST(RiffStructure, Rf64IsRefusedBeforeTheDecoderSeesIt) {
    test::TempDir dir{"rf64"};
    const std::filesystem::path tone = test::make_tone_wav(dir.path());
    const std::filesystem::path rf64 = dir / "tone_rf64.wav";
    test::run_sound_tool("ffmpeg -y -loglevel error -i '" + tone.string() + "' -rf64 always '" + rf64.string() + "'");
    // RF64 gets its own message, not the corrupt-frame one.
    EXPECT_EQ(load_error(rf64), rf64.string() + ": unsupported or oversized WAV/Ogg audio");

    // The second hanging input relabelled RF64 spins libsndfile's RF64 reader alike.
    std::string relabelled = test::read_file(hang_inputs / "riff-info-hang-2.wav");
    // Only the four-byte tag changes; the rest of the hanging input stays as it was.
    relabelled.replace(0, 4, "RF64");
    EXPECT_EQ(decode_error(relabelled), "clip.wav: unsupported or oversized WAV/Ogg audio");
}

}  // namespace
}  // namespace vrel::audio
