/*
 * Makes trilinear-filtered RGBA8 copies of scene textures with complete mip chains, once a
 * one-time probe shows the driver can build them. probe() first asks the driver which originals it
 * really stores compressed. It then works on scratch textures: it copies levels through a
 * framebuffer and generates and verifies mip chains. For each compressed kind and format the scene
 * uses, it renders synthetic BC blocks through a lod-exact shader and reads them back, and
 * trilinear_ is set only when every step passes. texture() then hands out the original, or lazily
 * builds and caches a copy, and throws if the probe never succeeded. SavedState wraps each
 * operation so the caller's GL bindings and attribute stacks come back as they were.
 */
#include "rendering/opengl/enhanced_texture_filtering.hpp"

#include "rendering/opengl/inspection_shader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace vrel::rendering::opengl {
namespace {

using assets::GpuImageFormat;

constexpr GLenum max_anisotropy_parameter = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY_EXT
constexpr GLenum max_anisotropy_limit = 0x84FF;      // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT

// This is the default entry-point lookup, used when the context supplies none.
void* sdl_lookup(const char* name) {
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

// Only these three formats take the shader resolve in copy_level; every other format is copied
// through glCopyTexImage2D.
bool compressed_format(GpuImageFormat format) {
    return format == GpuImageFormat::bc1 || format == GpuImageFormat::bc2 || format == GpuImageFormat::bc3;
}

// BC1, BC2, BC3 as 0, 1, 2.
std::size_t compressed_index(GpuImageFormat format) {
    // Meaningful only for the three compressed formats; the result indexes the inner array of
    // probe()'s resolves table.
    return static_cast<std::size_t>(format) - static_cast<std::size_t>(GpuImageFormat::bc1);
}

// Faces 0 to 5 select +X, -X, +Y, -Y, +Z and -Z in order; for 2D textures the face is ignored.
GLenum face_target(GLenum target, unsigned face) {
    return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

// The last level of the full chain: halvings until both sides are 1.
unsigned last_level(unsigned width, unsigned height) {
    // An 8 x 2 image halves to 4 x 1, 2 x 1 and 1 x 1, giving 3. A 1 x 1 or zero-sized image gives
    // 0.
    unsigned levels = 0;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// Clears up to 64 queued error flags after a failed probe, so the next check() does not report
// them. The bound stops a context that never clears its errors from looping forever.
void drain_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Passes clip-space vertices straight through; each resolve draws one oversized triangle that
// covers the viewport.
const char* const resolve_vertex = "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n";

// Dividing gl_FragCoord by the level size gives texel-centre coordinates, so each fragment reads
// exactly its own texel of the level chosen by lod. With size 4, fragment 1.5 reads at 0.375, the
// centre of texel 1.
const char* const resolve_fragment_2d = R"GLSL(#version 120
#extension GL_ARB_shader_texture_lod : require
uniform sampler2D source;
uniform float lod;
uniform vec2 size;
void main() { gl_FragColor = texture2DLod(source, gl_FragCoord.xy / size, lod); }
)GLSL";

// p spans -1 to 1 across the face. Each branch turns it into the direction whose cube lookup lands
// on texel (x, y) of face n, so a fragment at face 0's centre reads along (1, 0, 0).
const char* const resolve_fragment_cube = R"GLSL(#version 120
#extension GL_ARB_shader_texture_lod : require
uniform samplerCube source;
uniform float lod;
uniform vec2 size;
uniform int face;
void main() {
    vec2 p = 2.0 * gl_FragCoord.xy / size - 1.0;
    vec3 direction;
    if (face == 0) direction = vec3(1.0, -p.y, -p.x);
    else if (face == 1) direction = vec3(-1.0, -p.y, p.x);
    else if (face == 2) direction = vec3(p.x, 1.0, p.y);
    else if (face == 3) direction = vec3(p.x, -1.0, -p.y);
    else if (face == 4) direction = vec3(p.x, -p.y, 1.0);
    else direction = vec3(-p.x, -p.y, -1.0);
    gl_FragColor = textureCubeLod(source, direction, lod);
}
)GLSL";

// RGB565 colours of the probe blocks: red, green, blue, yellow, cyan, magenta.
constexpr std::array<std::uint16_t, 6> probe_colours{0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};

// One 4 x 4 block: colour 1 (white) in column 1 and row 2, colour 0 elsewhere,
// every texel opaque.
std::vector<std::uint8_t> probe_block(GpuImageFormat format, std::uint16_t colour) {
    // BC2 and BC3 put an 8-byte alpha block before the 8-byte colour block, so their blocks are 16
    // bytes and BC1's are 8; block.size() passes the matching length to the upload.
    std::vector<std::uint8_t> block;
    if (format == GpuImageFormat::bc2) block.assign(8, 0xFF);
    if (format == GpuImageFormat::bc3) block = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    block.insert(block.end(), {static_cast<std::uint8_t>(colour & 0xFF), static_cast<std::uint8_t>(colour >> 8), 0xFF,
                               0xFF, 0x04, 0x04, 0x55, 0x04});
    return block;
}

// Formats other than BC1 and BC2 fall through to DXT5; callers pass only the three compressed
// formats.
GLenum probe_internal_format(GpuImageFormat format) {
    switch (format) {
        case GpuImageFormat::bc1:
            return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case GpuImageFormat::bc2:
            return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        default:
            return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
}

// The probe's verdicts are lowered by this; anything else propagates.
struct ProbeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// Captures the bindings first, then pushes the raster and client pixel-store stacks that copies
// and readbacks change. The sampler binding is read only once probe() has loaded glBindSampler.
EnhancedTextureFiltering::SavedState::SavedState(InspectionGL& gl, ResolveSampler& sampler)
    : gl_(gl), sampler_(sampler) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_2d_);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &texture_cube_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer_);
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    if (sampler_.glBindSampler != nullptr) glGetIntegerv(GL_SAMPLER_BINDING, &bound_sampler_);
    check("Capture texture filtering state");
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_PIXEL_MODE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT);
    // A failed push leaves nothing on the stack, so nothing is popped before throwing.
    if (glGetError() != GL_NO_ERROR) throw std::runtime_error("Could not save texture resolve raster state");
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // The attribute push has already succeeded, so it is popped here to keep the stacks balanced.
    if (glGetError() != GL_NO_ERROR) {
        glPopAttrib();
        throw std::runtime_error("Could not save texture resolve pixel state");
    }
}

