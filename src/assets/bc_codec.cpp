/*
 * Encodes and decodes single 4x4 BC1, BC2 and BC3 blocks. Decoding expands the 5-6-5 colour
 * endpoints into a palette, then reads the 2-bit colour indices and, for BC2 and BC3, the alpha
 * half from the first 8 bytes. Encoding first snaps each texel to the representable grid,
 * optionally spreading rounding error Floyd–Steinberg style within the block. It then fits a
 * colour line in a luminance-weighted space (fit_colour_line), packs its endpoints and picks
 * indices against the endpoints the decoder will rebuild. BC2 stores explicit 4-bit alpha, and BC3
 * fits two alpha endpoints in either 6-value or 8-value mode.
 */
#include "assets/bc_codec.hpp"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <stdexcept>

namespace vrel::assets::detail {
namespace {

// Colour channels are fitted in a luminance-weighted space; the weights are
// the single-precision quotients of the luminance coefficients over green's.
constexpr float weight_red = 0.2125f / 0.7154f;
constexpr float weight_blue = 0.0721f / 0.7154f;
// Inverses of the weights, used to map fitted weighted endpoints back to plain RGB before packing.
constexpr float unweight_red = 0.7154f / 0.2125f;
constexpr float unweight_blue = 0.7154f / 0.0721f;

// Per step along the line from endpoint x to y: down weights x, up weights y, and map turns the
// step position into the block index. Indices 0 and 1 are the endpoints and the interpolants
// follow, so with 4 steps position 1 (one third) is index 2.
constexpr float rgb3_down[3] = {1.0f, 1.0f / 2, 0.0f};
constexpr float rgb3_up[3] = {0.0f, 1.0f / 2, 1.0f};
constexpr int rgb3_map[3] = {0, 2, 1};
constexpr float rgb4_down[4] = {1.0f, 2.0f / 3, 1.0f / 3, 0.0f};
constexpr float rgb4_up[4] = {0.0f, 1.0f / 3, 2.0f / 3, 1.0f};
constexpr int rgb4_map[4] = {0, 2, 3, 1};
// Same scheme for alpha: 6-value mode sends positions 1..4 to indices 2..5, and 8-value mode sends
// positions 1..6 to indices 2..7.
constexpr float alpha6_down[6] = {1.0f, 4.0f / 5, 3.0f / 5, 2.0f / 5, 1.0f / 5, 0.0f};
constexpr float alpha6_up[6] = {0.0f, 1.0f / 5, 2.0f / 5, 3.0f / 5, 4.0f / 5, 1.0f};
constexpr int alpha6_map[6] = {0, 2, 3, 4, 5, 1};
constexpr float alpha8_down[8] = {1.0f, 6.0f / 7, 5.0f / 7, 4.0f / 7, 3.0f / 7, 2.0f / 7, 1.0f / 7, 0.0f};
constexpr float alpha8_up[8] = {0.0f, 1.0f / 7, 2.0f / 7, 3.0f / 7, 4.0f / 7, 5.0f / 7, 6.0f / 7, 1.0f};
constexpr int alpha8_map[8] = {0, 2, 3, 4, 5, 6, 7, 1};

struct Vec3 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};
Vec3 operator+(Vec3 x, Vec3 y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b};
}
Vec3 operator-(Vec3 x, Vec3 y) {
    return {x.r - y.r, x.g - y.g, x.b - y.b};
}
Vec3 operator*(Vec3 x, float s) {
    return {x.r * s, x.g * s, x.b * s};
}
float dot(Vec3 x, Vec3 y) {
    return x.r * y.r + x.g * y.g + x.b * y.b;
}

// Per-texel error accumulator of the in-block error diffusion.
using Errors = std::array<float, 16>;

// Pushes a texel's error right (7/16), below-left (3/16), below (5/16) and below-right (1/16) in
// row-major order. Shares that would leave the 4x4 block are dropped, so texel 15 spreads nothing.
void diffuse(Errors& errors, int texel, float difference) {
    const int column = texel & 3;
    const int row = texel >> 2;
    if (column != 3) errors[texel + 1] += difference * (7.0f / 16);
    if (row == 3) return;
    if (column != 0) errors[texel + 3] += difference * (3.0f / 16);
    errors[texel + 4] += difference * (5.0f / 16);
    if (column != 3) errors[texel + 5] += difference * (1.0f / 16);
}

