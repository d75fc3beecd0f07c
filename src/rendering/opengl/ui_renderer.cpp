/*
 * Draws a user-interface frame over the bound framebuffer. draw first checks every quad's numbers
 * and the quad/mesh order, then makes the textures match the frame's images (one upload on the
 * first call that has images, later only live images whose revision changed). It then walks quads
 * and meshes together in one merged order. Quads share one small program with a four-vertex
 * dynamic buffer and a fixed six-index buffer. Meshes go to the mesh renderer, with depth cleared
 * inside the canvas rectangle whenever the layer changes. GL state is pushed before drawing and
 * popped on every exit, including a throw.
 */
#include "rendering/opengl/ui_renderer.hpp"

#include "rendering/opengl/inspection_shader.hpp"

#include <cmath>
#include <stdexcept>

namespace vrel::rendering::opengl {
namespace {

// Vertex attribute names by location.
constexpr std::array<const char*, 2> ui_attributes{"position", "uv"};

// Positions arrive already in clip space, because draw_quad does the whole projection on the CPU,
// so the shader only passes them through at depth 0.
constexpr const char* ui_vertex_source = R"GLSL(#version 120
attribute vec2 position;
attribute vec2 uv;
varying vec2 texcoord;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    texcoord = uv;
}
)GLSL";

// The texture sample is tinted by the per-quad colour uniform. The constructor points the sampler
// at texture unit 0, which is the unit draw selects.
constexpr const char* ui_fragment_source = R"GLSL(#version 120
uniform sampler2D image;
uniform vec4 color;
varying vec2 texcoord;
void main() { gl_FragColor = color * texture2D(image, texcoord); }
)GLSL";

// Two triangles that share the diagonal 0–2. They cover the four corners in the order draw_quad
// writes them: top-left, top-right, bottom-right, bottom-left in canvas space.
constexpr std::array<std::uint16_t, 6> quad_indices{0, 1, 2, 0, 2, 3};

// Every failure in this file is a std::runtime_error. The constructor's catch deletes shaders that
// were already compiled and then rethrows.
[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

bool finite(float v) {
    return std::isfinite(v);
}

// A live image's size and bytes within the texture limit.
void validate_live(const assets::Image& image, GLint limit) {
    // The constructor has already rejected a limit below 1, so this cast never turns a negative
    // value into a huge one.
    const auto max = static_cast<std::uint32_t>(limit);
    if (image.width > max || image.height > max) fail("Live/generated original UI image exceeds GPU texture limit");
    // Example: 4096×4096 gives 16,777,216 pixels, so exactly 67,108,864 bytes are required.
    // Keeping pixels below 2^62 stops pixels*4 from overflowing 64 bits.
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels >= (std::uint64_t{1} << 62) || image.pixels.size() != pixels * 4)
        fail("Invalid live/generated original UI RGBA image size");
}

// Quads and meshes come in one order: layer ascending, then sequence descending.
template <typename A, typename B>
bool draws_first(const A& a, const B& b) {
    // Example: layer 0 draws before any layer 1; within layer 1, sequence 5 draws before sequence
    // 3. Equal layer and sequence give false both ways, and check_order rejects that case.
    return a.layer < b.layer || (a.layer == b.layer && a.sequence > b.sequence);
}

}  // namespace

// The steps run in order: compression is probed, the texture limit is read (a value below 1
// aborts), then the program and the two buffers are built.
UiRenderer::UiRenderer(InspectionGL& gl) : gl_(gl), resources_(gl), mesh_renderer_(gl) {
    compression_ = probe_texture_compression();
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit_);
    if (texture_limit_ < 1) fail("OpenGL original UI texture limit unavailable");
    // Both shaders start at 0 so that the catch deletes only the ones that were actually created.
    GLuint vertex = 0;
    GLuint fragment = 0;
    try {
        vertex = compile_inspection_shader(gl, GL_VERTEX_SHADER, ui_vertex_source);
        fragment = compile_inspection_shader(gl, GL_FRAGMENT_SHADER, ui_fragment_source);
        resources_.program = gl.glCreateProgram();
        if (resources_.program == 0) fail("OpenGL could not allocate original UI program");
        // ui_attributes binds "position" to location 0 and "uv" to location 1, matching the
        // glVertexAttribPointer calls in draw.
        link_inspection_program(gl, resources_.program, vertex, fragment, ui_attributes, "Original UI shader link");
        color_ = gl.glGetUniformLocation(resources_.program, "color");
        const GLint image = gl.glGetUniformLocation(resources_.program, "image");
        if (color_ < 0 || image < 0) fail("Original UI shader uniform missing");
        // The program must be current for glUniform1i. The sampler is set once here and never
        // changed afterwards.
        gl.glUseProgram(resources_.program);
        gl.glUniform1i(image, 0);
        std::array<GLuint, 2> buffers{};
        gl.glGenBuffers(2, buffers.data());
        // The names are stored before the zero check, so whichever buffers were generated stay
        // recorded in resources_ even when this throws.
        resources_.buffers.assign(buffers.begin(), buffers.end());
        if (buffers[0] == 0 || buffers[1] == 0) fail("OpenGL could not allocate original UI buffers");
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        // 64 bytes holds four vertices of four floats (x, y, u, v), matching draw_quad's 16-float
        // array. The contents are rewritten for each quad with glBufferSubData.
        gl.glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(quad_indices), quad_indices.data(), GL_STATIC_DRAW);
    } catch (...) {
        if (vertex != 0) gl.glDeleteShader(vertex);
        if (fragment != 0) gl.glDeleteShader(fragment);
        throw;
    }
    // A shader is deleted only after a successful link. The failure path deletes them in the catch
    // instead.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
}

