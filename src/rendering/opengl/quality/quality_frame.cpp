// One frame of the quality pipeline: the shadow cascades into the atlas, the
// scene bracket, and the post chain into the caller's framebuffer.
#include "rendering/opengl/quality/quality_impl.hpp"

#include <algorithm>
#include <cmath>

namespace vrel::rendering::quality {

// Draws one fullscreen pass from `input` on unit 0 into `output`, setting only the uniforms the
// program has; the other units keep whatever end_scene bound there.
void OpenGLQuality::Impl::draw_pass(const char* name, GLuint output, const PostProgram& program, GLuint input,
                                    float axis_x, float axis_y, const std::array<float, 16>& projection,
                                    const std::array<float, 16>& inverse_projection) {
    // Only the final copy targets the caller's saved framebuffer; it then gets the caller's saved
    // draw buffer instead of the target's single colour attachment.
    const bool to_caller = output == static_cast<GLuint>(state.draw_framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, output);
    // Each pass is heard between its target's binding and the end of its own
    // draw, so a timer sees the pass's work alone, not the hand-over between passes.
    mark(name);
    glDrawBuffer(to_caller ? static_cast<GLenum>(state.draw_buffer) : GL_COLOR_ATTACHMENT0);
    // Every target is expected at the drawable size that resize recorded; full_size_for_frame
    // remakes them at it before a frame.
    const auto width = static_cast<GLsizei>(diagnostics.width);
    const auto height = static_cast<GLsizei>(diagnostics.height);
    glViewport(0, 0, width, height);
    // Caller state that would clip, test, blend or light the quad is switched off, so each output
    // texel is exactly the program's result.
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_STENCIL_TEST,
                       GL_LIGHTING, GL_FOG, GL_POLYGON_OFFSET_FILL})
        glDisable(cap);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Framebuffer sRGB conversion is switched off, so the values the passes compute are stored as
    // written.
    if (srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
    gl.glUseProgram(program.program);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input);
    // A location of -1 means the program lacks that uniform, so each program gets only its own.
    if (program.texel >= 0)
        gl.glUniform2f(program.texel, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    if (program.axis >= 0) gl.glUniform2f(program.axis, axis_x, axis_y);
    if (program.projection >= 0) gl.glUniformMatrix4fv(program.projection, 1, GL_FALSE, projection.data());
    if (program.inverse_projection >= 0)
        gl.glUniformMatrix4fv(program.inverse_projection, 1, GL_FALSE, inverse_projection.data());
    // The exposure value is in stops: an exposure_ev of 0 gives a factor of 1.0 and -1 gives 0.5.
    if (program.exposure >= 0) gl.glUniform1f(program.exposure, std::exp2(resolved.exposure_ev));
    if (program.aces >= 0) gl.glUniform1f(program.aces, resolved.tone_mapping == ToneMapping::aces ? 1.0f : 0.0f);
    // Zero when bloom is off, so the tone map adds nothing from unit 4.
    if (program.bloom_strength >= 0)
        gl.glUniform1f(program.bloom_strength, resolved.bloom ? resolved.bloom_strength : 0.0f);
    if (program.radius >= 0) gl.glUniform1f(program.radius, resolved.ssao_radius);
    if (program.bias >= 0) gl.glUniform1f(program.bias, resolved.ssao_bias);
    if (program.sample_count >= 0) gl.glUniform1f(program.sample_count, static_cast<float>(resolved.ssao_samples));
    gl.glActiveTexture(GL_TEXTURE0);
    // The corners span clip space from -1 to 1 with texture coordinates 0 to 1; post_vertex passes
    // the vertex through unchanged.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    // The null mark ends the pass for the observer.
    mark(nullptr);
    ++diagnostics.post_passes;
}

