// The frame draw of an uploaded scene: the opaque entities in snapshot order,
// the source sky, the translucent entities farthest first, then the particle
// effects, with the enhanced pipeline's shadows and scene pass around them.
#include "game/effects_frame.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "ui/ui_frame.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel::rendering::opengl {
namespace {

using Matrix = std::array<float, 16>;

// Source blend factor codes 0 to 3.
constexpr std::array<GLenum, 4> blend_factors{GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};

// The camera values the enhanced pipeline needs. clip_to_world inverts the full view projection,
// view_depth_row is the view row that gives forward distance, and near_clip_z and far_clip_z are
// the clip-space z of the near and far planes, ±1 in either order. valid stays false when any
// check in decompose_camera fails, and the other fields then keep their defaults.
struct CameraDecomposition {
    Matrix projection{};
    Matrix inverse_projection{};
    Matrix clip_to_world{};
    std::array<float, 4> view_depth_row{};
    float near = 0.0f;
    float far = 0.0f;
    float near_clip_z = -1.0f;
    float far_clip_z = 1.0f;
    bool valid = false;
};

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Column-major product a × b: element (row r, column c) sums a's row r times b's column c, so
// multiply(p, v) applies v first and then p.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// Takes the projection as given when the camera carries one; otherwise it recovers the projection
// from the snapshot's source view and the combined view projection. Each failed check returns the
// invalid default rather than throwing; draw turns that into an error only in enhanced mode.
CameraDecomposition decompose_camera(const FrameSnapshot& snapshot) {
    CameraDecomposition result;
    const CameraState& camera = snapshot.camera;
    if (camera.projection_known) {
        if (!std::isfinite(camera.near) || !std::isfinite(camera.far) || !(camera.near > 0.0f) ||
            !(camera.near < camera.far) || !all_finite(camera.view) || !all_finite(camera.projection) ||
            !all_finite(camera.inverse_projection))
            return result;
        // A singular view projection has no inverse, which leaves the result invalid.
        const auto inverse = quality_matrix_inverse(camera.view_projection);
        if (!inverse) return result;
        result.projection = camera.projection;
        result.inverse_projection = camera.inverse_projection;
        result.clip_to_world = *inverse;
        // Row 2 of the column-major view, negated: an OpenGL view looks down -z, so this row gives
        // a positive distance in front of the camera.
        result.view_depth_row = {-camera.view[2], -camera.view[6], -camera.view[10], -camera.view[14]};
        result.near = camera.near;
        result.far = camera.far;
        // A standard OpenGL projection has projection[10] = -(f+n)/(f-n) < 0, giving s = -1, so
        // near is at clip z -1 and far at +1; a positive entry makes s = 1 and puts near at +1.
        const float s = camera.projection[10] > 0.0f ? 1.0f : -1.0f;
        result.near_clip_z = s;
        result.far_clip_z = -s;
        result.valid = true;
        return result;
    }
    if (snapshot.visual == nullptr || !snapshot.visual->view_valid) return result;
    // The source view takes native positions to a view space whose z points forward.
    Matrix view = snapshot.visual->world_to_view;
    // Swaps the second and third columns, so the matrix takes positions whose y and z are
    // exchanged; draw_shadow swaps each model transform the same way, and draw swizzles the sun
    // direction to match.
    for (int r = 0; r < 4; ++r) std::swap(view[4 + r], view[8 + r]);
    const auto view_inverse = quality_matrix_inverse(view);
    const auto clip_to_world = quality_matrix_inverse(camera.view_projection);
    if (!view_inverse || !clip_to_world) return result;
    // view_projection times the inverse view leaves q, the view-to-clip projection in this
    // forward-z view space.
    Matrix q = multiply(camera.view_projection, *view_inverse);
    const auto q_inverse = quality_matrix_inverse(q);
    if (!q_inverse) return result;
    const Matrix& i = *q_inverse;
    // Unprojects the clip points (0, 0, -1, 1) and (0, 0, 1, 1) through i: d1 and d2 are their
    // view w, and z1 and z2 are their forward depths. Example: a projection that maps depth 1 to
    // clip -1 and depth 100 to clip +1 gives z1 = 1 and z2 = 100, so near is 1, far is 100 and s =
    // -1. A zero w is a point at infinity and fails.
    const double d1 = static_cast<double>(i[15]) - i[11];
    const double d2 = static_cast<double>(i[11]) + i[15];
    if (d1 == 0.0 || d2 == 0.0) return result;
    const auto z1 = static_cast<float>((static_cast<double>(i[14]) - i[10]) / d1);
    const auto z2 = static_cast<float>((static_cast<double>(i[10]) + i[14]) / d2);
    // Both depths must lie in front of the camera and differ, or near and far are undefined.
    if (!std::isfinite(z1) || !std::isfinite(z2) || z1 <= 0.0f || z2 <= 0.0f || z1 == z2) return result;
    result.near = std::min(z1, z2);
    result.far = std::max(z1, z2);
    const float s = z2 > z1 ? -1.0f : 1.0f;
    result.near_clip_z = s;
    result.far_clip_z = -s;
    result.projection = q;
    // Negating column 2 makes q a projection for an OpenGL -z view space; negating row 2 of i
    // below makes the inverse return -z depth to match.
    for (int r = 0; r < 4; ++r) result.projection[8 + r] = -result.projection[8 + r];
    result.inverse_projection = i;
    for (int c = 0; c < 4; ++c) result.inverse_projection[c * 4 + 2] = -result.inverse_projection[c * 4 + 2];
    result.clip_to_world = *clip_to_world;
    // Not negated, since this view space already has z pointing forward.
    result.view_depth_row = {view[2], view[6], view[10], view[14]};
    result.valid = true;
    return result;
}

// The sun is directional when the lighting state names an enabled light of type 3 as its sun slot.
const VrelSourceLight* directional_sun(const FrameSnapshot& snapshot) {
    const SourceLightingState* lighting = snapshot.lighting;
    if (lighting == nullptr || !lighting->sun_valid) return nullptr;
    const std::uint32_t slot = lighting->sun_slot;
    // sun_slot is 1-based and bounded by both light_count and 8: with three lights, slots 1 to 3
    // are accepted, and slot 0 never is.
    if (slot < 1 || slot > std::min<std::uint32_t>(lighting->light_count, 8)) return nullptr;
    const VrelSourceLight& light = lighting->lights[slot - 1];
    if (light.coneEnabled[2] == 0.0f || light.directionType[3] != 3.0f) return nullptr;
    return &light;
}

}  // namespace

