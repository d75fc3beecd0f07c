#pragma once

// Trilinear and anisotropic sampling of the scene's textures through enhanced
// copies: a complete RGBA8 mip chain built on the GPU from each original
// texture, its authored levels kept. Support is proven on scratch textures
// before it is reported.
#include "app/quality/graphics_resolution.hpp"
#include "assets/gpu_image.hpp"
#include "rendering/opengl/inspection_gl.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vrel::rendering::opengl {

struct EnhancedTextureEntry {
    GLuint texture = 0;
    float anisotropy = 1.0f;  // maintained by the scene
    bool compressed = false;  // level 0 of the original is stored compressed
};

// Where the filtering reads the context: entry points by name and the
// texture parameter read-back. Null members mean SDL's lookup and
// glGetTexParameterfv; tests replace one to reach what a driver never does.
struct EnhancedTextureContext {
    void* (*lookup)(const char* name) = nullptr;
    void (*get_tex_parameter)(GLenum target, GLenum name, GLfloat* value) = nullptr;
};

class EnhancedTextureFiltering {
public:
    struct ResolveSampler {
        PFNGLGENSAMPLERSPROC glGenSamplers = nullptr;
        PFNGLDELETESAMPLERSPROC glDeleteSamplers = nullptr;
        PFNGLBINDSAMPLERPROC glBindSampler = nullptr;
        PFNGLSAMPLERPARAMETERIPROC glSamplerParameteri = nullptr;
        GLuint sampler = 0;
    };

    struct ResolveProgram {
        GLuint program = 0;
        GLint source = -1;
        GLint lod = -1;
        GLint size = -1;
        GLint face = -1;
    };

    // The state a copy disturbs, put back by restore or the destructor.
    class SavedState {
    public:
        SavedState(InspectionGL& gl, ResolveSampler& sampler);
        ~SavedState();
        SavedState(const SavedState&) = delete;
        SavedState& operator=(const SavedState&) = delete;
        void restore();

    private:
        InspectionGL& gl_;
        ResolveSampler& sampler_;
        GLint framebuffer_ = 0;
        GLint active_ = GL_TEXTURE0;
        GLint texture_2d_ = 0;
        GLint texture_cube_ = 0;
        GLint unpack_ = 0;
        GLint pack_ = 0;
        GLint read_buffer_ = 0;
        GLint draw_buffer_ = 0;
        GLint program_ = 0;
        GLint bound_sampler_ = 0;
        bool restored_ = false;
    };

    // `images` and `textures` (one original texture name per image, 0 when
    // not uploaded) must outlive the object; the current context owns it.
    EnhancedTextureFiltering(InspectionGL& gl, std::span<const assets::GpuImage> images,
                             std::span<const GLuint> textures, const EnhancedTextureContext& context = {});
    ~EnhancedTextureFiltering();
    EnhancedTextureFiltering(const EnhancedTextureFiltering&) = delete;
    EnhancedTextureFiltering& operator=(const EnhancedTextureFiltering&) = delete;

    // Throws "<step>: OpenGL error <code>" when the error flag is set.
    static void check(const char* step);
    static bool extension(std::string_view name);

    void probe();
    GLuint texture(std::size_t index, const quality::ResolvedGraphics& resolved);
    void copy_level(GLuint source, GLuint destination, GLenum target, unsigned faces, unsigned level, unsigned width,
                    unsigned height, assets::GpuImageFormat format);
    static void verify_chain(GLenum target, unsigned faces, unsigned width, unsigned height);

    bool trilinear_supported() const { return trilinear_; }
    float max_anisotropy() const { return max_anisotropy_; }
    EnhancedTextureEntry& entry(std::size_t index) { return entries_.at(index); }
    bool owning_context_current() const;

private:
    void probe_experiments(GLuint framebuffer, const std::array<GLuint, 4>& scratch,
                           const std::array<std::array<bool, 3>, 2>& resolves);
    void build_resolve_program(ResolveProgram& program, bool cube);
    void compressed_resolve_test(GLenum target, unsigned faces, GLuint scratch, assets::GpuImageFormat format);
    float probe_anisotropy(const std::array<GLuint, 4>& scratch);
    float texture_parameter(GLenum target, GLenum name) const;

    InspectionGL& gl_;
    std::span<const assets::GpuImage> images_;
    std::span<const GLuint> originals_;
    std::vector<EnhancedTextureEntry> entries_;
    SDL_GLContext owner_ = nullptr;
    EnhancedTextureContext context_;
    PFNGLGENERATEMIPMAPEXTPROC generate_mipmap_ = nullptr;
    GLuint copy_framebuffer_ = 0;
    bool trilinear_ = false;
    float max_anisotropy_ = 1.0f;
    ResolveProgram resolve_2d_;
    ResolveProgram resolve_cube_;
    ResolveSampler sampler_;
};

}  // namespace vrel::rendering::opengl