// Covers exits by exception. An explicit restore() sets restored_, so the stacks are never popped
// twice.
EnhancedTextureFiltering::SavedState::~SavedState() {
    if (!restored_) restore();
}

void EnhancedTextureFiltering::SavedState::restore() {
    // The framebuffer goes back first because read and draw buffer state belongs to the bound
    // framebuffer. Restoring those buffers afterwards applies them to the caller's framebuffer.
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
    glPopClientAttrib();
    glPopAttrib();
    glReadBuffer(static_cast<GLenum>(read_buffer_));
    glDrawBuffer(static_cast<GLenum>(draw_buffer_));
    gl_.glUseProgram(static_cast<GLuint>(program_));
    gl_.glActiveTexture(static_cast<GLenum>(active_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_2d_));
    glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(texture_cube_));
    // Rebinds the saved sampler on the saved active unit, the same unit copy_level binds its own
    // sampler to.
    if (sampler_.glBindSampler != nullptr)
        sampler_.glBindSampler(static_cast<GLuint>(active_ - GL_TEXTURE0), static_cast<GLuint>(bound_sampler_));
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_));
    gl_.glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_));
    restored_ = true;
}

EnhancedTextureFiltering::EnhancedTextureFiltering(InspectionGL& gl, std::span<const assets::GpuImage> images,
                                                   std::span<const GLuint> textures,
                                                   const EnhancedTextureContext& context)
    : gl_(gl),
      images_(images),
      originals_(textures),
      entries_(images.size()),
      owner_(SDL_GL_GetCurrentContext()),
      context_(context) {
    // Stored in context_, so the sampler entry points loaded later come from the same lookup.
    if (context_.lookup == nullptr) context_.lookup = &sdl_lookup;
    // May be null; probe() then returns at once and trilinear_ stays false, so enhanced textures
    // are refused.
    generate_mipmap_ = reinterpret_cast<PFNGLGENERATEMIPMAPEXTPROC>(context_.lookup("glGenerateMipmapEXT"));
}

EnhancedTextureFiltering::~EnhancedTextureFiltering() {
    // Textures belong to their context; deleting them under another is a contract violation.
    if (SDL_GL_GetCurrentContext() != owner_) std::terminate();
    // Frees the cached copies, the shared copy framebuffer, the sampler and both resolve programs;
    // zero handles were never created and are skipped.
    if (copy_framebuffer_ != 0) gl_.glDeleteFramebuffersEXT(1, &copy_framebuffer_);
    for (EnhancedTextureEntry& e : entries_)
        if (e.texture != 0) glDeleteTextures(1, &e.texture);
    if (sampler_.sampler != 0 && sampler_.glDeleteSamplers != nullptr) sampler_.glDeleteSamplers(1, &sampler_.sampler);
    if (resolve_2d_.program != 0) gl_.glDeleteProgram(resolve_2d_.program);
    if (resolve_cube_.program != 0) gl_.glDeleteProgram(resolve_cube_.program);
}

// Reads a single error flag per call and turns it into an exception tagged with the step name.
void EnhancedTextureFiltering::check(const char* step) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw std::runtime_error(std::string(step) + ": OpenGL error " + std::to_string(static_cast<unsigned>(error)));
}

bool EnhancedTextureFiltering::extension(std::string_view name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    check("Query texture filtering extension");
    if (text == nullptr || name.empty()) return false;
    const std::string_view extensions(text);
    // Accepts a hit only when it is bounded by spaces or by the ends of the string, so a name that
    // is a prefix of a longer extension does not match. The search resumes one character later, so
    // such a prefix hit does not hide a later exact one.
    for (std::size_t at = extensions.find(name); at != std::string_view::npos; at = extensions.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || extensions[at - 1] == ' ') && (end == extensions.size() || extensions[end] == ' ')) return true;
    }
    return false;
}

