// Animation sampling in the engine's 22.10 fixed-point frame positions, blending and posing.
#include "assets/animation.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vrel::assets {
namespace {

constexpr std::int64_t full_cycle = 102400;  // 100 % in 22.10

[[noreturn]] void fail(std::string_view message) {
    throw std::runtime_error("animation: " + std::string(message));
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the clip's first 16 characters before any NUL count, since frame names are at most 16 bytes.
std::string_view counted_clip(std::string_view clip) {
    auto nul = clip.find('\0');
    if (nul != std::string_view::npos) clip = clip.substr(0, nul);
    return clip.substr(0, std::min<std::size_t>(clip.size(), 16));
}

bool frame_matches(std::string_view frame, std::string_view clip) {
    clip = counted_clip(clip);
    if (clip.empty()) return true;
    if (frame.size() < clip.size()) return false;
    for (std::size_t i = 0; i < clip.size(); ++i)
        if (fold(frame[i]) != fold(clip[i])) return false;
    return true;
}

bool valid_sample(const ModelGroup& group, const AnimationSample& s) {
    return s.frame < group.frames.size() && s.next_frame < group.frames.size() && std::isfinite(s.blend) &&
           s.blend >= 0.0f && s.blend <= 1.0f;
}

// The frame's own edit of vertex v, found by bisection, else the base vertex.
const Vertex& frame_vertex(const ModelGroup& group, std::uint32_t frame, std::uint32_t v) {
    const auto& edits = group.frames[frame].edits;
    auto it = std::lower_bound(edits.begin(), edits.end(), v,
                               [](const VertexEdit& e, std::uint32_t index) { return e.index < index; });
    if (it != edits.end() && it->index == v) return it->vertex;
    return group.source_vertices[v];
}

float blend_normal(float a, float b, float t) {
    if ((a <= 0.0f && 0.0f <= b) || (b <= 0.0f && 0.0f <= a)) return t * b + (1.0f - t) * a;
    if (t == 1.0f) return b;
    const float x = (b - a) * t + a;
    return ((t > 1.0f) == (b > a)) ? std::max(x, b) : std::min(x, b);
}

Vertex pose_vertex(const ModelGroup& group, std::uint32_t a_frame, std::uint32_t b_frame, float t, std::uint32_t v) {
    const Vertex& a = frame_vertex(group, a_frame, v);
    if (t == 0.0f) return a;
    const Vertex& b = frame_vertex(group, b_frame, v);
    Vertex out;
    out.uv = a.uv;
    for (int i = 0; i < 3; ++i) {
        const double pa = a.position[i];
        out.position[i] = static_cast<float>(pa + (static_cast<double>(b.position[i]) - pa) * static_cast<double>(t));
        out.normal[i] = blend_normal(a.normal[i], b.normal[i], t);
    }
    return out;
}

}  // namespace

AnimationSample animation_sample(const ModelGroup& group, std::string_view clip, float percentage,
                                 AnimationCycle cycle) {
    if (!std::isfinite(percentage)) fail("non-finite animation percentage");
    const double scaled = std::trunc(static_cast<double>(percentage) * 1024.0);
    if (scaled < -2147483648.0 || scaled > 2147483647.0)
        fail("animation percentage exceeds original fixed-point range");
    const auto p = static_cast<std::int64_t>(scaled);
    const std::size_t count = group.frames.size();
    if (count == 0 || count > 65537) fail("invalid animation frame count");

    std::size_t c = 0;
    while (c < count && !frame_matches(group.frames[c].name, clip)) ++c;
    if (c == count) fail("animation scene prefix was not found");
    std::size_t f = c;
    while (f + 1 < count && frame_matches(group.frames[f + 1].name, clip)) ++f;
    const auto first = static_cast<std::uint32_t>(c);
    const auto last = static_cast<std::uint32_t>(f);

    AnimationSample s;
    if (p <= 0 || f == c) {
        s.frame = first;
        s.next_frame = std::min(first + 1, last);
        s.position = (first + 1) * 1024u;
        return s;
    }
    const bool cycling = cycle == AnimationCycle::cycle;
    const std::int64_t r = cycling ? p % full_cycle : std::min(p, full_cycle);
    const std::int64_t n = cycling ? static_cast<std::int64_t>(f - c + 1) : static_cast<std::int64_t>(f - c);
    const float a = static_cast<float>(static_cast<double>(r) * (1.0 / 1024.0));
    const float t = static_cast<float>(static_cast<double>(a) * 0.01);
    const float l = static_cast<float>(static_cast<double>(n) * static_cast<double>(t) + static_cast<double>(c));
    const float sum = 1.0f + l;
    const auto g = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(sum) * 1024.0));
    s.frame = g / 1024u - 1u;
    if (s.frame < first || s.frame > last) fail("animation frame calculation exceeds scene boundary");
    s.blend = static_cast<float>(g % 1024u) / 1024.0f;
    s.position = g;
    if (cycling && l > static_cast<float>(f)) {
        s.next_frame = first;
        s.next_position = (first + 1) * 1024u;
    } else {
        s.next_frame = std::min(s.frame + 1, last);
    }
    return s;
}