// Little-endian, as block words are stored.
std::uint16_t load16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
std::uint32_t load32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}
void store16(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
void store32(std::uint8_t* bytes, std::uint32_t value) {
    store16(bytes, value & 0xFFFF);
    store16(bytes + 2, value >> 16);
}

// Scales each field to [0, 1], e.g. 0xFFFF becomes white with alpha 1.
BcTexel expand565(std::uint16_t colour) {
    return {static_cast<float>(colour >> 11) * (1.0f / 31), static_cast<float>((colour >> 5) & 63) * (1.0f / 63),
            static_cast<float>(colour & 31) * (1.0f / 31), 1.0f};
}

// c0 > c1 selects four colours with two thirds interpolants. Otherwise there are three colours and
// index 3 is all zero, alpha included, so it decodes as transparent black.
void decode_colour(const std::uint8_t* bytes, BcTexelBlock& texels) {
    const std::uint16_t c0 = load16(bytes);
    const std::uint16_t c1 = load16(bytes + 2);
    const std::uint32_t indices = load32(bytes + 4);
    BcTexel palette[4] = {expand565(c0), expand565(c1), {}, {}};
    for (int channel = 0; channel < 4; ++channel) {
        const float start = palette[0][channel];
        const float span = palette[1][channel] - start;
        if (c0 > c1) {
            palette[2][channel] = start + span * (1.0f / 3);
            palette[3][channel] = start + span * (2.0f / 3);
        } else {
            palette[2][channel] = start + span * 0.5f;
            palette[3][channel] = 0.0f;
        }
    }
    for (int texel = 0; texel < 16; ++texel) texels[texel] = palette[(indices >> (2 * texel)) & 3];
}

std::uint32_t pack565(Vec3 colour) {
    const float r = std::clamp(colour.r, 0.0f, 1.0f);
    const float g = std::clamp(colour.g, 0.0f, 1.0f);
    const float b = std::clamp(colour.b, 0.0f, 1.0f);
    // Clamps and then rounds to nearest, so 0.5 red gives 16 of 31.
    return (static_cast<std::uint32_t>(static_cast<int>(r * 31.0f + 0.5f)) << 11) |
           (static_cast<std::uint32_t>(static_cast<int>(g * 63.0f + 0.5f)) << 5) |
           static_cast<std::uint32_t>(static_cast<int>(b * 31.0f + 0.5f));
}

// Returns a packed endpoint in weighted space, so indices are chosen against what the decoder will
// reproduce rather than the unquantised fit.
Vec3 weighted_endpoint(std::uint16_t colour) {
    const BcTexel expanded = expand565(colour);
    return {expanded[0] * weight_red, expanded[1], expanded[2] * weight_blue};
}

// Least-squares refinement of the two endpoints of the line through the points.
void fit_colour_line(const Vec3 (&points)[16], int steps, Vec3& x, Vec3& y) {
    // The initial corners are the largest and smallest weighted values, so the min/max pass yields
    // the bounding box of the points.
    x = {weight_red, 1.0f, weight_blue};
    y = {0.0f, 0.0f, 0.0f};
    for (const Vec3& point : points) {
        x = {std::min(x.r, point.r), std::min(x.g, point.g), std::min(x.b, point.b)};
        y = {std::max(y.r, point.r), std::max(y.g, point.g), std::max(y.b, point.b)};
    }
    const float length = dot(y - x, y - x);
    // All points identical: both endpoints are that colour.
    if (length < FLT_MIN) return;

    // The bounding box gives the axis extents; pick the diagonal the points follow.
    const Vec3 direction = y - x;
    const Vec3 scaled{direction.r / length, direction.g / length, direction.b / length};
    const Vec3 middle = (x + y) * 0.5f;
    // Each sum scores one box diagonal by the squared projections of the centred points onto it.
    // The box's x and y corners are first normalised by the squared length so scales compare.
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const Vec3& point : points) {
        const Vec3 centred = point - middle;
        const Vec3 p{centred.r * scaled.r, centred.g * scaled.g, centred.b * scaled.b};
        const float d0 = p.r + p.g + p.b;
        const float d1 = p.r + p.g - p.b;
        const float d2 = p.r - p.g + p.b;
        const float d3 = p.r - p.g - p.b;
        sums[0] += d0 * d0;
        sums[1] += d1 * d1;
        sums[2] += d2 * d2;
        sums[3] += d3 * d3;
    }
    int winner = 0;
    for (int k = 1; k < 4; ++k) {
        if (sums[k] > sums[winner]) winner = k;
    }
    // Swapping a channel between x and y moves the endpoints to the winning diagonal: swapping
    // green flips diagonals 2 and 3, and swapping blue flips 1 and 3.
    if (winner == 2 || winner == 3) std::swap(x.g, y.g);
    if (winner == 1 || winner == 3) std::swap(x.b, y.b);
    // Very short lines skip refinement and keep the box diagonal.
    if (length < 1.0f / 4096) return;

    const float* down = steps == 3 ? rgb3_down : rgb4_down;
    const float* up = steps == 3 ? rgb3_up : rgb4_up;
    const float last = static_cast<float>(steps - 1);
    constexpr float settled = (0.25f / 64) * (0.25f / 64);
    // Up to eight least-squares passes. Each point snaps to its nearest step, and the endpoints
    // then move by the error gradient over the curvature.
    for (int iteration = 0; iteration < 8; ++iteration) {
        Vec3 step[4];
        for (int k = 0; k < steps; ++k) step[k] = x * down[k] + y * up[k];
        Vec3 axis = y - x;
        const float axis_length = dot(axis, axis);
        if (axis_length < 1.0f / 4096) return;
        // After scaling, dot(point - x, axis) gives the position in step units, 0 at x and last at
        // y.
        axis = {axis.r * last / axis_length, axis.g * last / axis_length, axis.b * last / axis_length};
        float cc = 0.0f;
        float dd = 0.0f;
        Vec3 dx;
        Vec3 dy;
        for (const Vec3& point : points) {
            const float t = dot(point - x, axis);
            const int position = t <= 0.0f ? 0 : t >= last ? steps - 1 : static_cast<int>(t + 0.5f);
            const Vec3 difference = step[position] - point;
            // The /8 cancels in the updates below (dx/cc), but it scales dx and dy for the settled
            // test, which needs each component's squared shift under (0.25/64)^2.
            const float c = down[position] / 8;
            const float d = up[position] / 8;
            cc += c * down[position];
            dx = dx + difference * c;
            dd += d * up[position];
            dy = dy + difference * d;
        }
        if (cc > 0.0f) x = x + dx * (-1.0f / cc);
        if (dd > 0.0f) y = y + dy * (-1.0f / dd);
        if (dx.r * dx.r < settled && dx.g * dx.g < settled && dx.b * dx.b < settled && dy.r * dy.r < settled &&
            dy.g * dy.g < settled && dy.b * dy.b < settled) {
            return;
        }
    }
}

