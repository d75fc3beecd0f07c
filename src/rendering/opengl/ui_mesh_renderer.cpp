/*
 * Draws UI overlay meshes with their source-engine lighting and material state through one GLSL
 * program. The constructor compiles and links that program and looks up its uniform locations;
 * prepare must then run over a frame's meshes before draw, checking each and uploading or reusing
 * vertex and index buffers keyed by data pointer and element count. draw repeats the checks,
 * refuses a mesh whose pose revision differs from the uploaded one, sets uniforms and raster state
 * and issues one indexed draw. validate_source reduces the material's single pass to a
 * UiMeshRaster, and each rejected input throws std::runtime_error.
 */
#include "rendering/opengl/ui_mesh_renderer.hpp"

#include "rendering/material_state.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/material_shader_library.hpp"
#include "rendering/opengl/source_lighting_upload.hpp"
#include "rendering/source_lighting.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vrel::rendering::opengl {
namespace {

// The overlay meshes send each lighting integer as its nearest float.
float plain_float(std::uint32_t value) {
    return static_cast<float>(value);
}

// Vertex attribute names by location.
constexpr std::array<const char*, 3> mesh_attributes{"position", "uv", "normal"};

// Places the source clip position inside the viewport rectangle by scaling xy by clipFit.xy and
// adding w times clipFit.zw, which keeps the perspective divide intact; the unfitted sourceClip
// goes to the fragment stage for the frustum test.
constexpr const char* mesh_vertex_main = R"GLSL(
attribute vec3 position;
attribute vec2 uv;
attribute vec3 normal;
uniform mat4 modelToView;
uniform mat4 viewProjection;
uniform vec4 clipFit;
uniform vec2 imageUvScale;
varying vec2 texcoord;
varying vec4 sourceClip;
varying vec4 vertexDiffuse;
varying vec3 vertexSpecular;
varying float vertexFog;
void main() {
    vec4 view = modelToView * vec4(position, 1.0);
    sourceClip = viewProjection * view;
    gl_Position = vec4(sourceClip.xy * clipFit.xy + sourceClip.w * clipFit.zw, sourceClip.zw);
    texcoord = uv * imageUvScale;
    // The source engine's axis order; the HUD meshes have unit scale, so no inverse-transpose.
    vec3 worldPosition = view.xzy;
    vec3 worldNormal = (modelToView * vec4(normal, 0.0)).xzy;
    vertexDiffuse = vrel_source_vertex_diffuse(worldPosition, worldNormal, vertexSpecular);
    vertexFog = vrel_source_vertex_fog(worldPosition);
}
)GLSL";

// Colour is texture times vertex diffuse times colorMultiplier plus specular, clamped; alpha is
// modulated by vertex alpha unless textureAlphaOnly is set. A negative alphaReference turns the
// alpha test off, and an alpha equal to it passes.
constexpr const char* mesh_fragment_main = R"GLSL(
uniform sampler2D image;
uniform float colorMultiplier;
uniform bool textureAlphaOnly;
uniform float alphaReference;
varying vec2 texcoord;
varying vec4 sourceClip;
varying vec4 vertexDiffuse;
varying vec3 vertexSpecular;
varying float vertexFog;
void main() {
    // The source camera's frustum stays in force after the fit into the canvas.
    if (abs(sourceClip.x) > sourceClip.w || abs(sourceClip.y) > sourceClip.w) discard;
    vec4 sampled = texture2D(image, texcoord);
    vec3 colour = clamp(colorMultiplier * sampled.rgb * vertexDiffuse.rgb + vertexSpecular, 0.0, 1.0);
    float alpha = vrelFixedTextureAlpha(sampled.a, vertexDiffuse.a, !textureAlphaOnly);
    if (alphaReference >= 0.0 && alpha < alphaReference) discard;
    gl_FragColor = vrel_source_apply_fog(vec4(colour, alpha), vertexFog);
}
)GLSL";