// Opens the scene bracket: false tells the caller to draw with its own OpenGL path and leaves its
// state as it was.
bool OpenGLQuality::begin_scene() {
    Impl& q = *impl_;
    // A save still outstanding from an earlier bracket is undone first, so save() captures the
    // caller's present state.
    if (q.saved) q.restore();
    if (q.resolved.effective_preset == Preset::original || q.ldr_scene.framebuffer == 0 || q.copy_program.program == 0)
        return false;
    q.save();
    // full_size_for_frame can throw through prepare_scene; the caller's state is restored before
    // the exception goes on.
    try {
        if (!q.full_size_for_frame()) {
            q.restore();
            return false;
        }
    } catch (...) {
        q.restore();
        throw;
    }
    q.scene_active = true;
    q.scene_ended = false;
    // Sizing targets binds new textures, so the saved unit-0 2D texture is put back, followed by
    // the saved active unit.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(q.state.texture_2d[0]));
    q.gl.glActiveTexture(static_cast<GLenum>(q.state.active_texture));
    // The multisample target is drawn into only when one exists for a count above 1; otherwise the
    // HDR or LDR target is.
    const bool multisampled = q.resolved.samples > 1 && q.multisample.framebuffer != 0;
    const GLuint scene = multisampled              ? q.multisample.framebuffer
                         : q.resolved.internal_hdr ? q.hdr_scene.framebuffer
                                                   : q.ldr_scene.framebuffer;
    q.gl.glBindFramebuffer(GL_FRAMEBUFFER, scene);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (q.resolved.samples > 1) glEnable(GL_MULTISAMPLE);
    glDepthRange(0.0, 1.0);
    glViewport(0, 0, static_cast<GLsizei>(q.diagnostics.width), static_cast<GLsizei>(q.diagnostics.height));
    ++q.diagnostics.scenes;
    q.diagnostics.active_samples = q.resolved.samples;
    // This mark opens the "scene" pass; end_scene closes it with a null mark.
    q.mark("scene");
    return true;
}

void OpenGLQuality::end_scene(const std::array<float, 16>& projection,
                              const std::array<float, 16>& inverse_projection) {
    Impl& q = *impl_;
    // Runs once per opened bracket; a second call, or one without begin_scene, draws nothing.
    if (!q.scene_active || q.scene_ended) return;
    q.mark(nullptr);
    const Impl::Target& scene = q.resolved.internal_hdr ? q.hdr_scene : q.ldr_scene;
    const auto width = static_cast<GLint>(q.diagnostics.width);
    const auto height = static_cast<GLint>(q.diagnostics.height);
    // The multisampled colour and depth are resolved into the single-sample scene target;
    // GL_NEAREST is the filter a depth blit accepts.
    if (q.resolved.samples > 1) {
        q.gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, q.multisample.framebuffer);
        q.gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scene.framebuffer);
        q.mark("resolve");
        q.gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                               GL_NEAREST);
        q.mark(nullptr);
        ++q.diagnostics.resolves;
    }
    // Depth on unit 1 and normals on unit 2 stay bound for the whole chain, since draw_pass only
    // rebinds unit 0.
    q.gl.glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene.depth_texture);
    q.gl.glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, q.normals.color_texture);
    // `image` always names the newest colour result, which the next pass reads.
    GLuint image = scene.color_texture;
    auto pass = [&](const char* name, const Impl::Target& output, const PostProgram& program, GLuint input, float ax,
                    float ay) {
        q.draw_pass(name, output.framebuffer, program, input, ax, ay, projection, inverse_projection);
    };
    // Leaves unit 0 active afterwards, the unit draw_pass binds its input to.
    auto bind_unit = [&](GLenum unit, GLuint texture) {
        q.gl.glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        q.gl.glActiveTexture(GL_TEXTURE0);
    };
    // Normals from depth, raw occlusion into ao, a horizontal blur into ao_blur and a vertical one
    // back into ao; then the occlusion is put on unit 3 and multiplied into the scene colour.
    if (q.resolved.ssao) {
        pass("normals", q.normals, q.normal_program, 0, 0.0f, 0.0f);
        pass("ssao", q.ao, q.ssao_program, 0, 0.0f, 0.0f);
        pass("bilateral_x", q.ao_blur, q.bilateral_program, q.ao.color_texture, 1.0f, 0.0f);
        pass("bilateral_y", q.ao, q.bilateral_program, q.ao_blur.color_texture, 0.0f, 1.0f);
        bind_unit(GL_TEXTURE3, q.ao.color_texture);
        pass("ao_apply", q.ao_scene, q.ao_apply_program, image, 0.0f, 0.0f);
        image = q.ao_scene.color_texture;
        q.diagnostics.ssao_passes += 4;
    }
    // Unit 4 is emptied so a tone map without bloom has no stale texture there.
    bind_unit(GL_TEXTURE4, 0);
    if (q.resolved.internal_hdr) {
        // The bright pass goes into bloom_a, the horizontal blur into bloom_b and the vertical one
        // back into bloom_a, which then feeds the tone map on unit 4.
        if (q.resolved.bloom) {
            pass("bright", q.bloom_a, q.bright_program, image, 0.0f, 0.0f);
            pass("gaussian_x", q.bloom_b, q.gaussian_program, q.bloom_a.color_texture, 1.0f, 0.0f);
            pass("gaussian_y", q.bloom_a, q.gaussian_program, q.bloom_b.color_texture, 0.0f, 1.0f);
            bind_unit(GL_TEXTURE4, q.bloom_a.color_texture);
            q.diagnostics.bloom_passes += 3;
        }
        pass("tone_map", q.tone_mapped, q.tone_map_program, image, 0.0f, 0.0f);
        image = q.tone_mapped.color_texture;
    }
    // FXAA runs after tone mapping, on the final colour.
    if (q.resolved.post_aa == PostAA::fxaa) {
        pass("fxaa", q.fxaa_output, q.fxaa_program, image, 0.0f, 0.0f);
        image = q.fxaa_output.color_texture;
    }
    // The last pass writes the chain's result into the caller's saved framebuffer and draw buffer.
    q.draw_pass("copy", static_cast<GLuint>(q.state.draw_framebuffer), q.copy_program, image, 0.0f, 0.0f, projection,
                inverse_projection);
    // Blocks a second run of the chain until the next begin_scene.
    q.scene_ended = true;
}

