// Unpacking a large container member, and decoding large BMP and TGA files
// next to stb_image decoding the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/image.hpp"
#include "assets/resource_reader.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/assets/wrs3_writer.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include "stb_image.h"

namespace {

using vrel::test::Bytes;

// A picture with flat runs, gradients and noise, like painted game textures.
vrel::test::RgbaPixels textured_picture(std::uint32_t side) {
    // Four bytes per pixel in RGBA order, row by row; the size_t cast keeps the product out of
    // 32-bit arithmetic, which would wrap to zero at side 32768 (32768 * 32768 * 4 = 2^32).
    vrel::test::RgbaPixels pixels{side, side, Bytes(std::size_t{side} * side * 4)};
    // The fixed seed gives the same picture on every run, so each benchmark decodes identical
    // bytes.
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = pixels.rgba.data() + (std::size_t{y} * side + x) * 4;
            // The picture is cut into 64 x 64 tiles, and a tile is flat when its column plus its
            // row is a multiple of 3; pixel (130, 70) lies in tile (2, 1), whose sum is 3, so it
            // is flat.
            const bool flat = ((x / 64) + (y / 64)) % 3 == 0;
            // The linear congruential step runs for every pixel, flat or not, so the noise
            // sequence does not depend on the tile pattern; unsigned overflow wraps modulo 2^32.
            state = state * 1664525u + 1013904223u;
            // Only the top four bits are used, so noise is 0 to 15.
            const std::uint8_t noise = flat ? 0 : static_cast<std::uint8_t>(state >> 28);
            // The sum can pass 255 and wraps in the cast: at x = 2040 with noise 15 it gives 270,
            // stored as 14.
            p[0] = static_cast<std::uint8_t>(flat ? 40 : x / 8 + noise);
            p[1] = static_cast<std::uint8_t>(flat ? 90 : y / 8 + noise);
            p[2] = static_cast<std::uint8_t>(flat ? 200 : (x + y) / 16);
            // Non-flat tiles get alpha from 128 to 191, so a 32-bit encoding carries varying
            // alpha; flat tiles are opaque.
            p[3] = static_cast<std::uint8_t>(flat ? 255 : 128 + (x % 64));
        }
    }
    return pixels;
}

const Bytes& bmp_file() {
    // The function-local static is encoded on the first call, which the benchmark makes before its
    // timed loop, and is then shared by both decoders.
    static const Bytes file = vrel::test::write_bmp(textured_picture(2048), {24});
    return file;
}

const Bytes& tga_file() {
    static const Bytes file = vrel::test::write_tga(textured_picture(2048), {32, 8, vrel::test::TgaPacking::rle});
    return file;
}

void decode_ours(benchmark::State& state, const Bytes& file, vrel::assets::ImageSourceFormat format) {
    for (auto _ : state) {
        auto image = vrel::assets::detail::decode_image_bytes(file, format);
        // Keeps the decode from being optimised away.
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Throughput counts the decoded RGBA output (2048 * 2048 * 4 = 16 MiB per iteration), not the
    // file size, so compressed and plain inputs report in the same unit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 2048 * 4);
}

void decode_stb(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        int w = 0, h = 0, channels = 0;
        // Asking for 4 channels makes stb_image return RGBA, as ours does, whatever the file
        // holds; w, h and channels receive the file's own values.
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
        if (pixels == nullptr) state.SkipWithError("stb_image refused the file");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 2048 * 4);
}

void BM_Bmp24_2048_Ours(benchmark::State& state) {
    decode_ours(state, bmp_file(), vrel::assets::ImageSourceFormat::bmp);
}
void BM_Bmp24_2048_Stb(benchmark::State& state) {
    decode_stb(state, bmp_file());
}
void BM_TgaRle32_2048_Ours(benchmark::State& state) {
    decode_ours(state, tga_file(), vrel::assets::ImageSourceFormat::tga);
}
void BM_TgaRle32_2048_Stb(benchmark::State& state) {
    decode_stb(state, tga_file());
}

BENCHMARK(BM_Bmp24_2048_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_2048_Stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRle32_2048_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRle32_2048_Stb)->Unit(benchmark::kMillisecond);

// A 64 MiB member of mixed text-like and binary content, packed once into a
// container in the temporary directory and read back whole.
class MemberFile {
public:
    MemberFile() {
        // 64 << 20 is 67,108,864 bytes.
        constexpr std::size_t size = 64u << 20;
        Bytes data(size);
        std::uint32_t state = 777;
        const std::string words = "vertex normal skin frame robot car gate turbo ";
        for (std::size_t i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            // The data alternates in 4096-byte stretches: even stretches take characters from the
            // word list, shifted by the state's top two bits (0 to 3), and odd stretches take the
            // state's top byte. Byte 5000 lies in stretch 1, so it is random.
            data[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>(words[(i + (state >> 30)) % words.size()])
                                          : static_cast<std::uint8_t>(state >> 24);
        }
        // Naming the directory by process id keeps concurrent runs apart.
        dir_ = std::filesystem::temp_directory_path() / ("vrel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const Bytes container = vrel::test::write_wrs3({{"big.bin", data}});
        std::ofstream(dir_ / "big.wrs", std::ios::binary)
            .write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
        // The container path and the member name are joined with "::", the form read_resource is
        // given below.
        path_ = (dir_ / "big.wrs").native() + "::big.bin";
    }
    ~MemberFile() {
        // The error_code overload reports a failed removal through error instead of throwing from
        // the destructor.
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }
    const std::string& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::string path_;
};

void BM_UnpackMember64MiB(benchmark::State& state) {
    // Static, so the 64 MiB container is written once per process and is removed by the destructor
    // at exit.
    static const MemberFile file;
    for (auto _ : state) {
        auto bytes = vrel::assets::read_resource(file.path());
        benchmark::DoNotOptimize(bytes.data());
    }
    // 64 << 20 is an int; the product is taken in int64 because iterations() is already 64-bit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_UnpackMember64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