void UiRenderer::upload_live(const assets::Image& image, bool replace) {
    // The caller has bound the target texture. Unpacking is reset so tightly packed RGBA bytes are
    // read from client memory: no pixel unpack buffer, alignment 1, no skips and no row length.
    GpuTextureUnpackState saved(gl_);
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const auto width = static_cast<GLsizei>(image.width);
    const auto height = static_cast<GLsizei>(image.height);
    // replace keeps the existing storage and is used only when the size is unchanged. Otherwise
    // new level-0 storage is made, with base and max level 0 so the texture is complete without
    // mipmaps.
    if (replace) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    }
}

void UiRenderer::update_images(const ui::UiFrame& frame) {
    // Precondition: texture unit 0 is active. revisions and gpu_images must each be either empty
    // or hold one entry per image.
    const std::size_t count = frame.images.size();
    if (!frame.revisions.empty() && frame.revisions.size() != count)
        fail("Original UI image revision count does not match images");
    if (!frame.gpu_images.empty() && frame.gpu_images.size() != count)
        fail("Original UI canonical GPU image count does not match images");
    const auto gpu_of = [&](std::size_t j) { return frame.gpu_images.empty() ? nullptr : frame.gpu_images[j]; };

    // First upload: every image is validated before any texture is allocated, so a bad image
    // throws before any GL object exists.
    if (!uploaded_) {
        // An empty image list leaves uploaded_ false. A later frame with images then still takes
        // the first-upload path.
        if (count == 0) return;
        // The image count must fit a signed 32-bit value.
        if (count > 2147483647u) fail("Too many original UI images for OpenGL");
        const auto limit = static_cast<std::uint32_t>(texture_limit_);
        for (std::size_t j = 0; j < count; ++j) {
            const assets::Image& image = frame.images[j];
            if (image.width == 0 || image.height == 0 || image.faces != 1)
                fail("Invalid original UI logical image dimensions");
            // A canonical GPU image is checked against the limit on its own storage size. Its
            // logical image only needs nonzero dimensions and one face.
            if (const assets::GpuImage* gpu = gpu_of(j)) {
                if (gpu->faces != 1 || gpu->width == 0 || gpu->height == 0 || gpu->width > limit || gpu->height > limit)
                    fail("Invalid original UI canonical GPU storage dimensions");
            } else {
                validate_live(image, texture_limit_);
            }
        }
        records_.assign(count, UploadedImage{});
        image_textures_.assign(count, 0);
        resources_.textures.assign(count, 0);
        for (std::size_t j = 0; j < count; ++j) {
            const assets::Image& image = frame.images[j];
            UploadedImage& record = records_[j];
            record.width = image.width;
            record.height = image.height;
            record.revision = frame.revisions.empty() ? 0 : frame.revisions[j];
            record.gpu_image = gpu_of(j);
            record.texture_owner = j;
            // Example: content 300×200 inside a requested 512×256 gives a scale of 0.5859 by
            // 0.78125. draw_quad multiplies quad UVs by this scale, so UVs 0..1 span only the
            // content.
            if (const assets::GpuImage* gpu = record.gpu_image; gpu != nullptr && gpu->derivation) {
                const auto& d = *gpu->derivation;
                if (d.content_width == 0 || d.content_height == 0 || d.requested_width < d.content_width ||
                    d.requested_width < image.width || d.requested_height < d.content_height ||
                    d.requested_height < image.height)
                    fail("Invalid original UI nominal bitmap UV domain");
                record.uv_scale = {static_cast<float>(d.content_width) / static_cast<float>(d.requested_width),
                                   static_cast<float>(d.content_height) / static_cast<float>(d.requested_height)};
            }
            // Records that point to the same GPU image share the first one's texture. Example: if
            // images 0 and 2 share a pointer, record 2 gets owner 0 and texture 0's name, and its
            // resources_.textures entry stays 0.
            if (record.gpu_image != nullptr) {
                std::size_t earlier = 0;
                while (earlier < j && records_[earlier].gpu_image != record.gpu_image) ++earlier;
                if (earlier < j) {
                    record.texture_owner = records_[earlier].texture_owner;
                    image_textures_[j] = image_textures_[record.texture_owner];
                    continue;
                }
            }
            GLuint texture = 0;
            glGenTextures(1, &texture);
            if (texture == 0) fail("OpenGL could not allocate original UI texture");
            resources_.textures[j] = texture;
            image_textures_[j] = texture;
            glBindTexture(GL_TEXTURE_2D, texture);
            // New textures start linear and clamped. This matches the record's default filter of
            // 1, so apply_filter does nothing until nearest filtering is requested.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            if (record.gpu_image != nullptr) {
                const auto [fallback, reason] =
                    upload_bound_gpu_image(gl_, GL_TEXTURE_2D, *record.gpu_image, compression_);
                ++gpu_image_uploads_;
                // Every precision fallback must come with a diagnostic reason. The reason is kept
                // in fallback_reasons_.
                if (fallback) {
                    ++precision_fallbacks_;
                    if (reason == nullptr) fail("Original UI GPU precision fallback has no diagnostic reason");
                    fallback_reasons_.emplace_back(reason);
                }
            } else {
                upload_live(image, false);
            }
        }
        // The image array's address is remembered, and later frames must pass the same array.
        uploaded_images_ = frame.images.data();
        uploaded_ = true;
        revisions_present_ = !frame.revisions.empty();
        return;
    }

    // Later frames must keep the same array, the same count, and the same presence or absence of
    // revisions; any change throws.
    if (frame.images.data() != uploaded_images_ || count != records_.size() ||
        frame.revisions.empty() == revisions_present_)
        fail("Original UI image lifetime does not match uploaded assets");
    for (std::size_t j = 0; j < count; ++j) {
        const assets::Image& image = frame.images[j];
        UploadedImage& record = records_[j];
        if (gpu_of(j) != record.gpu_image) fail("Original UI canonical GPU image identity changed");
        // Canonical GPU images are never re-uploaded. Only their logical size is checked for
        // stability.
        if (record.gpu_image != nullptr) {
            if (image.width != record.width || image.height != record.height)
                fail("Original UI canonical logical image dimensions changed");
            continue;
        }
        // Live images are re-uploaded only when revisions exist and this image's revision differs
        // from the one recorded.
        if (!revisions_present_ || frame.revisions[j] == record.revision) continue;
        if (image.width == 0 || image.height == 0 || image.faces != 1)
            fail("Invalid original UI logical image dimensions");
        validate_live(image, texture_limit_);
        glBindTexture(GL_TEXTURE_2D, image_textures_.at(j));
        // An unchanged size reuses the storage through glTexSubImage2D. A new size reallocates it.
        upload_live(image, image.width == record.width && image.height == record.height);
        record.width = image.width;
        record.height = image.height;
        record.revision = frame.revisions[j];
    }
}

