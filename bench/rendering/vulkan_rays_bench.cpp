// The ray-tracing pass on the synthetic world at 1280x720 with all three
// effects and high denoising, 30 frames, on a lavapipe device of its own whose
// dispatch table the bench wraps: timestamps give per frame the structure
// builds (first frame: from the first bottom-level build to the end of the
// top-level build, one span, as the peers are timed), a top-level build alone,
// the rt.comp dispatch and the denoise dispatches. The G-buffer is the world's
// first-hit surface, cast on the CPU once. Peers in the same run: a minimal
// ray-query program that builds the same geometry into its own structures and
// traces the same eight rays per pixel with geometry, opaque and without
// shading. It builds the structures all in one batched call with a scratch
// region each, and the way a program with one scratch buffer must (one build
// per structure, a barrier between builds), the latter also with the
// product's allow-update flag and right after a product pass was made; each
// build goes into structures made just before it, as the product's first
// frame does. Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/vulkan_rays_bench`.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ray_test_device.hpp"
#include "rendering/vulkan/ray_tracing.hpp"
#include "support/opengl/synthetic_frame.hpp"

namespace {

using namespace vrel::rendering;

// Times a ray-tracing pass and a hand-written ray-query peer on one shared device, reporting
// everything through Google Benchmark counters. A lazily built Shared object creates the device,
// the synthetic frame, a CPU-cast G-buffer, per-batch mesh buffers, the G-buffer images and one
// timestamp pool. The global stamps object links the pool to free functions: wrappers for the
// build and dispatch entries (installed only during the product benchmark) and explicit
// begin_span/end_span calls in the peer. Every submission begins with reset_spans and ends with
// read_spans, so timings are per submission. The peer's ratio counters appear only when the
// product benchmark ran earlier in the same process.
constexpr int frames = 30;
constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;
// Each span takes two queries, so one submission can hold at most 1024 / 2 = 512 spans between
// resets.
constexpr std::uint32_t query_capacity = 1024;
// A structure build takes under a millisecond, and a loaded machine delays
// lavapipe's worker threads by several: each build figure is the median and
// the minimum of this many builds.
constexpr int build_repeats = 15;

// Summary of repeated build timings, in milliseconds.
struct Spread {
    double median = 0.0;
    double minimum = 0.0;
};

// Sorts its own copy and takes the element at index size/2. For 15 values that is index 7, the
// true median; for an even count it is the upper of the two middle values. The values must be
// non-empty.
Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front()};
}

// ---- Timestamps around wrapped commands ------------------------------------

enum class Span : std::uint8_t { structures, top, trace, denoise, peer_build, peer_trace };

// Global because the wrapped entries have fixed Vulkan signatures and no user pointer. Span k owns
// queries 2k (start) and 2k+1 (end). The three function pointers hold the real device entries,
// captured in Shared's constructor.
struct Stamps {
    VkQueryPool pool = VK_NULL_HANDLE;
    std::vector<Span> spans;  // one per pair of queries
    std::uint32_t dispatches_this_frame = 0;
    bool structures_open = false;  // a bottom-level build began a span that the top-level build ends
    PFN_vkCmdBuildAccelerationStructuresKHR build = nullptr;
    PFN_vkCmdDispatch dispatch = nullptr;
    PFN_vkCmdWriteTimestamp write = nullptr;
} stamps;

// The start query index comes from the span count before the push. With two spans already
// recorded, the third span starts at query 4.
void begin_span(VkCommandBuffer command, Span span) {
    const auto index = static_cast<std::uint32_t>(stamps.spans.size() * 2);
    stamps.spans.push_back(span);
    stamps.write(command, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, stamps.pool, index);
}

// Always closes the most recently begun span, at 2*size-1 (query 5 for the third span), so spans
// can follow one another but cannot nest.
void end_span(VkCommandBuffer command) {
    const auto index = static_cast<std::uint32_t>(stamps.spans.size() * 2 - 1);
    stamps.write(command, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, stamps.pool, index);
}

// Bottom-level builds are not timed one by one: a timestamp flushes lavapipe's
// queue, so a pair around each of 121 builds would cost more than the builds.
VKAPI_ATTR void VKAPI_CALL timed_build(VkCommandBuffer command, std::uint32_t count,
                                       const VkAccelerationStructureBuildGeometryInfoKHR* infos,
                                       const VkAccelerationStructureBuildRangeInfoKHR* const* ranges) {
    // A call is classified by its first info only. A bottom-level call opens the structures span
    // if none is open and leaves it open for later bottom-level calls in the same submission.
    if (infos[0].type == VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR) {
        if (!stamps.structures_open) begin_span(command, Span::structures);
        stamps.structures_open = true;
        stamps.build(command, count, infos, ranges);
        return;
    }
    // A top-level build closes an open structures span, so that span runs from the first bottom
    // build through this build. Without one, the top build gets its own top span.
    if (!stamps.structures_open) begin_span(command, Span::top);
    stamps.structures_open = false;
    stamps.build(command, count, infos, ranges);
    end_span(command);
}

VKAPI_ATTR void VKAPI_CALL timed_dispatch(VkCommandBuffer command, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The first dispatch since the last reset is labelled trace and every later one denoise, so
    // the recorded order of dispatches decides the labels.
    begin_span(command, stamps.dispatches_this_frame++ == 0 ? Span::trace : Span::denoise);
    stamps.dispatch(command, x, y, z);
    end_span(command);
}

// ---- The CPU first-hit G-buffer ---------------------------------------------

