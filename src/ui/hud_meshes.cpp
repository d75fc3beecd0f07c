/*
 * Builds and updates the speed gauge's two overlay meshes from loaded resources. The constructor
 * only registers the fill model, an empty image slot for the fill's decoded skin, and the needle
 * image. initialize must run after loading. It builds the fill, then the needle, which borrows the
 * fill's view-projection, then both materials. update throws until then; afterwards it picks which
 * meshes draw and re-poses the fill or re-turns the needle only when their inputs differ from the
 * last values recorded.
 */
#include "ui/hud_meshes.hpp"

#include <algorithm>
#include <stdexcept>

#include "assets/gpu_image_construction.hpp"
#include "assets/skin_image.hpp"
#include "game/shared_state.hpp"
#include "rendering/source_camera.hpp"
#include "ui/canvas_scale.hpp"
#include "ui/hud_gauge_shape.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {

using physics::Var;
namespace shape = gauge_shape;

namespace {

constexpr const char* one_group_error = "Original HUD fill must contain exactly one model group";
constexpr const char* topology_error = "Original HUD fill topology, Frame scene or material binding is unsupported";
constexpr const char* skin_error = "Original HUD fill embedded RGB888 skin is unsupported";
constexpr const char* needle_error = "Original HUD needle must retain its authored 156x25 RGBA TGA";
constexpr const char* order_error = "Original HUD geometry must initialize after resource loading";

// How each mesh blends: the fill draws opaque and writes depth, the needle
// blends over it without writing depth.
struct MeshLook {
    std::uint8_t cull = 0;
    std::uint32_t source_flags = 0;
    bool blend = false;
    bool depth_write = false;
    // Passed to source_view_entity_uniforms when the mesh's lighting is built.
    rendering::OriginalModelAlphaDecision decision;
};

// Indexed by fill_mesh (0) then needle_mesh (1): counter-clockwise culling for the fill, none for
// the needle.
constexpr std::array<MeshLook, 2> looks{{
    {shape::cull_counter_clockwise,
     shape::fill_source_flags,
     false,
     true,
     {false, false, true, rendering::blend_factor::source_alpha, rendering::blend_factor::inverse_source_alpha, 1.0f}},
    {shape::cull_none,
     shape::needle_source_flags,
     true,
     false,
     {true, true, false, rendering::blend_factor::source_alpha, rendering::blend_factor::inverse_source_alpha, 1.0f}},
}};

// A rotation's three axes as the first three columns of a column-major
// matrix whose fourth column is the position.
std::array<float, 16> placed(const physics::RotationAxes& r, float x, float y, float z) {
    return {static_cast<float>(r.forward.x),
            static_cast<float>(r.forward.y),
            static_cast<float>(r.forward.z),
            0.0f,
            static_cast<float>(r.left.x),
            static_cast<float>(r.left.y),
            static_cast<float>(r.left.z),
            0.0f,
            static_cast<float>(r.up.x),
            static_cast<float>(r.up.y),
            static_cast<float>(r.up.z),
            0.0f,
            x,
            y,
            z,
            1.0f};
}

std::array<float, 16> needle_matrix(Var roll) {
    // Raw roll is in 1024ths of a degree: the rest value 51200 turns the needle 50 degrees.
    const auto r = physics::rotation_axes({shape::needle_pan, 0.0, static_cast<double>(roll.raw()) / 1024.0});
    return placed(r, shape::needle_position[0], shape::needle_position[1], shape::needle_position[2]);
}

// The fill's fixed place for a canvas tier: its authored offset as Var less
// the raw base, back in units.
float fill_offset(double authored, std::int32_t base) {
    // Raw values are 1024ths of a unit: a value 1024 above the base places the fill at 1.0.
    return static_cast<float>(static_cast<double>(var_through_single(authored).raw() - base) / 1024.0);
}

bool same_sample(const assets::AnimationSample& a, const assets::AnimationSample& b) {
    // An unordered blend (NaN) counts as a change.
    return a.frame == b.frame && a.next_frame == b.next_frame && a.blend == b.blend;
}

}  // namespace

HudMeshes::HudMeshes(Resources& resources_) : resources(resources_) {
    // The fill image starts empty; build_fill decodes the model's skin into it.
    fill_model = resources.add_model(names::gauge_fill_model);
    fill_image = resources.add_image(assets::Image{});
    needle_image = resources.add(names::gauge_needle, false, true, shape::needle_runtime_bits);
}

