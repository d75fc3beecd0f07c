// BC1/BC3 encoding of a photographic 1024x1024 picture beside libsquish and
// stb_dxt (speed, and RMSE of the decoded result), and runtime fitting of a
// 2048x2048 picture to a 1024 device limit.
#include <benchmark/benchmark.h>

#include <squish.h>
#include <cstring>  // stb_dxt uses memcpy without including it
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/bc_codec.hpp"
#include "assets/gpu_image_fitting.hpp"
#include "assets/gpu_image_runtime_context.hpp"

namespace {

using vrel::assets::GpuImage;
using vrel::assets::GpuImageFormat;
namespace detail = vrel::assets::detail;

// A plasma picture with a second plasma as its alpha, made by ImageMagick.
std::vector<std::uint8_t> plasma(std::uint32_t size) {
    // Fixed seeds 7 and 9 make ImageMagick draw the same picture on every run; the grey second
    // plasma becomes the alpha channel through copy_opacity, and "RGBA:-" writes raw 8-bit RGBA
    // bytes to standard output with no header.
    const std::string command = "convert -seed 7 -size " + std::to_string(size) + "x" + std::to_string(size) +
                                " plasma:fractal \\( -seed 9 -size " + std::to_string(size) + "x" +
                                std::to_string(size) +
                                " plasma:fractal -colorspace gray \\) -alpha off -compose copy_opacity -composite "
                                "-depth 8 RGBA:-";
    // popen runs the command through the shell, which is why the parentheses are escaped with
    // backslashes.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start ImageMagick");
    // Four bytes per pixel, so a 1024 picture needs 1024 * 1024 * 4 = 4,194,304 bytes.
    std::vector<std::uint8_t> rgba(std::size_t{size} * size * 4);
    // One fread asks for the whole picture; a short count means ImageMagick failed or wrote too
    // little.
    const std::size_t got = std::fread(rgba.data(), 1, rgba.size(), pipe);
    // The pipe is closed before the size check, so it is closed on the throwing path as well.
    pclose(pipe);
    if (got != rgba.size()) throw std::runtime_error("ImageMagick did not produce the picture");
    return rgba;
}

// The function-local static runs ImageMagick once, on the first call, and every later call returns
// the same buffer; if that first call throws, the next call tries again.
const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> rgba = plasma(1024);
    return rgba;
}

constexpr std::uint32_t side = 1024;
// 1024 / 4 = 256 blocks per side, so 65,536 blocks for the whole picture.
constexpr std::uint32_t blocks = side / 4;

// The 4x4 RGBA8 pixels of block (bx, by).
void gather(const std::vector<std::uint8_t>& rgba, std::uint32_t bx, std::uint32_t by, std::uint8_t (&out)[64]) {
    for (int row = 0; row < 4; ++row) {
        // Byte offset of the block's row in the picture; for block (2, 1), row 0 starts at ((1 * 4
        // + 0) * 1024 + 2 * 4) * 4 = 16416. Sixteen bytes are four RGBA pixels.
        const std::uint8_t* in = rgba.data() + ((std::size_t{by} * 4 + row) * side + bx * 4) * 4;
        std::copy(in, in + 16, out + row * 16);
    }
}

// BC1 is measured on the opaque picture: its one-bit alpha would blank texels.
void opaque(std::uint8_t (&pixels)[64]) {
    // Byte 3 of each texel is its alpha.
    for (int i = 0; i < 16; ++i) pixels[i * 4 + 3] = 255;
}

// The pairs differ in one setting only: dithering off or on, libsquish cluster or range fit, and
// stb normal or high quality.
enum class Encoder { ours, ours_dither, squish_cluster, squish_range, stb, stb_high };

