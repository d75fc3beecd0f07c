/*
 * Builds the context-dependent half of the OpenGL quality layer. It loads GL entry points through
 * a replaceable lookup, then reads the version string and extension list to decide whether
 * framebuffer objects, float textures, sRGB framebuffers and multisample blits are usable. Post
 * and shadow-caster programs are linked next, and capabilities are derived from which programs
 * linked and which targets hold a nonzero framebuffer; the requested settings are then resolved
 * against those capabilities. save and restore bracket every stretch that changes GL state, and a
 * saved flag keeps a repeated save from overwriting the first snapshot.
 */
#include "rendering/opengl/quality/opengl_quality.hpp"

#include "rendering/opengl/quality/quality_impl.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vrel::rendering::quality {
namespace {

// The program's attribute slots, shared with the scene's vertex layout.
constexpr const char* attribute_names[] = {"position", "uv", "normal", "secondaryUV", "tertiaryUV"};

// Read by index in step with caster_locations in build_programs, so the name at position i decides
// which uniform location lands in slot i.
constexpr const char* caster_uniform_names[15] = {
    "alphaTest",      "technique",     "textured", "modulateDiffuse",  "diffuseAlpha",
    "alphaReference", "sourceAmbient", "skills",   "reflectionWeight", "viewPosition",
    "sunDirection",   "viewDirection", "skill5",   "textureTransform", "passScale"};

// Every attribute group but the texture group, whose bindings are tracked by hand.
constexpr GLbitfield saved_attribute_groups = 0xBFFFF;

// Default lookup when the context supplies none; SDL's function pointer is cast to void* to fit
// the lookup signature.
void* sdl_lookup(const char* name) {
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

// Stores whatever the lookup returns, null included; callers test the pointers afterwards, as
// shader_entry_points and probe_context do.
template <typename T>
void load(T& slot, void* (*lookup)(const char*), const char* name) {
    slot = reinterpret_cast<T>(lookup(name));
}

// Tries the core name first and falls back to the same name with an EXT suffix, e.g.
// "glBindFramebuffer" then "glBindFramebufferEXT"; with ext_only the core name is never tried.
template <typename T>
void load_with_ext(T& slot, void* (*lookup)(const char*), const char* name, bool ext_only) {
    const std::string ext = std::string(name) + "EXT";
    slot = ext_only ? nullptr : reinterpret_cast<T>(lookup(name));
    if (slot == nullptr) slot = reinterpret_cast<T>(lookup(ext.c_str()));
}

}  // namespace

// Accepts name only as a whole space-delimited token, so searching "GL_ARB_texture_float" in
// "GL_ARB_texture_float_x GL_ARB_texture_float" rejects the first hit because '_' follows it and
// accepts the second. An empty name returns false, since find would otherwise match at offset 0.
bool extension_present(std::string_view extensions, std::string_view name) {
    if (name.empty()) return false;
    std::size_t at = extensions.find(name);
    while (at != std::string_view::npos) {
        const bool starts = at == 0 || extensions[at - 1] == ' ';
        const std::size_t end = at + name.size();
        const bool ends = end == extensions.size() || extensions[end] == ' ';
        if (starts && ends) return true;
        // Resumes one past the rejected hit so later and overlapping occurrences are still
        // checked.
        at = extensions.find(name, at + 1);
    }
    return false;
}

// Starts from single-sample, no-anisotropy capabilities and resolution, then loads entry points at
// once through the supplied lookup or SDL's, before any probing of the context.
OpenGLQuality::Impl::Impl(const OpenGLQualityContext& supplied) : context(supplied) {
    if (context.lookup == nullptr) context.lookup = &sdl_lookup;
    capabilities.sample_counts = 1;
    capabilities.max_anisotropy = 1.0f;
    resolved.samples = 1;
    resolved.anisotropy = 1.0f;
    load_entry_points();
}

// The fixed list of all twelve render targets, multisample and shadow atlas included, for code
// that must visit each one.
std::array<OpenGLQuality::Impl::Target*, 12> OpenGLQuality::Impl::targets() {
    return {&ldr_scene,   &hdr_scene,   &normals, &ao,      &ao_blur,     &ao_scene,
            &tone_mapped, &fxaa_output, &bloom_a, &bloom_b, &multisample, &shadow_atlas};
}

// A test hook takes precedence; without one the live context is queried.
const unsigned char* OpenGLQuality::Impl::get_string(GLenum name) const {
    return context.get_string != nullptr ? context.get_string(name) : glGetString(name);
}

// Returns 0 if the query or hook leaves the value unwritten.
GLint OpenGLQuality::Impl::get_integer(GLenum name) const {
    GLint value = 0;
    if (context.get_integer != nullptr)
        context.get_integer(name, &value);
    else
        glGetIntegerv(name, &value);
    return value;
}

// Shader, program and uniform entry points are looked up by core name only; framebuffer entry
// points go through the EXT fallback, with core names preferred on this first pass.
void OpenGLQuality::Impl::load_entry_points() {
    auto* lookup = context.lookup;
    load(gl.glActiveTexture, lookup, "glActiveTexture");
    load(gl.glCreateShader, lookup, "glCreateShader");
    load(gl.glDeleteShader, lookup, "glDeleteShader");
    load(gl.glShaderSource, lookup, "glShaderSource");
    load(gl.glCompileShader, lookup, "glCompileShader");
    load(gl.glGetShaderiv, lookup, "glGetShaderiv");
    load(gl.glGetShaderInfoLog, lookup, "glGetShaderInfoLog");
    load(gl.glCreateProgram, lookup, "glCreateProgram");
    load(gl.glDeleteProgram, lookup, "glDeleteProgram");
    load(gl.glAttachShader, lookup, "glAttachShader");
    load(gl.glBindAttribLocation, lookup, "glBindAttribLocation");
    load(gl.glLinkProgram, lookup, "glLinkProgram");
    load(gl.glGetProgramiv, lookup, "glGetProgramiv");
    load(gl.glGetProgramInfoLog, lookup, "glGetProgramInfoLog");
    load(gl.glUseProgram, lookup, "glUseProgram");
    load(gl.glGetUniformLocation, lookup, "glGetUniformLocation");
    load(gl.glUniform1i, lookup, "glUniform1i");
    load(gl.glUniform1f, lookup, "glUniform1f");
    load(gl.glUniform2f, lookup, "glUniform2f");
    load(gl.glUniformMatrix4fv, lookup, "glUniformMatrix4fv");
    load_framebuffer_entry_points(false);
}

// probe_context calls this again with ext_only set when only the EXT framebuffer extension is
// advertised, replacing pointers found under core names with the EXT ones.
void OpenGLQuality::Impl::load_framebuffer_entry_points(bool ext_only) {
    auto* lookup = context.lookup;
    load_with_ext(gl.glGenFramebuffers, lookup, "glGenFramebuffers", ext_only);
    load_with_ext(gl.glDeleteFramebuffers, lookup, "glDeleteFramebuffers", ext_only);
    load_with_ext(gl.glBindFramebuffer, lookup, "glBindFramebuffer", ext_only);
    load_with_ext(gl.glFramebufferTexture2D, lookup, "glFramebufferTexture2D", ext_only);
    load_with_ext(gl.glCheckFramebufferStatus, lookup, "glCheckFramebufferStatus", ext_only);
    load_with_ext(gl.glGenRenderbuffers, lookup, "glGenRenderbuffers", ext_only);
    load_with_ext(gl.glDeleteRenderbuffers, lookup, "glDeleteRenderbuffers", ext_only);
    load_with_ext(gl.glBindRenderbuffer, lookup, "glBindRenderbuffer", ext_only);
    load_with_ext(gl.glGetRenderbufferParameteriv, lookup, "glGetRenderbufferParameteriv", ext_only);
    load_with_ext(gl.glRenderbufferStorageMultisample, lookup, "glRenderbufferStorageMultisample", ext_only);
    load_with_ext(gl.glFramebufferRenderbuffer, lookup, "glFramebufferRenderbuffer", ext_only);
    load_with_ext(gl.glBlitFramebuffer, lookup, "glBlitFramebuffer", ext_only);
}

// True only when all twenty shader, program and uniform entry points resolved; initialize builds
// nothing otherwise.
bool OpenGLQuality::Impl::shader_entry_points() const {
    return gl.glActiveTexture && gl.glCreateShader && gl.glDeleteShader && gl.glShaderSource && gl.glCompileShader &&
           gl.glGetShaderiv && gl.glGetShaderInfoLog && gl.glCreateProgram && gl.glDeleteProgram && gl.glAttachShader &&
           gl.glBindAttribLocation && gl.glLinkProgram && gl.glGetProgramiv && gl.glGetProgramInfoLog &&
           gl.glUseProgram && gl.glGetUniformLocation && gl.glUniform1i && gl.glUniform1f && gl.glUniform2f &&
           gl.glUniformMatrix4fv;
}

// Sets framebuffer_objects, float_textures, srgb_framebuffer and multisample_blit. A missing or
// unparsable version counts as 0.0 and takes the extension path below.
void OpenGLQuality::Impl::probe_context() {
    const auto* version = reinterpret_cast<const char*>(get_string(GL_VERSION));
    const auto* extension_text = reinterpret_cast<const char*>(get_string(GL_EXTENSIONS));
    const std::string_view extensions = extension_text != nullptr ? extension_text : "";
    int major = 0;
    int minor = 0;
    // A version starting "2.1" parses as major 2; text without a leading major.minor resets both
    // to 0.
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) major = minor = 0;