void UiRenderer::check_order(const ui::UiFrame& frame) {
    // A merge walk over quads and meshes, both taken in draws_first order. It compares only the
    // pairs of heads the walk meets and throws on a layer-and-sequence tie between a quad and a
    // mesh.
    std::size_t q = 0;
    std::size_t m = 0;
    while (q < frame.quads.size() && m < frame.meshes.size()) {
        const ui::ImageQuad& quad = frame.quads[q];
        const ui::OverlayMesh& mesh = frame.meshes[m];
        if (quad.layer == mesh.layer && quad.sequence == mesh.sequence) fail("Ambiguous original UI node ordering");
        if (draws_first(quad, mesh))
            ++q;
        else
            ++m;
    }
}

void UiRenderer::prepare_meshes(const ui::UiFrame& frame) {
    // The mesh renderer is given prepared_meshes when that list is non-empty, and meshes
    // otherwise.
    mesh_renderer_.prepare(frame.prepared_meshes.empty() ? frame.meshes : frame.prepared_meshes);
}

void UiRenderer::apply_filter(std::uint32_t image, bool smooth) {
    // The texture is already bound. The filter flag lives on the owner record, so images sharing
    // one texture share one setting, and repeated requests skip the glTexParameteri calls.
    UploadedImage& owner = records_.at(records_.at(image).texture_owner);
    const std::uint8_t flag = smooth ? 1 : 0;
    if (owner.filter == flag) return;
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    owner.filter = flag;
}