void HudMeshes::check_fill(const assets::Model& model) const {
    // Each check throws std::runtime_error with its own message, before build_fill changes any
    // state.
    if (model.groups.size() != 1) throw std::runtime_error(one_group_error);
    const assets::ModelGroup& g = model.groups.front();
    const bool scene_ok = g.scenes.size() == 1 && g.scenes[0].name == shape::fill_scene &&
                          g.scenes[0].first_frame == 0 && g.scenes[0].frame_count == shape::fill_frames;
    const bool skins_ok =
        g.skins.size() == 1 && g.triangle_skins.size() == shape::fill_triangles &&
        std::all_of(g.triangle_skins.begin(), g.triangle_skins.end(), [](std::uint32_t s) { return s == 0; });
    // Besides the counts, every mesh vertex needs a source entry, and all 100 triangles must use
    // skin 0.
    if (g.source_vertices.size() != shape::fill_source_vertices || g.mesh.indices.size() != shape::fill_indices ||
        g.mesh_sources.size() != g.mesh.vertices.size() || g.frames.size() != shape::fill_frames || !scene_ok ||
        !skins_ok)
        throw std::runtime_error(topology_error);
    const assets::Skin& skin = g.skins.front();
    // The skin must be the embedded kind at 256 x 8, with no material text and no external
    // texture.
    if (skin.flags != shape::fill_skin_type || skin.width != shape::fill_skin_width ||
        skin.height != shape::fill_skin_height || !skin.material_text.empty() || !skin.external_texture.empty())
        throw std::runtime_error(skin_error);
}

void HudMeshes::build_fill() {
    const assets::Model& model = resources.models.at(fill_model);
    check_fill(model);
    // fill_group points into the resources' model, so update depends on that model staying in
    // place.
    fill_group = &model.groups.front();

    assets::Image& image = resources.images.at(fill_image);
    // The image slot is replaced and its revision bumped, so whatever tracks that revision sees
    // the new skin.
    image = assets::decode_skin_image(fill_group->skins.front(), {});
    resources.set_gpu_image(fill_image, assets::gpu_image_from_image(image, resources.gpu_upload_options(false, 0)));
    ++resources.revisions.at(fill_image);

    // Sized to the mesh and zeroed; sample_pose fills it below and on each later sample change.
    fill_vertices.assign(fill_group->mesh.vertices.size(), assets::Vertex{});
    OverlayMesh& fill = gauge_meshes[fill_mesh];
    fill.vertices = fill_vertices;
    fill.indices = fill_group->mesh.indices;
    fill.layer = shape::fill_layer;
    fill.sequence = shape::fill_sequence;
    fill.image = fill_image;

    // The tier picks both the HUD camera's canvas size and the fill's offsets; e.g. tier 1 uses y
    // offset -0.123 and z offset 0.001.
    const std::size_t t = static_cast<std::size_t>(resources.tier);
    const CanvasSize size = canvas_sizes.at(t);
    fill.view_projection = game::default_hud_camera(size.width, size.height).view_projection;
    const auto r = physics::rotation_axes({shape::fill_angles[0], shape::fill_angles[1], shape::fill_angles[2]});
    fill.model_to_view = placed(r, shape::fill_x, fill_offset(shape::fill_y_offset.at(t), shape::fill_y_base),
                                fill_offset(shape::fill_z_offset.at(t), shape::fill_z_base));

    // Starts posed at 0 percent; pose_revision 1 marks that first pose.
    last_sample = assets::animation_sample(*fill_group, shape::fill_scene, 0.0f, false);
    assets::sample_pose(*fill_group, last_sample, fill_vertices);
    fill.pose_revision = 1;
}

void HudMeshes::build_needle() {
    const assets::Image& image = resources.images.at(needle_image);
    // The needle is not decoded here; only the loaded image's size, format and bit depth are
    // checked.
    if (image.width != shape::needle_width || image.height != shape::needle_height ||
        image.source_format != assets::ImageSourceFormat::tga || image.source_bits != shape::needle_depth)
        throw std::runtime_error(needle_error);

    needle_vertices = original_view_sprite_vertices(shape::needle_sprite_width, shape::needle_sprite_height);
    OverlayMesh& needle = gauge_meshes[needle_mesh];
    needle.vertices = needle_vertices;
    needle.indices = original_view_sprite_indices;
    // Shares the fill's camera, so build_fill must run first.
    needle.view_projection = gauge_meshes[fill_mesh].view_projection;
    needle.image = needle_image;
    needle.layer = shape::needle_layer;
    needle.sequence = shape::needle_sequence;
    needle.pose_revision = 1;
    // Starts at the rest roll; update re-turns the needle only once the state roll differs.
    last_needle_roll = Var(shape::needle_rest_roll);
    needle.model_to_view = needle_matrix(last_needle_roll);
}