// colour_key treats alpha below 0.5 as transparent and is set only for BC1. Any transparent texel
// forces three-colour mode, because only that mode has the transparent index 3.
void encode_rgb(const BcTexelBlock& texels, bool colour_key, std::uint8_t* target, Dither dither) {
    int steps = 4;
    if (colour_key) {
        int transparent = 0;
        for (const BcTexel& texel : texels) transparent += texel[3] < 0.5f ? 1 : 0;
        // All transparent: c0 = 0 <= c1 = 0xFFFF selects three-colour mode, and every index 3
        // decodes to transparent black.
        if (transparent == 16) {
            store16(target, 0x0000);
            store16(target + 2, 0xFFFF);
            store32(target + 4, 0xFFFFFFFF);
            return;
        }
        if (transparent > 0) steps = 3;
    }
    const bool diffusing = dither == Dither::on;

    Vec3 points[16];
    {
        // Snaps texels to the 5-6-5 grid first, with diffusion when dithering, so the fit sees
        // colours the endpoints can hold. These error arrays are only for this pass.
        Errors red{}, green{}, blue{};
        for (int i = 0; i < 16; ++i) {
            const float r = texels[i][0] + red[i];
            const float g = texels[i][1] + green[i];
            const float b = texels[i][2] + blue[i];
            const float qr = static_cast<float>(static_cast<int>(r * 31.0f + 0.5f)) * (1.0f / 31);
            const float qg = static_cast<float>(static_cast<int>(g * 63.0f + 0.5f)) * (1.0f / 63);
            const float qb = static_cast<float>(static_cast<int>(b * 31.0f + 0.5f)) * (1.0f / 31);
            points[i] = {qr * weight_red, qg, qb * weight_blue};
            if (diffusing) {
                diffuse(red, i, r - qr);
                diffuse(green, i, g - qg);
                diffuse(blue, i, b - qb);
            }
        }
    }

    Vec3 x;
    Vec3 y;
    fit_colour_line(points, steps, x, y);
    const std::uint32_t a = pack565({x.r * unweight_red, x.g, x.b * unweight_blue});
    const std::uint32_t b = pack565({y.r * unweight_red, y.g, y.b * unweight_blue});
    const bool three = steps == 3;
    // In four-colour mode, equal endpoints need no indices: index 0 returns c0 whatever mode the
    // decoder infers.
    if (!three && a == b) {
        store16(target, a);
        store16(target + 2, b);
        store32(target + 4, 0);
        return;
    }
    // The order of endpoints chooses the mode. Three-colour needs c0 <= c1 and four-colour needs
    // c0 > c1, e.g. a = 0x1234 and b = 0x5678 in four-colour mode store c0 = b.
    const std::uint16_t c0 = static_cast<std::uint16_t>(three == (a <= b) ? a : b);
    const std::uint16_t c1 = static_cast<std::uint16_t>(three == (a <= b) ? b : a);

    Vec3 step[4];
    step[0] = weighted_endpoint(c0);
    step[1] = weighted_endpoint(c1);
    const Vec3 span = step[1] - step[0];
    if (three) {
        step[2] = step[0] + span * 0.5f;
    } else {
        step[2] = step[0] + span * (1.0f / 3);
        step[3] = step[0] + span * (2.0f / 3);
    }
    const float last = static_cast<float>(steps - 1);
    Vec3 axis;
    // A zero axis is left only when three-colour endpoints coincide, and then every opaque t is 0,
    // giving index 0.
    if (c0 != c1) axis = span * (last / dot(span, span));
    const int* map = three ? rgb3_map : rgb4_map;

    std::uint32_t indices = 0;
    // Second diffusion pass, in weighted units, against the palette actually stored. The errors
    // are added after weighting to match.
    Errors red{}, green{}, blue{};
    for (int i = 0; i < 16; ++i) {
        // In three-colour mode a texel with alpha below 0.5 keeps index 3 and spreads no error.
        int index = 3;
        if (!three || texels[i][3] >= 0.5f) {
            const Vec3 colour{texels[i][0] * weight_red + red[i], texels[i][1] + green[i],
                              texels[i][2] * weight_blue + blue[i]};
            const Vec3 offset = colour - step[0];
            const float t = offset.b * axis.b + offset.g * axis.g + offset.r * axis.r;
            // Values past either end take endpoint indices 0 (c0) or 1 (c1). Values in between
            // round to the nearest step and go through map.
            index = t <= 0.0f ? 0 : t >= last ? 1 : map[static_cast<int>(t + 0.5f)];
            if (diffusing) {
                const Vec3 difference = colour - step[index];
                diffuse(red, i, difference.r);
                diffuse(green, i, difference.g);
                diffuse(blue, i, difference.b);
            }
        }
        indices |= static_cast<std::uint32_t>(index) << (2 * i);
    }
    store16(target, c0);
    store16(target + 2, c1);
    store32(target + 4, indices);
}