bool EnhancedTextureFiltering::owning_context_current() const {
    // Returns false when no context was current at construction.
    return owner_ != nullptr && SDL_GL_GetCurrentContext() == owner_;
}

float EnhancedTextureFiltering::texture_parameter(GLenum target, GLenum name) const {
    GLfloat value = 0.0f;
    // An injected getter takes precedence over the driver call.
    if (context_.get_tex_parameter != nullptr)
        context_.get_tex_parameter(target, name, &value);
    else
        glGetTexParameterfv(target, name, &value);
    return value;
}

void EnhancedTextureFiltering::verify_chain(GLenum target, unsigned faces, unsigned width, unsigned height) {
    // Every level down to 1 x 1, on every face, must exist at the halved size and be RGBA8; a 4 x
    // 4 texture expects sizes 4, 2 and 1.
    const unsigned last = last_level(width, height);
    for (unsigned level = 0; level <= last; ++level) {
        const GLint expected_w = static_cast<GLint>(std::max(width >> level, 1u));
        const GLint expected_h = static_cast<GLint>(std::max(height >> level, 1u));
        for (unsigned face = 0; face < faces; ++face) {
            const GLenum t = face_target(target, face);
            GLint w = 0;
            GLint h = 0;
            GLint format = 0;
            glGetTexLevelParameteriv(t, static_cast<GLint>(level), GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(t, static_cast<GLint>(level), GL_TEXTURE_HEIGHT, &h);
            glGetTexLevelParameteriv(t, static_cast<GLint>(level), GL_TEXTURE_INTERNAL_FORMAT, &format);
            check("Inspect enhanced texture mip chain");
            if (w != expected_w || h != expected_h || format != GL_RGBA8)
                throw std::runtime_error("Enhanced texture mip chain has incorrect dimensions or format");
        }
    }
}

void EnhancedTextureFiltering::copy_level(GLuint source, GLuint destination, GLenum target, unsigned faces,
                                          unsigned level, unsigned width, unsigned height, GpuImageFormat format) {
    const auto lvl = static_cast<GLint>(level);
    // The source's level dimensions on every face must match the caller's descriptor before
    // anything is written.
    glBindTexture(target, source);
    for (unsigned face = 0; face < faces; ++face) {
        GLint w = 0;
        GLint h = 0;
        glGetTexLevelParameteriv(face_target(target, face), lvl, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(face_target(target, face), lvl, GL_TEXTURE_HEIGHT, &h);
        check("Inspect original GPU mip dimensions");
        if (w != static_cast<GLint>(width) || h != static_cast<GLint>(height))
            throw std::runtime_error("Original GPU mip dimensions disagree with source descriptor");
    }
    // Uncompressed path: attach the source level to the bound framebuffer and copy it into the
    // bound destination, which redefines that destination level as RGBA8. This needs a bound
    // framebuffer whose read buffer is COLOR_ATTACHMENT0.
    if (!compressed_format(format)) {
        // Pixel transfer is reset to identity so the copy is not scaled, biased or mapped;
        // SavedState's GL_PIXEL_MODE_BIT push restores the caller's values.
        glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
        for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE})
            glPixelTransferf(scale, 1.0f);
        for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0.0f);
        glBindTexture(target, destination);
        for (unsigned face = 0; face < faces; ++face) {
            const GLenum t = face_target(target, face);
            gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, t, source, lvl);
            check("Attach original texture mip for GPU copy");
            const GLenum status = gl_.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER);
            check("Check original texture mip framebuffer");
            if (status != GL_FRAMEBUFFER_COMPLETE)
                throw std::runtime_error("Texture mip copy framebuffer incomplete: " + std::to_string(status));
            glCopyTexImage2D(t, lvl, GL_RGBA8, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0);
            check("GPU copy original texture mip");
        }
        return;
    }
    // Compressed path: the destination level must already exist as RGBA8, because the resolve
    // renders into it through the shader rather than copying.
    const bool cube = target == GL_TEXTURE_CUBE_MAP;
    const ResolveProgram& program = cube ? resolve_cube_ : resolve_2d_;
    // probe_experiments must already have built both this kind's program and the sampler.
    if (program.program == 0 || sampler_.sampler == 0 || sampler_.glBindSampler == nullptr)
        throw std::runtime_error("Compressed texture resolve unavailable");
    // The sampler, the sampler uniform and the source binding at the draw all use whichever
    // texture unit is active.
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    gl_.glUseProgram(program.program);
    // The sampler object overrides the source's own filter state, so lod picks exactly one
    // authored level.
    sampler_.glBindSampler(static_cast<GLuint>(unit - GL_TEXTURE0), sampler_.sampler);
    gl_.glUniform1i(program.source, unit - GL_TEXTURE0);
    gl_.glUniform1f(program.lod, static_cast<float>(level));
    const std::array<float, 2> size{static_cast<float>(width), static_cast<float>(height)};
    gl_.glUniform2fv(program.size, 1, size.data());
    // Disables each fixed-function stage in this list, since any of them could drop or alter
    // written texels; each fragment then stores the sampled value unchanged.
    for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_COLOR_LOGIC_OP, GL_CULL_FACE, GL_DEPTH_TEST, GL_STENCIL_TEST,
                       GL_SCISSOR_TEST, GL_DITHER, GL_MULTISAMPLE, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
                       GL_SAMPLE_COVERAGE, GL_POLYGON_OFFSET_FILL, GL_POLYGON_STIPPLE})
        glDisable(cap);
    GLint clip_planes = 0;
    glGetIntegerv(GL_MAX_CLIP_PLANES, &clip_planes);
    for (GLint i = 0; i < clip_planes; ++i) glDisable(GL_CLIP_PLANE0 + static_cast<GLenum>(i));
    // These caps are touched only when their extension is present, because an unknown cap raises
    // GL_INVALID_ENUM and the following check() would throw.
    if (extension("GL_EXT_framebuffer_sRGB") || extension("GL_ARB_framebuffer_sRGB")) glDisable(GL_FRAMEBUFFER_SRGB);
    if (extension("GL_EXT_transform_feedback") || extension("GL_NV_transform_feedback") ||
        extension("GL_ARB_transform_feedback2"))
        glDisable(GL_RASTERIZER_DISCARD);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    check("Prepare texture resolve raster");
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    for (unsigned face = 0; face < faces; ++face) {
        gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face_target(target, face), destination,
                                      lvl);
        check("Attach enhanced texture mip for shader resolve");
        const GLenum status = gl_.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER);
        check("Check enhanced texture resolve framebuffer");
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("Enhanced texture resolve framebuffer incomplete: " + std::to_string(status) +
                                     ", mip " + std::to_string(level) + ", face " + std::to_string(face));
        // Bound after the attach, so the source is the sampled texture during the draw while the
        // destination is only the render target.
        glBindTexture(target, source);
        if (cube) gl_.glUniform1i(program.face, static_cast<GLint>(face));
        // The vertices (-1, -1), (3, -1) and (-1, 3) enclose the whole -1 to 1 clip square. The
        // overshoot is clipped, leaving one fragment per texel.
        glBegin(GL_TRIANGLES);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(3.0f, -1.0f);
        glVertex2f(-1.0f, 3.0f);
        glEnd();
        check("Resolve original compressed texture mip on GPU");
    }
    // Leaves the destination bound, as the uncompressed path does, so a following generate_mipmap_
    // call acts on it.
    glBindTexture(target, destination);
}