struct Triangle {
    // World-space corners, plus the index of the drawable instance the triangle came from.
    std::array<float, 3> a, b, c;
    std::uint32_t instance;
};

// Column-major 4x4 matrix times a point with w = 1. The translation comes from m[12..14], and
// there is no perspective divide.
std::array<float, 3> apply(const std::array<float, 16>& m, const std::array<float, 3>& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

std::array<float, 3> sub(std::array<float, 3> a, std::array<float, 3> b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
std::array<float, 3> cross(std::array<float, 3> a, std::array<float, 3> b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(std::array<float, 3> a, std::array<float, 3> b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Inverse of a column-major 4x4 matrix by cofactors (the camera's is well conditioned).
std::array<double, 16> inverse(const std::array<float, 16>& f) {
    std::array<double, 16> m{}, inv{};
    for (int i = 0; i < 16; ++i) m[i] = f[i];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first column (m[0..3] in column-major order) against the cofactors already
    // in inv; every entry is then divided by the result.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    for (double& v : inv) v /= det;
    return inv;
}

// Multiplies the column-major inverse by (x, y, z, 1), reading inv[k*4+row], then divides by w to
// get the world point for an NDC position.
std::array<float, 3> unproject(const std::array<double, 16>& inv, double x, double y, double z) {
    const double v[4] = {x, y, z, 1.0};
    double r[4]{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[row] += inv[k * 4 + row] * v[k];
    return {static_cast<float>(r[0] / r[3]), static_cast<float>(r[1] / r[3]), static_cast<float>(r[2] / r[3])};
}

// The four float images hold four floats per pixel; colour holds four bytes per pixel. valid
// counts the pixels whose ray hit a triangle.
struct GBuffer {
    std::vector<float> position, normal, surface, albedo;  // RGBA32F each
    std::vector<std::uint8_t> colour;                      // RGBA8
    std::uint64_t valid = 0;
};

// Flattens every drawable into world-space triangles, then for each pixel tests every triangle
// with the Möller–Trumbore test and keeps the nearest hit. The cost grows as pixels times
// triangles, which is why this runs once inside Shared.
GBuffer cast_gbuffer(const vrel::test::SyntheticFrame& frame) {
    std::vector<Triangle> triangles;
    for (std::uint32_t i = 0; i < frame.drawable.size(); ++i) {
        const Instance& instance = frame.drawable[i];
        const SceneBatch& batch = frame.scene.batches[instance.batch];
        // The k + 2 bound drops a trailing one or two indices. With 7 indices, triangles start at
        // k = 0 and 3 only.
        for (std::uint64_t k = 0; k + 2 < batch.index_count; k += 3)
            triangles.push_back({apply(instance.transform, batch.vertices[batch.indices[k]].position),
                                 apply(instance.transform, batch.vertices[batch.indices[k + 1]].position),
                                 apply(instance.transform, batch.vertices[batch.indices[k + 2]].position), i});
    }
    // The inverse view-projection carries NDC points back to world space for ray construction.
    const std::array<double, 16> inv = inverse(frame.snapshot.camera.view_projection);
    GBuffer g;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    g.position.assign(pixels * 4, 0.0f);
    g.normal.assign(pixels * 4, 0.0f);
    g.surface.assign(pixels * 4, 0.0f);
    g.albedo.assign(pixels * 4, 0.0f);
    // Every pixel gets colour 128 in every channel, hit or not; the float images start at zero.
    g.colour.assign(pixels * 4, 128);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Pixel centres map to NDC [-1, 1]. For x = 0: (0.5 / 1280) * 2 - 1 = -0.99921875.
            const double nx = (x + 0.5) / width * 2.0 - 1.0;
            const double ny = (y + 0.5) / height * 2.0 - 1.0;
            // The ray starts at the world point for NDC depth 0.1 and aims at the one for depth
            // 0.9. Only hits at positive distance from that start count.
            const std::array<float, 3> o = unproject(inv, nx, ny, 0.1);
            const std::array<float, 3> far = unproject(inv, nx, ny, 0.9);
            std::array<float, 3> d = sub(far, o);
            const float length = std::sqrt(dot(d, d));
            for (float& c : d) c /= length;
            // best holds the nearest positive distance so far; the comma expression below updates
            // best and hit together.
            float best = 1e30f;
            const Triangle* hit = nullptr;
            for (const Triangle& t : triangles) {
                const auto e1 = sub(t.b, t.a), e2 = sub(t.c, t.a);
                const auto p = cross(d, e2);
                const float det = dot(e1, p);
                // Skips rays nearly parallel to the triangle plane, where dividing by det would
                // blow up.
                if (std::fabs(det) < 1e-9f) continue;
                const auto s = sub(o, t.a);
                const float u = dot(s, p) / det;
                // The barycentric bounds are inclusive, so rays through edges and corners count as
                // hits.
                if (u < 0.0f || u > 1.0f) continue;
                const auto q = cross(s, e1);
                const float v = dot(d, q) / det;
                if (v < 0.0f || u + v > 1.0f) continue;
                const float distance = dot(e2, q) / det;
                // Because d is unit length, distance is the world-space length from o to the hit.
                if (distance > 0.0f && distance < best) best = distance, hit = &t;
            }
            // Misses keep zeroed float texels and are not counted in valid.
            if (hit == nullptr) continue;
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            auto n = cross(sub(hit->b, hit->a), sub(hit->c, hit->a));
            const float nl = std::sqrt(dot(n, n));
            for (float& c : n) c /= nl;
            // Flips the geometric normal to face against the ray, so it points back toward the
            // viewer whatever the winding.
            if (dot(n, d) > 0.0f) n = {-n[0], -n[1], -n[2]};
            for (int c = 0; c < 3; ++c) {
                g.position[at + c] = o[c] + d[c] * best;
                g.normal[at + c] = n[c];
                g.albedo[at + c] = 0.5f;
            }
            // The w channel of position holds the hit distance rather than 1.
            g.position[at + 3] = best;
            g.normal[at + 3] = 1.0f;
            g.surface[at + 0] = 0.0f;
            g.surface[at + 1] = 0.5f;
            g.surface[at + 2] = 0.3f;
            // The w channel of surface stores the drawable index as a float, the same index the
            // peer writes as instanceCustomIndex.
            g.surface[at + 3] = static_cast<float>(hit->instance);
            g.albedo[at + 3] = 1.0f;
            ++g.valid;
        }
    }
    return g;
}

// ---- Device resources ------------------------------------------------------

struct Shared {
    // The order matters: the dispatch scope is built from the device's table, the frame must exist
    // before its alpha decisions are set and the G-buffer is cast, and the meshes and images need
    // the device.
    Shared() {
        SDL_Init(SDL_INIT_VIDEO);
        device.emplace();
        scope.emplace(device->dispatch);
        frame = vrel::test::synthetic_frame(static_cast<int>(width), static_cast<int>(height));
        // Gives every drawable the same alpha decision and marks its sprite raster as known.
        for (Instance& instance : frame->drawable) {
            OriginalModelAlphaDecision decision;
            decision.depth_write = true;
            decision.source_factor = blend_factor::one;
            decision.alpha = 1.0f;
            instance.alpha_decision = decision;
            instance.sprite_raster_known = true;
        }
        // The snapshot points into drawable's storage, so drawable must not grow or reallocate
        // afterwards.
        frame->snapshot.instances = frame->drawable.data();
        frame->snapshot.instance_count = frame->drawable.size();
        gbuffer = cast_gbuffer(*frame);

        const VkBufferUsageFlags usage =
            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
        for (const SceneBatch& batch : frame->scene.batches) {
            RayTracingMesh mesh;
            // Empty batches still push a default mesh with zero counts, so meshes[i] stays paired
            // with batches[i]. Instance.batch indexes meshes directly, and the peer skips any mesh
            // with index_count zero.
            if (batch.vertex_count != 0 && batch.index_count != 0) {
                // Vertices are 32 bytes apart, matching the peer's vertexStride; indices are
                // 4-byte values, matching VK_INDEX_TYPE_UINT32.
                const auto v = device->buffer(batch.vertices, batch.vertex_count * 32, usage);
                const auto i = device->buffer(batch.indices, batch.index_count * 4, usage);
                mesh.vertex_buffer = v.buffer;
                mesh.index_buffer = i.buffer;
                mesh.vertex_address = v.address;
                mesh.index_address = i.address;
                mesh.vertex_count = static_cast<std::uint32_t>(batch.vertex_count);
                mesh.index_count = static_cast<std::uint32_t>(batch.index_count);
            }
            meshes.push_back(mesh);
        }
        // The texel sizes are 4 bytes for RGBA8 and 16 for RGBA32F. gbuffer1 to gbuffer4 receive
        // position, normal, surface and albedo in that order.
        views.color = upload(VK_FORMAT_R8G8B8A8_UNORM, gbuffer.colour.data(), 4);
        views.gbuffer1 = upload(VK_FORMAT_R32G32B32A32_SFLOAT, gbuffer.position.data(), 16);
        views.gbuffer2 = upload(VK_FORMAT_R32G32B32A32_SFLOAT, gbuffer.normal.data(), 16);
        views.gbuffer3 = upload(VK_FORMAT_R32G32B32A32_SFLOAT, gbuffer.surface.data(), 16);
        views.gbuffer4 = upload(VK_FORMAT_R32G32B32A32_SFLOAT, gbuffer.albedo.data(), 16);

        VkQueryPoolCreateInfo pool{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        pool.queryType = VK_QUERY_TYPE_TIMESTAMP;
        pool.queryCount = query_capacity;
        // One pool serves every submission; reset_spans resets it at the start of each one.
        device->dispatch.vkCreateQueryPool(device->device, &pool, nullptr, &stamps.pool);
        VkPhysicalDeviceProperties properties{};
        device->dispatch.vkGetPhysicalDeviceProperties(device->physical_device, &properties);
        // The timestamp period is in nanoseconds per tick, and read_spans converts ticks to
        // milliseconds with it. With period 1, a span of 2,500,000 ticks reads as 2.5 ms.
        period = properties.limits.timestampPeriod;
        // The real entries are captured before any wrapper is installed; the wrappers call through
        // them, and BM_RayTracingPass restores the table from them.
        stamps.build = device->dispatch.vkCmdBuildAccelerationStructuresKHR;
        stamps.dispatch = device->dispatch.vkCmdDispatch;
        stamps.write = device->dispatch.vkCmdWriteTimestamp;
    }

    // Tears down in reverse order of creation: the pool first, then the scope, then the device.
    ~Shared() {
        if (stamps.pool != VK_NULL_HANDLE) device->dispatch.vkDestroyQueryPool(device->device, stamps.pool, nullptr);
        scope.reset();
        device.reset();
    }

    VkImageView upload(VkFormat format, const void* data, std::uint32_t texel) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * texel;
        return device->image(format, width, height, data, bytes).view;
    }

    // Milliseconds of each span kind recorded since the last reset, read after the queue is idle.
    std::array<double, 6> read_spans() {
        std::array<double, 6> ms{};
        if (stamps.spans.empty()) return ms;
        std::vector<std::uint64_t> ticks(stamps.spans.size() * 2);
        device->dispatch.vkGetQueryPoolResults(device->device, stamps.pool, 0, static_cast<std::uint32_t>(ticks.size()),
                                               ticks.size() * 8, ticks.data(), 8,
                                               VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        for (std::size_t k = 0; k < stamps.spans.size(); ++k)
            ms[static_cast<int>(stamps.spans[k])] +=
                static_cast<double>(ticks[2 * k + 1] - ticks[2 * k]) * period / 1e6;
        return ms;
    }

    // The pool reset is recorded into the command buffer, while the span list and counters are
    // cleared at once on the CPU. It must therefore be the first thing recorded in each
    // submission, before any span begins.
    void reset_spans(VkCommandBuffer command) {
        device->dispatch.vkCmdResetQueryPool(command, stamps.pool, 0, query_capacity);
        stamps.spans.clear();
        stamps.dispatches_this_frame = 0;
        stamps.structures_open = false;
    }

    std::optional<vrel::test::RayTestDevice> device;
    std::optional<VulkanDispatchScope> scope;
    std::unique_ptr<vrel::test::SyntheticFrame> frame;
    GBuffer gbuffer;
    std::vector<RayTracingMesh> meshes;
    RayTracingGBuffer views;
    float period = 1.0f;
};

// Built on first use by whichever benchmark runs first, and destroyed at program exit.
Shared& shared() {
    static Shared instance;
    return instance;
}

// The product's first-frame structure builds, for the peers' ratios (zero when it did not run).
Spread product_structures;

// Reorders and negates the source's y-up components to (-x, -z, -y), then normalises. A source
// direction (0, 1, 0) becomes (0, 0, -1).
std::array<float, 3> to_sun(const Shared& s) {
    const auto& sun = s.frame->visual.sun_direction;  // y-up source order
    std::array<float, 3> native{-sun[0], -sun[2], -sun[1]};
    const float length = std::sqrt(dot(native, native));
    for (float& c : native) c /= length;
    return native;
}

// ---- The product ------------------------------------------------------------

void BM_RayTracingPass(benchmark::State& state) {
    Shared& s = shared();
    // Swaps the table's build and dispatch entries for the timing wrappers; the real entries stay
    // in stamps.
    s.device->dispatch.vkCmdBuildAccelerationStructuresKHR = &timed_build;
    s.device->dispatch.vkCmdDispatch = &timed_dispatch;
    // One frame in one submission: reset the queries, record the pass, submit, mark the frame
    // complete, then read the per-kind milliseconds.
    const auto traced_frame = [&](RayTracing& rays) {
        s.device->submit([&](VkCommandBuffer command) {
            s.reset_spans(command);
            const auto& camera = s.frame->snapshot.camera.position;
            rays.record(s.frame->snapshot, command, camera[0], camera[1], camera[2], quality::Denoising::high, true,
                        false);
        });
        rays.frame_completed();
        return s.read_spans();
    };
    for (auto _ : state) {
        // The structures are built once per pass, in its first frame: time that frame on fresh passes.
        std::vector<double> builds;
        // Runs build_repeats - 1 fresh passes and adds the long-lived pass's first frame below,
        // giving 15 build samples in all.
        for (int k = 0; k + 1 < build_repeats; ++k) {
            RayTracing fresh(s.device->ray_context(), s.frame->scene, s.meshes, {}, VREL_BENCH_SHADER_DIR, 7);
            fresh.resize({width, height}, s.views);
            builds.push_back(traced_frame(fresh)[static_cast<int>(Span::structures)]);
        }
        RayTracing rays(s.device->ray_context(), s.frame->scene, s.meshes, {}, VREL_BENCH_SHADER_DIR, 7);
        rays.resize({width, height}, s.views);
        std::array<double, 6> totals{};
        for (int f = 0; f < frames; ++f) {
            const std::array<double, 6> ms = traced_frame(rays);
            // Only frame 0 of the long-lived pass adds a build sample.
            if (f == 0) builds.push_back(ms[static_cast<int>(Span::structures)]);
            // Sums only the four product kinds; slots 1 to 3 become the mean counters.
            for (int k = 0; k < 4; ++k) totals[k] += ms[k];
            state.counters["frame" + std::to_string(f) + "_top_ms"] = ms[1];
            state.counters["frame" + std::to_string(f) + "_trace_ms"] = ms[2];
            state.counters["frame" + std::to_string(f) + "_denoise_ms"] = ms[3];
        }
        // Kept in a global so that the peer benchmark can form its ratios.
        product_structures = spread(builds);
        state.counters["structure_build_first_frame_ms"] = product_structures.median;
        state.counters["structure_build_first_frame_min_ms"] = product_structures.minimum;
        state.counters["top_build_mean_ms"] = totals[1] / frames;
        state.counters["trace_mean_ms"] = totals[2] / frames;
        state.counters["denoise_mean_ms"] = totals[3] / frames;
        state.counters["queries"] = static_cast<double>(rays.completed_queries());
        state.counters["instances"] = static_cast<double>(rays.instances());
        state.counters["triangles"] = static_cast<double>(rays.triangles());
        state.counters["valid_pixels"] = static_cast<double>(s.gbuffer.valid);
    }
    // After this, builds and dispatches recorded through the table are no longer wrapped. The
    // peer's only spans are therefore its explicit begin_span/end_span pairs.
    s.device->dispatch.vkCmdBuildAccelerationStructuresKHR = stamps.build;
    s.device->dispatch.vkCmdDispatch = stamps.dispatch;
    state.counters["validation_errors"] = static_cast<double>(s.device->validation_errors.load());
}
BENCHMARK(BM_RayTracingPass)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The peer ---------------------------------------------------------------

// Memory of one peer build: its structures, scratch and instance records.
using PeerAllocation = vrel::test::TestBuffer;

// One peer build's structures, made just before it is timed and released after it, as the
// product builds into the structures it has just created: a rebuild into memory that an earlier
// build already touched costs lavapipe several times less than the first build.
struct PeerSet {
    // bottoms is indexed like meshes and instance.batch, and a null entry marks a mesh without
    // triangles.
    std::vector<VkAccelerationStructureKHR> bottoms;  // one per mesh, null without triangles
    VkAccelerationStructureKHR top = VK_NULL_HANDLE;
    std::vector<VkAccelerationStructureBuildGeometryInfoKHR> builds;  // bottom levels, in mesh order
    VkAccelerationStructureGeometryKHR top_geometry{};
    // It is set at record time because timed may move the set into keep, which would leave a
    // pointer to the old top_geometry dangling.
    VkAccelerationStructureBuildGeometryInfoKHR top_build{};  // its geometry pointer is set when recorded
    std::vector<PeerAllocation> memory;
};

// one_shared gives every bottom build offset 0 of one buffer sized for the largest, so the builds
// must run one at a time with barriers. one_region_each gives each build its own 256-aligned
// region, so all can go in one call.
enum class PeerScratch : std::uint8_t { one_shared, one_region_each };

void BM_PeerRayQueries(benchmark::State& state) {
    Shared& s = shared();
    const VulkanDispatch& d = s.device->dispatch;
    const VkDevice device = s.device->device;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    d.vkGetPhysicalDeviceMemoryProperties(s.device->physical_device, &memory_properties);
    // Picks the first memory type that the buffer allows and that is both host-visible and
    // host-coherent. It maps the whole allocation for the buffer's lifetime and adds the
    // device-address usage and allocate flag so that the address can be queried.
    const auto allocate_buffer = [&](VkDeviceSize bytes, VkBufferUsageFlags usage) {
        PeerAllocation result;
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = bytes;
        info.usage = usage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
        d.vkCreateBuffer(device, &info, nullptr, &result.buffer);
        VkMemoryRequirements requirements{};
        d.vkGetBufferMemoryRequirements(device, result.buffer, &requirements);
        std::uint32_t type = 0;
        const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        while (type < memory_properties.memoryTypeCount &&
               ((requirements.memoryTypeBits & (1u << type)) == 0 ||
                (memory_properties.memoryTypes[type].propertyFlags & host) != host))
            ++type;
        VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo allocation{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &flags};
        allocation.allocationSize = requirements.size;
        allocation.memoryTypeIndex = type;
        d.vkAllocateMemory(device, &allocation, nullptr, &result.memory);
        d.vkBindBufferMemory(device, result.buffer, result.memory, 0);
        d.vkMapMemory(device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped);
        VkBufferDeviceAddressInfo address{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        address.buffer = result.buffer;
        result.address = d.vkGetBufferDeviceAddress(device, &address);
        return result;
    };
    // Destroys the structures before the buffers that back them. It then empties the set, so a
    // second release does nothing.
    const auto release = [&](PeerSet& set) {
        for (const VkAccelerationStructureKHR bottom : set.bottoms)
            if (bottom != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(device, bottom, nullptr);
        if (set.top != VK_NULL_HANDLE) d.vkDestroyAccelerationStructureKHR(device, set.top, nullptr);
        for (const PeerAllocation& memory : set.memory) {
            d.vkDestroyBuffer(device, memory.buffer, nullptr);
            d.vkFreeMemory(device, memory.memory, nullptr);
        }
        set = PeerSet{};
    };
    // Rounds up to a multiple of 256: 1000 becomes 1024, and 1024 stays 1024.
    const auto aligned = [](VkDeviceAddress address) { return (address + 255) / 256 * 256; };

    // The geometry and the sizes of every mesh with triangles, for both sets of build flags timed below.
    const VkBuildAccelerationStructureFlagsKHR fast_trace = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    const VkBuildAccelerationStructureFlagsKHR updatable =
        fast_trace | VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR;
    std::vector<VkAccelerationStructureGeometryKHR> geometries(s.meshes.size());
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges(s.meshes.size());
    std::vector<VkAccelerationStructureBuildSizesInfoKHR> sizes(s.meshes.size());
    // Each mesh's sizes are the larger of the two flag sets' sizes, so one size table fits sets
    // built with either flags.
    for (std::size_t i = 0; i < s.meshes.size(); ++i) {
        const RayTracingMesh& mesh = s.meshes[i];
        if (mesh.index_count == 0) continue;
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
        auto& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
        triangles.vertexData.deviceAddress = mesh.vertex_address;
        triangles.vertexStride = 32;
        triangles.maxVertex = mesh.vertex_count - 1;
        triangles.indexType = VK_INDEX_TYPE_UINT32;
        triangles.indexData.deviceAddress = mesh.index_address;
        // One range per mesh with every offset zero; 300 indices give 100 triangles.
        ranges[i] = {mesh.index_count / 3, 0, 0, 0};
        VkAccelerationStructureBuildGeometryInfoKHR build{
            VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
        build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        build.geometryCount = 1;
        build.pGeometries = &geometry;
        sizes[i] = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        for (const VkBuildAccelerationStructureFlagsKHR flags : {fast_trace, updatable}) {
            build.flags = flags;
            VkAccelerationStructureBuildSizesInfoKHR these{
                VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
            d.vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                                      &ranges[i].primitiveCount, &these);
            sizes[i].accelerationStructureSize =
                std::max(sizes[i].accelerationStructureSize, these.accelerationStructureSize);
            sizes[i].buildScratchSize = std::max(sizes[i].buildScratchSize, these.buildScratchSize);
        }
    }
    // Counts drawables whose mesh has triangles. make_set writes exactly these records, skipping
    // the same null bottoms, so the top-level size and range match the records.
    std::uint32_t instance_count = 0;
    for (const Instance& instance : s.frame->drawable)
        if (s.meshes[instance.batch].index_count != 0) ++instance_count;
    VkAccelerationStructureGeometryKHR top_geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    top_geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    top_geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    VkAccelerationStructureBuildGeometryInfoKHR top{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    top.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    // Only the bottom levels change flags between variants; the top level always uses fast_trace.
    top.flags = fast_trace;
    top.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    top.geometryCount = 1;
    top.pGeometries = &top_geometry;
    VkAccelerationStructureBuildSizesInfoKHR top_sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    d.vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &top,
                                              &instance_count, &top_sizes);

    // Fresh structures, scratch and instance records for one build.
    const auto make_set = [&](PeerScratch scratch, VkBuildAccelerationStructureFlagsKHR flags) {
        // Each set gets its own buffers and structures, so nothing timed reuses memory from an
        // earlier build. Bottom builds are listed in mesh order, skipping empty meshes.
        PeerSet set;
        const auto structure = [&](VkAccelerationStructureTypeKHR type, VkDeviceSize size) {
            set.memory.push_back(allocate_buffer(size, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR));
            VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
            info.buffer = set.memory.back().buffer;
            info.size = size;
            info.type = type;
            VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
            d.vkCreateAccelerationStructureKHR(device, &info, nullptr, &handle);
            return handle;
        };
        set.bottoms.assign(s.meshes.size(), VK_NULL_HANDLE);
        VkDeviceSize scratch_bytes = 0;
        std::vector<VkDeviceSize> offsets;
        for (std::size_t i = 0; i < s.meshes.size(); ++i) {
            if (s.meshes[i].index_count == 0) continue;
            set.bottoms[i] =
                structure(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, sizes[i].accelerationStructureSize);
            VkAccelerationStructureBuildGeometryInfoKHR build{
                VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
            build.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
            build.flags = flags;
            build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
            build.geometryCount = 1;
            build.pGeometries = &geometries[i];
            build.dstAccelerationStructure = set.bottoms[i];
            set.builds.push_back(build);
            // Scratch sizes of 1000 and 300 give a shared buffer of 1000 bytes with both offsets
            // 0. Separate regions give offsets 0 and 1024 and a total of 1024 + 512 = 1536 bytes.
            if (scratch == PeerScratch::one_shared) {
                offsets.push_back(0);
                scratch_bytes = std::max(scratch_bytes, sizes[i].buildScratchSize);
            } else {
                offsets.push_back(scratch_bytes);
                scratch_bytes += aligned(sizes[i].buildScratchSize);
            }
        }
        // The extra 256 bytes let the base address be rounded up to 256 without the last region
        // running past the end.
        set.memory.push_back(allocate_buffer(scratch_bytes + 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
        const VkDeviceAddress scratch_address = aligned(set.memory.back().address);
        for (std::size_t k = 0; k < set.builds.size(); ++k)
            set.builds[k].scratchData.deviceAddress = scratch_address + offsets[k];

        // At least one record's space, so a world with no instances still gets a non-empty buffer.
        set.memory.push_back(
            allocate_buffer(std::max<std::uint32_t>(instance_count, 1) * sizeof(VkAccelerationStructureInstanceKHR),
                            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR));
        auto* records = static_cast<VkAccelerationStructureInstanceKHR*>(set.memory.back().mapped);
        set.top_geometry = top_geometry;
        set.top_geometry.geometry.instances.data.deviceAddress = set.memory.back().address;
        for (std::uint32_t i = 0; i < s.frame->drawable.size(); ++i) {
            const Instance& instance = s.frame->drawable[i];
            if (set.bottoms[instance.batch] == VK_NULL_HANDLE) continue;
            VkAccelerationStructureInstanceKHR record{};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) record.transform.matrix[r][c] = instance.transform[c * 4 + r];
            // The custom index is the drawable index, matching the instance index in the
            // G-buffer's surface w; mask 0xFF accepts every ray mask.
            record.instanceCustomIndex = i;
            record.mask = 0xFF;
            VkAccelerationStructureDeviceAddressInfoKHR address{
                VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
            address.accelerationStructure = set.bottoms[instance.batch];
            record.accelerationStructureReference = d.vkGetAccelerationStructureDeviceAddressKHR(device, &address);
            *records++ = record;
        }
        // Created after the records are written. It has its own 256-aligned scratch buffer,
        // separate from the bottom-level scratch.
        set.top = structure(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, top_sizes.accelerationStructureSize);
        set.memory.push_back(allocate_buffer(top_sizes.buildScratchSize + 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT));
        set.top_build = top;
        set.top_build.dstAccelerationStructure = set.top;
        set.top_build.scratchData.deviceAddress = aligned(set.memory.back().address);
        return set;
    };

    // The peer's tracing pipeline.
    std::ifstream file(std::string(VREL_BENCH_PEER_SHADER), std::ios::binary | std::ios::ate);
    // The file was opened at its end, so tellg gives its size in bytes; the code holds that many
    // bytes / 4 words.
    std::vector<std::uint32_t> code(static_cast<std::size_t>(file.tellg()) / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(code.data()), static_cast<std::streamsize>(code.size() * 4));
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = code.size() * 4;
    module_info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    d.vkCreateShaderModule(device, &module_info, nullptr, &module);
    // Binding 0 is the top-level structure, bindings 1 and 2 are the position and normal images,
    // and binding 3 is a 4-byte storage buffer; the pool below holds exactly one such set.
    const VkDescriptorSetLayoutBinding bindings[4] = {
        {0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout_info.bindingCount = 4;
    layout_info.pBindings = bindings;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    d.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &set_layout);
    // 32 bytes of push constants, matching the push struct below.
    const VkPushConstantRange push_range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 32};
    VkPipelineLayoutCreateInfo pipeline_layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout_info.setLayoutCount = 1;
    pipeline_layout_info.pSetLayouts = &set_layout;
    pipeline_layout_info.pushConstantRangeCount = 1;
    pipeline_layout_info.pPushConstantRanges = &push_range;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    d.vkCreatePipelineLayout(device, &pipeline_layout_info, nullptr, &pipeline_layout);
    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                           nullptr,
                           0,
                           VK_SHADER_STAGE_COMPUTE_BIT,
                           module,
                           "main",
                           nullptr};
    pipeline_info.layout = pipeline_layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    d.vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline);
    const VkDescriptorPoolSize pool_sizes[3] = {{VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
                                                {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2},
                                                {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = pool_sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    d.vkCreateDescriptorPool(device, &pool_info, nullptr, &pool);
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    d.vkAllocateDescriptorSets(device, &allocate, &set);
    // Apart from sType, every field of the sampler info is zero.
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    VkSampler sampler = VK_NULL_HANDLE;
    d.vkCreateSampler(device, &sampler_info, nullptr, &sampler);
    const auto hits = s.device->buffer(nullptr, 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    VkWriteDescriptorSetAccelerationStructureKHR structure_write{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure_write.accelerationStructureCount = 1;
    const VkDescriptorImageInfo images[2] = {{sampler, s.views.gbuffer1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                             {sampler, s.views.gbuffer2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
    const VkDescriptorBufferInfo hit_info{hits.buffer, 0, 4};
    VkWriteDescriptorSet writes[4]{};
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Each write targets binding k with one descriptor of that binding's type. The actual
        // update waits until the kept set's top level exists.
        writes[k] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, k, 0, 1, bindings[k].descriptorType};
    }
    writes[0].pNext = &structure_write;
    writes[1].pImageInfo = &images[0];
    writes[2].pImageInfo = &images[1];
    writes[3].pBufferInfo = &hit_info;

    // Makes one build's writes visible to the next build's reads and writes. This is needed when
    // builds share scratch and before the top level reads the bottoms.
    const auto build_barrier = [&](VkCommandBuffer command) {
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
        barrier.dstAccessMask =
            VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
        d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                               VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, 0, 1, &barrier, 0, nullptr, 0,
                               nullptr);
    };
    // Copies the stored top build and points it at this set's own top_geometry, with
    // instance_count instances.
    const auto build_top = [&](VkCommandBuffer command, PeerSet& built) {
        VkAccelerationStructureBuildGeometryInfoKHR build = built.top_build;
        build.pGeometries = &built.top_geometry;
        const VkAccelerationStructureBuildRangeInfoKHR top_range{instance_count, 0, 0, 0};
        const VkAccelerationStructureBuildRangeInfoKHR* top_ranges = &top_range;
        d.vkCmdBuildAccelerationStructuresKHR(command, 1, &build, &top_ranges);
    };
    // Built in mesh order with the same skip as make_set's builds, so mesh_ranges[k] pairs with
    // builds[k].
    std::vector<const VkAccelerationStructureBuildRangeInfoKHR*> mesh_ranges;
    for (std::size_t i = 0; i < s.meshes.size(); ++i)
        if (s.meshes[i].index_count != 0) mesh_ranges.push_back(&ranges[i]);

    // One build per structure through one scratch buffer: each build waits for the one before it.
    const auto one_by_one = [&](PeerSet& built) {
        s.device->submit([&](VkCommandBuffer command) {
            s.reset_spans(command);
            begin_span(command, Span::peer_build);
            for (std::size_t k = 0; k < built.builds.size(); ++k) {
                d.vkCmdBuildAccelerationStructuresKHR(command, 1, &built.builds[k], &mesh_ranges[k]);
                build_barrier(command);
            }
            build_top(command, built);
            end_span(command);
        });
        // Only the recorded builds are inside the span; creating the set and its memory happens
        // before it.
        return s.read_spans()[static_cast<int>(Span::peer_build)];
    };
    // All bottom levels in one call, each with its own scratch region.
    const auto batched = [&](PeerSet& built) {
        s.device->submit([&](VkCommandBuffer command) {
            s.reset_spans(command);
            begin_span(command, Span::peer_build);
            d.vkCmdBuildAccelerationStructuresKHR(command, static_cast<std::uint32_t>(built.builds.size()),
                                                  built.builds.data(), mesh_ranges.data());
            build_barrier(command);
            build_top(command, built);
            end_span(command);
        });
        return s.read_spans()[static_cast<int>(Span::peer_build)];
    };
    // Builds into a fresh set. When keep is given, the set moves into it for tracing; otherwise it
    // is released right after timing.
    const auto timed = [&](PeerScratch scratch, VkBuildAccelerationStructureFlagsKHR flags, PeerSet* keep) {
        PeerSet built = make_set(scratch, flags);
        const double ms = scratch == PeerScratch::one_shared ? one_by_one(built) : batched(built);
        if (keep != nullptr)
            *keep = std::move(built);
        else
            release(built);
        return ms;
    };

    for (auto _ : state) {
        double trace_total = 0.0;
        std::vector<double> one_by_one_runs, after_setup_runs, updatable_runs, batched_runs;
        PeerSet traced;
        // Each repeat times the four variants in a fixed order. The final batched run is kept as
        // the structure the rays are traced against.
        for (int k = 0; k < build_repeats; ++k) {
            one_by_one_runs.push_back(timed(PeerScratch::one_shared, fast_trace, nullptr));
            {
                // The product builds right after its pass was made (pipelines compiled, images
                // allocated), which leaves lavapipe's caches cold: the same build under that condition.
                RayTracing setup(s.device->ray_context(), s.frame->scene, s.meshes, {}, VREL_BENCH_SHADER_DIR, 7);
                setup.resize({width, height}, s.views);
                after_setup_runs.push_back(timed(PeerScratch::one_shared, fast_trace, nullptr));
            }
            updatable_runs.push_back(timed(PeerScratch::one_shared, updatable, nullptr));
            if (k + 1 < build_repeats) {
                batched_runs.push_back(timed(PeerScratch::one_region_each, fast_trace, nullptr));
            } else {
                batched_runs.push_back(timed(PeerScratch::one_region_each, fast_trace, &traced));
            }
        }
        // traced.top must stay alive until the update call below copies the handle into the set.
        structure_write.pAccelerationStructures = &traced.top;
        d.vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);
        const Spread one = spread(one_by_one_runs);
        const Spread all = spread(batched_runs);
        const Spread updatable_spread = spread(updatable_runs);
        const Spread after_setup = spread(after_setup_runs);
        const std::array<float, 3> sun = to_sun(s);
        // Each three-float vector is followed by a 32-bit value, filling 16 bytes each and 32
        // bytes in all, to match push_range.
        struct {
            std::array<float, 3> camera;
            std::uint32_t width;
            std::array<float, 3> sun;
            std::uint32_t height;
        } push{s.frame->snapshot.camera.position, width, sun, height};
        for (int f = 0; f < frames; ++f) {
            s.device->submit([&](VkCommandBuffer command) {
                s.reset_spans(command);
                // Orders the earlier structure builds before the compute shader reads them; it is
                // recorded in every frame's submission.
                VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
                barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
                barrier.dstAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR;
                d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
                d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
                d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &set, 0,
                                          nullptr);
                d.vkCmdPushConstants(command, pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
                begin_span(command, Span::peer_trace);
                // 8x8 work groups rounded up: 1280 / 8 = 160 and (720 + 7) / 8 = 90.
                d.vkCmdDispatch(command, (width + 7) / 8, (height + 7) / 8, 1);
                end_span(command);
            });
            trace_total += s.read_spans()[static_cast<int>(Span::peer_trace)];
        }
        state.counters["peer_structure_build_batched_ms"] = all.median;
        state.counters["peer_structure_build_batched_min_ms"] = all.minimum;
        state.counters["peer_structure_build_one_by_one_ms"] = one.median;
        state.counters["peer_structure_build_one_by_one_min_ms"] = one.minimum;
        // The same with the bottom-level flags the product must use (allow update, for refits).
        state.counters["peer_structure_build_one_by_one_updatable_ms"] = updatable_spread.median;
        state.counters["peer_structure_build_one_by_one_updatable_min_ms"] = updatable_spread.minimum;
        state.counters["peer_structure_build_one_by_one_after_pass_setup_ms"] = after_setup.median;
        state.counters["peer_structure_build_one_by_one_after_pass_setup_min_ms"] = after_setup.minimum;
        // A zero median means the product benchmark left no build figures in this process, so the
        // ratios are skipped.
        if (product_structures.median > 0.0) {
            state.counters["structure_build_ratio_to_one_by_one_after_pass_setup"] =
                product_structures.median / after_setup.median;
            state.counters["structure_build_ratio_to_batched"] = product_structures.median / all.median;
            state.counters["structure_build_ratio_to_one_by_one"] = product_structures.median / one.median;
            state.counters["structure_build_min_ratio_to_batched"] = product_structures.minimum / all.minimum;
            state.counters["structure_build_min_ratio_to_one_by_one"] = product_structures.minimum / one.minimum;
        }
        state.counters["peer_trace_mean_ms"] = trace_total / frames;
        // Counts only pixels with a CPU hit, since pixels that missed hold zeroed G-buffer data.
        state.counters["peer_rays_per_frame"] = static_cast<double>(s.gbuffer.valid) * 8.0;
        // The traced structures live only for this iteration; the next iteration builds and binds
        // a new set.
        release(traced);
    }

    // Destroys the pipeline objects created above, once all iterations are done.
    d.vkDestroyPipeline(device, pipeline, nullptr);
    d.vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
    d.vkDestroyDescriptorPool(device, pool, nullptr);
    d.vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    d.vkDestroySampler(device, sampler, nullptr);
    d.vkDestroyShaderModule(device, module, nullptr);
    state.counters["validation_errors"] = static_cast<double>(s.device->validation_errors.load());
}
BENCHMARK(BM_PeerRayQueries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Runs the registered benchmarks in registration order by default, so the product benchmark comes
// before the peer.
BENCHMARK_MAIN();
