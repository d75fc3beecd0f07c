/*
 * Builds one GLSL 1.20 program and two fixed-size dynamic buffers at construction, then draws each
 * frame's particle effects as indexed triangles. `draw` is the only entry point. It validates
 * every batch, uploads the effect images once and ties them to the frame's texture array pointer,
 * and reapplies anisotropy when the request or the texture count changes. It then binds both
 * buffers and calls `upload_geometry`, which writes through those bindings and only when the frame
 * revision changes. Finally it draws batch by batch with per-batch blend, depth-write and
 * alpha-test settings inside a `glPushAttrib`/`glPopAttrib` pair.
 */
#include "rendering/opengl/original_effect_renderer.hpp"

#include "game/effects_frame.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/material_shader_library.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace vrel::rendering::opengl {
namespace {

// Vertex attribute names by location.
constexpr std::array<const char*, 3> effect_attributes{"position", "uv", "color"};

// The camera matrix is applied as sent with transpose false, so it is read column-major; uv and
// colour pass through unchanged.
constexpr const char* effect_vertex_source = R"GLSL(#version 120
attribute vec3 position;
attribute vec2 uv;
attribute vec4 color;
uniform mat4 camera;
varying vec2 texcoord;
varying vec4 vertexColor;
void main() {
    gl_Position = camera * vec4(position, 1.0);
    texcoord = uv;
    vertexColor = color;
}
)GLSL";

// The colour is clamped to 0..1 before the alpha test, which discards below 100/255 (about 0.392).
// `vrel_quality_srgb_to_linear` comes from the PBR shader text placed before this main at
// construction.
constexpr const char* effect_fragment_main = R"GLSL(
uniform sampler2D image;
uniform bool alphaTest;
uniform bool linearOutput;
varying vec2 texcoord;
varying vec4 vertexColor;
void main() {
    vec4 result = vertexColor * texture2D(image, texcoord);
    result.rgb = clamp(result.rgb, 0.0, 1.0);
    if (alphaTest && result.a < 100.0 / 255.0) discard;
    if (linearOutput) result.rgb = vrel_quality_srgb_to_linear(result.rgb);
    gl_FragColor = result;
}
)GLSL";

// The attribute offsets in `draw` assume this layout: 3 position floats at byte 0, 2 uv floats at
// 12 and 4 colour floats at 20, so the stride is at least 36 bytes.
constexpr GLsizei vertex_stride = sizeof(game::EffectVertex);

// Returns false as soon as one element is NaN or infinite.
template <std::size_t N>
bool finite(const float (&values)[N]) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

OriginalEffectRenderer::OriginalEffectRenderer(InspectionGL& gl) : gl_(gl), resources_(gl) {
    // Read once; `upload_images` rejects any image wider or taller than this.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit_);
    if (texture_limit_ < 1) throw std::runtime_error("OpenGL original effect texture limit unavailable");
    // Either extension enables the query; the maximum is kept only when it is finite and at least
    // 1, otherwise anisotropy stays unsupported at 1.0.
    if (SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
        SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic")) {
        float maximum = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
        anisotropy_supported_ = std::isfinite(maximum) && maximum >= 1.0f;
        if (anisotropy_supported_) max_anisotropy_ = maximum;
    }

    // The version line must come first and the PBR text must precede main, because main calls a
    // function defined in it.
    const std::string fragment_source = std::string("#version 120\n") + quality::pbr_shader + effect_fragment_main;
    GLuint vertex = 0;
    GLuint fragment = 0;
    // The catch only has to free the shader objects: the program and buffers are recorded in
    // `resources_` as soon as they exist.
    try {
        vertex = compile_inspection_shader(gl, GL_VERTEX_SHADER, effect_vertex_source);
        fragment = compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment_source.c_str());
        resources_.program = gl.glCreateProgram();
        if (resources_.program == 0) throw std::runtime_error("OpenGL could not allocate original effect program");
        link_inspection_program(gl, resources_.program, vertex, fragment, effect_attributes,
                                "Original effect shader link");
        camera_ = gl.glGetUniformLocation(resources_.program, "camera");
        alpha_test_ = gl.glGetUniformLocation(resources_.program, "alphaTest");
        linear_output_ = gl.glGetUniformLocation(resources_.program, "linearOutput");
        const GLint image = gl.glGetUniformLocation(resources_.program, "image");
        // If the compiler drops any one of these uniforms as unused, construction throws instead
        // of drawing with a missing input.
        if (camera_ < 0 || alpha_test_ < 0 || linear_output_ < 0 || image < 0)
            throw std::runtime_error("Original effect shader uniform missing");
        gl.glUseProgram(resources_.program);
        // The sampler is fixed to unit 0, which `draw` activates before binding each batch's
        // texture.
        gl.glUniform1i(image, 0);

        std::array<GLuint, 2> buffers{};
        gl.glGenBuffers(2, buffers.data());
        // The ids are recorded before the zero check, so a partly failed allocation is still held
        // by `resources_`.
        resources_.buffers.assign(buffers.begin(), buffers.end());
        if (buffers[0] == 0 || buffers[1] == 0)
            throw std::runtime_error("OpenGL could not allocate original effect buffers");
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // Both buffers are sized once to the pool maxima: 40000 vertices times the stride, and
        // 60000 indices times 4 bytes because the indices are 32-bit. Later uploads only overwrite
        // within this storage.
        gl.glBufferData(GL_ARRAY_BUFFER, max_vertices * vertex_stride, nullptr, GL_DYNAMIC_DRAW);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, max_indices * 4, nullptr, GL_DYNAMIC_DRAW);
    } catch (...) {
        if (vertex != 0) gl.glDeleteShader(vertex);
        if (fragment != 0) gl.glDeleteShader(fragment);
        throw;
    }
    // Once linked, the program keeps its shaders, so the shader objects can be deleted here.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
}