void encode_bc1(const BcTexelBlock& texels, std::uint8_t* target, Dither dither) {
    if (dither == Dither::off) {
        encode_rgb(texels, true, target, Dither::off);
        return;
    }
    // Dithered BC1 first settles each alpha to 0 or 1 so that the punch-through
    // texels are chosen with the error spread over the block.
    BcTexelBlock settled = texels;
    Errors errors{};
    for (int i = 0; i < 16; ++i) {
        const float value = texels[i][3] + errors[i];
        const float quantised = static_cast<float>(static_cast<int>(value + 0.5f));
        settled[i][3] = quantised;
        diffuse(errors, i, value - quantised);
    }
    encode_rgb(settled, true, target, Dither::on);
}

// Each texel's alpha becomes a rounded 4-bit value. Even texels fill the low nibble and odd texels
// the high nibble of byte i/2.
void encode_bc2_alpha(const BcTexelBlock& texels, std::uint8_t* target, Dither dither) {
    Errors errors{};
    std::memset(target, 0, 8);
    for (int i = 0; i < 16; ++i) {
        const float value = texels[i][3] + errors[i];
        const int nibble = static_cast<int>(value * 15.0f + 0.5f);
        // Masking keeps an out-of-range input from spilling into its neighbour's nibble.
        target[i / 2] |= static_cast<std::uint8_t>((nibble & 15) << (4 * (i & 1)));
        if (dither == Dither::on) diffuse(errors, i, value - static_cast<float>(nibble) * (1.0f / 15));
    }
}

