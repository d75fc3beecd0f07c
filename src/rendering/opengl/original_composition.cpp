/*
 * Redirects a frame into offscreen targets and applies the source game's bloom and gamma ramp
 * before the result reaches the caller's framebuffer. The required call order is begin, then scene
 * drawing, then compose_bloom, then user interface drawing, then finish. When bloom is enabled,
 * finish throws unless compose_bloom ran. Each block of GL work runs inside a State, which saves
 * bindings and attributes on entry and restores them on exit. Programs, textures and framebuffers
 * are created on first use and deleted only by the destructor. Targets are reallocated only when
 * their requested size changes.
 */
#include "rendering/opengl/original_composition.hpp"

#include "rendering/opengl/inspection_shader.hpp"

#include <stdexcept>
#include <vector>

namespace vrel::rendering {

// Shared by the bloom vertex and fragment programs, after a prepended #version. The down-sample
// averages four taps 0.01 apart and stores smoothstep(threshold, 1, luma) in alpha; with threshold
// 0.5 and luma 0.75 that gives 0.5. Each blur sums taps 0 to 20 at offsets
// (tap-10)*0.015*blurWidth, which span ±0.15 when the width is 1. The composite adds
// highlight*blur.a equally to every colour channel and forces alpha to 1.
const char* const bloom_shader = R"GLSL(
// The screen quad enlarged by half a percent.
vec4 vrelBloomClipPosition(vec2 uv) { return vec4(uv.x * 2.01 - 1.005, 1.005 - uv.y * 2.01, 0.0, 1.0); }
// Fixed texture-space offsets, independent of the viewport.
vec2 vrelBloomDownCoordinate(vec2 uv, int tap) {
    if (tap == 1) return uv + vec2(0.01, 0.0);
    if (tap == 2) return uv + vec2(0.0, 0.01);
    if (tap == 3) return uv + vec2(0.01, 0.01);
    return uv;
}
// The highlight selection lives only in alpha.
vec4 vrelBloomDown(vec4 center, vec4 positiveX, vec4 positiveY, vec4 positiveXY, float highlightThreshold) {
    vec4 colour = 0.25 * (center + positiveX + positiveY + positiveXY);
    colour.a = smoothstep(highlightThreshold, 1.0, dot(colour.rgb, vec3(0.3, 0.59, 0.11)));
    return colour;
}
// The "horizontal" blur steps along y and the "vertical" one along x, as the source did.
vec2 vrelBloomHCoordinate(vec2 uv, int tap, float blurWidth) {
    return uv + vec2(0.0, float(tap - 10) * 0.015 * blurWidth);
}
vec2 vrelBloomVCoordinate(vec2 uv, int tap, float blurWidth) {
    return uv + vec2(float(tap - 10) * 0.015 * blurWidth, 0.0);
}
// 21 taps of one twentieth: a blur has a gain of 1.05.
vec4 vrelBloomTap(vec4 value) { return value / 20.0; }
vec4 vrelBloomComposite(vec4 original, vec4 blur, float highlightIntensity, float sceneIntensity,
                        float glowIntensity) {
    vec4 result = sceneIntensity * original + glowIntensity * blur + vec4(highlightIntensity * blur.a);
    result.a = 1.0;
    return result;
}
)GLSL";

}  // namespace vrel::rendering

namespace vrel::rendering::opengl {
namespace {

// Ignores the strip's vertex positions and rebuilds the clip position from the texture coordinate,
// so uv (0, 0) lands at the top-left corner.
constexpr const char* bloom_vertex_main = R"GLSL(
varying vec2 uv;
void main() {
    uv = gl_MultiTexCoord0.xy;
    gl_Position = vrelBloomClipPosition(uv);
}
)GLSL";

// Flips y on every read, so uv y = 0, the top of the screen, reads the texture's top row at t = 1.
constexpr const char* pass_prelude = R"GLSL(
uniform sampler2D image;
varying vec2 uv;
vec4 sampleImage(vec2 p) { return texture2D(image, vec2(p.x, 1.0 - p.y)); }
)GLSL";