    const bool core_framebuffer =
        gl.glGenFramebuffers && gl.glDeleteFramebuffers && gl.glBindFramebuffer && gl.glFramebufferTexture2D;
    const bool renderbuffers_and_blit = gl.glBlitFramebuffer && gl.glGenRenderbuffers && gl.glDeleteRenderbuffers &&
                                        gl.glBindRenderbuffer && gl.glGetRenderbufferParameteriv &&
                                        gl.glRenderbufferStorageMultisample && gl.glFramebufferRenderbuffer;
    // From 3.0 on, float textures and sRGB framebuffers are core and assumed present, while
    // framebuffer objects and blits still require their entry points to have loaded.
    if (major >= 3) {
        framebuffer_objects = core_framebuffer && gl.glCheckFramebufferStatus != nullptr;
        float_textures = true;
        srgb_framebuffer = true;
        multisample_blit = core_framebuffer && framebuffer_objects && renderbuffers_and_blit;
        return;
    }
    // Below 3.0 the ARB extension wins; entry points are reloaded under EXT names only when EXT
    // alone is advertised.
    const bool arb = extension_present(extensions, "GL_ARB_framebuffer_object");
    const bool ext = extension_present(extensions, "GL_EXT_framebuffer_object");
    if (!arb && ext) load_framebuffer_entry_points(true);
    if (arb || ext) {
        framebuffer_objects = gl.glGenFramebuffers && gl.glDeleteFramebuffers && gl.glBindFramebuffer &&
                              gl.glFramebufferTexture2D && gl.glCheckFramebufferStatus;
    } else {
        framebuffer_objects = false;
    }
    float_textures = extension_present(extensions, "GL_ARB_texture_float");
    srgb_framebuffer = extension_present(extensions, "GL_ARB_framebuffer_sRGB") ||
                       extension_present(extensions, "GL_EXT_framebuffer_sRGB");
    // Recomputed rather than reusing renderbuffers_and_blit, because the EXT reload above may have
    // changed these pointers.
    const bool renderbuffers = gl.glBlitFramebuffer && gl.glGenRenderbuffers && gl.glDeleteRenderbuffers &&
                               gl.glBindRenderbuffer && gl.glGetRenderbufferParameteriv &&
                               gl.glRenderbufferStorageMultisample && gl.glFramebufferRenderbuffer;
    // With EXT alone, multisample blits also need both the EXT multisample and EXT blit
    // extensions; the ARB framebuffer extension covers both.
    multisample_blit = framebuffer_objects && renderbuffers &&
                       (arb || (extension_present(extensions, "GL_EXT_framebuffer_multisample") &&
                                extension_present(extensions, "GL_EXT_framebuffer_blit")));
}

