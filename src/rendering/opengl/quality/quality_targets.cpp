// The quality render targets: their proof on small probes when the drawable
// size is set, their full size once a frame reads them, the probe of the
// multisample counts the driver really delivers, and the multisample scene
// target of the settings in effect.
#include "rendering/opengl/quality/quality_impl.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace vrel::rendering::quality {
namespace {

// The largest side of a probe: big enough for every format and attachment
// to be really allocated, small enough to cost nothing.
constexpr unsigned probe_side = 16;

// Makes a single-level 2D texture with no contents; a depth texture is filtered by nearest texel
// and any other by linear.
void create_texture(GLuint& name, unsigned width, unsigned height, GLenum format, bool depth) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    const GLint filter = depth ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    if (depth) {
        // With comparison off, shaders read the stored depth through the red channel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    } else {
        // The half-float format is specified with float data and every other format with bytes.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, GL_RGBA,
                     format == GL_RGBA16F ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    }
}

// Reads the pending error and drains the rest, so one failure never leaks
// into the next target's check.
GLenum take_error() {
    // At most 64 further errors are drained, so a context that keeps reporting errors cannot hold
    // the loop.
    const GLenum first = glGetError();
    if (first != GL_NO_ERROR)
        for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
        }
    return first;
}

}  // namespace

// While a state is saved, a saved binding naming one of this target's objects is reset to 0, so
// restore() does not rebind a deleted name; name 0 is never matched.
void OpenGLQuality::Impl::forget_bindings(const Target& t) {
    if (!saved) return;
    auto clear = [](GLint& binding, GLuint name) {
        if (name != 0 && binding == static_cast<GLint>(name)) binding = 0;
    };
    for (GLuint name : {t.color_texture, t.depth_texture}) {
        for (GLint& b : state.texture_2d) clear(b, name);
        for (GLint& b : state.texture_cube) clear(b, name);
    }
    clear(state.read_framebuffer, t.framebuffer);
    clear(state.draw_framebuffer, t.framebuffer);
    clear(state.renderbuffer, t.color_buffer);
    clear(state.renderbuffer, t.depth_buffer);
}

// Deletes only the objects that exist and resets the target, so a zero framebuffer marks it
// absent.
void OpenGLQuality::Impl::delete_target(Target& t) {
    forget_bindings(t);
    if (t.framebuffer != 0 && gl.glDeleteFramebuffers) gl.glDeleteFramebuffers(1, &t.framebuffer);
    if (t.color_texture != 0) glDeleteTextures(1, &t.color_texture);
    if (t.depth_texture != 0) glDeleteTextures(1, &t.depth_texture);
    if (t.color_buffer != 0 && gl.glDeleteRenderbuffers) gl.glDeleteRenderbuffers(1, &t.color_buffer);
    if (t.depth_buffer != 0 && gl.glDeleteRenderbuffers) gl.glDeleteRenderbuffers(1, &t.depth_buffer);
    t = Target{};
}

void OpenGLQuality::Impl::delete_targets() {
    for (Target* t : targets()) delete_target(*t);
}

// The target is deleted first, so any failure leaves it absent rather than half-built; on success
// its framebuffer stays bound.
bool OpenGLQuality::Impl::target(Target& t, unsigned width, unsigned height, GLenum format, bool depth, bool shadow) {
    delete_target(t);
    gl.glGenFramebuffers(1, &t.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    if (shadow) {
        create_texture(t.depth_texture, width, height, 0, true);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth_texture, 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    } else {
        create_texture(t.color_texture, width, height, format, false);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color_texture, 0);
        if (depth) {
            create_texture(t.depth_texture, width, height, 0, true);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth_texture, 0);
        }
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const GLenum error = take_error();
    // An OpenGL error is recorded in diagnostics.failure, and the target is deleted in either
    // case.
    if (error != GL_NO_ERROR) diagnostics.failure = "Quality attachment OpenGL error " + std::to_string(error);
    // A shadow target needs only depth; any other needs colour, plus depth when `depth` is set.
    const bool ok = t.framebuffer != 0 && (shadow || t.color_texture != 0) &&
                    (!(depth || shadow) || t.depth_texture != 0) && status == GL_FRAMEBUFFER_COMPLETE &&
                    error == GL_NO_ERROR;
    if (!ok) {
        delete_target(t);
        return false;
    }
    // Counts each texture made, for example two for a scene target with depth and one for the
    // shadow atlas.
    diagnostics.attachments += (t.color_texture != 0 ? 1u : 0u) + (t.depth_texture != 0 ? 1u : 0u);
    t.width = width;
    t.height = height;
    return true;
}

