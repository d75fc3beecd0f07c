#pragma once

// The texture units, bindings and sampler parameters that the scene's own
// draws last sent, so that a draw which binds what is already bound, with
// the parameters it already has, sends nothing. Most draws of a frame share
// their textures, and a software driver pays for every call.
#include "rendering/opengl/inspection_gl.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vrel::rendering::opengl {

class TextureStageCache {
public:
    static constexpr GLuint units = 6;

    // Forgets everything known: from now on each call is sent once and
    // remembered. Call it whenever other code may have changed texture state
    // (an attribute pop, another renderer's draw, a new frame).
    void open();
    // Forgets everything known and stays open or closed.
    void forget() {
        if (open_) open();
    }
    // Sends every call from now on without remembering anything.
    void close() { open_ = false; }
    bool is_open() const { return open_; }

    // glActiveTexture(GL_TEXTURE0 + unit).
    void active_unit(InspectionGL& gl, GLuint unit);
    // glBindTexture on the active unit, which must be `unit`.
    void bind(GLuint unit, GLenum target, GLuint name);
    // glTexParameteri on the texture bound to `target` of the active unit, which must be `name`.
    void parameter(GLuint name, GLenum target, GLenum parameter, GLint value);

private:
    static constexpr GLuint unknown = 0xFFFFFFFFu;
    // Names are small counters on the drivers we know; a larger one is sent as it is.
    static constexpr GLuint max_cached_name = 65536;
    // Wrap S, T and R, magnification and minification; 0 is unknown (no valid value is 0).
    struct Parameters {
        std::uint64_t generation = 0;
        std::array<GLint, 5> values{};
    };

    bool open_ = false;
    std::uint64_t generation_ = 0;
    GLuint active_ = unknown;
    std::array<std::array<GLuint, 2>, units> bound_{};
    // Indexed by texture name; an entry of an older generation is unknown.
    std::vector<Parameters> parameters_;
};

}  // namespace vrel::rendering::opengl
