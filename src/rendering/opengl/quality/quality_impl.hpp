#pragma once

// The private state of the quality pipeline, shared by its setup, target,
// program and frame files.
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/quality/post_shader_library.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <array>
#include <string_view>

namespace vrel::rendering::quality {

// The entry points beyond OpenGL 1.x; the last twelve may carry "EXT" names.
struct QualityEntryPoints {
    PFNGLACTIVETEXTUREPROC glActiveTexture = nullptr;
    PFNGLCREATESHADERPROC glCreateShader = nullptr;
    PFNGLDELETESHADERPROC glDeleteShader = nullptr;
    PFNGLSHADERSOURCEPROC glShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC glCompileShader = nullptr;
    PFNGLGETSHADERIVPROC glGetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog = nullptr;
    PFNGLCREATEPROGRAMPROC glCreateProgram = nullptr;
    PFNGLDELETEPROGRAMPROC glDeleteProgram = nullptr;
    PFNGLATTACHSHADERPROC glAttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC glBindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC glLinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC glGetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog = nullptr;
    PFNGLUSEPROGRAMPROC glUseProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC glUniform1i = nullptr;
    PFNGLUNIFORM1FPROC glUniform1f = nullptr;
    PFNGLUNIFORM2FPROC glUniform2f = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv = nullptr;

    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVPROC glGetRenderbufferParameteriv = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC glRenderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer = nullptr;
    PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer = nullptr;
};

struct PostProgram {
    GLuint program = 0;
    GLint texel = -1;
    GLint axis = -1;
    GLint projection = -1;
    GLint inverse_projection = -1;
    GLint exposure = -1;
    GLint aces = -1;
    GLint bloom_strength = -1;
    GLint radius = -1;
    GLint bias = -1;
    GLint sample_count = -1;
};

struct OpenGLQuality::Impl {
    struct Target {
        GLuint framebuffer = 0;
        GLuint color_texture = 0;
        GLuint depth_texture = 0;
        GLuint color_buffer = 0;
        GLuint depth_buffer = 0;
        // The size the objects above were made at.
        unsigned width = 0;
        unsigned height = 0;
    };

    // How a single-sample target is made once a reader needs it: resize only
    // proves each target on a small probe of the same form, because the
    // original look reads none of them and a full-size target costs its
    // whole allocation at start-up.
    struct TargetForm {
        unsigned width = 0;
        unsigned height = 0;
        GLenum format = GL_RGBA8;
        bool depth = false;
        bool shadow = false;
        bool nearest = false;
    };

    explicit Impl(const OpenGLQualityContext& context);

    OpenGLQualityContext context;
    QualityEntryPoints gl;

    Target ldr_scene, hdr_scene, normals, ao, ao_blur, ao_scene, tone_mapped, fxaa_output, bloom_a, bloom_b,
        multisample, shadow_atlas;

    PostProgram copy_program, tone_map_program, fxaa_program, bright_program, gaussian_program, normal_program,
        ssao_program, bilateral_program, ao_apply_program;

    GLuint shadow_program = 0;
    GLint camera_location = -1;
    GLint model_location = -1;
    std::array<GLint, 15> caster_locations{};

    GraphicsCapabilities capabilities;
    ResolvedGraphics resolved;
    GraphicSettings requested;
    OpenGLQualityDiagnostics diagnostics;

    bool framebuffer_objects = false;
    bool float_textures = false;
    bool multisample_blit = false;
    bool srgb_framebuffer = false;
    bool pbr_support = false;
    bool shadow_support = false;
    bool saved = false;
    bool scene_active = false;
    bool scene_ended = false;

    // The full-size form of each target, in the order of targets().
    std::array<TargetForm, 12> forms{};

    GLuint atlas_tile = 0;
    GLuint msaa_samples = 1;
    GLuint msaa_format = GL_RGBA8;

    struct SavedState {
        GLint program = 0;
        GLint active_texture = GL_TEXTURE0;
        GLint read_framebuffer = 0;
        GLint draw_framebuffer = 0;
        GLint renderbuffer = 0;
        GLint draw_buffer = 0;
        std::array<GLint, 7> texture_2d{};
        std::array<GLint, 7> texture_cube{};
    } state;

    // Every target in its fixed order, for deletion and lookups.
    std::array<Target*, 12> targets();

    const unsigned char* get_string(GLenum name) const;
    GLint get_integer(GLenum name) const;

    void load_entry_points();
    void load_framebuffer_entry_points(bool ext_only);
    bool shader_entry_points() const;
    void probe_context();

    void save();
    void restore();
    void forget_bindings(const Target& target);
    void delete_target(Target& target);
    void delete_targets();
    void delete_programs();

    GLuint link(const char* vertex, const char* fragment);
    PostProgram post(const char* fragment_main, bool with_library);
    void build_programs();

    bool target(Target& target, unsigned width, unsigned height, GLenum format, bool depth, bool shadow);
    // Proves a target on a probe no larger than `probe_side` a side and
    // records its full-size form; false when the probe fails.
    bool probe_target(Target& target, const TargetForm& form, unsigned probe_side);
    TargetForm& form_of(const Target& target);
    // Remakes a proven target at its full size unless it has it; false when
    // the target is absent or the full size fails (it is then deleted).
    bool full_size(Target& target);
    // Gives every target the settings in effect read this frame its full
    // size; a target that cannot have it is dropped and the settings are
    // resolved again, as if it had failed in resize. False when no scene
    // target is left.
    bool full_size_for_frame();
    // The multisample preparation of a frame: a frame has no caller to
    // refuse it to, so a count whose target cannot be made is no longer
    // offered and the settings are resolved again, down to one sample.
    void prepare_scene_for_frame();
    bool ms_target(Target& target, unsigned samples, GLenum format, bool probe);
    void prepare_scene();

    void derive();
    void derive_and_resolve();

    void draw_pass(const char* name, GLuint output, const PostProgram& program, GLuint input, float axis_x,
                   float axis_y, const std::array<float, 16>& projection,
                   const std::array<float, 16>& inverse_projection);

    OpenGLQuality::PassObserver observer = nullptr;
    void* observer_user = nullptr;
    void mark(const char* pass) const {
        if (observer != nullptr) observer(observer_user, pass);
    }
};

// True when `name` is one whole blank-separated entry of `extensions`.
bool extension_present(std::string_view extensions, std::string_view name);

// The nine post programs' fragment entries and the shared vertex stage.
extern const char* const post_vertex;
extern const char* const copy_main;
extern const char* const tone_map_main;
extern const char* const fxaa_main;
extern const char* const bright_main;
extern const char* const gaussian_main;
extern const char* const normal_fragment;
extern const char* const ssao_main;
extern const char* const bilateral_main;
extern const char* const ao_apply_main;

// The shadow-caster program's two complete sources.
const std::string& shadow_vertex();
const std::string& shadow_fragment();

}  // namespace vrel::rendering::quality