// The threshold uniform is set by compose_bloom before each draw.
constexpr const char* down_sample_main = R"GLSL(
uniform float threshold;
void main() {
    gl_FragColor = vrelBloomDown(sampleImage(vrelBloomDownCoordinate(uv, 0)), sampleImage(vrelBloomDownCoordinate(uv, 1)),
                                 sampleImage(vrelBloomDownCoordinate(uv, 2)), sampleImage(vrelBloomDownCoordinate(uv, 3)),
                                 threshold);
}
)GLSL";

// Steps along y through vrelBloomHCoordinate and sums 21 taps of one twentieth each.
constexpr const char* horizontal_blur_main = R"GLSL(
uniform float blurWidth;
void main() {
    vec4 sum = vec4(0.0);
    for (int tap = 0; tap <= 20; ++tap) sum += vrelBloomTap(sampleImage(vrelBloomHCoordinate(uv, tap, blurWidth)));
    gl_FragColor = sum;
}
)GLSL";

// Steps along x and reads the first blur's output.
constexpr const char* vertical_blur_main = R"GLSL(
uniform float blurWidth;
void main() {
    vec4 sum = vec4(0.0);
    for (int tap = 0; tap <= 20; ++tap) sum += vrelBloomTap(sampleImage(vrelBloomVCoordinate(uv, tap, blurWidth)));
    gl_FragColor = sum;
}
)GLSL";

// blurImage reads texture unit 1, which initialize_bloom assigns and compose_bloom binds to the
// second blur's output.
constexpr const char* composite_main = R"GLSL(
uniform sampler2D blurImage;
uniform float highlight;
uniform float sceneIntensity;
uniform float glow;
void main() {
    gl_FragColor = vrelBloomComposite(sampleImage(uv), texture2D(blurImage, vec2(uv.x, 1.0 - uv.y)), highlight,
                                      sceneIntensity, glow);
}
)GLSL";

// A full-screen quad without the bloom's enlargement, standalone with its own #version.
constexpr const char* gamma_vertex_source = R"GLSL(#version 120
varying vec2 uv;
void main() {
    uv = gl_MultiTexCoord0.xy;
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)GLSL";

constexpr const char* gamma_fragment_source = R"GLSL(#version 120
uniform sampler2D image;
uniform sampler2D ramp;
varying vec2 uv;
void main() {
    vec4 colour = texture2D(image, vec2(uv.x, 1.0 - uv.y));
    vec3 index = floor(clamp(colour.rgb, 0.0, 1.0) * 255.0 + 0.5);
    gl_FragColor = vec4(texture2D(ramp, vec2((index.r + 0.5) / 256.0, 0.5)).r,
                        texture2D(ramp, vec2((index.g + 0.5) / 256.0, 0.5)).g,
                        texture2D(ramp, vec2((index.b + 0.5) / 256.0, 0.5)).b, colour.a);
}
)GLSL";

// Uniform slots after `image`.
constexpr std::size_t slot_threshold = 1;
// These values index PassProgram::uniforms, and slot 0 is always image. Several constants share
// index 1 because each belongs to a different program.
constexpr std::size_t slot_blur_width = 1;
constexpr std::size_t slot_blur_image = 1;
constexpr std::size_t slot_highlight = 2;
constexpr std::size_t slot_scene_intensity = 3;
constexpr std::size_t slot_glow = 4;
// The gamma program's ramp sampler, assigned texture unit 1.
constexpr std::size_t slot_ramp = 1;

// current, polygon, depth buffer, viewport, enable, colour buffer and texture.
constexpr GLbitfield composition_attributes = 0x46909;

// begin rejects any bloom parameters whose width or height differ from this value.
constexpr int bloom_size = 256;

// Picks the corrected or identity 256-entry table for one channel, following use_corrected.
const std::array<std::uint16_t, 256>& ramp_channel(const OriginalGammaRamps& ramps, std::size_t channel) {
    return ramps.use_corrected ? ramps.corrected[channel] : ramps.identity[channel];
}

}  // namespace