// Passed as the void* context of draw_shadows so that the static draw_shadow callback can reach
// this scene and the frame's snapshot; both pointers refer to objects owned by draw.
struct InspectionScene::DrawContext {
    InspectionScene* scene;
    const FrameSnapshot* snapshot;
};

// Every draw gets LEQUAL depth comparison and no fixed-function alpha test, whatever the raster
// record holds. A blend factor code above 3, for example a destination code of 4, throws before
// blending is enabled.
void InspectionScene::apply_raster(const RasterState& raster) {
    if (raster.depth_test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(raster.depth_write ? GL_TRUE : GL_FALSE);
    if (raster.blend) {
        if (raster.source_factor >= blend_factors.size() || raster.destination_factor >= blend_factors.size())
            throw std::runtime_error("Unknown source blend factor");
        glEnable(GL_BLEND);
        glBlendFunc(blend_factors[raster.source_factor], blend_factors[raster.destination_factor]);
    } else {
        glDisable(GL_BLEND);
    }
    glDisable(GL_ALPHA_TEST);
}

// Each material pass binds its textures, lets the material program set uniforms and return the
// raster state, then draws the whole batch. A pass count of 3 therefore draws the batch three
// times.
void InspectionScene::draw_instance(const Instance& instance, bool material_effects, bool quality_active) {
    if (instance.removed || (instance.flags & entity_flag::invisible) != 0 ||
        (instance.sprite && !instance.sprite_raster_known))
        return;
    if (instance.batch >= scene_.batches.size()) throw std::runtime_error("Source frame instance mesh out of range");
    const NativeMaterialState& material = instance.material;
    if (material_effects && (material.pass_count < 1 || material.pass_count > 5))
        throw std::runtime_error("Invalid original material pass count");
    const OriginalMaterialDrawState draw = original_material_draw_state(material, material_effects);
    if (draw.passes == nullptr || draw.pass_count == 0) throw std::runtime_error("Missing original draw pass");
    bind_mesh(instance.batch);

    if (instance.sprite) {
        // Sprite cull codes: 1 draws both sides, 2 culls back faces with clockwise fronts, 3 culls
        // back faces with counter-clockwise fronts; any other code throws.
        switch (instance.sprite_cull) {
            case 1:
                glDisable(GL_CULL_FACE);
                break;
            case 2:
            case 3:
                glFrontFace(instance.sprite_cull == 2 ? GL_CW : GL_CCW);
                glCullFace(GL_BACK);
                glEnable(GL_CULL_FACE);
                break;
            default:
                throw std::runtime_error("Invalid original sprite RS22 cull mode");
        }
    } else {
        // Non-sprite geometry is always drawn two-sided.
        glDisable(GL_CULL_FACE);
    }
    const auto technique = static_cast<std::uint32_t>(draw.technique);
    // Techniques 13 to 19 are drawn two-sided with dithering on, overriding the sprite cull mode
    // chosen above.
    if (technique >= 13 && technique <= 19) {
        glDisable(GL_CULL_FACE);
        glEnable(GL_DITHER);
    }

    const assets::GpuImage* base_image = nullptr;
    // at() throws when the base texture index is past the scene's images.
    if (material.textures[0]) base_image = &scene_.gpu_images.at(*material.textures[0]);
    const OriginalModelAlphaDecision* decision = instance.alpha_decision ? &*instance.alpha_decision : nullptr;
    const std::span<const quality::ModernMaterialOverride> overrides =
        quality_active ? quality_->material_overrides() : std::span<const quality::ModernMaterialOverride>{};

    for (std::size_t j = 0; j < draw.pass_count; ++j) {
        const MaterialPass& pass = draw.passes[j];
        if (material_effects) {
            // Units 0 to 4 take the material's textures by role, with unit 3 on the cube target;
            // unit 5 takes the texture the pass selects.
            constexpr std::array<TextureRole, 5> roles{TextureRole::base, TextureRole::normal, TextureRole::light,
                                                       TextureRole::cube, TextureRole::bump};
            for (GLuint unit = 0; unit < roles.size(); ++unit) {
                const auto index = material_texture(material, roles[unit]);
                texture(unit, index, sampler_for(material, index), unit == 3);
            }
            // Selector 0 picks slot 0 and selector n picks slot 3 + n, so selector 2 picks slot 5;
            // a slot past the material's list binds nothing.
            const std::size_t slot = pass.texture_selector == 0 ? 0 : 4 + pass.texture_selector - 1;
            texture(5, slot < material.textures.size() ? material.textures[slot] : std::nullopt, pass.sampler, false);
        } else {
            texture(0, material.textures[0], pass.sampler, false);
            // Without material effects only the base texture is bound, and units 1 to 5 are
            // cleared, unit 3 on its cube target.
            for (GLuint unit = 1; unit < 6; ++unit) texture(unit, std::nullopt, SamplerState{}, unit == 3);
        }
        // Leaves unit 0 active, through the stage cache, before the material program binds its
        // state.
        stages_.active_unit(gl_, 0);
        const RasterState raster =
            material_program_.bind_instance(instance, pass, j, base_image, decision, draw, material_effects, overrides);
        apply_raster(raster);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(scene_.batches[instance.batch].index_count), GL_UNSIGNED_INT,
                       nullptr);
        // The counters count passes, not instances: a two-pass world entity adds 2 to material and
        // 2 to world.
        ++counters_.material;
        if (material_program_.incomplete()) ++counters_.incomplete_material;
        if (quality_active && material_program_.quality_uniforms().available &&
            material_program_.quality_uniforms().pbr_applied)
            ++counters_.pbr;
        if (instance.kind == instance_kind::world) ++counters_.world;
        if (instance.kind == instance_kind::object_mesh) ++counters_.mesh;
        if (instance.kind == instance_kind::image) ++counters_.image;
    }
}