void encode_bc3_alpha(const BcTexelBlock& texels, std::uint8_t* target, Dither dither) {
    const bool diffusing = dither == Dither::on;
    float quantised[16];
    float smallest = texels[0][3];
    float largest = texels[0][3];
    {
        Errors errors{};
        for (int i = 0; i < 16; ++i) {
            const float value = texels[i][3] + errors[i];
            // Snaps alpha to 8-bit steps, diffusing when dithering, before any endpoints are
            // chosen.
            const float q = static_cast<float>(static_cast<int>(value * 255.0f + 0.5f)) * (1.0f / 255);
            quantised[i] = q;
            smallest = std::min(smallest, q);
            largest = std::max(largest, q);
            if (diffusing) diffuse(errors, i, value - q);
        }
    }
    std::memset(target, 0, 8);
    // Fully opaque block: both endpoints 255 with all indices 0.
    if (smallest == 1.0f) {
        target[0] = 255;
        target[1] = 255;
        return;
    }
    // Any exact 0 or 1 selects 6-value mode, whose indices 6 and 7 hold exact 0 and 1. Endpoints
    // are then fitted only over the values strictly between.
    const bool six = smallest == 0.0f || largest == 1.0f;
    const int values = six ? 6 : 8;
    const float* down = six ? alpha6_down : alpha8_down;
    const float* up = six ? alpha6_up : alpha8_up;
    const int* map = six ? alpha6_map : alpha8_map;
    const float last = static_cast<float>(values - 1);

    float x = 1.0f;
    float y = 0.0f;
    for (const float q : quantised) {
        if (six) {
            if (q > 0.0f && q < x) x = q;
            if (q < 1.0f && q > y) y = q;
        } else {
            x = std::min(x, q);
            y = std::max(y, q);
        }
    }
    // One distinct interior value would make a zero range; widening y to 1 keeps two distinct
    // endpoints.
    if (six && x == y) y = 1.0f;

    for (int iteration = 0; iteration < 8; ++iteration) {
        if (y - x < 1.0f / 256) break;
        const float scale = last / (y - x);
        float step[8];
        for (int k = 0; k < values; ++k) step[k] = down[k] * x + up[k] * y;
        float dx = 0.0f, dxx = 0.0f, dy = 0.0f, dyy = 0.0f;
        for (const float p : quantised) {
            const float t = (p - x) * scale;
            int position;
            if (t <= 0.0f) {
                // In 6-value mode, values nearer 0 than x, or nearer 1 than y, are left to the
                // fixed codes and do not pull the endpoints.
                if (six && p <= x * 0.5f) continue;
                position = 0;
            } else if (t >= last) {
                if (six && p >= (y + 1.0f) * 0.5f) continue;
                position = values - 1;
            } else {
                position = static_cast<int>(t + 0.5f);
            }
            const float d = p - step[position];
            dx += d * down[position];
            dxx += down[position] * down[position];
            dy += d * up[position];
            dyy += up[position] * up[position];
        }
        if (dxx > 0.0f) x = x - dx / dxx;
        if (dyy > 0.0f) y = y - dy / dyy;
        // Keeps x <= y, which the byte ordering below relies on.
        if (y < x) std::swap(x, y);
        if (dx * dx < 1.0f / 64 && dy * dy < 1.0f / 64) break;
    }

    // Clamps to [0, 1] and rounds each endpoint to a byte.
    const int a = x < 0.0f ? 0 : static_cast<int>(std::min(x, 1.0f) * 255.0f + 0.5f);
    const int b = y < 0.0f ? 0 : static_cast<int>(std::min(y, 1.0f) * 255.0f + 0.5f);
    // Equal endpoints in 8-value mode need no indices: index 0 yields a0 in either decoded mode.
    if (!six && a == b) {
        target[0] = static_cast<std::uint8_t>(a);
        target[1] = static_cast<std::uint8_t>(b);
        return;
    }
    // The decoder picks 8 values when a0 > a1, so the larger endpoint goes first. 6-value mode
    // needs a0 <= a1, which a <= b already gives.
    const int a0 = six ? a : b;
    const int a1 = six ? b : a;
    target[0] = static_cast<std::uint8_t>(a0);
    target[1] = static_cast<std::uint8_t>(a1);

    float step[8];
    step[0] = static_cast<float>(a0) * (1.0f / 255);
    step[1] = static_cast<float>(a1) * (1.0f / 255);
    const float inverse = six ? 1.0f / 5 : 1.0f / 7;
    for (int j = 1; j <= values - 2; ++j) {
        // The same interpolants as decode_bc_block with k = j + 1, so index choice matches the
        // decoded palette.
        step[j + 1] = (static_cast<float>(values - 1 - j) * step[0] + static_cast<float>(j) * step[1]) * inverse;
    }
    if (six) {
        step[6] = 0.0f;
        step[7] = 1.0f;
    }
    // A zero scale (equal endpoints) gives every t = 0, so the index is 0 or, in 6-value mode, 6.
    const float scale = step[1] == step[0] ? 0.0f : last / (step[1] - step[0]);
    std::uint64_t bits = 0;
    Errors errors{};
    // Indices are chosen from the original alpha plus diffused error, not from the 8-bit snapped
    // values used for fitting.
    for (int i = 0; i < 16; ++i) {
        const float v = texels[i][3] + errors[i];
        const float t = (v - step[0]) * scale;
        int index;
        if (t <= 0.0f) {
            // In 6-value mode, values at or below half of step[0] go to exact 0 (index 6). At the
            // top, values at or above the midpoint of step[1] and 1 go to index 7.
            index = six && v <= step[0] * 0.5f ? 6 : 0;
        } else if (t >= last) {
            index = six && v >= (step[1] + 1.0f) * 0.5f ? 7 : 1;
        } else {
            index = map[static_cast<int>(t + 0.5f)];
        }
        if (diffusing) diffuse(errors, i, v - step[index]);
        bits |= static_cast<std::uint64_t>(index) << (3 * i);
    }
    // Sixteen 3-bit indices fill 48 bits, stored little-endian in bytes 2 to 7.
    for (int k = 0; k < 6; ++k) target[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(std::string("GPU BC codec: ") + message);
}

}  // namespace