// Saves the program, framebuffer and renderbuffer bindings, the active unit and the unpack
// alignment before pushing attributes. It then selects unit 0, where every pass binds its image.
OriginalComposition::State::State(InspectionGL& gl) : gl_(gl) {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer_);
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &renderbuffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment_);
    glPushAttrib(composition_attributes);
    gl_.glActiveTexture(GL_TEXTURE0);
}

// The active unit is set after glPopAttrib, so the value captured at construction is the one left
// in place.
OriginalComposition::State::~State() {
    gl_.glUseProgram(static_cast<GLuint>(program_));
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(framebuffer_));
    gl_.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, static_cast<GLuint>(renderbuffer_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment_);
    glPopAttrib();
    gl_.glActiveTexture(static_cast<GLenum>(active_texture_));
}

// The limit is queried once; begin checks both frame and bloom sizes against it.
OriginalComposition::OriginalComposition(InspectionGL& gl) : gl_(gl) {
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
}

// Only non-zero names are deleted, so a partly initialised object tears down without touching
// unused slots.
OriginalComposition::~OriginalComposition() {
    for (const PassProgram& pass : passes_)
        if (pass.program != 0) gl_.glDeleteProgram(pass.program);
    for (GLuint texture : textures_)
        if (texture != 0) glDeleteTextures(1, &texture);
    if (ramp_texture_ != 0) glDeleteTextures(1, &ramp_texture_);
    for (GLuint framebuffer : framebuffers_)
        if (framebuffer != 0) gl_.glDeleteFramebuffersEXT(1, &framebuffer);
    if (depth_ != 0) gl_.glDeleteRenderbuffersEXT(1, &depth_);
}

// Throws on a missing location, so a misspelled or compiler-removed uniform fails at setup instead
// of silently ignoring writes.
GLint OriginalComposition::uniform(InspectionGL& gl, GLuint program, const char* name) {
    const GLint location = gl.glGetUniformLocation(program, name);
    if (location < 0) throw std::runtime_error(std::string("Original composition uniform missing: ") + name);
    return location;
}

// The program name is stored in passes_ before linking, so the destructor can delete it even if
// linking throws. The fragment shader is deleted on every exit path. The program stays bound
// afterwards, which lets callers set further sampler units without another glUseProgram.
void OriginalComposition::link(Pass pass, GLuint vertex_shader, const std::string& fragment_source) {
    const GLuint fragment = compile_inspection_shader(gl_, GL_FRAGMENT_SHADER, fragment_source.c_str());
    struct Delete {
        InspectionGL& gl;
        GLuint shader;
        ~Delete() { gl.glDeleteShader(shader); }
    } deleter{gl_, fragment};
    PassProgram& record = passes_[pass];
    record.program = gl_.glCreateProgram();
    if (record.program == 0) throw std::runtime_error("OpenGL could not allocate original composition program");
    link_inspection_program(gl_, record.program, vertex_shader, fragment, {}, "Original composition shader link");
    record.uniforms[0] = uniform(gl_, record.program, "image");
    gl_.glUseProgram(record.program);
    gl_.glUniform1i(record.uniforms[0], 0);
}