void InspectionScene::draw_sky(const FrameSnapshot& snapshot, bool quality_active,
                               const quality::ShadowCascades* cascades, const std::array<float, 4>* view_depth_row) {
    // Depth, enable, colour, polygon and texture state changed by the sky, including the forced
    // depth and cull settings and the blend equation, is undone by the pop below.
    glPushAttrib(GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT);
    material_program_.set_view_projection(snapshot.sky.camera.view_projection);
    auto& quality_uniforms = material_program_.quality_uniforms();
    // The sky's quality binding gets no shadow cascades and no view depth row, and PBR is switched
    // off for its faces.
    quality_uniforms.bind_frame(gl_, quality_active ? quality_ : nullptr, nullptr, material_program_.visual_state(),
                                nullptr);
    quality_uniforms.pbr_enabled = false;
    for (std::size_t i = 0; i < sky_instances_.size(); ++i) {
        Instance& instance = sky_instances_[i];
        // The face's quad lies in the plane x = 0: its y and z axes are the face's two texel steps.
        const SourceSkyFrameFace& face = snapshot.sky.faces[i];
        // Column-major: the columns are the face normal, its two texel steps and its centre, so
        // the quad's x, y and z axes map to those vectors and its origin to the centre.
        instance.transform = {face.normal[0],      face.normal[1],      face.normal[2],      0.0f,
                              face.first_step[0],  face.first_step[1],  face.first_step[2],  0.0f,
                              face.second_step[0], face.second_step[1], face.second_step[2], 0.0f,
                              face.centre[0],      face.centre[1],      face.centre[2],      1.0f};
        const OriginalMaterialDrawState draw = original_material_draw_state(instance.material, false);
        bind_mesh(instance.batch);
        // The face must have its base texture set; at() throws if the index is past the scene's
        // images.
        const assets::GpuImage* base_image = &scene_.gpu_images.at(*instance.base_texture);
        for (std::size_t j = 0; j < draw.pass_count; ++j) {
            const MaterialPass& pass = draw.passes[j];
            texture(0, instance.material.textures[0], pass.sampler, false);
            for (GLuint unit = 1; unit < 6; ++unit) texture(unit, std::nullopt, SamplerState{}, unit == 3);
            stages_.active_unit(gl_, 0);
            RasterState raster = material_program_.bind_instance(
                instance, pass, j, base_image, instance.alpha_decision ? &*instance.alpha_decision : nullptr, draw,
                false, {});
            // The sky is tested against the depth the opaque entities wrote but writes none
            // itself, so the depth buffer still holds only opaque depth when the translucent
            // entities draw.
            raster.depth_test = true;
            raster.depth_write = false;
            apply_raster(raster);
            glDisable(GL_CULL_FACE);
            gl_.glBlendEquation(GL_FUNC_ADD);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(scene_.batches[instance.batch].index_count),
                           GL_UNSIGNED_INT, nullptr);
            ++counters_.material;
            // Each pass of a sky face counts as an image draw.
            ++counters_.image;
            if (material_program_.incomplete()) ++counters_.incomplete_material;
        }
    }
    // Repeats the frame binding that draw made before the opaque sweep, since set_view_projection
    // above replaced the view projection with the sky camera's.
    material_program_.bind_frame(snapshot);
    glPopAttrib();
    // The pop restored the bindings and the parameters of the textures bound before the sky.
    stages_.forget();
    // The program's frame binding leaves the source look; the translucent
    // entities after the sky draw with the frame's enhanced state again.
    quality_uniforms.bind_frame(gl_, quality_active ? quality_ : nullptr, cascades, material_program_.visual_state(),
                                view_depth_row);
}