AnimationSample animation_transition(const ModelGroup& group, const AnimationSample& current,
                                     std::string_view target_clip, float target_percentage, float blend_percentage) {
    if (!valid_sample(group, current) || !std::isfinite(blend_percentage) || blend_percentage < 0.0f ||
        blend_percentage > 100.0f)
        fail("invalid animation transition frame or blend");
    const AnimationSample target = animation_sample(group, target_clip, target_percentage, AnimationCycle::once);
    const auto current_blend = static_cast<std::int64_t>(std::trunc(static_cast<double>(current.blend) * 1024.0));
    const std::uint32_t nearer = current_blend >= 513 ? current.next_frame : current.frame;
    const auto b = static_cast<std::int64_t>(std::trunc(static_cast<double>(blend_percentage) * 1024.0));
    const auto h = static_cast<std::uint32_t>((b * 5) / 512);
    AnimationSample s;
    s.frame = nearer;
    s.next_frame = target.frame;
    s.blend = static_cast<float>(h) / 1024.0f;
    s.position = (nearer + 1) * 1024u + h;
    s.next_position = (target.frame + 1) * 1024u;
    return s;
}

Vertex sample_source_vertex(const ModelGroup& group, const AnimationSample& sample, std::uint32_t source_index) {
    if (!valid_sample(group, sample)) fail("invalid animation pose frame or blend");
    if (source_index >= group.source_vertices.size()) fail("source vertex index is out of range");
    return pose_vertex(group, sample.frame, sample.next_frame, sample.blend, source_index);
}

bool sample_pose(const ModelGroup& group, const AnimationSample& sample, std::span<Vertex> output) {
    const auto& mesh = group.mesh.vertices;
    if (output.size() != mesh.size()) fail("output span does not match mesh vertex count");
    if (group.mesh_sources.size() != mesh.size()) fail("invalid mesh source index mapping");
    if (!valid_sample(group, sample)) fail("invalid animation pose frame or blend");
    bool changed = false;
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const std::uint32_t source = group.mesh_sources[i];
        if (source >= group.source_vertices.size()) fail("mesh source index is out of range");
        Vertex posed = pose_vertex(group, sample.frame, sample.next_frame, sample.blend, source);
        posed.uv = mesh[i].uv;
        if (!changed && !same_bits(posed, output[i])) changed = true;
        output[i] = posed;
    }
    return changed;
}

float advance_donus_percentage(float percentage, float elapsed_ticks) {
    if (!std::isfinite(percentage) || !std::isfinite(elapsed_ticks) || elapsed_ticks < 0.0f)
        fail("invalid donus playback percentage or elapsed ticks");
    const double p_scaled = static_cast<double>(percentage) * 1024.0;
    const double e_scaled = static_cast<double>(elapsed_ticks) * 1024.0;
    if (p_scaled < -2147483648.0 || p_scaled > 2147483647.0 || e_scaled > 2147483647.0)
        throw std::out_of_range("Original var conversion exceeds supported signed range");
    std::int64_t p = static_cast<std::int64_t>(std::trunc(p_scaled));
    if (p > full_cycle) return static_cast<float>(p) / 1024.0f;
    const auto e = static_cast<std::int64_t>(std::trunc(e_scaled));
    const std::int64_t rate = p <= 88744 ? 9153 : 6920;
    p += (e * rate) / 1024;
    return static_cast<float>(p) * (1.0f / 1024.0f);
}

}  // namespace vrel::assets
