/*
 * Derives the texture that is actually uploaded from an authored one-face GPU image under a
 * runtime context. decide_key picks the colour-key mode, and plan_fit works out the requested,
 * physical and content sizes and the mip level count. derive_gpu_image_upload then converts or
 * resamples each kept authored level into the target format, applies the key, and generates the
 * remaining levels each from the level above. Block formats are handed to fit_block_image with the
 * same plan. The plan is stored on the result as a GpuImageDerivation.
 */
#include "assets/gpu_image_fitting.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "assets/gpu_image_fitting_plan.hpp"
#include "assets/gpu_image_resampling.hpp"

namespace vrel::assets {
namespace {

using detail::BlackKey;
using detail::Channels;
using detail::ChannelValues;
using detail::Dither;
using detail::FitPlan;

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(std::string("GPU image runtime: ") + message);
}

// These are raw source_format values compared below, and they are the only two this file tells
// apart.
constexpr std::uint8_t dds_source = 1;
constexpr std::uint8_t skin_source = 4;

// Returns size >> times, but never below 1, and shifts of 32 or more are handled without shifting.
// For example, 256 at 3 gives 32, and 5 at 4 gives 0, which is returned as 1.
std::uint32_t half_at_least_one(std::uint32_t size, std::uint32_t times) {
    const std::uint32_t halved = times >= 32 ? 0 : size >> times;
    return halved == 0 ? 1 : halved;
}

// active turns keying on, first_pixel keys on the colour of the first texel of level 0, and black
// selects BlackKey::on during pixel conversion. Both modes can be set together.
struct KeyDecision {
    bool active = false;
    bool first_pixel = false;
    bool black = false;
};

KeyDecision decide_key(const GpuImage& input, const GpuImageRuntimeContext& context, bool key_requested,
                       bool indexed_skin) {
    KeyDecision key;
    // DDS sources and sources that already carry alpha are never keyed. The never_key flags
    // override both the request and always_key.
    if (input.source_format == dds_source || input.source_alpha) return key;
    if ((context.flags & (runtime_flags::never_key | runtime_flags::never_key_alt)) != 0) return key;
    if (!key_requested && (context.flags & runtime_flags::always_key) == 0) return key;
    key.active = true;
    key.first_pixel = context.first_pixel_key;
    // Black keying is used whenever first-pixel keying is off, and also for 8-bit skins even when
    // it is on.
    key.black = !context.first_pixel_key || indexed_skin;
    // Once a key is active, only an unkeyed source is accepted.
    if (input.keyed) fail("overlay requires unkeyed authored source for upload-before-key ordering");
    return key;
}

FitPlan plan_fit(const GpuImage& input, const GpuImageRuntimeContext& context) {
    FitPlan plan;
    const bool dds = input.source_format == dds_source;
    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    plan.authored_width = w;
    plan.authored_height = h;
    // Each side is rounded up to a power of two, then raised to minimum_dimension. For example,
    // 100 with minimum 8 gives 128, and 3 with minimum 8 gives 8.
    plan.requested_width = std::max(context.minimum_dimension, std::bit_ceil(w));
    plan.requested_height = std::max(context.minimum_dimension, std::bit_ceil(h));
    const std::uint32_t rw = plan.requested_width;
    const std::uint32_t rh = plan.requested_height;
    const std::uint32_t limit = context.maximum_dimension;
    const bool stretch = (context.flags & runtime_flags::stretch_to_surface) != 0;
    bool capped = false;
    // There is no capping when the limit covers both requested sides. DDS sources with a side that
    // does not match its requested size take this branch whatever the limit. Without
    // stretch_to_surface, the authored pixels keep their size at the top-left of the larger
    // surface; with it, they are resampled to fill the surface.
    if (limit >= std::max(rw, rh) || (dds && (rw != w || rh != h))) {
        plan.physical_width = rw;
        plan.physical_height = rh;
        plan.content_width = stretch ? rw : w;
        plan.content_height = stretch ? rh : h;
        plan.resize_filter = stretch ? gpu_filter::triangle : gpu_filter::none;
        if (rw > gpu_image_max_side || rh > gpu_image_max_side) {
            fail("derived dimensions exceed 16384 per axis or 64M pixels, or are zero");
        }
    } else {
        // When capped, each physical side is min(requested, limit), and without stretching the
        // content shrinks in the same ratio. For example, width 300, requested 512 and limit 256
        // give physical 256 and content 300 * 256 / 512 = 150.
        capped = true;
        plan.physical_width = std::min(rw, limit);
        plan.physical_height = std::min(rh, limit);
        plan.resize_filter = gpu_filter::triangle;
        plan.content_width =
            stretch ? plan.physical_width : static_cast<std::uint32_t>(std::uint64_t{w} * plan.physical_width / rw);
        plan.content_height =
            stretch ? plan.physical_height : static_cast<std::uint32_t>(std::uint64_t{h} * plan.physical_height / rh);
    }
    const std::uint32_t pw = plan.physical_width;
    const std::uint32_t ph = plan.physical_height;
    if (std::uint64_t{pw} * ph > gpu_image_max_texels) {
        fail("derived dimensions exceed 16384 per axis or 64M pixels, or are zero");
    }
    // Content must be non-empty and fit inside the surface. With both cap and stretch, content
    // already equals the surface.
    if (!(capped && stretch) &&
        (plan.content_width < 1 || plan.content_height < 1 || plan.content_width > pw || plan.content_height > ph)) {
        fail("unsupported empty or out-of-allocation original destination rectangle");
    }

    plan.authored_levels = static_cast<std::uint32_t>(input.levels.size());
    // DDS sources keep only their top level and regenerate the rest, while other sources keep
    // every authored level.
    plan.kept_levels = dds ? 1 : plan.authored_levels;
    const std::uint32_t base = dds ? plan.authored_levels : context.mip_levels;
    // at_least_four_levels replaces the usual base count with 4, and the count never drops below
    // the number of kept levels.
    plan.level_count = (context.flags & runtime_flags::at_least_four_levels) != 0 ? std::max(4u, plan.kept_levels)
                                                                                  : std::max(base, plan.kept_levels);
    // A full chain down to 1x1 has bit_width(max side) levels: 256 gives 9, and 300 gives 9.
    const auto chain = static_cast<std::uint32_t>(std::bit_width(std::max(pw, ph)));
    if (plan.level_count > chain) fail("requested mip levels exceed the bounded physical mip chain");
    plan.dds_mips_regenerated = dds && plan.level_count > 1;
    // Box averaging is used only when both physical sides are powers of two, so each level halves
    // exactly. Otherwise triangle filtering with dither is used.
    plan.mip_filter =
        std::has_single_bit(pw) && std::has_single_bit(ph) ? gpu_filter::box : gpu_filter::triangle_dither;
    // unchanged means physical, content and authored sizes all match, so nothing is padded, scaled
    // or cropped.
    plan.unchanged = pw == plan.content_width && ph == plan.content_height && pw == w && ph == h;
    return plan;
}

// Keyed 16-bit output needs an alpha bit, so RGB565 becomes ARGB1555. 8-bit skins always become
// ARGB1555 with a key and RGB565 without one. transcoded is only ever set, never cleared.
GpuImageFormat target_format(GpuImageFormat input, bool indexed_skin, bool key_active, bool& transcoded) {
    if (!indexed_skin) {
        if (input == GpuImageFormat::rgb565 && key_active) {
            transcoded = true;
            return GpuImageFormat::argb1555;
        }
        return input;
    }
    const GpuImageFormat wanted = key_active ? GpuImageFormat::argb1555 : GpuImageFormat::rgb565;
    if (input != wanted) transcoded = true;
    return wanted;
}

// Checks every kept level before any pixel is written. The authored rectangle halved k times must
// be non-empty. With first-pixel keying it must also fit the physical level, since the key is
// applied over that rectangle. Every kept level but the last needs a content rectangle of at least
// 2 per side; for example, content 4x4 allows 3 kept levels but fails with 4.
void check_kept_rectangles(const FitPlan& plan, const KeyDecision& key) {
    for (std::uint32_t k = 0; k < plan.kept_levels; ++k) {
        const std::uint32_t aw = k >= 32 ? 0 : plan.authored_width >> k;
        const std::uint32_t ah = k >= 32 ? 0 : plan.authored_height >> k;
        if (aw < 1 || ah < 1) fail("unsupported empty original supplied mip rectangle after arithmetic halving");
        if (key.first_pixel &&
            (aw > half_at_least_one(plan.physical_width, k) || ah > half_at_least_one(plan.physical_height, k))) {
            fail("unsupported original manual-key authored rectangle exceeds physical mip surface after resize");
        }
        if (k + 1 < plan.kept_levels && ((plan.content_width >> k) < 2 || (plan.content_height >> k) < 2)) {
            fail("unsupported empty original supplied mip rectangle after arithmetic halving");
        }
    }
}

// Fills the width x height rectangle of a destination level by resampling a
// source level with triangle weights.
void resample_rectangle(const std::uint8_t* source, const GpuImageLevel& source_level, const Channels& source_layout,
                        BlackKey key, std::uint8_t* destination, std::uint64_t destination_pitch,
                        const Channels& destination_layout, std::uint32_t width, std::uint32_t height, Dither dither) {
    // samples[i] gives the start and count of the taps for output index i. indices and weights
    // hold each tap's source coordinate and weight.
    const detail::AxisWeights columns = detail::bc_triangle_axis(source_level.width, width);
    const detail::AxisWeights rows = detail::bc_triangle_axis(source_level.height, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto row_sample = rows.samples[y];
        std::uint8_t* out = destination + y * destination_pitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto column_sample = columns.samples[x];
            ChannelValues sums{0.0f, 0.0f, 0.0f, 0.0f};
            for (std::uint32_t r = row_sample.start; r < row_sample.start + row_sample.count; ++r) {
                const std::uint8_t* source_row = source + rows.indices[r] * source_level.row_pitch;
                const double wy = rows.weights[r];
                for (std::uint32_t c = column_sample.start; c < column_sample.start + column_sample.count; ++c) {
                    const ChannelValues texel = detail::decode_channels(
                        detail::read_pixel(source_row + columns.indices[c] * source_layout.bytes, source_layout),
                        source_layout, key);
                    // Each tap's weight is its column weight times its row weight, applied to the
                    // texel decoded under the given black-key mode.
                    detail::accumulate_tap(sums, texel, columns.weights[c] * wy);
                }
            }
            // When dither is on, it depends on the output position and width.
            detail::write_pixel(out + x * destination_layout.bytes, destination_layout,
                                detail::encode_channels(sums, destination_layout, x, y, width, dither));
        }
    }
}

