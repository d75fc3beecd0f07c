/*
 * Turns an authored six-face cube into two lighting cubes: a small irradiance cube and a
 * prefiltered cube with lower levels. The source is decoded once and converted to linear RGB
 * through a lazily built sRGB table, and each output texel is produced through lookup, a bilinear
 * sample within the face its direction picks. Irradiance averages cosine-distributed directions
 * around the texel normal; prefiltered level 0 is a plain resample, and each lower level weights
 * mirrored directions around GGX half-vectors from a rougher sample set. Sample directions come
 * from one shared Samples table, and every output is 8-bit RGBA with alpha 255.
 */
#include "rendering/modern_environment.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vrel::rendering::quality {
namespace modern_environment_detail {
namespace {

using Vec3 = std::array<float, 3>;

// The GGX factor alpha^2 - 1 of each half-vector set, alpha being the square
// of the set's roughness (set 0 is the cosine set and has none).
constexpr std::array<float, sample_sets> ggx_alpha_squared_minus_one{0.0f,     -1.0f,    -0.9984f, -0.9744f,
                                                                     -0.8704f, -0.5904f, 0.0f};

// Mirrors the low six bits, giving the radical-inverse order used for u: 1 becomes 32 and 3
// becomes 48; higher bits are ignored.
std::uint32_t reverse_six_bits(std::uint32_t value) {
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 6; ++bit) {
        if ((value >> bit) & 1U) reversed |= 1U << (5 - bit);
    }
    return reversed;
}

float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 normalise(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// The unnormalised direction through the centre of one output texel.
Vec3 texel_direction(std::uint32_t face, std::uint32_t row, std::uint32_t column, std::uint32_t size) {
    // Maps texel centres into -1 to 1: with size 4, column 0 gives s = 0.5 * 2 / 4 - 1 = -0.75 and
    // column 3 gives 0.75.
    const float s = (static_cast<float>(column) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
    const float q = (static_cast<float>(row) + 0.5f) * 2.0f / static_cast<float>(size) - 1.0f;
    // Face order is +X, -X, +Y, -Y, +Z, -Z; the axis signs here invert those lookup uses, so the
    // direction of face f, row r, column c looks up texel (c, r) of face f.
    switch (face) {
        case 0:
            return {1.0f, -q, -s};
        case 1:
            return {-1.0f, -q, s};
        case 2:
            return {s, 1.0f, q};
        case 3:
            return {s, -1.0f, -q};
        case 4:
            return {s, -q, 1.0f};
        default:
            return {-s, -q, -1.0f};
    }
}

// Bilinear lookup within the face the direction's major axis picks, clamped
// to that face's edge.
Vec3 lookup(std::span<const Vec3> source, std::uint32_t size, const Vec3& direction) {
    // The largest absolute component picks the face; ties go to x, then to y.
    const float ax = std::fabs(direction[0]);
    const float ay = std::fabs(direction[1]);
    const float az = std::fabs(direction[2]);
    std::uint32_t face = 0;
    float sc = 0.0f;
    float tc = 0.0f;
    float major = 0.0f;
    if (ax >= ay && ax >= az) {
        const bool positive = direction[0] >= 0.0f;
        face = positive ? 0 : 1;
        sc = positive ? -direction[2] : direction[2];
        tc = -direction[1];
        major = ax;
    } else if (ay >= az) {
        const bool positive = direction[1] >= 0.0f;
        face = positive ? 2 : 3;
        sc = direction[0];
        tc = positive ? direction[2] : -direction[2];
        major = ay;
    } else {
        const bool positive = direction[2] >= 0.0f;
        face = positive ? 4 : 5;
        sc = positive ? direction[0] : -direction[0];
        tc = -direction[1];
        major = az;
    }
    // Texel coordinates with centres at integers, clamped to 0 to size - 1 so edge samples repeat
    // the edge texel instead of crossing into a neighbouring face; with size 4, sc / major = -0.75
    // gives 0.125 * 4 - 0.5 = 0.
    const float last = static_cast<float>(size - 1);
    const float a = std::clamp(((sc / major + 1.0f) * 0.5f) * static_cast<float>(size) - 0.5f, 0.0f, last);
    const float b = std::clamp(((tc / major + 1.0f) * 0.5f) * static_cast<float>(size) - 0.5f, 0.0f, last);
    const auto x0 = static_cast<std::uint32_t>(std::floor(a));
    const auto y0 = static_cast<std::uint32_t>(std::floor(b));
    // Stays inside the face; at the last texel the clamped coordinate makes fx or fy 0, so the
    // repeated texel adds nothing.
    const std::uint32_t x1 = std::min(x0 + 1, size - 1);
    const std::uint32_t y1 = std::min(y0 + 1, size - 1);
    const float fx = a - static_cast<float>(x0);
    const float fy = b - static_cast<float>(y0);
    // Faces are stored one after another, each size * size texels in rows.
    const std::size_t base = static_cast<std::size_t>(face) * size * size;
    const auto texel = [&](std::uint32_t x, std::uint32_t y) -> const Vec3& {
        return source[base + static_cast<std::size_t>(y) * size + x];
    };
    Vec3 value{};
    for (int c = 0; c < 3; ++c) {
        const float top = texel(x0, y0)[c] * (1.0f - fx) + texel(x1, y0)[c] * fx;
        const float bottom = texel(x0, y1)[c] * (1.0f - fx) + texel(x1, y1)[c] * fx;
        value[c] = top * (1.0f - fy) + bottom * fy;
    }
    return value;
}

// 0.5 maps to 127.5 and rounds to 128; the value is scaled directly, with no sRGB encoding on the
// way out.
std::uint8_t encode(float linear) {
    // Written so that a NaN lands on 0 instead of reaching the rounding.
    const float clamped = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

// Four bytes per texel: red, green, blue, then alpha fixed at 255.
void store(std::span<std::uint8_t> output, std::size_t texel, const Vec3& value) {
    std::uint8_t* out = output.data() + texel * 4;
    out[0] = encode(value[0]);
    out[1] = encode(value[1]);
    out[2] = encode(value[2]);
    out[3] = 255;
}

// Throws unless the block holds exactly six faces of output_size squared RGBA texels.
void check_level_bytes(std::span<std::uint8_t> output, std::uint32_t output_size) {
    if (output.size() != static_cast<std::size_t>(output_size) * output_size * 6 * 4) {
        throw std::logic_error("environment level block has the wrong size");
    }
}

// Writes one bilinear source lookup per texel, face by face and row by row, with no convolution.
void resample_level(std::span<const Vec3> source, std::uint32_t source_size, std::uint32_t output_size,
                    std::span<std::uint8_t> output) {
    check_level_bytes(output, output_size);
    std::size_t texel = 0;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (std::uint32_t row = 0; row < output_size; ++row) {
            for (std::uint32_t column = 0; column < output_size; ++column, ++texel) {
                store(output, texel, lookup(source, source_size, texel_direction(face, row, column, output_size)));
            }
        }
    }
}

}  // namespace

// Every set gets the same azimuths and the same u sequence, so sample i differs between sets only
// in elevation. phi steps by 2π/64 per sample, and u is at most 63/64 because only six bits are
// reversed.
Samples::Samples() {
    for (std::uint32_t i = 0; i < samples_per_set; ++i) {
        const float phi = static_cast<float>(i) * 6.2831855f * 0.015625f;
        const float cos_phi = std::cos(phi);
        const float sin_phi = std::sin(phi);
        const float u = static_cast<float>(reverse_six_bits(i)) / 64.0f;
        for (std::uint32_t set = 0; set < sample_sets; ++set) {
            float z = 0.0f;
            float s = 0.0f;
            if (set == 0) {
                // Cosine set: z = sqrt(1 - u) distributes directions by the cosine of their angle
                // to +z.
                z = std::sqrt(1.0f - u);
                s = std::sqrt(u);
            } else {
                // GGX half-vector elevation: with factor -1 (set 1) the fraction is (1 - u) / (1 -
                // u) = 1, so every direction is +z, and u below 1 keeps it from becoming 0 / 0;
                // with factor 0 (set 6) it reduces to the cosine set's sqrt(1 - u).
                z = std::sqrt((1.0f - u) / (1.0f + ggx_alpha_squared_minus_one[set] * u));
                s = std::sqrt(std::max(1.0f - z * z, 0.0f));
            }
            // Laid out set by set, three floats per direction.
            float* direction = directions.data() + (set * samples_per_set + i) * 3;
            direction[0] = s * cos_phi;
            direction[1] = s * sin_phi;
            direction[2] = z;
        }
    }
}

// Built on the first call and initialised once even under concurrent first calls, as C++11
// guarantees for function-local statics.
const Samples& samples() {
    static const Samples table;
    return table;
}

const std::array<float, 256>& srgb_to_linear() {
    // Standard sRGB decoding of each 8-bit value, computed in double and stored as float: 0 maps
    // to 0 and 255 to 1.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (std::size_t c = 0; c < values.size(); ++c) {
            const double v = static_cast<double>(c) / 255.0;
            values[c] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return values;
    }();
    return table;
}

// Throws on a wrong output size or set index. Diffuse mode averages the source over the set's
// directions taken as sample directions; specular mode treats them as half-vectors, mirrors the
// normal about each, and weights each mirrored lookup by its cosine with the normal.
void convolve_level(std::span<const Vec3> source, std::uint32_t source_size, std::uint32_t output_size, bool specular,
                    std::uint32_t set, std::span<std::uint8_t> output) {
    check_level_bytes(output, output_size);
    if (set >= sample_sets) throw std::logic_error("environment sample set out of range");
    const float* directions = samples().set(set);
    std::size_t texel = 0;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (std::uint32_t row = 0; row < output_size; ++row) {
            for (std::uint32_t column = 0; column < output_size; ++column, ++texel) {
                const Vec3 normal = normalise(texel_direction(face, row, column, output_size));
                // The helper axis keeps the cross product away from zero when the normal is close
                // to plus or minus z.
                const Vec3 reference = std::fabs(normal[2]) < 0.999f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{1.0f, 0.0f, 0.0f};
                const Vec3 tangent = normalise(cross(reference, normal));
                const Vec3 bitangent = cross(normal, tangent);
                Vec3 sum{};
                float weight = 0.0f;
                for (std::size_t k = 0; k < samples_per_set; ++k) {
                    const float* d = directions + k * 3;
                    Vec3 h{};
                    // Rotates the sample out of tangent space, where +z is the normal, into the
                    // texel's frame.
                    for (int c = 0; c < 3; ++c) h[c] = d[0] * tangent[c] + d[1] * bitangent[c] + d[2] * normal[c];
                    if (!specular) {
                        const Vec3 value = lookup(source, source_size, h);
                        for (int c = 0; c < 3; ++c) sum[c] += value[c];
                        continue;
                    }
                    const float n_dot_h = dot(normal, h);
                    Vec3 l{};
                    // l = 2 (n·h) h - n is the normal mirrored about h; for set 1, h equals the
                    // normal and so does l.
                    for (int c = 0; c < 3; ++c) l[c] = 2.0f * n_dot_h * h[c] - normal[c];
                    const float w = std::max(dot(normal, l), 0.0f);
                    // Directions below the surface add nothing and are left out of the weight sum.
                    if (w == 0.0f) continue;
                    const Vec3 value = lookup(source, source_size, l);
                    for (int c = 0; c < 3; ++c) sum[c] += w * value[c];
                    weight += w;
                }
                // Diffuse divides by the sample count since every sample counts equally; specular
                // divides by the total cosine weight.
                const float divisor = specular ? weight : static_cast<float>(samples_per_set);
                store(output, texel, {sum[0] / divisor, sum[1] / divisor, sum[2] / divisor});
            }
        }
    }
}

}  // namespace modern_environment_detail