void OriginalEffectRenderer::upload_images(const game::EffectsFrame& frame) {
    // Images are uploaded on the first frame that has any. An earlier frame with zero textures
    // returns without recording an identity, so a later frame still uploads.
    if (image_identity_ == nullptr) {
        if (frame.texture_count == 0) return;
        if (frame.texture_count > 2147483647u) throw std::runtime_error("Too many original effect images for OpenGL");
        // Every image is checked before any texture is created, so a bad dimension throws with
        // nothing uploaded.
        for (std::uint64_t i = 0; i < frame.texture_count; ++i) {
            const assets::Image& image = frame.textures[i];
            const auto limit = static_cast<std::uint32_t>(texture_limit_);
            // Each image must be single-face, non-empty, within the limit and exactly
            // width*height*4 RGBA8 bytes; for example 2x3 needs 24 bytes. The product is computed
            // in 64 bits.
            if (image.faces != 1 || image.width == 0 || image.height == 0 || image.width > limit ||
                image.height > limit || image.pixels.size() != std::uint64_t{image.width} * image.height * 4)
                throw std::runtime_error("Invalid original effect image dimensions or GPU texture limit exceeded");
        }
        for (std::uint64_t i = 0; i < frame.texture_count; ++i) {
            const assets::Image& image = frame.textures[i];
            GLuint texture = 0;
            glGenTextures(1, &texture);
            if (texture == 0) throw std::runtime_error("OpenGL could not allocate original effect texture");
            // The id is stored before the upload, so a throw on a later image still leaves this
            // one owned.
            resources_.textures.push_back(texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Only level 0 exists, so without this cap the texture would be mipmap-incomplete
            // under a linear filter.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                         static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        }
        // The array pointer stands for the uploaded set. Later frames must pass the same pointer
        // and the same count, or the check below throws.
        image_identity_ = frame.textures;
        return;
    }
    if (frame.textures != image_identity_ || resources_.textures.size() != frame.texture_count)
        throw std::runtime_error("Original effect image lifetime does not match uploaded assets");
}

void OriginalEffectRenderer::upload_geometry(const game::EffectsFrame& frame) {
    // With an unchanged revision the data is neither rechecked nor re-uploaded, but the counts
    // must still match.
    if (geometry_uploaded_ && frame.revision == geometry_revision_) {
        if (frame.vertex_count != vertex_count_ || frame.index_count != index_count_)
            throw std::runtime_error("Original effect geometry changed without a revision");
        return;
    }
    // The buffers were allocated at the pool maxima, so larger counts would write past them.
    if (frame.vertex_count > max_vertices || frame.index_count > max_indices)
        throw std::runtime_error("Original effect geometry exceeds source pool capacity");
    for (std::uint64_t i = 0; i < frame.vertex_count; ++i) {
        const game::EffectVertex& v = frame.vertices[i];
        if (!finite(v.position)) throw std::runtime_error("Original effect position is not finite");
        if (!finite(v.uv)) throw std::runtime_error("Original effect UV is not finite");
        if (!finite(v.color)) throw std::runtime_error("Original effect color is not finite");
    }
    // Keeps every index below `vertex_count`, so no draw reads a vertex that was not uploaded this
    // revision.
    for (std::uint64_t i = 0; i < frame.index_count; ++i)
        if (frame.indices[i] >= frame.vertex_count)
            throw std::runtime_error("Original effect vertex index out of range");
    // `glBufferSubData` targets the buffers currently bound; `draw` binds both just before calling
    // this. Zero counts skip the upload.
    if (frame.vertex_count > 0)
        gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(frame.vertex_count * vertex_stride),
                            frame.vertices);
    if (frame.index_count > 0)
        gl_.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(frame.index_count * 4), frame.indices);
    // The revision is stored only after a full upload, so a throw earlier leaves the old revision
    // and the next frame retries.
    geometry_uploaded_ = true;
    geometry_revision_ = frame.revision;
    vertex_count_ = frame.vertex_count;
    index_count_ = frame.index_count;
}

