#pragma once

// The source game's two full-screen finishes on OpenGL: the bloom chain on
// 256 x 256 intermediates and the display gamma ramp.
#include "rendering/frame_snapshot.hpp"
#include "rendering/opengl/inspection_gl.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace vrel::rendering {
// The bloom passes' GLSL 1.20 functions; callers sample.
extern const char* const bloom_shader;
}  // namespace vrel::rendering

namespace vrel::rendering::opengl {

class OriginalComposition {
public:
    enum Target : std::size_t {
        scene = 0,
        gamma_input = 1,
        bloom_down = 2,
        bloom_first_blur = 3,
        bloom_second_blur = 4
    };
    enum Pass : std::size_t { down_sample = 0, horizontal_blur = 1, vertical_blur = 2, bloom_composite = 3, gamma = 4 };

    // Saves what a composition step changes and puts it back on every way out.
    class State {
    public:
        explicit State(InspectionGL& gl);
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

    private:
        InspectionGL& gl_;
        GLint program_ = 0;
        GLint framebuffer_ = 0;
        GLint renderbuffer_ = 0;
        GLint active_texture_ = GL_TEXTURE0;
        GLint unpack_alignment_ = 4;
    };

    explicit OriginalComposition(InspectionGL& gl);
    ~OriginalComposition();
    OriginalComposition(const OriginalComposition&) = delete;
    OriginalComposition& operator=(const OriginalComposition&) = delete;

    // The three steps of a frame: before the scene, after the scene, after the user interface.
    void begin(const FrameSnapshot& snapshot, int width, int height);
    void compose_bloom();
    void finish();

    void resize_target(Target target, int width, int height);
    void draw(Pass pass, GLuint texture, GLuint framebuffer, int width, int height, bool saved_viewport);
    static GLint uniform(InspectionGL& gl, GLuint program, const char* name);
    void link(Pass pass, GLuint vertex_shader, const std::string& fragment_source);
    void initialize_bloom();

    std::uint64_t bloom_pass_draws() const { return bloom_pass_draws_; }
    std::uint64_t gamma_pass_draws() const { return gamma_pass_draws_; }
    bool begun() const { return begun_; }
    GLuint target_texture(Target target) const { return textures_[target]; }

private:
    struct PassProgram {
        GLuint program = 0;
        std::array<GLint, 7> uniforms{-1, -1, -1, -1, -1, -1, -1};
    };
    void prepare_gamma();

    InspectionGL& gl_;
    std::array<GLuint, 5> textures_{};
    std::array<GLuint, 5> framebuffers_{};
    std::array<PassProgram, 5> passes_{};
    GLuint depth_ = 0;
    GLuint ramp_texture_ = 0;
    std::array<std::array<int, 2>, 5> target_sizes_{};
    std::array<std::array<std::uint16_t, 256>, 3> ramp_cache_{};
    SourceBloomParameters bloom_;
    const OriginalGammaRamps* gamma_ramps_ = nullptr;
    std::array<GLint, 4> saved_viewport_{};
    GLint saved_framebuffer_ = 0;
    GLint max_texture_size_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool begun_ = false;
    bool bloom_composed_ = false;
    bool ramp_uploaded_ = false;
    std::uint64_t bloom_pass_draws_ = 0;
    std::uint64_t gamma_pass_draws_ = 0;
};

}  // namespace vrel::rendering::opengl