namespace {

// Zeroed RGBA storage for six size-by-size faces, base level only.
assets::Image empty_cube(std::uint32_t size) {
    assets::Image image;
    image.width = size;
    image.height = size;
    image.faces = 6;
    image.pixels.resize(static_cast<std::size_t>(size) * size * 6 * 4);
    return image;
}

}  // namespace

// Rejects anything other than a nonempty square six-face cube with storage and levels, then
// repeats the check on the decoded image.
ModernEnvironment prepare_modern_environment(const assets::GpuImage& source) {
    using modern_environment_detail::convolve_level;
    if (source.faces != 6 || source.width == 0 || source.width != source.height || source.storage.empty() ||
        source.levels.empty()) {
        throw std::runtime_error("modern environment requires a nonempty square six-face authored cube");
    }
    std::vector<std::array<float, 3>> linear;
    std::uint32_t size = 0;
    {
        // The decoded image lives only in this block, so its pixels are released before
        // convolution starts.
        const assets::Image decoded = assets::decode_gpu_image(source);
        size = decoded.width;
        const std::size_t texels = static_cast<std::size_t>(size) * size * 6;
        if (size == 0 || decoded.height != size || decoded.faces != 6 || decoded.pixels.size() < texels * 4) {
            throw std::runtime_error("modern environment requires a nonempty square six-face authored cube");
        }
        // Only red, green and blue are kept; the source alpha is dropped.
        const auto& table = modern_environment_detail::srgb_to_linear();
        linear.resize(texels);
        for (std::size_t i = 0; i < texels; ++i) {
            const std::uint8_t* texel = decoded.pixels.data() + i * 4;
            linear[i] = {table[texel[0]], table[texel[1]], table[texel[2]]};
        }
    }

    // Irradiance uses the cosine set 0 in diffuse mode; prefiltered level 0 is a plain resample.
    ModernEnvironment result{empty_cube(modern_irradiance_size), empty_cube(modern_prefiltered_size)};
    convolve_level(linear, size, modern_irradiance_size, false, 0, result.irradiance.pixels);
    modern_environment_detail::resample_level(linear, size, modern_prefiltered_size, result.prefiltered.pixels);

    assets::Image& prefiltered = result.prefiltered;
    std::uint64_t offset = 0;
    // Lower levels halve in size per level and are packed back to back in lower_level_bytes: for a
    // base size of 64, level 1 is 32 x 32 x 6 x 4 = 24576 bytes at offset 0 and level 2 starts at
    // 24576.
    for (std::uint32_t level = 1; level < modern_prefiltered_levels; ++level) {
        const std::uint32_t level_size = modern_prefiltered_size >> level;
        prefiltered.levels.push_back({level_size, level_size, offset});
        offset += static_cast<std::uint64_t>(level_size) * level_size * 6 * 4;
    }
    // Every offset is known before any level is written, so the spans below all point into one
    // allocation that is not resized again.
    prefiltered.lower_level_bytes.resize(offset);
    for (std::uint32_t level = 1; level < modern_prefiltered_levels; ++level) {
        const assets::ImageLevel& entry = prefiltered.levels[level - 1];
        const std::size_t bytes = static_cast<std::size_t>(entry.width) * entry.height * 6 * 4;
        // Level n uses sample set n + 1, a rougher GGX set for each smaller level; the set index
        // must stay below sample_sets or convolve_level throws.
        convolve_level(linear, size, entry.width, true, level + 1,
                       std::span(prefiltered.lower_level_bytes).subspan(entry.offset, bytes));
    }
    return result;
}

}  // namespace vrel::rendering::quality