// Indexes uniforms_; its order must match uniform_names so the constructor's loop stores each
// location at its enum slot.
enum Uniform : std::size_t {
    u_model_to_view,
    u_view_projection,
    u_clip_fit,
    u_image_uv_scale,
    u_color_multiplier,
    u_texture_alpha_only,
    u_alpha_reference
};
constexpr std::array<const char*, 7> uniform_names{"modelToView",   "viewProjection",  "clipFit",
                                                   "imageUvScale",  "colorMultiplier", "textureAlphaOnly",
                                                   "alphaReference"};
// Same order as the members send_source_lighting uploads, so light L, member M is stored at L * 7
// + M.
constexpr std::array<const char*, 7> light_member_names{
    "diffuse", "specular", "ambient", "positionRange", "directionType", "attenuationFalloff", "coneEnabled"};
// Maps a raster blend-factor index 0 to 3 to its GL factor; validate_source rejects larger indices
// before indexing.
constexpr std::array<GLenum, 4> blend_factors{GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

bool light_finite(const VrelSourceLight& l) {
    return all_finite(l.diffuse) && all_finite(l.specular) && all_finite(l.ambient) && all_finite(l.positionRange) &&
           all_finite(l.directionType) && all_finite(l.attenuationFalloff) && all_finite(l.coneEnabled);
}

// The texture-coordinate scale of a GPU image placed in a larger surface.
std::array<float, 2> uv_scale(const assets::GpuImage& gpu, const assets::Image& image) {
    // Without a derivation the image fills its GPU texture, so coordinates stay as they are.
    if (!gpu.derivation) return {1.0f, 1.0f};
    const auto& d = *gpu.derivation;
    // Content must be nonzero and the requested surface at least as large as both content and
    // logical image, keeping each scale in (0, 1]; content 300 by 200 in a 512 by 256 surface
    // gives 0.5859375 and 0.78125.
    if (d.content_width == 0 || d.content_height == 0 || d.requested_width < d.content_width ||
        d.requested_width < image.width || d.requested_height < d.content_height || d.requested_height < image.height)
        fail("Invalid original UI mesh nominal texture domain");
    return {static_cast<float>(d.content_width) / static_cast<float>(d.requested_width),
            static_cast<float>(d.content_height) / static_cast<float>(d.requested_height)};
}

}  // namespace

OriginalUiMeshRenderer::OriginalUiMeshRenderer(InspectionGL& gl) : gl_(gl), resources_(gl) {
    // Kept for draw, which rejects image or storage dimensions above it.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit_);
    if (texture_limit_ < 1) fail("OpenGL original UI mesh texture limit unavailable");
    const std::string vertex_source = std::string("#version 120\n") + source_lighting_shader + mesh_vertex_main;
    const std::string fragment_source =
        std::string("#version 120\n") + fixed_shader + source_lighting_shader + mesh_fragment_main;
    GLuint vertex = 0;
    GLuint fragment = 0;
    // If any step throws, the shaders compiled so far are deleted and the exception is rethrown;
    // the program handle is already stored in resources_.
    try {
        vertex = compile_inspection_shader(gl, GL_VERTEX_SHADER, vertex_source.c_str());
        fragment = compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment_source.c_str());
        resources_.program = gl.glCreateProgram();
        if (resources_.program == 0) fail("OpenGL could not allocate original UI mesh program");
        // Binds position, uv and normal to locations 0, 1 and 2, which draw's
        // glVertexAttribPointer calls rely on.
        link_inspection_program(gl, resources_.program, vertex, fragment, mesh_attributes,
                                "Original UI mesh shader link");
        for (std::size_t i = 0; i < uniform_names.size(); ++i) uniforms_[i] = required_uniform(uniform_names[i]);
        // Light members for eight lights are looked up without being required; an unused member
        // gets -1, which glUniform ignores.
        for (std::size_t light = 0; light < 8; ++light)
            for (std::size_t m = 0; m < light_member_names.size(); ++m) {
                const std::string name =
                    "sourceLighting.lights[" + std::to_string(light) + "]." + light_member_names[m];
                light_members_[light * 7 + m] = gl.glGetUniformLocation(resources_.program, name.c_str());
            }
        for (std::size_t i = 0; i < lighting_names_.size(); ++i)
            lighting_members_[i] = gl.glGetUniformLocation(
                resources_.program, (std::string("sourceLighting.") + lighting_names_[i]).c_str());
        // The sampler is fixed to unit 0 once; draw binds the mesh texture on the active unit, so
        // unit 0 must be active when it runs.
        gl.glUseProgram(resources_.program);
        gl.glUniform1i(required_uniform("image"), 0);
    } catch (...) {
        if (vertex != 0) gl.glDeleteShader(vertex);
        if (fragment != 0) gl.glDeleteShader(fragment);
        throw;
    }
    // Once linked the program no longer needs the shader objects, so deleting them leaves it
    // usable.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
}