std::vector<std::uint8_t> encode_all(Encoder encoder, GpuImageFormat format) {
    const std::vector<std::uint8_t>& rgba = picture();
    const std::size_t block_bytes = format == GpuImageFormat::bc1 ? 8 : 16;
    // For BC1 this is 65,536 * 8 = 524,288 bytes; BC3 needs twice as much.
    std::vector<std::uint8_t> out(std::size_t{blocks} * blocks * block_bytes);
    // libsquish's DXT5 is the BC3 layout.
    const int squish_format = format == GpuImageFormat::bc1 ? squish::kDxt1 : squish::kDxt5;
    std::uint8_t pixels[64];
    detail::BcTexelBlock texels;
    for (std::uint32_t by = 0; by < blocks; ++by) {
        for (std::uint32_t bx = 0; bx < blocks; ++bx) {
            // Blocks are stored row-major, in the same order that rmse reads them back.
            std::uint8_t* target = out.data() + (std::size_t{by} * blocks + bx) * block_bytes;
            gather(rgba, bx, by, pixels);
            if (format == GpuImageFormat::bc1) opaque(pixels);
            switch (encoder) {
                case Encoder::ours:
                case Encoder::ours_dither:
                    for (int i = 0; i < 16; ++i) {
                        // The encoder in this codebase takes floats in [0, 1], so each byte is
                        // scaled by 1/255.
                        for (int c = 0; c < 4; ++c) texels[i][c] = pixels[i * 4 + c] * (1.0f / 255);
                    }
                    detail::encode_bc_block(format, texels, std::span<std::uint8_t>(target, block_bytes),
                                            encoder == Encoder::ours ? detail::Dither::off : detail::Dither::on);
                    break;
                case Encoder::squish_cluster:
                    squish::Compress(pixels, target, squish_format | squish::kColourClusterFit);
                    break;
                case Encoder::squish_range:
                    squish::Compress(pixels, target, squish_format | squish::kColourRangeFit);
                    break;
                case Encoder::stb:
                case Encoder::stb_high:
                    // The third argument asks stb_dxt for an alpha block, which only BC3 carries.
                    stb_compress_dxt_block(target, pixels, format == GpuImageFormat::bc3 ? 1 : 0,
                                           encoder == Encoder::stb_high ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
                    break;
            }
        }
    }
    return out;
}

// RMSE in 8-bit steps over the channels a format carries, every block decoded by libsquish.
double rmse(const std::vector<std::uint8_t>& encoded, GpuImageFormat format) {
    const std::vector<std::uint8_t>& rgba = picture();
    const std::size_t block_bytes = format == GpuImageFormat::bc1 ? 8 : 16;
    // BC1 leaves alpha out of the error, because its source was made opaque.
    const int channels = format == GpuImageFormat::bc1 ? 3 : 4;
    double sum = 0.0;
    std::uint8_t pixels[64];
    std::uint8_t decoded[64];
    for (std::uint32_t by = 0; by < blocks; ++by) {
        for (std::uint32_t bx = 0; bx < blocks; ++bx) {
            gather(rgba, bx, by, pixels);
            if (format == GpuImageFormat::bc1) opaque(pixels);
            // Every encoder's output goes through the same libsquish decoder, so their errors are
            // measured the same way.
            squish::Decompress(decoded, encoded.data() + (std::size_t{by} * blocks + bx) * block_bytes,
                               format == GpuImageFormat::bc1 ? squish::kDxt1 : squish::kDxt5);
            for (int i = 0; i < 16; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const double d = double(decoded[i * 4 + c]) - double(pixels[i * 4 + c]);
                    sum += d * d;
                }
            }
        }
    }
    // Mean squared difference per channel sample, over 1024 * 1024 * channels samples, then the
    // square root.
    return std::sqrt(sum / (double(side) * side * channels));
}

void encode_benchmark(benchmark::State& state, Encoder encoder, GpuImageFormat format) {
    // Building the picture here keeps the ImageMagick run out of the timed loop.
    picture();
    std::vector<std::uint8_t> encoded;
    for (auto _ : state) {
        // Only the last encoding survives the loop, and the error is measured on it after timing
        // ends.
        encoded = encode_all(encoder, format);
        benchmark::DoNotOptimize(encoded.data());
    }
    // Items are source pixels, so the throughput is pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
    state.counters["rmse"] = rmse(encoded, format);
}

BENCHMARK_CAPTURE(encode_benchmark, bc1_ours, Encoder::ours, GpuImageFormat::bc1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc1_ours_dither, Encoder::ours_dither, GpuImageFormat::bc1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc1_squish_cluster, Encoder::squish_cluster, GpuImageFormat::bc1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc1_squish_range, Encoder::squish_range, GpuImageFormat::bc1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc1_stb, Encoder::stb, GpuImageFormat::bc1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc1_stb_highqual, Encoder::stb_high, GpuImageFormat::bc1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_ours, Encoder::ours, GpuImageFormat::bc3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_ours_dither, Encoder::ours_dither, GpuImageFormat::bc3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_squish_cluster, Encoder::squish_cluster, GpuImageFormat::bc3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_squish_range, Encoder::squish_range, GpuImageFormat::bc3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_stb, Encoder::stb, GpuImageFormat::bc3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode_benchmark, bc3_stb_highqual, Encoder::stb_high, GpuImageFormat::bc3)
    ->Unit(benchmark::kMillisecond);

