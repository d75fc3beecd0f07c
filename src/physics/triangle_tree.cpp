/*
 * Builds and queries a bounding-volume tree over one hull's model-space triangles. build sets thin
 * triangles aside in always_, pads each other triangle's box, then splits the items with an
 * explicit task stack. Each split falls at the median centre along the axis of widest centre
 * spread, until a leaf holds at most four items. A leaf records a range of triangle indices in
 * order_; an inner node records its first child, with the second right after it. entry places a
 * node's box in the world through the probe's columns, grows it by grow and pad, and clips the
 * motion segment against it.
 */
#include "physics/triangle_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrel::physics {

namespace {

constexpr std::uint32_t kLeafSize = 4;
// Below this sine of the corner angle at the first vertex a triangle's
// computed normal is too unreliable to bound where its hits may lie.
constexpr double kThinTriangle = 1e-3;
// Relative growth of each triangle's box, far above the rounding of placing
// a vertex and of the hit tests, so that culling never drops a real hit.
constexpr double kTrianglePad = 1e-6;

struct Item {
    double min[3];
    double max[3];
    double centre[3];
    std::uint32_t index;
};

// The length of the cross product of the two unit edges from a is the sine of the corner angle
// there.
bool is_thin(const Triangle& t) {
    const Vec3 e1 = normalized(t.b - t.a);
    const Vec3 e2 = normalized(t.c - t.a);
    return length(cross(e1, e2)) < kThinTriangle;
}

Item make_item(const Triangle& t, std::uint32_t index) {
    Item item{};
    item.index = index;
    const Vec3 corners[3] = {t.a, t.b, t.c};
    for (int axis = 0; axis < 3; ++axis) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Vec3& corner : corners) {
            const double value = axis == 0 ? corner.x : axis == 1 ? corner.y : corner.z;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
        item.min[axis] = lo;
        item.max[axis] = hi;
    }
    // The sum of the two edge lengths from a bounds the triangle's size, so the pad scales with
    // it: edges 3 and 4 pad each side by 7e-6.
    const double diameter = length(t.b - t.a) + length(t.c - t.a);
    for (int axis = 0; axis < 3; ++axis) {
        item.min[axis] -= diameter * kTrianglePad;
        item.max[axis] += diameter * kTrianglePad;
        item.centre[axis] = (item.min[axis] + item.max[axis]) * 0.5;
    }
    return item;
}

double component(Vec3 v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

}  // namespace