void OriginalEffectRenderer::draw(const game::EffectsFrame& frame, const std::array<float, 16>& camera,
                                  bool linear_output) {
    // All batches are checked before any state changes. The range test subtracts only after
    // `first_index <= index_count` is known. For example, with 30 indices, first 27 and count 6: 6
    // > 3 throws.
    for (std::uint64_t b = 0; b < frame.batch_count; ++b) {
        const game::EffectBatch& batch = frame.batches[b];
        if (batch.texture >= frame.texture_count || batch.first_index > frame.index_count ||
            batch.index_count > frame.index_count - batch.first_index || batch.index_count % 3 != 0)
            throw std::runtime_error("Original effect batch image or triangle range invalid");
    }
    // Unit 0 must be active before `upload_images` binds textures, and it is the unit the sampler
    // reads.
    gl_.glActiveTexture(GL_TEXTURE0);
    upload_images(frame);

    // Reapplied when never applied, when the request changes, or when new textures have appeared
    // since the last application.
    if (!anisotropy_applied_ || frame.anisotropy != last_anisotropy_request_ ||
        resources_.textures.size() != textures_at_application_) {
        last_anisotropy_request_ = frame.anisotropy;
        // A nonzero request selects the driver maximum; zero, or no support, gives 1.0.
        current_anisotropy_ = frame.anisotropy != 0 && anisotropy_supported_ ? max_anisotropy_ : 1.0f;
        if (anisotropy_supported_) {
            for (GLuint texture : resources_.textures) {
                glBindTexture(GL_TEXTURE_2D, texture);
                glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, current_anisotropy_);
            }
        }
        textures_at_application_ = resources_.textures.size();
        anisotropy_applied_ = true;
    }

    gl_.glBindBuffer(GL_ARRAY_BUFFER, resources_.buffers[0]);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resources_.buffers[1]);
    upload_geometry(frame);
    // A frame with no batches still updates the geometry but leaves the program and attributes
    // untouched.
    if (frame.batch_count == 0) return;

    gl_.glUseProgram(resources_.program);
    gl_.glUniformMatrix4fv(camera_, 1, GL_FALSE, camera.data());
    gl_.glUniform1i(linear_output_, linear_output ? 1 : 0);
    // Locations 0..2 follow the order of `effect_attributes` given at link time.
    for (GLuint attribute = 0; attribute < 3; ++attribute) gl_.glEnableVertexAttribArray(attribute);
    gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, vertex_stride, reinterpret_cast<const void*>(0));
    gl_.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, vertex_stride, reinterpret_cast<const void*>(12));
    gl_.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, vertex_stride, reinterpret_cast<const void*>(20));

    // The pushed groups cover the blend, depth, cull, fog and alpha-test state changed below, and
    // it is restored after the loop.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    gl_.glBlendEquation(GL_FUNC_ADD);
    for (std::uint64_t b = 0; b < frame.batch_count; ++b) {
        const game::EffectBatch& batch = frame.batches[b];
        if (batch.index_count == 0) continue;
        // Additive takes priority and gives SRC_ALPHA, ONE. Blend alone gives standard alpha
        // blending, and neither disables blending.
        if (batch.blend != 0 || batch.additive != 0) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, batch.additive != 0 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        glDepthMask(batch.depth_write != 0 ? GL_TRUE : GL_FALSE);
        gl_.glUniform1i(alpha_test_, batch.alpha_test != 0 ? 1 : 0);
        glBindTexture(GL_TEXTURE_2D, resources_.textures[batch.texture]);
        // The index offset is in bytes: `first_index` times 4, so first index 6 starts at byte 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.index_count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<std::uintptr_t>(batch.first_index) * 4));
        ++particle_draws_;
    }
    glPopAttrib();
    gl_.glDisableVertexAttribArray(2);
}

}  // namespace vrel::rendering::opengl