void EnhancedTextureFiltering::build_resolve_program(ResolveProgram& program, bool cube) {
    // Built once per kind and kept until destruction.
    if (program.program != 0) return;
    const GLuint created = gl_.glCreateProgram();
    // Every failure here is a ProbeFailure, so probe() treats it as missing support.
    if (created == 0) throw ProbeFailure("Could not allocate texture resolve program");
    GLuint vs = 0;
    GLuint fs = 0;
    try {
        vs = compile_inspection_shader(gl_, GL_VERTEX_SHADER, resolve_vertex);
        fs = compile_inspection_shader(gl_, GL_FRAGMENT_SHADER, cube ? resolve_fragment_cube : resolve_fragment_2d);
    } catch (const std::runtime_error& error) {
        // fs is still 0 when this runs, so only a vertex shader that did compile needs deleting.
        if (vs != 0) gl_.glDeleteShader(vs);
        gl_.glDeleteProgram(created);
        throw ProbeFailure(error.what());
    }
    gl_.glAttachShader(created, vs);
    gl_.glAttachShader(created, fs);
    gl_.glLinkProgram(created);
    GLint linked = 0;
    gl_.glGetProgramiv(created, GL_LINK_STATUS, &linked);
    // The shaders can be deleted once linked, because the program keeps them attached.
    gl_.glDeleteShader(vs);
    gl_.glDeleteShader(fs);
    const GLenum link_error = glGetError();
    if (link_error != GL_NO_ERROR || linked == 0) {
        gl_.glDeleteProgram(created);
        throw ProbeFailure(link_error != GL_NO_ERROR
                               ? "Link texture resolve program: OpenGL error " + std::to_string(link_error)
                               : std::string("Texture resolve program linking failed"));
    }
    // Filled in a local and stored only on success, so a failed build leaves program 0 and
    // copy_level later refuses the resolve.
    ResolveProgram p;
    p.program = created;
    p.source = gl_.glGetUniformLocation(created, "source");
    p.lod = gl_.glGetUniformLocation(created, "lod");
    p.size = gl_.glGetUniformLocation(created, "size");
    if (cube) p.face = gl_.glGetUniformLocation(created, "face");
    const GLenum locate_error = glGetError();
    // A missing uniform has location -1, which would make its glUniform call a silent no-op; so
    // every uniform must be found.
    if (locate_error != GL_NO_ERROR || p.source < 0 || p.lod < 0 || p.size < 0 || (cube && p.face < 0)) {
        gl_.glDeleteProgram(created);
        throw ProbeFailure(locate_error != GL_NO_ERROR
                               ? "Locate texture resolve uniforms: OpenGL error " + std::to_string(locate_error)
                               : std::string("Texture resolve program uniforms unavailable"));
    }
    program = p;
}

