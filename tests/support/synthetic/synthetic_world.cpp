// The synthetic world: ground along the race course, the car and robot on the spawn point, and every entity
// the game binds by action (jump paths, pickups, helicopter, fish, ambience, trees, the start-light gantry).
#include "support/synthetic/synthetic_world.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "assets/source_aliases.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/race_gates.hpp"
#include "support/synthetic/runtime_names.hpp"
#include "support/synthetic/synthetic_models.hpp"

namespace vrel::test::synthetic {
namespace {

namespace rn = runtime_names;

constexpr float ground_z = -80.0f;  // the car body's wheel points rest just above it
constexpr float terrain_z = ground_z - 6.0f;
constexpr float road_half_width = 1500.0f;
constexpr float pad_half = 3000.0f;  // square of ground around each gate, room for the turn
constexpr float terrain_margin = 15000.0f;
constexpr float jump_path_length = 2000.0f;

// A drop across the road of the first leg (the last gate to the first): a long incline, gentle enough for the
// car's wheel probes to follow it, climbs 170 units to an edge past the leg's middle, where the road falls away
// and the car, at speed, is in the air for about twenty updates. Two slots across the incline's top leave the
// front or the back wheels without ground within reach while the body still rests on the incline; the slots and
// the edge together catch a car at any phase of its 120-unit steps.
constexpr float incline_start = 0.30f;  // of the leg's length
constexpr float incline_end = 0.55f;
constexpr float incline_height = 170.0f;
constexpr float incline_half_width = 2500.0f;
constexpr float slot_width = 60.0f;
constexpr std::array<float, 2> slot_ends{120.0f, 360.0f};  // before the edge

// The game lays the ground shadows on the ground's hit point and puts the wheels on the body's wheel contacts,
// which rest on the ground. Like a decal model a shadow lies a little above its origin, and like a real wheel a
// wheel rises from its contact, so neither shares the ground's plane, where each rasteriser would settle the
// depth tie its own way; a wheel tilts with the car, so it stands clear of the ground by more.
constexpr float ground_shadow_height = 1.0f;
constexpr float wheel_height = 12.0f;

float part_height(const game::ComponentRow& c) {
    if (c.slot == &game::ComponentIds::p_arac_golge || c.slot == &game::ComponentIds::p_robot_golge)
        return ground_shadow_height;
    if (c.slot == &game::ComponentIds::p_fsolteker || c.slot == &game::ComponentIds::p_fsagteker ||
        c.slot == &game::ComponentIds::p_bsolteker || c.slot == &game::ComponentIds::p_bsagteker)
        return wheel_height;
    return 0;
}

constexpr float raw(std::int32_t value) {
    return static_cast<float>(value) / 1024.0f;
}

Point2 sub(Point2 a, Point2 b) {
    return {a[0] - b[0], a[1] - b[1]};
}

Point2 along(Point2 a, Point2 b, float distance, float side) {
    const Point2 d = sub(b, a);
    const float length = std::hypot(d[0], d[1]);
    const Point2 u{d[0] / length, d[1] / length};
    return {a[0] + u[0] * distance - u[1] * side, a[1] + u[1] * distance + u[0] * side};
}

float heading(Point2 a, Point2 b) {
    const Point2 d = sub(b, a);
    return std::atan2(d[1], d[0]) * 57.29577951308232f;
}

std::string jump_path_action(std::uint32_t n) {
    std::string action = std::string(game::path_action_prefix) + "00";
    action[action.size() - 2] = static_cast<char>('0' + n / 10);
    action[action.size() - 1] = static_cast<char>('0' + n % 10);
    return action;
}

void quad(std::vector<GroundTriangle>& out, std::array<Point2, 4> c, std::array<float, 4> z) {
    // Counter-clockwise seen from above, so the faces look up.
    out.push_back({{{{c[0][0], c[0][1], z[0]}, {c[1][0], c[1][1], z[1]}, {c[2][0], c[2][1], z[2]}}}});
    out.push_back({{{{c[0][0], c[0][1], z[0]}, {c[2][0], c[2][1], z[2]}, {c[3][0], c[3][1], z[3]}}}});
}

void quad(std::vector<GroundTriangle>& out, std::array<Point2, 4> c, float z) {
    quad(out, c, {z, z, z, z});
}

// The incline on the leg from `a` to `c`, in world coordinates; it is open underneath and behind its edge.
std::vector<GroundTriangle> incline(Point2 a, Point2 c) {
    const float length = std::hypot(c[0] - a[0], c[1] - a[1]);
    const float foot = length * incline_start;
    const float edge = length * incline_end;
    const auto height = [&](float d) { return ground_z + incline_height * (d - foot) / (edge - foot); };
    std::vector<GroundTriangle> out;
    const auto strip = [&](float from, float to) {
        quad(out,
             {along(a, c, from, -incline_half_width), along(a, c, to, -incline_half_width),
              along(a, c, to, incline_half_width), along(a, c, from, incline_half_width)},
             {height(from), height(to), height(to), height(from)});
    };
    float from = foot;
    for (auto it = slot_ends.rbegin(); it != slot_ends.rend(); ++it) {
        strip(from, edge - *it - slot_width);
        from = edge - *it;
    }
    strip(from, edge);
    return out;
}

// The MATERIAL definition a solid model's entity names.
std::string lit_material(std::string_view file, std::string_view action) {
    if (file == "sentetik_yol.mdl") return "Mtl_ara_yol";
    if (file == "sentetik_zemin.mdl") return "Mtl_arazii";
    if (file == "sentetik_rampa.mdl") return "Mtl_rampa_01";
    if (action == game::pickup_action) return "Mtl_turbo";
    if (action == game::components.back().action) return "Mtl_ZAMANLAMA";
    return "Mtl_metal";
}

class WorldBuilder {
public:
    SyntheticWorld world;