// One generated level from the level above it, in the target layout.
void generate_level(GpuImage& image, std::size_t index, std::uint32_t mip_filter) {
    // Generated levels share the image's format, so one layout serves both reading and writing.
    const Channels& layout = detail::channels_of(image.format);
    const GpuImageLevel source_level = image.levels[index - 1];
    const GpuImageLevel level = image.levels[index];
    const std::uint8_t* source = image.storage.data() + source_level.byte_offset;
    std::uint8_t* destination = image.storage.data() + level.byte_offset;
    // Non-box filters resample the whole level with triangle weights and dither, and mark the
    // image transcoded.
    if (mip_filter != gpu_filter::box) {
        resample_rectangle(source, source_level, layout, BlackKey::off, destination, level.row_pitch, layout,
                           level.width, level.height, Dither::on);
        image.transcoded = true;
        return;
    }
    const std::uint32_t sw = source_level.width;
    const std::uint32_t sh = source_level.height;
    const bool thin = sw == 1 || sh == 1;
    for (std::uint32_t y = 0; y < level.height; ++y) {
        // The box filter averages a 2x2 block, clamping coordinates to the last row and column. At
        // a source side of 1, both taps on that axis read the same texel.
        const std::uint8_t* row0 = source + std::min(2 * y, sh - 1) * source_level.row_pitch;
        const std::uint8_t* row1 = source + std::min(2 * y + 1, sh - 1) * source_level.row_pitch;
        std::uint8_t* out = destination + y * level.row_pitch;
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const std::uint64_t x0 = std::min(2 * x, sw - 1) * layout.bytes;
            const std::uint64_t x1 = std::min(2 * x + 1, sw - 1) * layout.bytes;
            const std::uint32_t p[4] = {detail::read_pixel(row0 + x0, layout), detail::read_pixel(row0 + x1, layout),
                                        detail::read_pixel(row1 + x0, layout), detail::read_pixel(row1 + x1, layout)};
            std::uint32_t packed = 0;
            // When either source side is 1, the average is taken on decoded channels. Otherwise
            // each packed field is averaged as an integer, rounding half up: 5-bit values 31, 31,
            // 30 and 30 sum to 122 and give (122 + 2) >> 2 = 31.
            if (thin) {
                ChannelValues decoded[4];
                for (int k = 0; k < 4; ++k) decoded[k] = detail::decode_channels(p[k], layout, BlackKey::off);
                ChannelValues average;
                for (int c = 0; c < 4; ++c) {
                    const double sum = static_cast<double>(decoded[0][c]) + static_cast<double>(decoded[1][c]) +
                                       static_cast<double>(decoded[2][c]) + static_cast<double>(decoded[3][c]);
                    average[c] = static_cast<float>(0.25 * sum);
                }
                packed = detail::encode_channels(average, layout, x, y, level.width, Dither::off);
            } else {
                for (int c = 0; c < 4; ++c) {
                    // Fields with zero bits do not exist in this layout and stay zero.
                    if (layout.bits[c] == 0) continue;
                    const std::uint32_t mask = (1u << layout.bits[c]) - 1u;
                    const std::uint32_t shift = layout.shifts[c];
                    const std::uint32_t sum = ((p[0] >> shift) & mask) + ((p[1] >> shift) & mask) +
                                              ((p[2] >> shift) & mask) + ((p[3] >> shift) & mask);
                    packed |= ((sum + 2) >> 2) << shift;
                }
            }
            detail::write_pixel(out + x * layout.bytes, layout, packed);
        }
    }
    // Only the integer path on full 2x2 blocks leaves the transcoded flag as it was.
    if (thin) image.transcoded = true;
}