// Renders each cascade's depth into its own tile of the shadow atlas through the caller's `draw`
// callback; it is refused while a scene bracket is open.
void OpenGLQuality::draw_shadows(std::span<const std::array<float, 16>> cascades,
                                 void (*draw)(void*, const ShadowPass&), void* user) {
    Impl& q = *impl_;
    if (draw == nullptr || q.scene_active || q.resolved.effective_preset == Preset::original ||
        q.resolved.shadows == ShadowQuality::off || q.capabilities.max_shadow_cascades == 0)
        return;
    q.save();
    try {
        // Sizing for the frame can resolve the settings again, which may turn shadows off, so the
        // test is repeated.
        if (!q.full_size_for_frame() || q.resolved.shadows == ShadowQuality::off ||
            q.capabilities.max_shadow_cascades == 0) {
            q.restore();
            return;
        }
    } catch (...) {
        q.restore();
        throw;
    }
    q.gl.glBindFramebuffer(GL_FRAMEBUFFER, q.shadow_atlas.framebuffer);
    q.mark("shadows");
    // Depth-only pass: no colour buffer is drawn or read, and the colour mask is off below.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDepthRange(0.0, 1.0);
    glClearDepth(1.0);
    // The atlas is a two-by-two grid of tiles; the whole of it is cleared before the per-cascade
    // viewports are set.
    const auto side = static_cast<GLsizei>(2 * q.atlas_tile);
    glViewport(0, 0, side, side);
    glClear(GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // At most four cascades fit the atlas; for example three matrices with four cascades in the
    // settings draw three.
    const std::size_t count =
        std::min<std::size_t>({cascades.size(), static_cast<std::size_t>(q.resolved.shadow_cascades), 4});
    // A shadow size above the tile is clamped to it; a smaller one uses only the lower-left corner
    // of each tile.
    const auto size = static_cast<GLsizei>(std::min(q.resolved.shadow_size, q.atlas_tile));
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const auto tile = static_cast<GLint>(q.atlas_tile);
            // Cascade 0 lands at (0, 0), 1 at (tile, 0), 2 at (0, tile) and 3 at (tile, tile).
            glViewport(static_cast<GLint>(i % 2) * tile, static_cast<GLint>(i / 2) * tile, size, size);
            // The program is bound again each round, because the callback may have bound another.
            q.gl.glUseProgram(q.shadow_program);
            q.gl.glUniformMatrix4fv(q.camera_location, 1, GL_FALSE, cascades[i].data());
            ShadowPass pass;
            pass.program = q.shadow_program;
            pass.model = q.model_location;
            pass.view_projection = cascades[i];
            pass.cascade = static_cast<std::uint32_t>(i);
            pass.uniforms = q.caster_locations;
            draw(user, pass);
            ++q.diagnostics.shadow_passes;
        }
    } catch (...) {
        q.mark(nullptr);
        q.restore();
        throw;
    }
    q.mark(nullptr);
    q.restore();
}

// mark() calls the observer with a pass name when a pass starts and with null when it ends; a null
// observer turns the calls off.
void OpenGLQuality::set_pass_observer(PassObserver observer, void* user) {
    impl_->observer = observer;
    impl_->observer_user = user;
}

}  // namespace vrel::rendering::quality