// Uploads a three-level 4 x 4 BC chain into scratch, with its own colour on each level and face.
// It then resolves that chain into a fresh RGBA8 chain through copy_level and reads every texel
// back.
void EnhancedTextureFiltering::compressed_resolve_test(GLenum target, unsigned faces, GLuint scratch,
                                                       GpuImageFormat format) {
    glBindTexture(target, scratch);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 2);
    // One 4 x 4 block also serves the 2 x 2 and 1 x 1 levels, which take its top-left texels.
    for (unsigned level = 0; level < 3; ++level)
        for (unsigned face = 0; face < faces; ++face) {
            // Choosing (level + face) % 6 makes every face differ within a level and every level
            // differ within a face, so a wrong face or level shows up in the readback.
            const auto block = probe_block(format, probe_colours[(level + face) % 6]);
            const auto side = static_cast<GLsizei>(4u >> level);
            gl_.glCompressedTexImage2D(face_target(target, face), static_cast<GLint>(level),
                                       probe_internal_format(format), side, side, 0, static_cast<GLsizei>(block.size()),
                                       block.data());
            check("Allocate synthetic compressed scratch mip");
        }
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 1);
    GLuint destination = 0;
    glGenTextures(1, &destination);
    check("Allocate compressed resolve probe destination");
    if (destination == 0) throw ProbeFailure("Could not allocate compressed resolve probe destination");
    // Deletes the destination on every exit, including throws from copy_level and from the
    // readback.
    struct Release {
        GLuint name;
        ~Release() { glDeleteTextures(1, &name); }
    } release{destination};
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture(target, destination);
    // Levels are allocated as RGBA8 up front because the shader resolve renders into levels that
    // already exist.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 2);
    for (unsigned level = 0; level < 3; ++level)
        for (unsigned face = 0; face < faces; ++face) {
            const auto side = static_cast<GLsizei>(4u >> level);
            glTexImage2D(face_target(target, face), static_cast<GLint>(level), GL_RGBA8, side, side, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
        }
    check("Allocate enhanced texture resolve mip chain");
    copy_level(scratch, destination, target, faces, 0, 4, 4, format);
    // Generated mips are blends of level 0. The copies of levels 1 and 2 that follow must replace
    // them with the authored colours, and the readback then tells the two apart.
    generate_mipmap_(target);
    check("Generate shader-resolved scratch mip chain");
    copy_level(scratch, destination, target, faces, 1, 2, 2, format);
    glBindTexture(target, scratch);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 2);
    copy_level(scratch, destination, target, faces, 2, 1, 1, format);
    verify_chain(target, faces, 4, 4);

    // Tight packing with no skips means a 4 x 4 level reads 64 bytes, exactly the size of the
    // buffer below.
    gl_.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE}) glPixelTransferf(scale, 1.0f);
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0.0f);
    for (unsigned level = 0; level < 3; ++level)
        for (unsigned face = 0; face < faces; ++face) {
            const unsigned side = 4u >> level;
            // Read through COLOR_ATTACHMENT0, which probe_experiments made the read buffer.
            gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face_target(target, face), destination,
                                          static_cast<GLint>(level));
            std::array<std::uint8_t, 64> texels{};
            glReadPixels(0, 0, static_cast<GLsizei>(side), static_cast<GLsizei>(side), GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
            check("Read shader-resolved scratch mip");
            const std::uint16_t colour = probe_colours[(level + face) % 6];
            const std::array<bool, 3> channels{(colour & 0xF800) != 0, (colour & 0x07E0) != 0, (colour & 0x001F) != 0};
            for (unsigned y = 0; y < side; ++y)
                for (unsigned x = 0; x < side; ++x) {
                    const std::uint8_t* t = &texels[(y * side + x) * 4];
                    bool ok = t[3] == 255;
                    for (std::size_t c = 0; c < 3; ++c) {
                        // Texels in column 1 or row 2 are white; the rest have each channel fully
                        // on or off according to the probe colour. Red 0xF800 expects 255, 0, 0 at
                        // (0, 0) and white at (1, 0). The 1 x 1 level holds only (0, 0), and the 2
                        // x 2 level has its column 1 white.
                        const std::uint8_t expected = (x == 1 || y == 2 || channels[c]) ? 255 : 0;
                        ok = ok && t[c] == expected;
                    }
                    if (!ok) throw ProbeFailure("Compressed scratch resolve did not preserve authored face/LOD");
                }
        }
}