// Throws with the name instead of returning -1, which glUniform would silently ignore.
GLint OriginalUiMeshRenderer::required_uniform(const char* name) {
    const GLint location = gl_.glGetUniformLocation(resources_.program, name);
    if (location < 0) throw std::runtime_error(std::string("Original UI mesh shader uniform missing: ") + name);
    return location;
}

// prepare calls this only for its checks and draw for the resulting state, so a mesh whose source
// state changes between the two is checked again.
UiMeshRaster OriginalUiMeshRenderer::validate_source(const ui::OverlayMesh& mesh) {
    if (mesh.lighting == nullptr || mesh.material == nullptr)
        fail("Original UI mesh source material or lighting missing");
    if (!all_finite(mesh.model_to_view) || !all_finite(mesh.view_projection))
        fail("Original UI mesh contains nonfinite source state");
    if (mesh.color_multiplier != 2.0f && mesh.color_multiplier != 1.0f)
        fail("Invalid original UI mesh texture-stage color multiplier");
    const SourceLightingUniforms& lighting = *mesh.lighting;
    // status[1] is the light count used by the finiteness loop below and by draw's upload; at most
    // 8 fits the locations looked up in the constructor.
    if (lighting.status[0] == 0 || lighting.status[1] > 8) fail("Incomplete original UI mesh fixed lighting");
    const std::array<const std::array<float, 4>*, 9> vectors{
        &lighting.viewPosition, &lighting.globalAmbient, &lighting.fogColor, &lighting.fogParams,     &lighting.diffuse,
        &lighting.ambient,      &lighting.specular,      &lighting.emissive, &lighting.materialParams};
    bool finite = all_finite(lighting.worldToView);
    for (const auto* v : vectors) finite = finite && all_finite(*v);
    for (std::uint32_t i = 0; i < lighting.status[1]; ++i) finite = finite && light_finite(lighting.lights[i]);
    if (!finite) fail("Original UI mesh contains nonfinite source state");
    // Only two alpha modes pass: options[2] of 2 makes draw use texture alpha alone, 4 lets
    // vrelFixedTextureAlpha combine it with vertex alpha.
    if (lighting.options[1] != 1 || (lighting.options[2] != 2 && lighting.options[2] != 4))
        fail("Incomplete original UI mesh alpha operation");
    // An effect may have at most five passes before its draw state is resolved, and the resolved
    // draw must be one fixed-function pass.
    if (mesh.effect && mesh.material->pass_count > 5) fail("Invalid original UI mesh effect pass count");
    const OriginalMaterialDrawState draw = original_material_draw_state(*mesh.material, mesh.effect);
    if (draw.technique != MaterialTechnique::fixed_function || draw.pass_count != 1 || draw.passes == nullptr)
        fail("Original UI mesh effective draw is not single-pass fixed-function");
    const RasterState& raster = draw.passes[0].raster;
    // The raster record has no completeness byte or cutout flag, so it counts as complete and uncut; only
    // its reference can make it incomplete.
    if (!std::isfinite(raster.alpha_reference)) fail("Incomplete original UI mesh raster or color-key state");
    UiMeshRaster state;
    // The reference is copied only when alpha testing is on; otherwise alpha_reference keeps
    // UiMeshRaster's own default.
    if (raster.alpha_test) {
        if (raster.alpha_reference < 0.0f || raster.alpha_reference > 1.0f)
            fail("Invalid original UI mesh alpha reference");
        state.alpha_reference = raster.alpha_reference;
    }
    // draw reads 1 as no culling, 2 as counter-clockwise and 3 as clockwise front faces, culling
    // back faces in both.
    if (mesh.cull < 1 || mesh.cull > 3) fail("Unknown original UI mesh D3DCULL mode");
    if (raster.source_factor >= blend_factors.size() || raster.destination_factor >= blend_factors.size())
        fail("Invalid original UI mesh blend factor");
    state.blend = raster.blend;
    state.depth_test = raster.depth_test;
    state.depth_write = raster.depth_write;
    state.source_factor = blend_factors[raster.source_factor];
    state.destination_factor = blend_factors[raster.destination_factor];
    return state;
}