void UiRenderer::draw_quad(const ui::ImageQuad& quad, int width, int height, const ui::Viewport& viewport) {
    // The quad rotates about its centre. Example: x 10, y 20, width 100, height 50 puts the centre
    // at (60, 45), with corner offsets of ±50 and ±25.
    const double hw = static_cast<double>(quad.width) * 0.5;
    const double hh = static_cast<double>(quad.height) * 0.5;
    const double cx = quad.x + hw;
    const double cy = quad.y + hh;
    double sine = 0.0;
    double cosine = 1.0;
    // A rotation of exactly 0 skips the trigonometry, so the corners stay exact.
    if (quad.rotation != 0.0f) {
        sine = std::sin(static_cast<double>(quad.rotation));
        cosine = std::cos(static_cast<double>(quad.rotation));
    }
    const std::array<std::array<double, 2>, 4> offsets{{{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}};
    const std::array<float, 2> scale = records_.at(quad.image).uv_scale;
    const std::array<std::array<float, 2>, 4> uvs{{{quad.u_start * scale[0], quad.v_start * scale[1]},
                                                   {quad.u_end * scale[0], quad.v_start * scale[1]},
                                                   {quad.u_end * scale[0], quad.v_end * scale[1]},
                                                   {quad.u_start * scale[0], quad.v_end * scale[1]}}};
    std::array<float, 16> vertices{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double px = cx + offsets[i][0] * cosine - offsets[i][1] * sine;
        const double py = cy + offsets[i][0] * sine + offsets[i][1] * cosine;
        // Canvas units are mapped to drawable pixels through the viewport's offset and scale.
        const double x = viewport.x + px * viewport.scale;
        const double y = viewport.y + py * viewport.scale;
        // Clip y is flipped because canvas y grows downward. Example with width 800 and height
        // 600: pixel x 0 maps to −1, x 800 to 1, and y 0 to clip 1.
        const auto clip_x = static_cast<float>(2.0 * x / width - 1.0);
        const auto clip_y = static_cast<float>(1.0 - 2.0 * y / height);
        // Huge coordinates become infinite once narrowed to float and are rejected here.
        if (!std::isfinite(clip_x) || !std::isfinite(clip_y))
            fail("Original UI quad projection exceeds coordinate range");
        vertices[i * 4] = clip_x;
        vertices[i * 4 + 1] = clip_y;
        vertices[i * 4 + 2] = uvs[i][0];
        vertices[i * 4 + 3] = uvs[i][1];
    }
    // This relies on the quad program and both quad buffers being current, which the quad_state
    // block in draw sets up.
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices.data());
    gl_.glUniform4fv(color_, 1, quad.color.data());
    glBindTexture(GL_TEXTURE_2D, image_textures_.at(quad.image));
    // The filter is applied after binding, so it affects this quad's texture.
    apply_filter(quad.image, quad.smooth);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    ++quad_draws_;
}