// `t` must be one of the targets listed by targets(); its position there selects its entry in
// `forms`.
OpenGLQuality::Impl::TargetForm& OpenGLQuality::Impl::form_of(const Target& t) {
    const auto all = targets();
    const auto at = std::find(all.begin(), all.end(), &t);
    return forms[static_cast<std::size_t>(at - all.begin())];
}

// The form is recorded even when the probe fails; the target is then absent, so full_size refuses
// it. For a 1920×1080 form and a side of 16 the probe is 16×16, and for 8×1080 it is 8×16.
bool OpenGLQuality::Impl::probe_target(Target& t, const TargetForm& form, unsigned side) {
    form_of(t) = form;
    if (!target(t, std::min(form.width, side), std::min(form.height, side), form.format, form.depth, form.shadow))
        return false;
    // Only the colour texture is switched to nearest filtering.
    if (form.nearest) {
        glBindTexture(GL_TEXTURE_2D, t.color_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return true;
}

// A target already at its form's size is kept; otherwise a side equal to the form's larger
// dimension makes probe_target's clamps yield the full size, for example 1920×1080 from 1920.
bool OpenGLQuality::Impl::full_size(Target& t) {
    if (t.framebuffer == 0) return false;
    const TargetForm& form = form_of(t);
    if (t.width == form.width && t.height == form.height) return true;
    return probe_target(t, form, std::max(form.width, form.height));
}

bool OpenGLQuality::Impl::full_size_for_frame() {
    // A round only ever drops targets, so the settings in effect settle
    // within as many rounds as there are targets.
    for (std::size_t round = 0; round <= forms.size(); ++round) {
        if (resolved.effective_preset == Preset::original || ldr_scene.framebuffer == 0) return false;
        // Without the scene target, every target is dropped, multisampling is reduced to one
        // sample and the settings are resolved again; prepare_scene then only sets one active
        // sample.
        if (!full_size(ldr_scene)) {
            // As in resize: without the scene target no other target exists.
            diagnostics.failure = "Quality scene framebuffer incomplete; original OpenGL remains active";
            delete_targets();
            atlas_tile = 0;
            msaa_samples = 1;
            capabilities.sample_counts = 1;
            derive_and_resolve();
            prepare_scene();
            return false;
        }
        bool dropped = false;
        // Absent targets are skipped; only a present one that fails its full size counts as
        // dropped.
        auto need = [&](Target& t) {
            if (t.framebuffer != 0 && !full_size(t)) dropped = true;
        };
        if (resolved.internal_hdr) {
            need(hdr_scene);
            need(tone_mapped);
            if (resolved.bloom) {
                need(bloom_a);
                need(bloom_b);
            }
        }
        if (resolved.ssao) {
            need(normals);
            need(ao);
            need(ao_blur);
            need(ao_scene);
        }
        if (resolved.post_aa == PostAA::fxaa) need(fxaa_output);
        if (resolved.shadows != ShadowQuality::off && capabilities.max_shadow_cascades != 0) need(shadow_atlas);
        if (!dropped) return true;
        // The settings are resolved again without the dropped targets, multisampling is prepared
        // again, and the next round checks what the new settings read.
        derive_and_resolve();
        prepare_scene_for_frame();
    }
    // Reached only if every round dropped a target.
    return ldr_scene.framebuffer != 0 && resolved.effective_preset != Preset::original;
}

void OpenGLQuality::Impl::prepare_scene_for_frame() {
    // With a sample mask of 1|2|4|8 and 8 samples refused, the mask becomes 1|2|4 and the next try
    // uses what the settings resolve from it.
    for (;;) {
        try {
            prepare_scene();
            return;
        } catch (const std::runtime_error&) {
            // Each refusal takes one count out of the mask, so this ends at one sample at the latest.
            capabilities.sample_counts &= ~resolved.samples;
            derive_and_resolve();
        }
    }
}

// Builds a framebuffer of multisample renderbuffers, colour in `format` and 24-bit depth, and
// accepts it only when both deliver exactly `samples`.
bool OpenGLQuality::Impl::ms_target(Target& t, unsigned samples, GLenum format, bool probe) {
    delete_target(t);
    gl.glGenFramebuffers(1, &t.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    // A probe asks for the sample count only; the scene target has the drawable size.
    const auto w = static_cast<GLsizei>(probe ? std::min(diagnostics.width, probe_side) : diagnostics.width);
    const auto h = static_cast<GLsizei>(probe ? std::min(diagnostics.height, probe_side) : diagnostics.height);
    GLenum storage_error = GL_NO_ERROR;
    bool samples_unreadable = false;
    auto storage = [&](GLuint& buffer, GLenum internal, GLenum attachment) {
        GLint actual = 0;
        gl.glGenRenderbuffers(1, &buffer);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, buffer);
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), internal, w, h);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, buffer);
        // Only the first storage error is kept; glGetError has already cleared it from the
        // context.
        if (const GLenum e = glGetError(); e != GL_NO_ERROR && storage_error == GL_NO_ERROR) storage_error = e;
        gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &actual);
        // Mesa answers this query only with the ARB framebuffer extension; on
        // the EXT path the framebuffer's own sample count says the same.
        if (glGetError() == GL_INVALID_ENUM) samples_unreadable = true;
        return actual;
    };
    // Colour is made before depth; both are compared below.
    GLint color_samples = storage(t.color_buffer, format, GL_COLOR_ATTACHMENT0);
    GLint depth_samples = storage(t.depth_buffer, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    GLenum error = take_error();
    // Errors drained by the storage step are not seen by take_error, so the kept one stands in
    // when nothing newer is pending.
    if (error == GL_NO_ERROR) error = storage_error;
    // When the per-renderbuffer query is unreadable, the complete framebuffer's GL_SAMPLES is used
    // for both attachments.
    if (error == GL_NO_ERROR && samples_unreadable && status == GL_FRAMEBUFFER_COMPLETE) {
        glGetIntegerv(GL_SAMPLES, &color_samples);
        depth_samples = color_samples;
        error = take_error();
    }
    if (error != GL_NO_ERROR) {
        diagnostics.failure = "Quality attachment OpenGL error " + std::to_string(error);
        delete_target(t);
        return false;
    }
    const bool complete = t.framebuffer != 0 && t.color_buffer != 0 && t.depth_buffer != 0 &&
                          status == GL_FRAMEBUFFER_COMPLETE && color_samples == depth_samples;
    // On success the target stays bound with its storage; its two renderbuffers are counted.
    if (complete && color_samples == static_cast<GLint>(samples)) {
        diagnostics.attachments += 2;
        return true;
    }
    // A driver that rounds a probed count up does not deliver that count.
    if (complete && probe && color_samples > static_cast<GLint>(samples)) {
        delete_target(t);
        return false;
    }
    // Every other mismatch, including fewer samples than asked or a full-size target rounded up,
    // is recorded with its status and sample counts.
    diagnostics.failure = "MSAA framebuffer status " + std::to_string(status) + ", requested samples " +
                          std::to_string(samples) + ", actual color/depth samples " + std::to_string(color_samples) +
                          "/" + std::to_string(depth_samples);
    delete_target(t);
    return false;
}