// Snapshots the program, active unit, draw buffer, the 2D and cube bindings of units 0 to 6, and
// framebuffer and renderbuffer bindings, then pushes the attribute groups and leaves unit 0
// active. A call while a snapshot is held does nothing.
void OpenGLQuality::Impl::save() {
    if (saved) return;
    glGetIntegerv(GL_CURRENT_PROGRAM, &state.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &state.active_texture);
    glGetIntegerv(GL_DRAW_BUFFER, &state.draw_buffer);
    // Reading a unit's bindings requires making it active, so the caller's active unit is
    // reselected right after the loop.
    for (GLuint unit = 0; unit < 7; ++unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &state.texture_2d[unit]);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &state.texture_cube[unit]);
    }
    gl.glActiveTexture(static_cast<GLenum>(state.active_texture));
    // Zeroed so the snapshot is defined even when framebuffer objects are off and none of these
    // are queried.
    state.read_framebuffer = state.draw_framebuffer = state.renderbuffer = 0;
    if (framebuffer_objects) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &state.draw_framebuffer);
        // The read binding is queried separately only when split read and draw targets are in use;
        // otherwise it equals draw, matching restore's use of the combined target.
        if (multisample_blit)
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &state.read_framebuffer);
        else
            state.read_framebuffer = state.draw_framebuffer;
        if (gl.glBindRenderbuffer) glGetIntegerv(GL_RENDERBUFFER_BINDING, &state.renderbuffer);
    }
    glPushAttrib(saved_attribute_groups);
    gl.glActiveTexture(GL_TEXTURE0);
    saved = true;
}