// A 2048x2048 authored picture: the plasma repeated 2x2, as a BMP-sourced RGBA8 image.
GpuImage authored_2048() {
    const std::vector<std::uint8_t>& rgba = picture();
    GpuImage image;
    image.width = image.height = 2 * side;
    image.format = GpuImageFormat::rgba8;
    image.source_format = 3;
    image.source_bits = 32;
    // 2048 * 2048 pixels at 4 bytes each is 16,777,216 bytes.
    image.storage.resize(std::size_t{4} * side * side * 4);
    for (std::uint32_t y = 0; y < 2 * side; ++y) {
        for (std::uint32_t half = 0; half < 2; ++half) {
            // Both halves copy the same source row, and y % side wraps around after row 1023,
            // which tiles the picture 2x2.
            const std::uint8_t* in = rgba.data() + std::size_t{y % side} * side * 4;
            std::copy(in, in + side * 4, image.storage.data() + (std::size_t{y} * 2 * side + half * side) * 4);
        }
    }
    // One level covers the whole buffer; 2 * side * 4 = 8192 is the byte length of one row of 2048
    // RGBA8 pixels.
    image.levels.push_back({2 * side, 2 * side, 0, image.storage.size(), 2 * side * 4, image.storage.size()});
    return image;
}

void fitting_benchmark(benchmark::State& state, std::uint32_t flags, std::uint32_t mip_levels) {
    const GpuImage source = authored_2048();
    // The context models a device limit of 1024 x 1024.
    vrel::assets::GpuImageRuntimeContext context = vrel::assets::cold_gpu_image_context(1024, 1024, true);
    context.flags = flags;
    // The full-chain case passes 11, the number of levels from 1024 down to 1x1.
    context.mip_levels = mip_levels;
    for (auto _ : state) {
        // derive_gpu_image_upload takes its image by move, so each pass needs a fresh copy; timing
        // pauses so the copy is not counted.
        state.PauseTiming();
        GpuImage input = source;
        state.ResumeTiming();
        GpuImage fitted = vrel::assets::derive_gpu_image_upload(std::move(input), context, false);
        benchmark::DoNotOptimize(fitted.storage.data());
    }
    // Items count the 2048 * 2048 source pixels fed in on each pass.
    state.SetItemsProcessed(state.iterations() * std::int64_t{4} * side * side);
}

BENCHMARK_CAPTURE(fitting_benchmark, rgba8_2048_to_1024, 0u, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fitting_benchmark, rgba8_2048_to_1024_full_chain, 0u, 11u)->Unit(benchmark::kMillisecond);

// The same picture as BC1 blocks behind a DDS header, resampled block by block.
GpuImage authored_bc1_2048() {
    // The BC1 blocks are encoded from the tiled RGBA picture, so both fitting cases resample the
    // same content.
    const GpuImage rgba = authored_2048();
    GpuImage image;
    image.width = image.height = 2 * side;
    image.format = GpuImageFormat::bc1;
    image.source_format = 1;
    // The buffer starts with 128 zero bytes of header space, and the block data is appended after
    // them.
    image.storage.assign(128, 0);
    // 2048 / 4 = 512 blocks per side.
    const std::uint32_t count = 2 * side / 4;
    detail::BcTexelBlock texels;
    std::uint8_t block[8];
    for (std::uint32_t by = 0; by < count; ++by) {
        for (std::uint32_t bx = 0; bx < count; ++bx) {
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t* p =
                    rgba.storage.data() + ((std::size_t{by} * 4 + i / 4) * 2 * side + bx * 4 + i % 4) * 4;
                // Alpha is forced to 1.0 so that BC1's one-bit alpha keeps every texel.
                for (int c = 0; c < 4; ++c) texels[i][c] = c == 3 ? 1.0f : p[c] * (1.0f / 255);
            }
            detail::encode_bc_block(GpuImageFormat::bc1, texels, block, detail::Dither::off);
            image.storage.insert(image.storage.end(), block, block + 8);
        }
    }
    // The level starts after the 128 header bytes; one row of blocks is 512 * 8 = 4096 bytes, and
    // the ull suffix keeps that product 64-bit.
    image.levels.push_back(
        {2 * side, 2 * side, 128, image.storage.size() - 128, count * 8ull, image.storage.size() - 128});
    return image;
}

void bc_fitting_benchmark(benchmark::State& state) {
    const GpuImage source = authored_bc1_2048();
    // The context's own flags and mip_levels are left as they are, unlike in fitting_benchmark.
    const vrel::assets::GpuImageRuntimeContext context = vrel::assets::cold_gpu_image_context(1024, 1024, true);
    for (auto _ : state) {
        state.PauseTiming();
        GpuImage input = source;
        state.ResumeTiming();
        GpuImage fitted = vrel::assets::derive_gpu_image_upload(std::move(input), context, false);
        benchmark::DoNotOptimize(fitted.storage.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{4} * side * side);
}

// The explicit name puts this case in the fitting_benchmark group of the output.
BENCHMARK(bc_fitting_benchmark)->Name("fitting_benchmark/bc1_2048_to_1024")->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs every benchmark registered above in turn.
BENCHMARK_MAIN();