GLuint OriginalUiMeshRenderer::create_buffer() {
    // Keeps the buffer count within a 32-bit signed int; each buffer is recorded in
    // resources_.buffers as soon as GL returns it.
    if (resources_.buffers.size() >= 2147483647u) fail("Too many original UI mesh buffers");
    GLuint buffer = 0;
    gl_.glGenBuffers(1, &buffer);
    if (buffer == 0) fail("OpenGL could not allocate original UI mesh buffer");
    resources_.buffers.push_back(buffer);
    return buffer;
}

// Records made here persist across calls, so a vertex buffer is uploaded once and rewritten only
// when its pose revision changes.
void OriginalUiMeshRenderer::prepare(std::span<const ui::OverlayMesh> meshes) {
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const ui::OverlayMesh& mesh = meshes[i];
        const std::uint64_t vertex_count = mesh.vertices.size();
        const std::uint64_t index_count = mesh.indices.size();
        // Rejects empty or non-triangle lists; the index count must fit the GLsizei draw passes to
        // glDrawElements, and fewer than 2^58 vertices keep vertex_count * 32 below 2^63.
        if (vertex_count == 0 || index_count == 0 || mesh.vertices.data() == nullptr ||
            mesh.indices.data() == nullptr || index_count % 3 != 0 || index_count > 2147483647u ||
            vertex_count >= (std::uint64_t{1} << 58))
            fail("Invalid original UI mesh triangle counts or GPU buffer size");
        validate_source(mesh);
        // Meshes in one call sharing a vertex array must agree on pose revision, since the shared
        // buffer holds a single upload.
        for (std::size_t k = 0; k < i; ++k)
            if (meshes[k].vertices.data() == mesh.vertices.data() && meshes[k].vertices.size() == vertex_count &&
                meshes[k].pose_revision != mesh.pose_revision)
                fail("Shared original UI vertices have conflicting pose revisions");

        // Runs only when data is uploaded, so unchanged vertices are not rescanned.
        const auto check_vertices = [&] {
            for (const assets::Vertex& v : mesh.vertices) {
                const std::array<float, 8> values{v.position[0], v.position[1], v.position[2], v.uv[0],
                                                  v.uv[1],       v.normal[0],   v.normal[1],   v.normal[2]};
                if (!all_finite(values)) fail("Original UI mesh contains nonfinite vertex data");
            }
        };
        // A changed revision rewrites the buffer in place; the count is part of the key, so its
        // size of 32 bytes a vertex still matches.
        const auto vertex_record = std::find_if(
            vertex_buffers_.begin(), vertex_buffers_.end(),
            [&](const MeshVertexBuffer& r) { return r.vertices == mesh.vertices.data() && r.count == vertex_count; });
        if (vertex_record != vertex_buffers_.end()) {
            if (vertex_record->revision != mesh.pose_revision) {
                check_vertices();
                gl_.glBindBuffer(GL_ARRAY_BUFFER, vertex_record->buffer);
                gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertex_count * 32),
                                    mesh.vertices.data());
                vertex_record->revision = mesh.pose_revision;
            }
        } else {
            check_vertices();
            const GLuint buffer = create_buffer();
            gl_.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count * 32), mesh.vertices.data(),
                             GL_DYNAMIC_DRAW);
            vertex_buffers_.push_back({mesh.vertices.data(), vertex_count, buffer, mesh.pose_revision});
        }

        // Index buffers are written once; reuse only checks that the largest index cached at
        // upload fits this mesh's vertices.
        const auto index_record = std::find_if(
            index_buffers_.begin(), index_buffers_.end(),
            [&](const MeshIndexBuffer& r) { return r.indices == mesh.indices.data() && r.count == index_count; });
        if (index_record != index_buffers_.end()) {
            if (index_record->largest >= vertex_count) fail("Shared original UI mesh indices exceed source vertices");
        } else {
            // max_element needs a nonempty range, which the count check guarantees; each index is
            // 4 bytes, matching GL_UNSIGNED_INT in draw.
            const std::uint32_t largest = *std::max_element(mesh.indices.begin(), mesh.indices.end());
            if (largest >= vertex_count) fail("Original UI mesh index exceeds source vertices");
            const GLuint buffer = create_buffer();
            gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
            gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_count * 4), mesh.indices.data(),
                             GL_STATIC_DRAW);
            index_buffers_.push_back({mesh.indices.data(), index_count, buffer, largest});
        }
    }
}