// Undoes save: framebuffer and renderbuffer bindings first, then the attribute pop, per-unit
// texture bindings, the active unit and the program. It also clears the scene flags, so any open
// frame counts as ended. Without a prior save it does nothing.
void OpenGLQuality::Impl::restore() {
    if (!saved) return;
    if (framebuffer_objects) {
        if (multisample_blit) {
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(state.draw_framebuffer));
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(state.read_framebuffer));
        } else {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(state.draw_framebuffer));
        }
        if (gl.glBindRenderbuffer) gl.glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(state.renderbuffer));
    }
    glPopAttrib();
    // Texture bindings are rebound one unit at a time after the pop, and the caller's active unit
    // is selected last so it is the one left current.
    for (GLuint unit = 0; unit < 7; ++unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(state.texture_2d[unit]));
        glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(state.texture_cube[unit]));
    }
    gl.glActiveTexture(static_cast<GLenum>(state.active_texture));
    gl.glUseProgram(static_cast<GLuint>(state.program));
    saved = false;
    scene_active = false;
    scene_ended = false;
}

// Compiles both stages, binds the five attribute names to slots 0 to 4 and links, returning the
// program or 0. On any compile or link failure, up to 2047 characters of the info log replace
// diagnostics.failure. Both shaders are deleted on every path; attached ones stay alive with the
// program.
GLuint OpenGLQuality::Impl::link(const char* vertex, const char* fragment) {
    auto compile = [&](GLenum type, const char* source) -> GLuint {
        const GLuint shader = gl.glCreateShader(type);
        if (shader == 0) return 0;
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        GLint ok = GL_FALSE;
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            std::vector<char> log(2048, '\0');
            gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
            diagnostics.failure = log.data();
            gl.glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    if (vs == 0) return 0;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (fs == 0) {
        gl.glDeleteShader(vs);
        return 0;
    }
    GLuint program = gl.glCreateProgram();
    if (program != 0) {
        gl.glAttachShader(program, vs);
        gl.glAttachShader(program, fs);
        // Attribute bindings only take effect at the next link, so they must come before
        // glLinkProgram.
        for (GLuint i = 0; i < 5; ++i) gl.glBindAttribLocation(program, i, attribute_names[i]);
        gl.glLinkProgram(program);
        GLint ok = GL_FALSE;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            std::vector<char> log(2048, '\0');
            gl.glGetProgramInfoLog(program, static_cast<GLsizei>(log.size() - 1), nullptr, log.data());
            diagnostics.failure = log.data();
            gl.glDeleteProgram(program);
            program = 0;
        }
    }
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    return program;
}

// Deletes the nine post programs and the shadow program and resets their records, so derive
// afterwards sees every one as unlinked.
void OpenGLQuality::Impl::delete_programs() {
    for (PostProgram* p : {&copy_program, &tone_map_program, &fxaa_program, &bright_program, &gaussian_program,
                           &normal_program, &ssao_program, &bilateral_program, &ao_apply_program}) {
        if (p->program != 0) gl.glDeleteProgram(p->program);
        *p = PostProgram{};
    }
    if (shadow_program != 0) gl.glDeleteProgram(shadow_program);
    shadow_program = 0;
    camera_location = model_location = -1;
    caster_locations.fill(0);
}