    WmbEntity& add(std::string action, std::string file, std::array<float, 3> origin, float pan = 0) {
        WmbEntity e;
        e.name = action.empty() ? file.substr(0, file.find('.')) : action;
        e.file = std::move(file);
        e.action = std::move(action);
        e.origin = origin;
        e.angles = {pan, 0, 0};
        world.entities.push_back(e);
        return world.entities.back();
    }

    void model(const std::string& file, Bytes bytes) { world.models.emplace(file, std::move(bytes)); }

    // An entity whose model file is named after its action.
    WmbEntity& part(const std::string& action, std::array<float, 3> origin, float size, float pan = 0) {
        const std::string file = action + ".mdl";
        model(file, part_model(file, size));
        return add(action, file, origin, pan);
    }
};

}  // namespace

SyntheticWorld synthetic_world() {
    WorldBuilder b;
    SyntheticWorld& w = b.world;
    w.ground_z = ground_z;
    w.spawn = {raw(game::spawn_position.x.raw()), raw(game::spawn_position.y.raw()), raw(game::spawn_position.z.raw())};
    const std::array<float, 3> spawn_angles{raw(game::spawn_angles.x.raw()), raw(game::spawn_angles.y.raw()),
                                            raw(game::spawn_angles.z.raw())};
    for (std::size_t g = 0; g < 5; ++g) {
        const auto& s = game::race_gate_lines[g];
        w.gate_midpoints[g] = {(raw(s[0]) + raw(s[2])) / 2, (raw(s[1]) + raw(s[3])) / 2};
    }
    const Point2 start{w.spawn[0], w.spawn[1]};
    w.course.push_back(start);
    for (int lap = 0; lap < 2; ++lap)
        for (const auto& m : w.gate_midpoints) w.course.push_back(m);

    // Ground: the road through the gates (a closed loop; the spawn point lies beside the last gate), a square
    // around each gate, and a wide terrain a little lower so a car off the road still has ground.
    std::vector<GroundTriangle> road;
    const auto& m = w.gate_midpoints;
    for (std::size_t i = 0; i < 5; ++i) {
        const Point2 a = m[(i + 4) % 5];
        const Point2 c = m[i];
        quad(road,
             {along(a, c, 0, -road_half_width), along(a, c, std::hypot(c[0] - a[0], c[1] - a[1]), -road_half_width),
              along(a, c, std::hypot(c[0] - a[0], c[1] - a[1]), road_half_width), along(a, c, 0, road_half_width)},
             ground_z);
    }
    for (const auto& g : m)
        quad(road,
             {Point2{g[0] - pad_half, g[1] - pad_half}, Point2{g[0] + pad_half, g[1] - pad_half},
              Point2{g[0] + pad_half, g[1] + pad_half}, Point2{g[0] - pad_half, g[1] + pad_half}},
             ground_z);
    quad(road,
         {Point2{start[0] - pad_half, start[1] - pad_half}, Point2{start[0] + pad_half, start[1] - pad_half},
          Point2{start[0] + pad_half, start[1] + pad_half}, Point2{start[0] - pad_half, start[1] + pad_half}},
         ground_z);
    b.model("sentetik_yol.mdl", ground_model("sentetik_yol.mdl", road, 1000.0f));
    b.add("", "sentetik_yol.mdl", {0, 0, 0});
    // The car glides over the incline's triangles, not its bounding box.
    {
        const float length = std::hypot(m[0][0] - m[4][0], m[0][1] - m[4][1]);
        w.incline = {along(m[4], m[0], length * incline_start, 0), along(m[4], m[0], length * incline_end, 0),
                     incline_height, incline_half_width};
    }
    b.model("sentetik_rampa.mdl", ground_model("sentetik_rampa.mdl", incline(m[4], m[0]), 1000.0f));
    b.add("", "sentetik_rampa.mdl", {0, 0, 0}).flags = game::flag_triangle_collision;

    float x0 = start[0], x1 = start[0], y0 = start[1], y1 = start[1];
    for (const auto& g : m) {
        x0 = std::min(x0, g[0]);
        x1 = std::max(x1, g[0]);
        y0 = std::min(y0, g[1]);
        y1 = std::max(y1, g[1]);
    }
    x0 -= terrain_margin, y0 -= terrain_margin, x1 += terrain_margin, y1 += terrain_margin;
    std::vector<GroundTriangle> terrain;
    quad(terrain, {Point2{x0, y0}, Point2{x1, y0}, Point2{x1, y1}, Point2{x0, y1}}, terrain_z);
    b.model("sentetik_zemin.mdl", ground_model("sentetik_zemin.mdl", terrain, 4000.0f));
    b.add("", "sentetik_zemin.mdl", {0, 0, 0});

    // The car, the robot, the ghosts and the race timer, on the spawn point.
    for (const auto& c : game::components) {
        const std::string action(c.action);
        const std::string file = action + ".mdl";
        if (c.slot == &game::ComponentIds::p_aracgovde || c.slot == &game::ComponentIds::p_camera_target)
            b.model(file, car_body_model(file));
        else if (c.slot == &game::ComponentIds::p_robot_mekanik)
            b.model(file, robot_mechanics_model(file));
        else
            b.model(file, part_model(file, 60.0f, part_height(c)));
        WmbEntity& e = b.add(action, file, w.spawn);
        e.angles = spawn_angles;
    }
    {
        // The start-light gantry stands over the last gate, which is also the start line.
        const auto row = std::find_if(game::components.begin(), game::components.end(),
                                      [](const auto& c) { return c.slot == &game::ComponentIds::p_zamanlama; });
        auto& gantry = *std::find_if(w.entities.begin(), w.entities.end(),
                                     [&](const WmbEntity& e) { return e.action == row->action; });
        gantry.origin = {m[4][0], m[4][1], ground_z + 700.0f};
        gantry.angles = {heading(m[4], m[0]), 0, 0};
        // What the gantry shows is the model its morph alias selects: a panel of lights across the start line,
        // low enough for the chase camera behind the car to see it.
        for (const auto& alias : assets::detail::source_aliases) {
            if (alias.key != game::bootstrap_aliases[static_cast<std::size_t>(game::BootstrapAlias::timer_morph)])
                continue;
            for (std::string_view variant : alias.variants)
                if (!variant.empty() && !w.models.contains(std::string(variant)))
                    b.model(std::string(variant), gantry_model(variant, 2 * road_half_width, -350.0f, -600.0f));
        }
    }

    // The first straight (last gate to the first) carries the jump paths, the trees, a flower and the ambience.
    const Point2 a = m[4];
    const Point2 c = m[0];
    const float straight = heading(a, c);
    for (auto n = game::first_path; n <= game::last_path; ++n) {
        const std::string action = jump_path_action(n);
        const std::string file = action + ".mdl";
        b.model(file, path_model(file, jump_path_length));
        const Point2 p = along(a, c, 3000.0f + 3000.0f * static_cast<float>(n), n % 2 ? 700.0f : -700.0f);
        const bool hanging = std::find(game::fixed_height_paths.begin(), game::fixed_height_paths.end(), n) !=
                             game::fixed_height_paths.end();
        // The bootstrap lowers a rail by a fixed drop, and moves a hanging rail to its own height.
        const float z = hanging ? ground_z + 400.0f : ground_z + 120.0f - raw(game::path_z_offset.raw());
        b.add(action, file, {p[0], p[1], z}, straight);
    }
    for (std::size_t k = 0; k < rn::tree_kinds.size(); ++k) {
        const std::string action(rn::tree_kinds[k].action);
        const std::string file = action + ".mdl";
        b.model(file, tree_model(file, rn::tree_kinds[k].leaves));
        const Point2 p = along(a, c, 2000.0f + 1500.0f * static_cast<float>(k), -2600.0f);
        b.add(action, file, {p[0], p[1], ground_z});
    }
    {
        // A sprite the car could touch must be passable.
        const Point2 p = along(a, c, 1500.0f, 2300.0f);
        b.add("", "cicek_1.bmp", {p[0], p[1], ground_z + 40.0f}).flags = 0x200;
    }
    for (std::size_t k = 0; k < rn::ambience_emitters.size(); ++k) {
        const Point2 p = along(a, c, 3000.0f * static_cast<float>(k), k % 2 ? 2500.0f : -2500.0f);
        b.part(std::string(rn::ambience_emitters[k]), {p[0], p[1], ground_z + 2000.0f}, 40.0f);
    }

    // Turbo pickups at a third and two thirds of every leg, the three colours in turn.
    std::uint32_t colour = 0;
    const std::string turbo(game::pickup_action);
    b.model(turbo + ".mdl", part_model(turbo + ".mdl", 80.0f));
    for (std::size_t i = 0; i < 5; ++i) {
        const Point2 from = m[(i + 4) % 5];
        const Point2 to = m[i];
        const float length = std::hypot(to[0] - from[0], to[1] - from[1]);
        for (float f : {1.0f / 3.0f, 2.0f / 3.0f}) {
            const Point2 p = along(from, to, length * f, 0);
            b.add(turbo, turbo + ".mdl", {p[0], p[1], ground_z + 200.0f}).flags =
                game::turbo_colours[colour++ % game::turbo_colours.size()].flag;
            w.pickups.push_back(p);
        }
    }

    // The helicopter waits beside the start, high above the road.
    {
        const Point2 p = along(a, c, 3000.0f, 2500.0f);
        const std::array<float, 3> at{p[0], p[1], ground_z + 1500.0f};
        b.part(std::string(rn::helicopter_actions[0]), at, 300.0f, straight);
        b.part(std::string(rn::helicopter_actions[1]), at, 300.0f, straight);
        const std::string file = std::string(rn::helicopter_actions[2]) + ".mdl";
        b.model(file, path_model(file, 20000.0f));
        b.add(std::string(rn::helicopter_actions[2]), file, at, straight);
    }

    // Fish swim under the ground, inside the course.
    float fish_x = -20000.0f;
    auto fish_group = [&](std::string_view path, std::span<const std::string_view> fish) {
        const std::array<float, 3> at{fish_x, 10000.0f, ground_z - 1500.0f};
        fish_x += 5000.0f;
        const std::string file = std::string(path) + ".mdl";
        b.model(file, path_model(file, 4000.0f));
        b.add(std::string(path), file, at);
        for (std::string_view f : fish) b.part(std::string(f), at, 60.0f);
    };
    for (const auto& t : rn::fish_trios) fish_group(t.path, t.fish);
    for (const auto& s : rn::fish_schools) fish_group(s.path, s.fish);

    // Water beyond the terrain's edge.
    {
        std::vector<GroundTriangle> sea;
        quad(sea, {Point2{x1, y0}, Point2{x1 + 20000.0f, y0}, Point2{x1 + 20000.0f, y1}, Point2{x1, y1}},
             terrain_z - 20.0f);
        b.model(std::string(water_model_file), ground_model(water_model_file, sea, 2000.0f));
        b.add("water_yeni", std::string(water_model_file), {0, 0, 0});
    }

    // Solid models name a MATERIAL definition of the material table in their entity, so the source sun
    // lights them (an unnamed material reflects none of it); an action's own binding material still wins.
    for (WmbEntity& e : w.entities) {
        if (!e.file.ends_with(".mdl") || !solid_model(e.file)) continue;
        if (std::any_of(rn::tree_kinds.begin(), rn::tree_kinds.end(),
                        [&](const auto& t) { return t.action == e.action; }))
            continue;
        e.material = lit_material(e.file, e.action);
    }
    return w;
}

float SyntheticWorld::ground_height(Point2 at) const {
    const Point2 d = sub(incline.edge, incline.foot);
    const float length = std::hypot(d[0], d[1]);
    if (length == 0) return ground_z;
    const Point2 p = sub(at, incline.foot);
    const float t = (p[0] * d[0] + p[1] * d[1]) / (length * length);
    const float side = (p[1] * d[0] - p[0] * d[1]) / length;
    if (t < 0 || t > 1 || std::fabs(side) > incline.half_width) return ground_z;
    return ground_z + incline.height * t;
}

}  // namespace vrel::test::synthetic