// Works in three phases. It finds which originals the driver really stores compressed, loads the
// sampler entry points if any are, then runs the scratch experiments. Inside the experiments, any
// std::runtime_error counts as missing support, while other exceptions propagate after cleanup.
void EnhancedTextureFiltering::probe() {
    check("Before enhanced texture capability probe");
    // Without glGenerateMipmapEXT no chain can be built, so trilinear_ stays false and texture()
    // refuses enhanced filtering.
    if (generate_mipmap_ == nullptr) return;

    // Which (kind, format) pairs the scene really holds compressed on the GPU.
    std::array<std::array<bool, 3>, 2> resolves{};
    bool any_resolve = false;
    {
        SavedState state(gl_, sampler_);
        for (std::size_t i = 0; i < images_.size() && i < originals_.size(); ++i) {
            const assets::GpuImage& image = images_[i];
            // Handles of 0 and non-BC formats are skipped, and their entries are left untouched.
            if (originals_[i] == 0 || !compressed_format(image.format)) continue;
            const bool cube = image.faces == 6;
            const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            glBindTexture(target, originals_[i]);
            GLint compressed = 0;
            // Level 0 (of +X for cubes) shows what the driver actually stores; entry.compressed
            // later picks texture()'s copy path.
            glGetTexLevelParameteriv(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED,
                                     &compressed);
            check("Inspect actual original compression for enhanced resolve");
            entries_[i].compressed = compressed != 0;
            if (compressed != 0) {
                // resolves[0] is 2D and resolves[1] is cube, each indexed by BC format.
                resolves[cube ? 1 : 0][compressed_index(image.format)] = true;
                any_resolve = true;
            }
        }
        // Restored explicitly so a restore error is checked here rather than lost in the
        // destructor.
        state.restore();
        check("Restore original compression inspection state");
    }
    if (any_resolve) {
        const bool extensions = extension("GL_ARB_shader_texture_lod") && extension("GL_ARB_sampler_objects");
        sampler_.glGenSamplers = reinterpret_cast<PFNGLGENSAMPLERSPROC>(context_.lookup("glGenSamplers"));
        sampler_.glDeleteSamplers = reinterpret_cast<PFNGLDELETESAMPLERSPROC>(context_.lookup("glDeleteSamplers"));
        sampler_.glBindSampler = reinterpret_cast<PFNGLBINDSAMPLERPROC>(context_.lookup("glBindSampler"));
        sampler_.glSamplerParameteri =
            reinterpret_cast<PFNGLSAMPLERPARAMETERIPROC>(context_.lookup("glSamplerParameteri"));
        if (!extensions || !sampler_.glGenSamplers || !sampler_.glDeleteSamplers || !sampler_.glBindSampler ||
            !sampler_.glSamplerParameteri) {
            // Clearing the pointers makes SavedState skip the sampler binding and makes copy_level
            // refuse compressed resolves; trilinear_ stays false.
            sampler_ = ResolveSampler{};
            return;
        }
    }

    SavedState state(gl_, sampler_);
    GLuint framebuffer = 0;
    std::array<GLuint, 4> scratch{};
    // Deletes the scratch textures and the framebuffer and restores state on each exit path;
    // glDeleteTextures ignores names that are still 0.
    auto cleanup = [&] {
        glDeleteTextures(static_cast<GLsizei>(scratch.size()), scratch.data());
        if (framebuffer != 0) gl_.glDeleteFramebuffersEXT(1, &framebuffer);
        state.restore();
    };
    try {
        gl_.glGenFramebuffersEXT(1, &framebuffer);
        glGenTextures(static_cast<GLsizei>(scratch.size()), scratch.data());
        check("Allocate texture capability probe");
        if (framebuffer == 0 || scratch[0] == 0 || scratch[1] == 0 || scratch[2] == 0 || scratch[3] == 0)
            throw ProbeFailure("Allocate texture capability probe");
        probe_experiments(framebuffer, scratch, resolves);
    } catch (const std::runtime_error&) {
        // Queued errors are drained so that later check() calls do not report them.
        drain_errors();
        cleanup();
        return;
    } catch (...) {
        // Anything else is no verdict on support, so it propagates after cleanup.
        cleanup();
        throw;
    }
    cleanup();
}