void HudMeshes::build_material(std::size_t index) {
    OverlayMesh& mesh = gauge_meshes[index];
    rendering::NativeMaterialState& material = mesh_materials[index];
    const MeshLook& look = looks[index];

    material.textures[0] = mesh.image;
    mesh.cull = look.cull;
    mesh.smooth = true;
    mesh.effect = true;
    mesh.source_flags = look.source_flags;
    mesh.color_multiplier = shape::color_multiplier;
    // configure_material_state runs first; the raster fields set after it override its blending,
    // depth and alpha-test choices.
    rendering::configure_material_state(material, "", mesh.source_flags, shape::material_alpha_percent);

    // The alpha reference and locks stay as configured.
    rendering::RasterState& raster = material.raster;
    raster.blend = look.blend;
    raster.depth_test = true;
    raster.depth_write = look.depth_write;
    raster.source_factor = rendering::blend_factor::source_alpha;
    raster.destination_factor = rendering::blend_factor::inverse_source_alpha;
    raster.alpha_test = false;
    // The raster record has no cutout flag or completeness byte to set: it reads as uncut and complete.
    material.fixed_pass.raster = raster;
    // Both the fixed pass and pass 0 get the same raster, so either path draws alike.
    material.passes[0].raster = raster;
    // View-space entities carry no albedo of their own.
    material.entity_albedo = 0.0f;

    // mesh.lighting and mesh.material point into this object's own arrays; copying is deleted, so
    // no copy can hold pointers back into another instance.
    mesh_lighting[index] = rendering::source_view_entity_uniforms(material, mesh.source_flags, &look.decision);
    mesh.lighting = &mesh_lighting[index];
    mesh.material = &material;
}

void HudMeshes::initialize() {
    // A second call returns here, leaving the meshes and samples as built.
    if (initialized) return;
    build_fill();
    build_needle();
    build_material(fill_mesh);
    build_material(needle_mesh);
    initialized = true;
}

void HudMeshes::update(const game::SharedState& state, const std::array<bool, 16>& visible) {
    if (!initialized) throw std::logic_error(order_error);
    // A true flag hides its mesh.
    const bool fill_hidden = visible[fill_hidden_flag];
    const bool needle_hidden = visible[needle_hidden_flag];
    if (fill_hidden) {
        // Drawing takes draw_count meshes from draw_first: a hidden fill starts at the needle, a
        // hidden needle stops after the fill, and both hidden draws none.
        draw_first = 1;
        draw_count = needle_hidden ? 0 : 1;
        if (needle_hidden) return;
    } else {
        draw_first = 0;
        draw_count = needle_hidden ? 1 : 2;
        // While the fill is hidden its frame is not tracked, so a change made meanwhile is caught
        // when it shows again.
        if (state.hud_vites_frame != last_fill_frame) {
            // The raw frame over 1024 gives the scene position passed to animation_sample.
            const float percentage = static_cast<float>(state.hud_vites_frame.raw()) / 1024.0f;
            const assets::AnimationSample sample =
                assets::animation_sample(*fill_group, shape::fill_scene, percentage, false);
            // Equal samples skip re-posing; pose_revision rises only when sample_pose reports a
            // change.
            if (!same_sample(sample, last_sample)) {
                if (assets::sample_pose(*fill_group, sample, fill_vertices)) ++gauge_meshes[fill_mesh].pose_revision;
                last_sample = sample;
            }
            last_fill_frame = state.hud_vites_frame;
        }
        if (needle_hidden) return;
    }
    // Reached only when the needle draws; a hidden needle keeps the old roll, so a change is
    // caught once it shows.
    if (state.gauge_needle_roll != last_needle_roll) {
        last_needle_roll = state.gauge_needle_roll;
        gauge_meshes[needle_mesh].model_to_view = needle_matrix(last_needle_roll);
    }
}

}  // namespace vrel::ui