std::size_t bc_block_bytes(GpuImageFormat format) {
    switch (format) {
        case GpuImageFormat::bc1:
            return 8;
        case GpuImageFormat::bc2:
        case GpuImageFormat::bc3:
            return 16;
        default:
            fail("non-BC format");
    }
}

void decode_bc_block(GpuImageFormat format, std::span<const std::uint8_t> block, BcTexelBlock& texels) {
    const std::size_t size = bc_block_bytes(format);
    if (block.size() < size) fail("truncated block");
    if (format == GpuImageFormat::bc1) {
        decode_colour(block.data(), texels);
        return;
    }
    // In BC2 and BC3 the colour half sits in bytes 8 to 15. Its alpha channel is then overwritten
    // from the first 8 bytes.
    decode_colour(block.data() + 8, texels);
    if (format == GpuImageFormat::bc2) {
        for (int i = 0; i < 16; ++i) {
            const int nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
            texels[i][3] = static_cast<float>(nibble) * (1.0f / 15);
        }
        return;
    }
    const int a0 = block[0];
    const int a1 = block[1];
    const float first = static_cast<float>(a0) * (1.0f / 255);
    const float second = static_cast<float>(a1) * (1.0f / 255);
    float palette[8] = {first, second};
    // a0 > a1 gives six interpolants. Otherwise there are four interpolants plus exact 0 and 1 at
    // indices 6 and 7.
    if (a0 > a1) {
        for (int k = 2; k < 8; ++k) {
            palette[k] = (static_cast<float>(8 - k) * first + static_cast<float>(k - 1) * second) * (1.0f / 7);
        }
    } else {
        for (int k = 2; k < 6; ++k) {
            palette[k] = (static_cast<float>(6 - k) * first + static_cast<float>(k - 1) * second) * (1.0f / 5);
        }
        palette[6] = 0.0f;
        palette[7] = 1.0f;
    }
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= std::uint64_t{block[2 + k]} << (8 * k);
    for (int i = 0; i < 16; ++i) texels[i][3] = palette[(bits >> (3 * i)) & 7];
}

void encode_bc_block(GpuImageFormat format, const BcTexelBlock& texels, std::span<std::uint8_t> target, Dither dither) {
    const std::size_t size = bc_block_bytes(format);
    if (target.size() < size) fail("truncated target block");
    switch (format) {
        case GpuImageFormat::bc1:
            encode_bc1(texels, target.data(), dither);
            return;
        case GpuImageFormat::bc2:
            encode_bc2_alpha(texels, target.data(), dither);
            // colour_key is off here, so the colour half always uses four-colour mode and
            // transparency comes only from the alpha half.
            encode_rgb(texels, false, target.data() + 8, dither);
            return;
        default:
            encode_bc3_alpha(texels, target.data(), dither);
            encode_rgb(texels, false, target.data() + 8, dither);
            return;
    }
}

}  // namespace vrel::assets::detail