// Clears all state first, so a rebuild replaces the old tree. model_radius_ is the largest
// absolute coordinate of any corner, thin triangles included.
void TriangleTree::build(std::span<const Triangle> triangles) {
    nodes_.clear();
    order_.clear();
    always_.clear();
    model_radius_ = 0.0;
    std::vector<Item> items;
    items.reserve(triangles.size());
    for (std::uint32_t i = 0; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        for (const Vec3& corner : {t.a, t.b, t.c}) {
            model_radius_ = std::max({model_radius_, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
        }
        if (is_thin(t)) {
            always_.push_back(i);
        } else {
            items.push_back(make_item(t, i));
        }
    }
    // With only thin triangles, or none at all, no node is made.
    if (items.empty()) return;

    struct Task {
        std::uint32_t node;
        std::uint32_t begin;
        std::uint32_t end;
    };
    nodes_.reserve(2 * (items.size() / kLeafSize + 1));
    // The root is node 0; each node is a placeholder until its task is popped and fills it.
    nodes_.push_back({});
    std::vector<Task> tasks{{0, 0, static_cast<std::uint32_t>(items.size())}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        Node node{};
        double centre_min[3];
        double centre_max[3];
        for (int axis = 0; axis < 3; ++axis) {
            node.min[axis] = centre_min[axis] = std::numeric_limits<double>::infinity();
            node.max[axis] = centre_max[axis] = -std::numeric_limits<double>::infinity();
        }
        for (std::uint32_t i = task.begin; i < task.end; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                node.min[axis] = std::min(node.min[axis], items[i].min[axis]);
                node.max[axis] = std::max(node.max[axis], items[i].max[axis]);
                centre_min[axis] = std::min(centre_min[axis], items[i].centre[axis]);
                centre_max[axis] = std::max(centre_max[axis], items[i].centre[axis]);
            }
        }
        // Four or fewer items make a leaf; its triangle indices are copied into order_ in their
        // current item order.
        if (task.end - task.begin <= kLeafSize) {
            node.first = static_cast<std::uint32_t>(order_.size());
            node.count = task.end - task.begin;
            for (std::uint32_t i = task.begin; i < task.end; ++i) order_.push_back(items[i].index);
            nodes_[task.node] = node;
            continue;
        }
        int split_axis = 0;
        for (int axis = 1; axis < 3; ++axis) {
            if (centre_max[axis] - centre_min[axis] > centre_max[split_axis] - centre_min[split_axis])
                split_axis = axis;
        }
        // nth_element puts the median item at middle, with smaller centres before it; the index
        // tie-break makes the split the same on every build. Ten items from begin 0 split five and
        // five.
        const std::uint32_t middle = task.begin + (task.end - task.begin) / 2;
        std::nth_element(items.begin() + task.begin, items.begin() + middle, items.begin() + task.end,
                         [split_axis](const Item& a, const Item& b) {
                             if (a.centre[split_axis] != b.centre[split_axis]) {
                                 return a.centre[split_axis] < b.centre[split_axis];
                             }
                             return a.index < b.index;
                         });
        // Both children are appended together, so they sit at first and first + 1.
        node.first = static_cast<std::uint32_t>(nodes_.size());
        nodes_[task.node] = node;
        nodes_.push_back({});
        nodes_.push_back({});
        tasks.push_back({node.first + 1, middle, task.end});
        // The left half is pushed last, so it pops first and the tree is filled depth first, left
        // subtree first.
        tasks.push_back({node.first, task.begin, middle});
    }
}

// Returns the fraction in [0, 1] where the motion segment enters the placed, grown node box, 0
// when the origin starts inside, or -1 on a miss.
double TriangleTree::entry(const Node& node, const TreeProbe& probe) const {
    // The node's model box placed in the world: centre moved, extents folded onto the world axes.
    double centre[3];
    double half[3];
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = (node.min[axis] + node.max[axis]) * 0.5;
        half[axis] = (node.max[axis] - node.min[axis]) * 0.5;
    }
    double t_min = 0.0;
    double t_max = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double c0 = component(probe.columns[0], axis);
        const double c1 = component(probe.columns[1], axis);
        const double c2 = component(probe.columns[2], axis);
        const double world_centre = component(probe.position, axis) + c0 * centre[0] + c1 * centre[1] + c2 * centre[2];
        // The reach folds the scaled and rotated half extents onto this world axis, as
        // cache_transform does, then adds the probe's growth and pad.
        const double reach = std::fabs(c0) * half[0] + std::fabs(c1) * half[1] + std::fabs(c2) * half[2] +
                             component(probe.grow, axis) + probe.pad;
        const double lo = world_centre - reach;
        const double hi = world_centre + reach;
        const double origin = component(probe.origin, axis);
        const double motion = component(probe.motion, axis);
        // With no motion along this axis, the origin must already lie inside the slab, or the
        // segment misses.
        if (motion == 0.0) {
            if (origin < lo || origin > hi) return -1.0;
            continue;
        }
        // Slab clipping: origin 0, motion 10, lo 2 and hi 6 give fractions 0.2 and 0.6, and each
        // axis narrows the interval.
        const double t1 = (lo - origin) / motion;
        const double t2 = (hi - origin) / motion;
        t_min = std::max(t_min, std::min(t1, t2));
        t_max = std::min(t_max, std::max(t1, t2));
        if (t_min > t_max) return -1.0;
    }
    return t_min;
}

}  // namespace vrel::physics