// Runs with the probe framebuffer bound and the unpack state reset. Pass 0 uses scratch[0] and [1]
// as 2D textures, and pass 1 uses [2] and [3] as cubes. In each pair, the first is a 4 x 4
// three-level RGBA8 source and the second receives the copies and a generated chain. The first is
// then reused as the compressed scratch.
void EnhancedTextureFiltering::probe_experiments(GLuint framebuffer, const std::array<GLuint, 4>& scratch,
                                                 const std::array<std::array<bool, 3>, 2>& resolves) {
    gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    check("Bind texture capability probe");
    const bool any_resolve =
        std::any_of(resolves.begin(), resolves.end(), [](const auto& kind) { return kind[0] || kind[1] || kind[2]; });
    if (any_resolve) {
        // The sampler is created only when a compressed resolve will be tested, because
        // copy_level's shader path needs it.
        sampler_.glGenSamplers(1, &sampler_.sampler);
        if (sampler_.sampler == 0) throw ProbeFailure("Could not allocate isolated texture resolve sampler");
        // Nearest within one chosen level: with GL_NEAREST alone texture2DLod
        // reads only the base level, whatever the lod asks for.
        sampler_.glSamplerParameteri(sampler_.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        sampler_.glSamplerParameteri(sampler_.sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            sampler_.glSamplerParameteri(sampler_.sampler, wrap, GL_CLAMP_TO_EDGE);
        check("Initialize isolated texture resolve sampler");
    }
    for (unsigned pass = 0; pass < 2; ++pass) {
        const GLenum target = pass == 0 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
        const unsigned faces = pass == 0 ? 1 : 6;
        const GLuint first = scratch[pass * 2];
        const GLuint second = scratch[pass * 2 + 1];
        glBindTexture(target, first);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 2);
        for (unsigned level = 0; level < 3; ++level)
            for (unsigned face = 0; face < faces; ++face) {
                const auto side = static_cast<GLsizei>(4u >> level);
                glTexImage2D(face_target(target, face), static_cast<GLint>(level), GL_RGBA8, side, side, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, nullptr);
            }
        check("Allocate scratch texture mip storage");
        glBindTexture(target, second);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 2);
        // Copying level 0 into the empty second texture defines its base, which generate_mipmap_
        // then needs.
        copy_level(first, second, target, faces, 0, 4, 4, GpuImageFormat::rgba8);
        generate_mipmap_(target);
        check("Generate scratch texture mips");
        // This first check covers the generated chain; the second checks that copying into
        // existing levels kept the chain complete.
        verify_chain(target, faces, 4, 4);
        copy_level(first, second, target, faces, 1, 2, 2, GpuImageFormat::rgba8);
        copy_level(first, second, target, faces, 2, 1, 1, GpuImageFormat::rgba8);
        verify_chain(target, faces, 4, 4);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        check("Set enhanced trilinear sampler");
        GLint filter = 0;
        // Reading the filter back confirms that the driver accepted it.
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &filter);
        check("Verify scratch trilinear sampler");
        if (filter != GL_LINEAR_MIPMAP_LINEAR) throw ProbeFailure("Verify scratch trilinear sampler");
        const auto& needed = resolves[pass];
        if (needed[0] || needed[1] || needed[2]) {
            // Only the formats the scene holds compressed for this kind are built and tested.
            build_resolve_program(pass == 0 ? resolve_2d_ : resolve_cube_, pass == 1);
            for (GpuImageFormat format : {GpuImageFormat::bc1, GpuImageFormat::bc2, GpuImageFormat::bc3})
                if (needed[compressed_index(format)]) compressed_resolve_test(target, faces, first, format);
        }
    }
    // Set only after both passes succeed. The anisotropy probe runs after it, so a failure there
    // still leaves trilinear filtering enabled, with max_anisotropy_ unchanged.
    trilinear_ = true;
    max_anisotropy_ = probe_anisotropy(scratch);
}

// Sets the driver's limit on the second scratch texture of each kind and reads it back. Any
// refusal or mismatch yields 1, and each texture is reset to 1 afterwards.
float EnhancedTextureFiltering::probe_anisotropy(const std::array<GLuint, 4>& scratch) {
    if (!extension("GL_EXT_texture_filter_anisotropic")) return 1.0f;
    GLfloat maximum = 0.0f;
    glGetFloatv(max_anisotropy_limit, &maximum);
    check("Query driver anisotropy limit");
    // NaN fails the comparison, so non-finite limits and limits of 1 or less both fall back to 1.
    if (!std::isfinite(maximum) || !(maximum > 1.0f)) return 1.0f;
    for (unsigned pass = 0; pass < 2; ++pass) {
        const GLenum target = pass == 0 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
        glBindTexture(target, scratch[pass * 2 + 1]);
        glTexParameterf(target, max_anisotropy_parameter, maximum);
        check("Probe actual anisotropy setter");
        const float stored = texture_parameter(target, max_anisotropy_parameter);
        check("Verify actual anisotropy setter");
        if (!std::isfinite(stored) || stored != maximum) return 1.0f;
        glTexParameterf(target, max_anisotropy_parameter, 1.0f);
        check("Reset scratch anisotropy");
    }
    return maximum;
}