// The composite pass is linked last, so a non-zero composite program means all four bloom passes
// already exist.
void OriginalComposition::initialize_bloom() {
    if (passes_[bloom_composite].program != 0) return;
    const std::string head = std::string("#version 120\n") + bloom_shader;
    const std::string vertex_source = head + bloom_vertex_main;
    // One vertex shader serves all four passes and is deleted once they are linked.
    const GLuint vertex = compile_inspection_shader(gl_, GL_VERTEX_SHADER, vertex_source.c_str());
    struct Delete {
        InspectionGL& gl;
        GLuint shader;
        ~Delete() { gl.glDeleteShader(shader); }
    } deleter{gl_, vertex};
    const std::string fragment_head = head + pass_prelude;
    link(down_sample, vertex, fragment_head + down_sample_main);
    passes_[down_sample].uniforms[slot_threshold] = uniform(gl_, passes_[down_sample].program, "threshold");
    link(horizontal_blur, vertex, fragment_head + horizontal_blur_main);
    link(vertical_blur, vertex, fragment_head + vertical_blur_main);
    // Both blur programs declare blurWidth in the same slot.
    for (Pass pass : {horizontal_blur, vertical_blur})
        passes_[pass].uniforms[slot_blur_width] = uniform(gl_, passes_[pass].program, "blurWidth");
    link(bloom_composite, vertex, fragment_head + composite_main);
    PassProgram& composite = passes_[bloom_composite];
    composite.uniforms[slot_blur_image] = uniform(gl_, composite.program, "blurImage");
    composite.uniforms[slot_highlight] = uniform(gl_, composite.program, "highlight");
    composite.uniforms[slot_scene_intensity] = uniform(gl_, composite.program, "sceneIntensity");
    composite.uniforms[slot_glow] = uniform(gl_, composite.program, "glow");
    gl_.glUseProgram(composite.program);
    // Unit 1 matches compose_bloom, which binds the second blur texture there before compositing.
    gl_.glUniform1i(composite.uniforms[slot_blur_image], 1);
}

// Returns early when the size is unchanged. Otherwise it reallocates GL_RGBA8 storage with
// undefined contents and reattaches it. The gamma input samples with nearest filtering, and every
// other target uses linear. The scene's 24-bit depth renderbuffer is shared with the gamma input,
// so begin must resize the scene first. An incomplete framebuffer throws, leaving the recorded
// size unchanged so the next call retries.
void OriginalComposition::resize_target(Target target, int width, int height) {
    if (target_sizes_[target] == std::array<int, 2>{width, height}) return;
    if (textures_[target] == 0) glGenTextures(1, &textures_[target]);
    if (framebuffers_[target] == 0) gl_.glGenFramebuffersEXT(1, &framebuffers_[target]);
    if (textures_[target] == 0 || framebuffers_[target] == 0)
        throw std::runtime_error("OpenGL could not allocate original composition target");
    glBindTexture(GL_TEXTURE_2D, textures_[target]);
    const GLint filter = target == gamma_input ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers_[target]);
    gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, textures_[target], 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    if (target == scene) {
        if (depth_ == 0) gl_.glGenRenderbuffersEXT(1, &depth_);
        if (depth_ == 0) throw std::runtime_error("OpenGL could not allocate original scene depth");
        gl_.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_);
        gl_.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
        gl_.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_);
    } else if (target == gamma_input) {
        // The user interface drawn into the gamma input tests against the scene's depth.
        gl_.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_);
    }
    if (gl_.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
        throw std::runtime_error("Original composition framebuffer incomplete");
    target_sizes_[target] = {width, height};
}

// The saved viewport is used when drawing into the caller's framebuffer; otherwise the whole
// target is covered. It disables depth testing and writes, blending, culling and the other tests
// so the quad copies every pixel unaltered. Texture coordinate (0, 0) pairs with the top-left
// vertex. Draws are counted separately for the gamma pass and the bloom passes.
void OriginalComposition::draw(Pass pass, GLuint texture, GLuint framebuffer, int width, int height,
                               bool saved_viewport) {
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    if (saved_viewport)
        glViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
    else
        glViewport(0, 0, width, height);
    for (GLenum capability : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                              GL_COLOR_LOGIC_OP, GL_DITHER})
        glDisable(capability);
    glDepthMask(GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl_.glUseProgram(passes_[pass].program);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glEnd();
    if (pass == gamma)
        ++gamma_pass_draws_;
    else
        ++bloom_pass_draws_;
}

