#pragma once

// A bounding-volume hierarchy over one hull's model-space triangles. It only
// culls: every triangle it returns is still tested by the exact triangle tests,
// and its boxes are padded so that no triangle that could touch the probe is
// ever left out (thin triangles, whose normals carry large rounding errors, are
// never culled at all). The caller keeps the scan's tie rule by comparing
// candidates on (fraction, triangle index).

#include <cstdint>
#include <span>
#include <vector>

#include "physics/geometry.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::physics {

// A segment (origin + t x motion, t in [0, 1]) grown by a box, against the
// hull's triangles placed in the world by position + columns x vertex.
struct TreeProbe {
    Vec3 position;
    Vec3 columns[3];
    Vec3 origin;
    Vec3 motion;
    Vec3 grow;
    double pad = 0.0;
};

class TriangleTree {
public:
    void build(std::span<const Triangle> triangles);
    bool empty() const { return nodes_.empty() && always_.empty(); }
    std::size_t node_count() const { return nodes_.size(); }
    // Largest absolute model-space coordinate of any triangle.
    double model_radius() const { return model_radius_; }

    // Calls visit(index) for every triangle that may touch the probe. bound()
    // gives the fraction beyond which candidates no longer matter.
    template <typename Visit, typename Bound>
    void visit(const TreeProbe& probe, Visit&& visit, Bound&& bound) const;

private:
    struct Node {
        double min[3];
        double max[3];
        // Internal: index of the first child (the second follows). Leaf: first entry in order_.
        std::uint32_t first = 0;
        // 0 for an internal node.
        std::uint32_t count = 0;
    };

    // Entry parameter of the probe into the node's world box, or a negative
    // value when the probe misses it.
    double entry(const Node& node, const TreeProbe& probe) const;

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
    // Thin or degenerate triangles, tested by every query.
    std::vector<std::uint32_t> always_;
    double model_radius_ = 0.0;
};

template <typename Visit, typename Bound>
void TriangleTree::visit(const TreeProbe& probe, Visit&& visit, Bound&& bound) const {
    for (const std::uint32_t index : always_) visit(index);
    if (nodes_.empty()) return;
    struct Pending {
        std::uint32_t node;
        double entry;
    };
    Pending stack[128];
    int depth = 0;
    const double root_entry = entry(nodes_[0], probe);
    if (root_entry < 0.0) return;
    stack[depth++] = {0, root_entry};
    while (depth > 0) {
        const Pending pending = stack[--depth];
        if (pending.entry > bound()) continue;
        const Node& node = nodes_[pending.node];
        if (node.count != 0) {
            for (std::uint32_t i = 0; i < node.count; ++i) visit(order_[node.first + i]);
            continue;
        }
        const double left = entry(nodes_[node.first], probe);
        const double right = entry(nodes_[node.first + 1], probe);
        // The nearer child goes on top so that it is searched first.
        if (left >= 0.0 && right >= 0.0) {
            if (left <= right) {
                stack[depth++] = {node.first + 1, right};
                stack[depth++] = {node.first, left};
            } else {
                stack[depth++] = {node.first, left};
                stack[depth++] = {node.first + 1, right};
            }
        } else if (left >= 0.0) {
            stack[depth++] = {node.first, left};
        } else if (right >= 0.0) {
            stack[depth++] = {node.first + 1, right};
        }
    }
}

}  // namespace vrel::physics