// Hands out the original under original filtering; otherwise it returns a cached copy, building
// one on first use. The build validates the descriptor and allocates a texture sized to the full
// chain. It then copies level 0, generates any missing levels and overlays the authored ones.
// Last, it verifies the chain and sets trilinear filtering.
GLuint EnhancedTextureFiltering::texture(std::size_t index, const quality::ResolvedGraphics& resolved) {
    if (index >= images_.size()) throw std::runtime_error("Enhanced texture index out of range");
    if (index >= originals_.size() || originals_[index] == 0)
        throw std::runtime_error("Selected original texture has no GPU handle");
    // The original needs neither the probe nor the owning context.
    if (resolved.texture_filtering == quality::TextureFiltering::original) return originals_[index];
    if (!trilinear_) throw std::runtime_error("Resolved enhanced texture filtering is unsupported");
    EnhancedTextureEntry& entry = entries_[index];
    // Cache hits return before the owning-context check.
    if (entry.texture != 0) return entry.texture;
    if (!owning_context_current())
        throw std::runtime_error("Enhanced texture cache requires its owning OpenGL context");
    check("Before enhanced texture creation");

    const assets::GpuImage& image = images_[index];
    const bool cube = image.faces == 6;
    // Needs nonzero sizes, one face or six square faces, and a first authored level equal to the
    // image size.
    if (image.width == 0 || image.height == 0 || (image.faces != 1 && !(cube && image.width == image.height)) ||
        image.levels.empty() || image.levels[0].width != image.width || image.levels[0].height != image.height)
        throw std::runtime_error("Invalid original image for enhanced GPU texture");
    const unsigned last = last_level(image.width, image.height);
    // An 8 x 8 image allows at most 4 levels (8, 4, 2, 1). Each later level must halve its
    // predecessor, with 1 staying 1.
    if (image.levels.size() > last + 1) throw std::runtime_error("Original texture has excess mip levels");
    for (std::size_t l = 1; l < image.levels.size(); ++l)
        if (image.levels[l].width != std::max(image.levels[l - 1].width / 2, 1u) ||
            image.levels[l].height != std::max(image.levels[l - 1].height / 2, 1u))
            throw std::runtime_error("Original texture mip dimensions are inconsistent");

    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    const unsigned faces = cube ? 6 : 1;
    SavedState state(gl_, sampler_);
    // The resolve shader samples by lod counted from the base level, so a compressed original must
    // expose exactly levels 0 to levels.size() - 1.
    if (entry.compressed) {
        glBindTexture(target, originals_[index]);
        GLint base = -1;
        GLint max = -1;
        glGetTexParameteriv(target, GL_TEXTURE_BASE_LEVEL, &base);
        glGetTexParameteriv(target, GL_TEXTURE_MAX_LEVEL, &max);
        check("Inspect compressed source authored mip range");
        if (base != 0 || max != static_cast<GLint>(image.levels.size()) - 1)
            throw std::runtime_error("Compressed source mip range disagrees with authored levels");
    }
    // One framebuffer serves all copies; it is created on first need and freed in the destructor.
    if (copy_framebuffer_ == 0) gl_.glGenFramebuffersEXT(1, &copy_framebuffer_);
    GLuint created = 0;
    glGenTextures(1, &created);
    check("Allocate enhanced texture copy resources");
    if (copy_framebuffer_ == 0 || created == 0) {
        if (created != 0) glDeleteTextures(1, &created);
        throw std::runtime_error("OpenGL could not allocate enhanced texture copy");
    }
    try {
        gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, copy_framebuffer_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glBindTexture(target, created);
        // With max level set to last, the copy is complete only once every level down to 1 x 1
        // exists.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(last));
        const GLint wrap = cube ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
        if (cube) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
        check("Initialize enhanced texture copy");
        // Uncompressed originals always take the framebuffer copy, whatever their descriptor
        // format.
        const GpuImageFormat copy_format = entry.compressed ? image.format : GpuImageFormat::rgba8;
        // The shader resolve needs every RGBA8 level to exist before it renders.
        if (entry.compressed) {
            gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            for (unsigned level = 0; level <= last; ++level)
                for (unsigned face = 0; face < faces; ++face)
                    glTexImage2D(face_target(target, face), static_cast<GLint>(level), GL_RGBA8,
                                 static_cast<GLsizei>(std::max(image.width >> level, 1u)),
                                 static_cast<GLsizei>(std::max(image.height >> level, 1u)), 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, nullptr);
            check("Allocate enhanced texture resolve mip chain");
        }
        copy_level(originals_[index], created, target, faces, 0, image.width, image.height, copy_format);
        // Generation fills every level from level 0, then the authored levels overwrite theirs. A
        // 64 x 64 image with 3 authored levels gets levels 1 to 6 generated, and levels 1 and 2
        // are then replaced.
        if (image.levels.size() < last + 1) {
            generate_mipmap_(target);
            check("Generate missing enhanced texture mip chain");
        }
        for (std::size_t l = 1; l < image.levels.size(); ++l)
            copy_level(originals_[index], created, target, faces, static_cast<unsigned>(l), image.levels[l].width,
                       image.levels[l].height, copy_format);
        verify_chain(target, faces, image.width, image.height);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        check("Set enhanced trilinear sampler");
        // Detaches the copy so the shared framebuffer no longer references it.
        gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        check("Detach texture after enhanced GPU copy");
        // Restored explicitly so a restore error surfaces as an exception while created can still
        // be deleted.
        state.restore();
        check("Restore enhanced texture creation state");
    } catch (...) {
        // On failure the new texture is deleted and the entry stays 0, so a later call tries
        // again. SavedState's destructor restores state if restore() was not reached.
        glDeleteTextures(1, &created);
        throw;
    }
    entry.texture = created;
    return created;
}

}  // namespace vrel::rendering::opengl