// Requires prepare for this mesh's pose, and leaves the program, buffers, texture and raster state
// bound afterwards.
void OriginalUiMeshRenderer::draw(const ui::UiFrame& frame, const ui::OverlayMesh& mesh, int width, int height,
                                  const ui::Viewport& viewport, std::span<const GLuint> image_textures) {
    // gpu_images is either empty or parallel to images, while image_textures must always parallel
    // images.
    if (image_textures.size() != frame.images.size() || mesh.image >= image_textures.size() ||
        (!frame.gpu_images.empty() && frame.gpu_images.size() != frame.images.size()) ||
        image_textures[mesh.image] == 0 || mesh.lighting == nullptr || mesh.material == nullptr)
        fail("Invalid original UI mesh image, lighting or drawable");
    const assets::Image& image = frame.images[mesh.image];
    if (image.width == 0 || image.height == 0 || image.faces != 1)
        fail("Invalid original UI mesh logical image or live RGBA size");
    std::array<float, 2> scale{1.0f, 1.0f};
    // With GPU storage its dimensions are checked and the coordinates rescaled to its content;
    // otherwise the logical image must fit the limit and hold exactly width * height * 4 bytes,
    // the product kept below 2^62 so multiplying by four cannot overflow.
    const assets::GpuImage* gpu = frame.gpu_images.empty() ? nullptr : frame.gpu_images[mesh.image];
    const auto limit = static_cast<std::uint32_t>(texture_limit_);
    if (gpu != nullptr) {
        if (gpu->faces != 1 || gpu->width == 0 || gpu->height == 0 || gpu->width > limit || gpu->height > limit)
            fail("Invalid original UI mesh GPU storage dimensions");
        scale = uv_scale(*gpu, image);
    } else if (image.width > limit || image.height > limit ||
               std::uint64_t{image.width} * image.height >= (std::uint64_t{1} << 62) ||
               image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
        fail("Invalid original UI mesh logical image or live RGBA size");
    }
    if (!std::isfinite(viewport.x) || !std::isfinite(viewport.y) || !std::isfinite(viewport.width) ||
        !std::isfinite(viewport.height) || !std::isfinite(viewport.scale))
        fail("Original UI mesh contains nonfinite source state");
    // The negated comparisons reject zero and negative sizes.
    if (!(viewport.width > 0.0f) || !(viewport.height > 0.0f) || !(viewport.scale > 0.0f))
        fail("Invalid original UI mesh viewport");
    const auto vertex_record = std::find_if(vertex_buffers_.begin(), vertex_buffers_.end(), [&](const auto& r) {
        return r.vertices == mesh.vertices.data() && r.count == mesh.vertices.size();
    });
    const auto index_record = std::find_if(index_buffers_.begin(), index_buffers_.end(), [&](const auto& r) {
        return r.indices == mesh.indices.data() && r.count == mesh.indices.size();
    });
    if (vertex_record == vertex_buffers_.end() || index_record == index_buffers_.end() ||
        vertex_record->revision != mesh.pose_revision || index_record->largest >= mesh.vertices.size())
        fail("Original UI mesh was not prepared for this pose");
    const UiMeshRaster state = validate_source(mesh);

    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // On a canvas 800 wide, viewport x 100 and width 400 give scale 0.5 and offset -0.25, so NDC
    // -1 lands at -0.75 (pixel 100) and +1 at 0.25 (pixel 500); y is negated because viewport y
    // counts down from the top.
    const std::array<float, 4> clip_fit{viewport.width / w, viewport.height / h,
                                        (2.0f * viewport.x + viewport.width) / w - 1.0f,
                                        1.0f - (2.0f * viewport.y + viewport.height) / h};
    if (!std::isfinite(clip_fit[2]) || !std::isfinite(clip_fit[3]))
        fail("Original UI mesh contains nonfinite source state");

    // The viewport spans the whole canvas; placement comes from clipFit and clipping from the
    // fragment frustum test.
    glViewport(0, 0, width, height);
    gl_.glUseProgram(resources_.program);
    gl_.glUniformMatrix4fv(uniforms_[u_model_to_view], 1, GL_FALSE, mesh.model_to_view.data());
    gl_.glUniformMatrix4fv(uniforms_[u_view_projection], 1, GL_FALSE, mesh.view_projection.data());
    gl_.glUniform4fv(uniforms_[u_clip_fit], 1, clip_fit.data());
    gl_.glUniform2fv(uniforms_[u_image_uv_scale], 1, scale.data());
    gl_.glUniform1f(uniforms_[u_color_multiplier], mesh.color_multiplier);
    const SourceLightingUniforms& lighting = *mesh.lighting;
    // Alpha mode 2 sets textureAlphaOnly, whose negation the shader passes as the modulate flag.
    gl_.glUniform1i(uniforms_[u_texture_alpha_only], lighting.options[2] == 2 ? 1 : 0);
    gl_.glUniform1f(uniforms_[u_alpha_reference], state.alpha_reference);
    // Uploads status[1] lights, at most 8 after validate_source, each integer as its nearest
    // float.
    send_source_lighting(gl_, light_members_, lighting_members_, lighting, lighting.status[1], plain_float);

    glBindTexture(GL_TEXTURE_2D, image_textures[mesh.image]);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vertex_record->buffer);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_record->buffer);
    for (GLuint attribute = 0; attribute < 3; ++attribute) gl_.glEnableVertexAttribArray(attribute);
    // Stride 32 holds three position floats at 0, two uv floats at 12 and three normal floats at
    // 20.
    gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
    gl_.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
    gl_.glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(20));

    if (state.depth_test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // LEQUAL lets a fragment at exactly the stored depth pass.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(state.depth_write ? GL_TRUE : GL_FALSE);
    if (state.blend) {
        glEnable(GL_BLEND);
        gl_.glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(state.source_factor, state.destination_factor);
    } else {
        glDisable(GL_BLEND);
    }
    if (mesh.cull == 1) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(mesh.cull == 3 ? GL_CW : GL_CCW);
        glCullFace(GL_BACK);
    }
    // Alpha testing happens in the shader by discard, so the fixed-function test is turned off.
    glDisable(GL_ALPHA_TEST);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
    ++mesh_draws_;
}

}  // namespace vrel::rendering::opengl