// Wrapped in save and restore because glUseProgram and the sampler uniforms change the current
// program. Sampler units are set once here, since uniform values persist in a program. A program
// that fails to link stays 0, and derive turns off each feature that uses it.
void OpenGLQuality::Impl::build_programs() {
    save();
    delete_programs();
    copy_program = post(copy_main, false);
    tone_map_program = post(tone_map_main, true);
    fxaa_program = post(fxaa_main, true);
    bright_program = post(bright_main, true);
    gaussian_program = post(gaussian_main, true);
    // The normal pass reads its depth from unit 1.
    normal_program.program = link(post_vertex, normal_fragment);
    if (normal_program.program != 0) {
        normal_program.texel = gl.glGetUniformLocation(normal_program.program, "texel");
        normal_program.inverse_projection = gl.glGetUniformLocation(normal_program.program, "inverseProjection");
        gl.glUseProgram(normal_program.program);
        gl.glUniform1i(gl.glGetUniformLocation(normal_program.program, "depthImage"), 1);
    }
    ssao_program = post(ssao_main, true);
    bilateral_program = post(bilateral_main, true);
    ao_apply_program = post(ao_apply_main, false);
    // The temporary strings live until the end of the full expression, so both c_str pointers
    // remain valid for the whole link call.
    shadow_program = link(shadow_vertex().c_str(), shadow_fragment().c_str());
    if (shadow_program != 0) {
        camera_location = gl.glGetUniformLocation(shadow_program, "camera");
        model_location = gl.glGetUniformLocation(shadow_program, "model");
        for (std::size_t i = 0; i < caster_locations.size(); ++i)
            caster_locations[i] = gl.glGetUniformLocation(shadow_program, caster_uniform_names[i]);
        gl.glUseProgram(shadow_program);
        // Base, normal, light and cube samplers are fixed to units 0 through 3.
        gl.glUniform1i(gl.glGetUniformLocation(shadow_program, "baseImage"), 0);
        gl.glUniform1i(gl.glGetUniformLocation(shadow_program, "normalImage"), 1);
        gl.glUniform1i(gl.glGetUniformLocation(shadow_program, "lightImage"), 2);
        gl.glUniform1i(gl.glGetUniformLocation(shadow_program, "cubeImage"), 3);
    }
    restore();
}

// A feature is on only when every program it uses linked and every target it needs has a
// framebuffer. Bloom also requires internal_hdr, and SSAO also requires the LDR scene's depth
// texture. HDR display output and both denoisers are always reported off.
void OpenGLQuality::Impl::derive() {
    auto exists = [](const auto& x) { return x.framebuffer != 0; };
    auto linked = [](const PostProgram& p) { return p.program != 0; };
    const bool copy = linked(copy_program);
    capabilities.fxaa = copy && linked(fxaa_program) && exists(ldr_scene) && exists(tone_mapped) && exists(fxaa_output);
    capabilities.internal_hdr = copy && linked(tone_map_program) && exists(hdr_scene) && exists(tone_mapped);
    capabilities.bloom = capabilities.internal_hdr && linked(bright_program) && linked(gaussian_program) &&
                         exists(bloom_a) && exists(bloom_b);
    capabilities.ssao = copy && linked(ao_apply_program) && linked(normal_program) && linked(ssao_program) &&
                        linked(bilateral_program) && exists(normals) && exists(ao) && exists(ao_blur) &&
                        exists(ao_scene) && ldr_scene.depth_texture != 0;
    capabilities.pbr = pbr_support;
    const bool shadows = shadow_support && exists(shadow_atlas) && shadow_program != 0;
    // Four cascades fill the atlas as a 2 by 2 grid, matching how shadow_tile places cascades with
    // cascade % 2 and cascade / 2.
    capabilities.max_shadow_cascades = shadows ? 4u : 0u;
    capabilities.max_shadow_size = shadows ? atlas_tile : 0u;
    capabilities.hdr_display_output = false;
    capabilities.temporal_denoise = false;
    capabilities.high_quality_denoise = false;
    diagnostics.hdr_ready = capabilities.internal_hdr;
    diagnostics.scene_depth = ldr_scene.depth_texture != 0;
    diagnostics.atlas_ready = exists(shadow_atlas);
}