void InspectionScene::draw(const FrameSnapshot& snapshot) {
    // A snapshot of another scene is rejected, since its instances index this scene's batches.
    if (snapshot.scene != &scene_) throw std::runtime_error("Source snapshot does not match uploaded scene");
    // Shadow statistics are cleared first, so a frame that hides the world or builds no cascades
    // reports zero.
    shadow_cascades_drawn_ = 0;
    shadow_size_ = 0;
    // When the user interface hides the world, nothing is drawn and the quality pipeline is not
    // started.
    if (snapshot.ui != nullptr && !snapshot.ui->world_visible) return;

    // Only an enhanced frame, meaning a quality pipeline whose resolved preset is not original,
    // requires a valid camera decomposition.
    const bool enhanced = quality_ != nullptr && quality_->resolved().effective_preset != quality::Preset::original;
    CameraDecomposition decomposition;
    if (enhanced) {
        decomposition = decompose_camera(snapshot);
        if (!decomposition.valid)
            throw std::runtime_error("Enhanced OpenGL requires the actual camera projection/view decomposition");
    }

    quality::ShadowCascades cascades;
    bool cascades_built = false;
    DrawContext context{this, &snapshot};
    const VrelSourceLight* sun = directional_sun(snapshot);
    // Shadows need the stq entry of the source profile to be zero, an enhanced frame with a valid
    // view, a directional sun and at least one cascade. Otherwise no cascades are drawn and
    // frame_cascades stays null.
    if (scene_.source_profile[assets::SourceSelector::stq] == 0 && enhanced && decomposition.valid &&
        snapshot.visual != nullptr && snapshot.visual->view_valid && sun != nullptr &&
        quality_->resolved().shadow_cascades > 0) {
        // Swaps the sun direction's y and z, matching the column swap in the view and model
        // matrices.
        const std::array<float, 3> direction{sun->directionType[0], sun->directionType[2], sun->directionType[1]};
        cascades = quality::build_shadow_cascades(decomposition.clip_to_world, direction, decomposition.near,
                                                  decomposition.far, decomposition.near_clip_z,
                                                  decomposition.far_clip_z, quality_->resolved().shadow_cascades,
                                                  quality_->resolved().shadow_size, 1.0f, scene_extent_, false);
        if (cascades.valid) {
            cascades_built = true;
            // draw_shadows calls draw_shadow back with context for the cascades; all shadows are
            // drawn before the scene pass begins.
            quality_->draw_shadows(std::span<const std::array<float, 16>>(cascades.matrices.data(), cascades.count),
                                   &InspectionScene::draw_shadow, &context);
            shadow_cascades_drawn_ = cascades.count;
            shadow_size_ = quality_->resolved().shadow_size;
        }
    }

    bool quality_active = false;
    if (enhanced && decomposition.valid && quality_->begin_scene()) {
        quality_active = true;
        // Depth and colour writes are turned on first because glClear honours the write masks; a
        // mask left off would keep the old depth or colour.
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The quality pipeline's finish runs once however the draw ends.
    struct Finish {
        quality::OpenGLQuality* quality;
        bool active;
        ~Finish() {
            if (active) quality->finish();
        }
    } finish{quality_, quality_active};

    const quality::ShadowCascades* frame_cascades = cascades_built ? &cascades : nullptr;
    const std::array<float, 4>* view_depth_row = decomposition.valid ? &decomposition.view_depth_row : nullptr;
    material_program_.bind_frame(snapshot);
    material_program_.quality_uniforms().bind_frame(gl_, quality_active ? quality_ : nullptr, frame_cascades,
                                                    material_program_.visual_state(), view_depth_row);
    gl_.glBlendEquation(GL_FUNC_ADD);

    // Fills draw_order_ with snapshot instance indices and returns the position where the second
    // sweep starts.
    const std::size_t sorted_begin = source_entity_draw_order(snapshot, draw_order_);
    // The cache closes however the sweeps end, so later texture calls are sent as they are.
    struct CloseStages {
        InspectionScene& scene;
        ~CloseStages() {
            scene.stages_.close();
            scene.reset_attributes(false);
        }
    } close_stages{*this};
    stages_.open();
    reset_attributes(true);
    // The sky draws between the two sweeps, so it is depth-tested against what the first sweep
    // wrote.
    for (std::size_t k = 0; k < sorted_begin; ++k)
        draw_instance(snapshot.instances[draw_order_[k]], snapshot.material_effects, quality_active);
    if (sky_prepared_ && snapshot.sky.valid) draw_sky(snapshot, quality_active, frame_cascades, view_depth_row);
    for (std::size_t k = sorted_begin; k < draw_order_.size(); ++k)
        draw_instance(snapshot.instances[draw_order_[k]], snapshot.material_effects, quality_active);
    // Also closed here so that the particle effects run with the cache closed; the guard closes it
    // again on leaving draw.
    stages_.close();
    reset_attributes(false);
    // Depth writes are left on, since the last raster state may have turned them off.
    glDepthMask(GL_TRUE);

    // Particle effects draw after every entity; their HDR flag is set only when the active
    // pipeline resolves internal HDR.
    if (snapshot.effects != nullptr)
        effects_.draw(*snapshot.effects, snapshot.camera.view_projection,
                      quality_active && quality_->resolved().internal_hdr);
    // The scene pass ends with the decomposition's projection and inverse; the Finish guard then
    // calls finish as draw returns.
    if (quality_active) quality_->end_scene(decomposition.projection, decomposition.inverse_projection);
}

// Draws every shadow-casting instance of the snapshot, in snapshot order rather than draw_order_,
// into one cascade with the pass's program. draw reaches the shadows before it opens the texture
// stage cache, so the texture calls made here go straight to OpenGL.
void InspectionScene::draw_shadow(void* context, const quality::OpenGLQuality::ShadowPass& pass) {
    const DrawContext& draw_context = *static_cast<const DrawContext*>(context);
    InspectionScene& self = *draw_context.scene;
    const FrameSnapshot& snapshot = *draw_context.snapshot;
    InspectionGL& gl = self.gl_;
    const auto& u = pass.uniforms;
    // Indices into pass.uniforms, whose entries must follow this order.
    enum : std::size_t {
        alpha_test,
        technique_u,
        textured,
        modulate,
        diffuse_alpha,
        alpha_reference,
        source_ambient,
        skills,
        reflection_weight,
        view_position,
        sun_direction,
        view_direction,
        skill5,
        texture_transform,
        pass_scale
    };
    gl.glUseProgram(pass.program);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    const bool effects = snapshot.material_effects;
    const NativeGameVisualState& visual = self.material_program_.visual_state();
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) {
        const Instance& instance = snapshot.instances[i];
        if (instance.removed || (instance.flags & entity_flag::invisible) != 0 ||
            (instance.sprite && !instance.sprite_raster_known))
            continue;
        const SceneBatch& batch = self.scene_.batches.at(instance.batch);
        const NativeMaterialState& material = instance.material;
        if (effects && (material.pass_count < 1 || material.pass_count > 5))
            throw std::runtime_error("Invalid source shadow material pass count");
        const OriginalMaterialDrawState draw = original_material_draw_state(material, effects);
        if (draw.passes == nullptr || draw.pass_count == 0)
            throw std::runtime_error("Missing original shadow draw pass");
        const MaterialPass& first = draw.passes[0];
        // The caster's raster comes from the first pass alone, adjusted by the entity's alpha
        // decision. A sprite that skips depth writes passes that on, either through the decision
        // or directly unless depth writes are locked.
        RasterState raster = first.raster;
        const OriginalModelAlphaDecision* decision = instance.alpha_decision ? &*instance.alpha_decision : nullptr;
        if (decision != nullptr) {
            OriginalModelAlphaDecision used = *decision;
            if (instance.sprite && instance.sprite_no_depth_write) used.depth_write = false;
            raster = apply_original_model_alpha(raster, used);
        } else if (instance.sprite && instance.sprite_no_depth_write &&
                   (raster.locks & raster_lock::depth_write) == 0) {
            raster.depth_write = false;
        }
        // An entity drawn without depth testing casts no shadow.
        if (!raster.depth_test) continue;
        const auto technique = static_cast<std::uint32_t>(draw.technique);
        const bool normal_mapped = technique >= 1 && technique <= 9;
        // Without a cutout flag in the raster record, the alpha test alone makes a cut-out caster.
        const bool cutout = raster.alpha_test;
        // Non-cutout casters are filtered: a blended raster without depth writes never casts. For
        // techniques outside 1 to 9, translucent entities are skipped, and so are entities whose
        // decision fades alpha below 1 or that blend additively. Without a decision, object meshes
        // and any blended or non-depth-writing raster are skipped. Normal-mapped techniques 1 to 9
        // cast otherwise.
        if (!cutout) {
            if (raster.blend && !raster.depth_write) continue;
            if (!normal_mapped) {
                if ((instance.flags & entity_flag::translucent) != 0) continue;
                if (decision != nullptr) {
                    const bool additive = raster.blend && raster.destination_factor == blend_factor::one;
                    if ((decision->applies && decision->alpha < 1.0f) || additive) continue;
                } else if (instance.kind == instance_kind::object_mesh || raster.blend || !raster.depth_write) {
                    continue;
                }
            }
        }
        gl.glUniform1i(u[alpha_test], cutout ? 1 : 0);
        std::array<float, 16> model = instance.transform;
        // The same column swap as decompose_camera's view, so the model takes positions with y and
        // z exchanged.
        for (int r = 0; r < 4; ++r) std::swap(model[4 + r], model[8 + r]);
        gl.glUniformMatrix4fv(pass.model, 1, GL_FALSE, model.data());
        self.bind_mesh(instance.batch);
        // Casters are two-sided unless a sprite outside techniques 13 to 19 asks for culling; cull
        // code 1 leaves culling off.
        glDisable(GL_CULL_FACE);
        if (instance.sprite && !(technique >= 13 && technique <= 19)) {
            switch (instance.sprite_cull) {
                case 1:
                    break;
                case 2:
                case 3:
                    glFrontFace(instance.sprite_cull == 2 ? GL_CW : GL_CCW);
                    glCullFace(GL_BACK);
                    glEnable(GL_CULL_FACE);
                    break;
                default:
                    throw std::runtime_error("Invalid original sprite RS22 cull mode");
            }
        }
        if (cutout) {
            const std::optional<std::uint32_t> base =
                effects ? material_texture(material, TextureRole::base) : material.textures[0];
            // An OVERLAY cutout's alpha must be the bitmap's own, as first uploaded, or the shadow's outline is a
            // guess.
            if (base && (instance.flags & entity_flag::overlay) != 0 && !self.scene_.gpu_images.at(*base).native)
                throw std::runtime_error("Shadow cutout requires canonical first-upload source alpha");
            // Techniques 0, 10 to 12 and 19 throw as cutouts when the entity has no alpha
            // decision.
            if (decision == nullptr && (technique == 0 || (technique >= 10 && technique <= 12) || technique == 19))
                throw std::runtime_error("Shadow cutout requires actual source draw alpha decision");
            self.texture(0, base, effects ? self.sampler_for(material, base) : first.sampler, false);
            gl.glUniform1i(u[technique_u], static_cast<GLint>(technique));
            gl.glUniform1i(u[textured], base ? 1 : 0);
            gl.glUniform1i(u[modulate], decision != nullptr && decision->applies ? 1 : 0);
            gl.glUniform1f(u[diffuse_alpha], decision != nullptr ? decision->alpha : 1.0f);
            gl.glUniform1f(u[alpha_reference], raster.alpha_reference);
            if (normal_mapped) {
                // The normal-mapped inputs are a valid visual view and material values set, skill
                // bits 0 to 6 known (mask 0x7F), a per-vertex tangent array from source 1 or 2,
                // and the required textures; techniques 7 to 9 also need skill bit 8 (0x100).
                const bool inputs = visual.view_valid && material.material_values_set &&
                                    (material.skills_known & 0x7Fu) == 0x7Fu && batch.tangents != nullptr &&
                                    batch.tangent_count == batch.vertex_count &&
                                    (batch.tangent_source == 1 || batch.tangent_source == 2) &&
                                    material_has_required_textures(material, effects) &&
                                    (technique < 7 || (material.skills_known & 0x100u) != 0);
                if (!inputs) throw std::runtime_error("Shadow cutout requires original shader alpha inputs");
                constexpr std::array<TextureRole, 3> roles{TextureRole::normal, TextureRole::light, TextureRole::cube};
                for (GLuint unit = 1; unit <= 3; ++unit) {
                    const auto index = material_texture(material, roles[unit - 1]);
                    self.texture(unit, index, self.sampler_for(material, index), unit == 3);
                }
                gl.glUniform4fv(u[source_ambient], 1, material.ambient.data());
                gl.glUniform4fv(u[skills], 1, material.skills.data());
                gl.glUniform1f(u[reflection_weight], material.skills[8]);
                gl.glUniform3fv(u[view_position], 1, visual.view_position.data());
                gl.glUniform3fv(u[sun_direction], 1, visual.sun_direction.data());
                gl.glUniform3fv(u[view_direction], 1, visual.view_direction.data());
                // skill5 reads three floats starting at skills index 4, so skills 4 to 6;
                // reflection_weight above is skills[8].
                gl.glUniform3fv(u[skill5], 1, material.skills.data() + 4);
            }
            // Technique 12 samples the light texture and technique 19 the bump texture on unit 2,
            // both with the material's texture transform.
            if (technique == 12 || technique == 19) {
                const auto index = material_texture(material, technique == 12 ? TextureRole::light : TextureRole::bump);
                self.texture(2, index, self.sampler_for(material, index), false);
                gl.glUniformMatrix4fv(u[texture_transform], 1, GL_FALSE, material.texture_transform.data());
            }
            if (technique >= 13 && technique <= 18) {
                // The same selector-to-slot rule as draw_instance, taken from the first pass only;
                // it replaces the base texture bound on unit 0 above.
                const std::size_t slot = first.texture_selector == 0 ? 0 : 4 + first.texture_selector - 1;
                self.texture(0, slot < material.textures.size() ? material.textures[slot] : std::nullopt, first.sampler,
                             false);
                gl.glUniform2fv(u[pass_scale], 1, first.scale.data());
            }
            // Unit 0 is made active again directly, because the stage cache is closed during the
            // shadow pass.
            gl.glActiveTexture(GL_TEXTURE0);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.index_count), GL_UNSIGNED_INT, nullptr);
        // Counts one per caster per cascade, so two casters over three cascades add 6.
        ++self.counters_.shadow;
    }
}

}  // namespace vrel::rendering::opengl