// Links the gamma program on first use. glUniform1i relies on link leaving that program bound.
void OriginalComposition::prepare_gamma() {
    if (passes_[gamma].program == 0) {
        const GLuint vertex = compile_inspection_shader(gl_, GL_VERTEX_SHADER, gamma_vertex_source);
        struct Delete {
            InspectionGL& gl;
            GLuint shader;
            ~Delete() { gl.glDeleteShader(shader); }
        } deleter{gl_, vertex};
        link(gamma, vertex, gamma_fragment_source);
        passes_[gamma].uniforms[slot_ramp] = uniform(gl_, passes_[gamma].program, "ramp");
        gl_.glUniform1i(passes_[gamma].uniforms[slot_ramp], 1);
    }
    // Re-uploads only when nothing has been sent yet or a channel differs from the cache. The loop
    // stops at the first changed channel.
    bool changed = !ramp_uploaded_;
    for (std::size_t c = 0; c < 3 && !changed; ++c) changed = ramp_channel(*gamma_ramps_, c) != ramp_cache_[c];
    if (!changed) return;
    // The three 256-entry tables are interleaved as RGB 16-bit texels of one 256×1 row.
    std::vector<std::uint16_t> interleaved(256 * 3);
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c) interleaved[i * 3 + c] = ramp_channel(*gamma_ramps_, c)[i];
    // begin runs this inside a State, which restores the caller's unpack alignment afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (ramp_texture_ == 0) {
        glGenTextures(1, &ramp_texture_);
        if (ramp_texture_ == 0) throw std::runtime_error("OpenGL could not allocate original gamma ramp");
        glBindTexture(GL_TEXTURE_2D, ramp_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, interleaved.data());
    } else {
        glBindTexture(GL_TEXTURE_2D, ramp_texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, interleaved.data());
    }
    // The cache holds copies of the tables, so the next frame compares against the values actually
    // uploaded.
    for (std::size_t c = 0; c < 3; ++c) ramp_cache_[c] = ramp_channel(*gamma_ramps_, c);
    ramp_uploaded_ = true;
}

// When the snapshot has no bloom it uses default parameters. If bloom is disabled and there are no
// ramps, it returns before begun_ is set, so compose_bloom and finish do nothing and the caller
// keeps drawing into its own framebuffer.
void OriginalComposition::begin(const FrameSnapshot& snapshot, int width, int height) {
    if (begun_) throw std::runtime_error("Original composition begin without finish");
    bloom_ = snapshot.bloom != nullptr ? *snapshot.bloom : SourceBloomParameters{};
    gamma_ramps_ = snapshot.gamma;
    bloom_composed_ = false;
    if (bloom_.enabled) {
        if (width <= 0 || height <= 0) throw std::runtime_error("Original composition dimensions must be positive");
        // The bloom intermediates are fixed at 256×256, so other requested sizes are refused.
        if (bloom_.width != bloom_size || bloom_.height != bloom_size)
            throw std::runtime_error("Original bloom requires 256x256 intermediates");
    } else if (gamma_ramps_ == nullptr) {
        return;
    } else if (width <= 0 || height <= 0) {
        throw std::runtime_error("Original composition dimensions must be positive");
    }
    // Captures the caller's framebuffer and viewport, which the final pass draws into.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &saved_framebuffer_);
    glGetIntegerv(GL_VIEWPORT, saved_viewport_.data());
    {
        // Allocation happens inside the State, so any bindings it changes are undone before the
        // scene framebuffer is bound below.
        State state(gl_);
        if (max_texture_size_ < width || max_texture_size_ < height || max_texture_size_ < bloom_size)
            throw std::runtime_error("Original composition dimensions exceed GPU texture limit");
        resize_target(scene, width, height);
        if (bloom_.enabled) {
            initialize_bloom();
            for (Target target : {bloom_down, bloom_first_blur, bloom_second_blur})
                resize_target(target, bloom_size, bloom_size);
            // The gamma input is needed only when bloom and gamma both run, because it holds the
            // composite between them.
            if (gamma_ramps_ != nullptr) resize_target(gamma_input, width, height);
        }
        if (gamma_ramps_ != nullptr) prepare_gamma();
    }
    begun_ = true;
    width_ = width;
    height_ = height;
    // Bound after the State closes; binding inside the State would be undone by its destructor.
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers_[scene]);
    glViewport(0, 0, width, height);
}