void UiRenderer::draw(const ui::UiFrame& frame, int width, int height) {
    if (width < 1 || height < 1 || !finite(frame.canvas_width) || !finite(frame.canvas_height) ||
        !(frame.canvas_width > 0.0f) || !(frame.canvas_height > 0.0f))
        fail("Original UI requires positive finite canvas and drawable dimensions");
    // Every quad is checked before any GL call, so a bad quad throws with no state changed.
    for (const ui::ImageQuad& quad : frame.quads) {
        if (quad.image >= frame.images.size() || !finite(quad.rotation))
            fail("Original UI quad image index or rotation invalid");
        if (!finite(quad.x) || !finite(quad.y) || !finite(quad.width) || !finite(quad.height))
            fail("Original UI quad rectangle invalid");
        if (!finite(quad.u_start) || !finite(quad.v_start) || !finite(quad.u_end) || !finite(quad.v_end))
            fail("Original UI quad UV invalid");
        if (!finite(quad.color[0]) || !finite(quad.color[1]) || !finite(quad.color[2]) || !finite(quad.color[3]))
            fail("Original UI quad color invalid");
    }
    check_order(frame);
    // Unit 0 is selected before update_images binds textures. The mesh draw also expects unit 0.
    gl_.glActiveTexture(GL_TEXTURE0);
    update_images(frame);
    prepare_meshes(frame);
    // Images and meshes are brought up to date even for a frame with nothing to draw.
    if (frame.quads.empty() && frame.meshes.empty()) return;

    const ui::Viewport viewport = ui::Viewport::fit(width, height, frame.canvas_width, frame.canvas_height);
    GLint stencil_bits = 0;
    // The stencil size is queried only when meshes exist. Zero bits leave the stencil out of the
    // layer clear.
    if (!frame.meshes.empty()) glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_POLYGON_BIT);
    // The attributes are popped and the mesh attribute array disabled however the draw ends.
    struct Restore {
        InspectionGL& gl;
        // Runs on return and on throw. Vertex attribute array enables are client state and are not
        // part of the glPushAttrib groups, so attribute 2 is disabled separately.
        ~Restore() {
            glPopAttrib();
            gl.glDisableVertexAttribArray(2);
        }
    } restore{gl_};
    // The whole drawable is the viewport. The canvas placement is done in the vertex math instead.
    glViewport(0, 0, width, height);

    std::size_t q = 0;
    std::size_t m = 0;
    // quad_state says whether the quad program, buffers and blend state are current. Each mesh
    // draw clears it, because the mesh renderer changes them.
    bool quad_state = false;
    bool cleared = false;
    std::int32_t cleared_layer = 0;
    while (q < frame.quads.size() || m < frame.meshes.size()) {
        // A quad is taken when the meshes are exhausted or when the next quad draws first.
        const bool take_quad =
            m >= frame.meshes.size() || (q < frame.quads.size() && draws_first(frame.quads[q], frame.meshes[m]));
        if (take_quad) {
            if (!quad_state) {
                gl_.glUseProgram(resources_.program);
                gl_.glBindBuffer(GL_ARRAY_BUFFER, resources_.buffers[0]);
                gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resources_.buffers[1]);
                gl_.glEnableVertexAttribArray(0);
                gl_.glEnableVertexAttribArray(1);
                // Attributes 2 to 4 are disabled so that no stale mesh array reads from the quad
                // buffer.
                for (GLuint attribute = 2; attribute < 5; ++attribute) gl_.glDisableVertexAttribArray(attribute);
                // The stride is 16 bytes: the position is at offset 0 and the UV at offset 8.
                gl_.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
                gl_.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
                glEnable(GL_BLEND);
                gl_.glBlendEquation(GL_FUNC_ADD);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glDisable(GL_DEPTH_TEST);
                glDepthMask(GL_FALSE);
                glDisable(GL_CULL_FACE);
                glDisable(GL_ALPHA_TEST);
                quad_state = true;
            }
            draw_quad(frame.quads[q++], width, height, viewport);
            continue;
        }
        const ui::OverlayMesh& mesh = frame.meshes[m++];
        // The first mesh always clears. After that, a clear happens only when the layer changes.
        // Example: mesh layers 2, 2, 3 cause two clears, and the two layer-2 meshes share one
        // depth buffer.
        if (!cleared || mesh.layer != cleared_layer) {
            // Depth (and stencil) are cleared only inside the canvas rectangle.
            glDepthMask(GL_TRUE);
            glClearDepth(1.0);
            GLbitfield mask = GL_DEPTH_BUFFER_BIT;
            if (stencil_bits > 0) {
                glStencilMask(0xFFFFFFFFu);
                glClearStencil(0);
                mask |= GL_STENCIL_BUFFER_BIT;
            }
            glPushAttrib(GL_SCISSOR_BIT);
            glEnable(GL_SCISSOR_TEST);
            const auto left = static_cast<GLint>(std::floor(viewport.x));
            // GL's window y runs bottom-up. Example: height 600, viewport.y 50 and viewport.height
            // 500 give bottom 50 and top 550. floor and ceil widen the box to whole pixels.
            const auto bottom = static_cast<GLint>(std::floor(height - viewport.y - viewport.height));
            const auto right = static_cast<GLint>(std::ceil(viewport.x + viewport.width));
            const auto top = static_cast<GLint>(std::ceil(height - viewport.y));
            glScissor(left, bottom, right - left, top - bottom);
            glClear(mask);
            glPopAttrib();
            cleared = true;
            cleared_layer = mesh.layer;
        }
        // An out-of-range mesh image leaves whatever texture is currently bound.
        if (mesh.image < image_textures_.size()) {
            glBindTexture(GL_TEXTURE_2D, image_textures_[mesh.image]);
            apply_filter(mesh.image, mesh.smooth);
        }
        mesh_renderer_.draw(frame, mesh, width, height, viewport, image_textures_);
        // The next quad must rebind its program, buffers and blend state.
        quad_state = false;
    }
}

}  // namespace vrel::rendering::opengl
