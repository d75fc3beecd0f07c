#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "support/assets/fixture_bytes.hpp"
#include "support/models/world_writer.hpp"

namespace vrel::test::synthetic {

using Point2 = std::array<float, 2>;

// The synthetic world: its entities as the world file holds them, the model
// files the entities name, and the course a race follows.
struct SyntheticWorld {
    std::vector<WmbEntity> entities;
    // Model files by the name the entities use; files reached only through
    // bindings or aliases are made by the generator's default rule.
    std::map<std::string, Bytes> models;
    std::array<float, 3> spawn{};
    float ground_z = 0;
    // The sun's pan and tilt in degrees, as the world file's level information gives them.
    std::array<float, 2> sun{30.0f, 45.0f};
    // Midpoints of the five gate lines, in race order.
    std::array<Point2, 5> gate_midpoints{};
    // The course's centre line from the spawn point through every gate twice.
    std::vector<Point2> course;
    // Positions of the turbo pickups, in world order.
    std::vector<Point2> pickups;
    // The incline across the first leg: where it starts and ends on the course line, how high its edge is
    // over the road and how far it reaches to each side.
    struct Incline {
        Point2 foot{};
        Point2 edge{};
        float height = 0;
        float half_width = 0;
    } incline;

    // The height of the ground under a point: the road's, or the incline's where it covers the road
    // (its slots aside).
    float ground_height(Point2 at) const;
};

SyntheticWorld synthetic_world();

// The world file's name and the container it must sit in.
inline constexpr const char* world_file_name = "zovozevi.wmb";

}  // namespace vrel::test::synthetic