// Marks the bloom composed even when bloom is disabled, so finish's check passes. The chain runs
// scene to the 256² down-sample, then the first blur, then the second blur. The composite then
// goes either to the gamma input or straight to the caller's framebuffer with the saved viewport.
void OriginalComposition::compose_bloom() {
    if (!begun_ || bloom_composed_) return;
    if (bloom_.enabled) {
        {
            State state(gl_);
            // Each uniform write needs its program bound first; draw binds the program again
            // before drawing.
            gl_.glUseProgram(passes_[down_sample].program);
            gl_.glUniform1f(passes_[down_sample].uniforms[slot_threshold], bloom_.threshold);
            draw(down_sample, textures_[scene], framebuffers_[bloom_down], bloom_size, bloom_size, false);
            gl_.glUseProgram(passes_[horizontal_blur].program);
            gl_.glUniform1f(passes_[horizontal_blur].uniforms[slot_blur_width], bloom_.blur_width);
            draw(horizontal_blur, textures_[bloom_down], framebuffers_[bloom_first_blur], bloom_size, bloom_size,
                 false);
            gl_.glUseProgram(passes_[vertical_blur].program);
            gl_.glUniform1f(passes_[vertical_blur].uniforms[slot_blur_width], bloom_.blur_width);
            draw(vertical_blur, textures_[bloom_first_blur], framebuffers_[bloom_second_blur], bloom_size, bloom_size,
                 false);
            const PassProgram& composite = passes_[bloom_composite];
            gl_.glUseProgram(composite.program);
            gl_.glUniform1f(composite.uniforms[slot_highlight], bloom_.highlight);
            gl_.glUniform1f(composite.uniforms[slot_scene_intensity], bloom_.scene_intensity);
            gl_.glUniform1f(composite.uniforms[slot_glow], bloom_.glow);
            // The blur goes on unit 1 and unit 0 is reselected, so draw binds the scene on unit 0.
            gl_.glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, textures_[bloom_second_blur]);
            gl_.glActiveTexture(GL_TEXTURE0);
            if (gamma_ramps_ != nullptr)
                draw(bloom_composite, textures_[scene], framebuffers_[gamma_input], width_, height_, false);
            else
                draw(bloom_composite, textures_[scene], static_cast<GLuint>(saved_framebuffer_), width_, height_, true);
        }
        // Rebinds the composite's target after the State restores bindings, so user interface
        // drawing lands there. In the gamma case that drawing also tests against the scene's
        // depth.
        if (gamma_ramps_ != nullptr) {
            gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffers_[gamma_input]);
            glViewport(0, 0, width_, height_);
        } else {
            gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(saved_framebuffer_));
            glViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
        }
    }
    bloom_composed_ = true;
}

// A repeated call without begin does nothing. When gamma is off and bloom is on, no draw happens
// here because the composite already wrote to the caller's framebuffer.
void OriginalComposition::finish() {
    if (!begun_) return;
    if (bloom_.enabled && !bloom_composed_) throw std::runtime_error("Original bloom must compose before UI");
    if (gamma_ramps_ != nullptr) {
        State state(gl_);
        gl_.glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, ramp_texture_);
        gl_.glActiveTexture(GL_TEXTURE0);
        // The ramp is applied to the gamma input when bloom ran, otherwise directly to the scene
        // texture.
        draw(gamma, bloom_.enabled ? textures_[gamma_input] : textures_[scene], static_cast<GLuint>(saved_framebuffer_),
             width_, height_, true);
    }
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(saved_framebuffer_));
    glViewport(saved_viewport_[0], saved_viewport_[1], saved_viewport_[2], saved_viewport_[3]);
    // Clearing begun_ allows the next begin. The snapshot's ramp pointer is also dropped here.
    begun_ = false;
    gamma_ramps_ = nullptr;
}

}  // namespace vrel::rendering::opengl