// Each setter calls this, so a change to the request or to support is resolved against freshly
// derived capabilities.
void OpenGLQuality::Impl::derive_and_resolve() {
    derive();
    resolved = resolve_graphics(requested, capabilities);
}

OpenGLQuality::OpenGLQuality() : OpenGLQuality(OpenGLQualityContext{}) {}

OpenGLQuality::OpenGLQuality(const OpenGLQualityContext& context) : impl_(std::make_unique<Impl>(context)) {}

// Restores the caller's state before deleting anything; each deletion is skipped when its entry
// point never loaded.
OpenGLQuality::~OpenGLQuality() {
    Impl& q = *impl_;
    q.restore();
    if (q.gl.glDeleteFramebuffers != nullptr) q.delete_targets();
    if (q.gl.glDeleteProgram != nullptr) q.delete_programs();
}

// Restores any bracket still open before probing, so the snapshot never spans a re-initialization.
void OpenGLQuality::initialize(unsigned width, unsigned height) {
    Impl& q = *impl_;
    q.restore();
    q.probe_context();
    // When this fails, no programs are built and resize is not called; capabilities are still
    // derived and resolved so callers get a consistent report.
    if (!q.framebuffer_objects || !q.shader_entry_points()) {
        q.diagnostics.failure = "Quality framebuffer/shader entrypoints unavailable; original OpenGL remains active";
        q.derive_and_resolve();
        return;
    }
    q.build_programs();
    resize(width, height);
}

// The request is stored before resolving, so if resolution throws, requested holds the new
// settings while resolved keeps its previous value.
void OpenGLQuality::set_settings(const GraphicSettings& settings) {
    impl_->requested = settings;
    impl_->derive_and_resolve();
    impl_->prepare_scene();
}

void OpenGLQuality::set_material_support(bool pbr, bool shadows) {
    impl_->pbr_support = pbr;
    impl_->shadow_support = shadows;
    impl_->derive_and_resolve();
    impl_->prepare_scene();
}

// Anisotropy becomes 1 without trilinear support or for a NaN or infinite value, and a finite
// value below 1 is raised to 1: (true, 16) gives 16, (true, 0.5) gives 1, and (false, 16) gives 1.
void OpenGLQuality::set_texture_support(bool trilinear, float max_anisotropy) {
    impl_->capabilities.trilinear = trilinear;
    impl_->capabilities.max_anisotropy =
        trilinear && std::isfinite(max_anisotropy) ? std::fmax(max_anisotropy, 1.0f) : 1.0f;
    impl_->derive_and_resolve();
    impl_->prepare_scene();
}

const GraphicsCapabilities& OpenGLQuality::capabilities() const {
    return impl_->capabilities;
}

const ResolvedGraphics& OpenGLQuality::resolved() const {
    return impl_->resolved;
}

// Views storage inside the stored request instead of copying it.
std::span<const ModernMaterialOverride> OpenGLQuality::material_overrides() const {
    return impl_->requested.material_overrides;
}

const OpenGLQualityDiagnostics& OpenGLQuality::diagnostics() const {
    return impl_->diagnostics;
}

// Ends the frame bracket by returning the state saved at its start.
void OpenGLQuality::finish() {
    impl_->restore();
}

std::uint32_t OpenGLQuality::shadow_texture() const {
    return impl_->shadow_atlas.depth_texture;
}

// Returns the u offset, v offset and u and v scale of a cascade inside a 2 by 2 atlas of
// atlas_tile-sized tiles. For example, cascade 3 gives offsets (0.5, 0.5), and a resolved
// shadow_size of 1024 with atlas_tile 2048 gives a scale of 1024 / 4096 = 0.25. A zero atlas_tile
// gives a scale of 0.
std::array<float, 4> OpenGLQuality::shadow_tile(unsigned cascade) const {
    const float offset_u = static_cast<float>(cascade % 2) * 0.5f;
    const float offset_v = static_cast<float>(cascade / 2) * 0.5f;
    const float scale = impl_->atlas_tile != 0 ? static_cast<float>(impl_->resolved.shadow_size) /
                                                     (2.0f * static_cast<float>(impl_->atlas_tile))
                                               : 0.0f;
    return {offset_u, offset_v, scale, scale};
}

}  // namespace vrel::rendering::quality