// Drops every target and proves each one again on a probe at the new size, along with the
// multisample counts and the shadow atlas, then resolves the settings and prepares the multisample
// scene target.
void OpenGLQuality::resize(unsigned width, unsigned height) {
    Impl& q = *impl_;
    q.restore();
    // Without framebuffer objects or the copy program no target is made; only the settings are
    // resolved.
    if (!q.framebuffer_objects || q.copy_program.program == 0) {
        q.derive_and_resolve();
        return;
    }
    q.save();
    q.delete_targets();
    q.diagnostics.width = width;
    q.diagnostics.height = height;
    // The sample mask restarts at single sampling; the probes below add the counts they prove.
    q.capabilities.sample_counts = 1;
    q.msaa_samples = 1;
    const GLint max_texture = q.get_integer(GL_MAX_TEXTURE_SIZE);
    // A zero side, an unknown limit or a side above the largest texture leaves every target
    // absent.
    if (width == 0 || height == 0 || max_texture <= 0 || width > static_cast<unsigned>(max_texture) ||
        height > static_cast<unsigned>(max_texture)) {
        q.diagnostics.failure = "Quality attachment dimensions exceed the active GPU limit";
        q.atlas_tile = 0;
        try {
            q.derive_and_resolve();
        } catch (...) {
            q.restore();
            throw;
        }
        q.restore();
        return;
    }
    auto probe = [&](Impl::Target& t, GLenum format, bool depth, bool nearest = false) {
        return q.probe_target(t, Impl::TargetForm{width, height, format, depth, false, nearest}, probe_side);
    };
    // Every other target depends on the scene target; if its probe fails none is made and the
    // atlas is off.
    if (!probe(q.ldr_scene, GL_RGBA8, true)) {
        q.diagnostics.failure = "Quality scene framebuffer incomplete; original OpenGL remains active";
        q.atlas_tile = 0;
    } else {
        probe(q.tone_mapped, GL_RGBA8, false);
        probe(q.fxaa_output, GL_RGBA8, false);
        probe(q.normals, GL_RGBA8, false, true);
        probe(q.ao, GL_RGBA8, false);
        probe(q.ao_blur, GL_RGBA8, false);
        // The HDR scene needs float textures, and the bloom targets are probed only once it
        // succeeds.
        if (q.float_textures && probe(q.hdr_scene, GL_RGBA16F, true)) {
            probe(q.bloom_a, GL_RGBA16F, false);
            probe(q.bloom_b, GL_RGBA16F, false);
        }
        // ao_scene receives the scene colour before tone mapping, so it takes the HDR format
        // whenever the HDR scene exists.
        probe(q.ao_scene, q.hdr_scene.framebuffer != 0 ? GL_RGBA16F : GL_RGBA8, false);
        if (q.multisample_blit) {
            const GLint max_samples = q.get_integer(GL_MAX_SAMPLES);
            q.diagnostics.max_samples = static_cast<std::uint32_t>(std::max(max_samples, 0));
            // Counts above the driver's maximum are skipped, for example a maximum of 4 tries 2
            // and 4; with an HDR scene a count must work in both formats to be offered.
            for (const unsigned count : {2u, 4u, 8u}) {
                if (q.diagnostics.max_samples < count) continue;
                bool delivered = q.ms_target(q.multisample, count, GL_RGBA8, true);
                if (delivered && q.hdr_scene.framebuffer != 0)
                    delivered = q.ms_target(q.multisample, count, GL_RGBA16F, true);
                if (delivered) q.capabilities.sample_counts |= count;
            }
            // The probe target is deleted; prepare_scene makes the real one for the resolved
            // count.
            q.delete_target(q.multisample);
        }
        // Half the largest texture, capped at 2048, so the two-by-two atlas fits: a maximum of
        // 16384 gives tiles of 2048 and an atlas of 4096, while 2048 gives tiles of 1024.
        q.atlas_tile = std::min(static_cast<GLuint>(max_texture / 2), 2048u);
        if (q.atlas_tile != 0)
            q.probe_target(q.shadow_atlas, Impl::TargetForm{2 * q.atlas_tile, 2 * q.atlas_tile, 0, false, true, false},
                           probe_side);
    }
    try {
        q.derive_and_resolve();
    } catch (...) {
        q.restore();
        throw;
    }
    q.restore();
    // Runs after the caller's state is restored and may throw std::runtime_error when the resolved
    // count cannot be made.
    q.prepare_scene();
}