void apply_first_pixel_key(GpuImage& image, const FitPlan& plan) {
    const Channels& layout = detail::channels_of(image.format);
    // The key is read once, before the loop rewrites the first texel, so that texel still matches
    // it.
    const std::uint32_t key = detail::read_pixel(image.storage.data() + image.levels[0].byte_offset, layout);
    for (std::uint32_t k = 0; k < plan.kept_levels; ++k) {
        const GpuImageLevel& level = image.levels[k];
        // Only the authored rectangle of each kept level is keyed. Generated levels are produced
        // later from the keyed data.
        const std::uint32_t aw = plan.authored_width >> k;
        const std::uint32_t ah = plan.authored_height >> k;
        for (std::uint32_t y = 0; y < ah; ++y) {
            std::uint8_t* pixel = image.storage.data() + level.byte_offset + y * level.row_pitch;
            for (std::uint32_t x = 0; x < aw; ++x, pixel += layout.bytes) {
                const std::uint32_t value = detail::read_pixel(pixel, layout);
                std::uint32_t keyed;
                if (layout.bytes == 2) {
                    // Matching texels keep their colour with alpha cleared, and all others get
                    // full alpha. The comparison uses the whole stored value, including its alpha
                    // bits.
                    keyed = value == key ? (key & 0x7FFFu) : (value | 0x8000u);
                } else {
                    keyed = value == key ? (key & 0x00FFFFFFu) : (value | 0xFF000000u);
                }
                detail::write_pixel(pixel, layout, keyed);
            }
        }
    }
    image.keyed = true;
}

}  // namespace