// Makes the multisample scene target for the resolved count and format, reusing the present one
// when both already match; it throws std::runtime_error when the target cannot be made.
void OpenGLQuality::Impl::prepare_scene() {
    if (resolved.effective_preset == Preset::original || ldr_scene.framebuffer == 0 || resolved.samples <= 1) {
        diagnostics.active_samples = 1;
        return;
    }
    const GLenum format = resolved.internal_hdr ? GL_RGBA16F : GL_RGBA8;
    if (multisample.framebuffer != 0 && msaa_samples == resolved.samples && msaa_format == format) {
        diagnostics.active_samples = resolved.samples;
        return;
    }
    // Saves and restores only when no state is saved yet, so a call inside an open save leaves
    // that save in charge.
    const bool saved_here = !saved;
    save();
    // The message carries the failure text ms_target recorded; prepare_scene_for_frame catches it
    // and removes the count.
    if (!ms_target(multisample, resolved.samples, format, false)) {
        const std::string message = "Preparing advertised OpenGL " + std::to_string(resolved.samples) +
                                    "x MSAA scene framebuffer failed: " + diagnostics.failure;
        if (saved_here) restore();
        throw std::runtime_error(message);
    }
    msaa_format = format;
    msaa_samples = resolved.samples;
    diagnostics.active_samples = resolved.samples;
    if (saved_here) restore();
}

}  // namespace vrel::rendering::quality