namespace detail {

// Copies the plan into the record kept on the result. generated_levels counts every level beyond
// the kept ones.
GpuImageDerivation FitPlan::derivation(bool fills_surface) const {
    GpuImageDerivation record;
    record.authored_width = authored_width;
    record.authored_height = authored_height;
    record.requested_width = requested_width;
    record.requested_height = requested_height;
    record.content_width = content_width;
    record.content_height = content_height;
    record.authored_levels = authored_levels;
    record.kept_levels = kept_levels;
    record.generated_levels = level_count - kept_levels;
    record.resize_filter = resize_filter;
    record.mip_filter = mip_filter;
    record.fills_surface = fills_surface;
    record.dds_mips_regenerated = dds_mips_regenerated;
    record.postfilter_exact = true;
    return record;
}

}  // namespace detail

// The authored image is moved in and left empty, even if a check below throws.
GpuImage derive_gpu_image_upload(GpuImage&& authored, const GpuImageRuntimeContext& context, bool key_requested) {
    GpuImage input = std::move(authored);
    authored = GpuImage{};
    validate_gpu_image(input);
    if (input.faces != 1) fail("runtime derivation requires a one-face 2D source before cube conversion");
    if (input.derivation) fail("runtime derivation requires the authored source, not a previous derivative");
    if (context.minimum_dimension < 1 || context.minimum_dimension > gpu_image_max_side ||
        context.maximum_dimension < 1 || context.maximum_dimension > gpu_image_max_side) {
        fail("minimum and explicit maximum dimensions must be positive and at most 16384");
    }
    const bool dds = input.source_format == dds_source;
    const bool indexed_skin = input.source_format == skin_source && input.source_bits == 8;
    const KeyDecision key = decide_key(input, context, key_requested, indexed_skin);
    const FitPlan plan = plan_fit(input, context);

    // An unchanged one-level DDS with packed pixels is returned as it is, with only the derivation
    // record added.
    if (plan.unchanged && dds && plan.level_count == 1 && !is_block_format(input.format)) {
        input.faces = 1;
        input.derivation = plan.derivation(true);
        return input;
    }
    // Block formats are fitted elsewhere with the same plan.
    if (is_block_format(input.format)) return detail::fit_block_image(std::move(input), plan);

    const Channels& source_layout = detail::channels_of(input.format);
    bool transcoded = input.transcoded;
    const GpuImageFormat format = target_format(input.format, indexed_skin, key.active, transcoded);
    const Channels& layout = detail::channels_of(format);
    if (plan.kept_levels >= 1) check_kept_rectangles(plan, key);

    const bool fills = plan.content_width == plan.physical_width && plan.content_height == plan.physical_height;
    // The result is not marked transcoded only when content fills the surface, no black key
    // applies, and nothing is resized. Every other case sets the flag.
    if (!(fills && !key.black && (plan.resize_filter == gpu_filter::none || plan.unchanged))) transcoded = true;
    // Storage is reused only when sizes are unchanged, the source is not DDS, and texels stay the
    // same size, so each kept level can be converted within its own bytes.
    const bool in_place = plan.unchanged && !dds && layout.bytes == source_layout.bytes;
    const BlackKey black = key.black ? BlackKey::on : BlackKey::off;

    GpuImage result;
    result.width = plan.physical_width;
    result.height = plan.physical_height;
    result.faces = 1;
    result.format = format;
    result.source_format = input.source_format;
    result.source_bits = input.source_bits;
    result.native = input.native;
    result.source_alpha = input.source_alpha;
    result.keyed = input.keyed;
    result.transcoded = transcoded;
    result.authored_dds = std::move(input.authored_dds);

    std::uint64_t end = 0;
    if (in_place) {
        result.storage = std::move(input.storage);
        result.levels = std::move(input.levels);
        // Reused levels are trimmed to the kept count, and new levels are appended after the
        // existing bytes.
        result.levels.resize(plan.kept_levels);
        end = result.storage.size();
    }
    // Each appended level is tightly packed at half the size of the level 0 surface per step,
    // never below 1. The limit check is written as a subtraction so that end plus length cannot
    // wrap.
    for (std::uint32_t k = static_cast<std::uint32_t>(result.levels.size()); k < plan.level_count; ++k) {
        GpuImageLevel level;
        level.width = half_at_least_one(plan.physical_width, k);
        level.height = half_at_least_one(plan.physical_height, k);
        level.row_pitch = layout.bytes * level.width;
        level.face_stride = level.row_pitch * level.height;
        level.byte_length = level.face_stride;
        level.byte_offset = end;
        if (level.byte_length > gpu_image_max_bytes - end) fail("aggregate derived upload exceeds 256 MiB");
        end += level.byte_length;
        result.levels.push_back(level);
    }
    // For a DDS whose top level starts at least 128 bytes into storage, the whole input storage is
    // kept as authored_dds unless authored_dds is already set. Its size counts toward the same
    // byte limit.
    const bool keep_dds_file =
        !in_place && dds && result.authored_dds.empty() && input.levels.front().byte_offset >= 128;
    const std::uint64_t kept_dds = keep_dds_file ? input.storage.size() : result.authored_dds.size();
    if (kept_dds > gpu_image_max_bytes - end) fail("aggregate derived and original DDS storage exceeds 256 MiB");
    // New bytes are zeroed, so any part of the surface outside the content rectangle stays zero.
    result.storage.resize(end, 0);

    if (in_place) {
        // In-place conversion works because source and target texels are the same size. It is
        // skipped when the field widths match and no black key is needed.
        if (source_layout.bits != layout.bits || key.black) {
            for (std::uint32_t k = 0; k < plan.kept_levels; ++k) {
                const GpuImageLevel& level = result.levels[k];
                std::uint8_t* pixels = result.storage.data() + level.byte_offset;
                detail::copy_rectangle(pixels, level.row_pitch, source_layout, pixels, level.row_pitch, layout,
                                       level.width, level.height, black);
            }
        }
    } else {
        for (std::uint32_t k = 0; k < plan.kept_levels; ++k) {
            const GpuImageLevel& from = input.levels[k];
            const GpuImageLevel& to = result.levels[k];
            // Level k's content rectangle is the level-0 content halved k times. It is resampled
            // only under a triangle resize when the authored level differs in size, and copied
            // otherwise.
            const std::uint32_t cw = plan.content_width >> k;
            const std::uint32_t ch = plan.content_height >> k;
            const std::uint8_t* source = input.storage.data() + from.byte_offset;
            std::uint8_t* destination = result.storage.data() + to.byte_offset;
            if (plan.resize_filter == gpu_filter::triangle && (from.width != cw || from.height != ch)) {
                resample_rectangle(source, from, source_layout, black, destination, to.row_pitch, layout, cw, ch,
                                   Dither::off);
            } else {
                detail::copy_rectangle(source, from.row_pitch, source_layout, destination, to.row_pitch, layout, cw, ch,
                                       black);
            }
        }
    }
    // Black keying already happened during conversion, so only the flag is set here. First-pixel
    // keying runs on the written pixels. Both come before mip generation, so generated levels
    // inherit the key.
    if (key.black) result.keyed = true;
    if (key.active && key.first_pixel) apply_first_pixel_key(result, plan);
    for (std::uint32_t k = plan.kept_levels; k < plan.level_count; ++k) generate_level(result, k, plan.mip_filter);
    // The input storage is moved only now, after its last read above.
    if (keep_dds_file) result.authored_dds = std::move(input.storage);

    result.derivation = plan.derivation(fills);
    validate_gpu_image(result);
    return result;
}

}  // namespace vrel::assets
