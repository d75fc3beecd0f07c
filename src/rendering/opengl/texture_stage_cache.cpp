/*
 * Each wrapper compares a request with the value last recorded and calls GL only when they differ;
 * while the cache is closed every call goes straight to GL and nothing is recorded.
 */
#include "rendering/opengl/texture_stage_cache.hpp"

namespace vrel::rendering::opengl {
namespace {

// Maps the five cached parameters to their slot in Parameters::values; -1 marks any other
// parameter, which is always sent.
int parameter_slot(GLenum parameter) {
    switch (parameter) {
        case GL_TEXTURE_WRAP_S:
            return 0;
        case GL_TEXTURE_WRAP_T:
            return 1;
        case GL_TEXTURE_WRAP_R:
            return 2;
        case GL_TEXTURE_MAG_FILTER:
            return 3;
        case GL_TEXTURE_MIN_FILTER:
            return 4;
        default:
            return -1;
    }
}

}  // namespace

void TextureStageCache::open() {
    open_ = true;
    // Raising the generation makes every parameters_ entry stale at once without clearing the
    // vector.
    ++generation_;
    active_ = unknown;
    for (auto& unit : bound_) unit = {unknown, unknown};
}

void TextureStageCache::active_unit(InspectionGL& gl, GLuint unit) {
    if (open_ && active_ == unit) return;
    gl.glActiveTexture(GL_TEXTURE0 + unit);
    if (open_) active_ = unit;
}

void TextureStageCache::bind(GLuint unit, GLenum target, GLuint name) {
    if (!open_ || unit >= units) {
        glBindTexture(target, name);
        return;
    }
    // Each unit tracks two bindings: cube maps in slot 1 and every other target in slot 0.
    GLuint& bound = bound_[unit][target == GL_TEXTURE_CUBE_MAP ? 1 : 0];
    if (bound == name) return;
    glBindTexture(target, name);
    bound = name;
}

void TextureStageCache::parameter(GLuint name, GLenum target, GLenum parameter, GLint value) {
    const int slot = parameter_slot(parameter);
    if (!open_ || slot < 0 || name >= max_cached_name) {
        glTexParameteri(target, parameter, value);
        return;
    }
    // Grows on demand to name + 1 entries, at most 65536 because of the check above.
    if (name >= parameters_.size()) parameters_.resize(name + 1);
    Parameters& known = parameters_[name];
    if (known.generation != generation_) known = Parameters{generation_, {}};
    if (known.values[slot] == value) return;
    glTexParameteri(target, parameter, value);
    known.values[slot] = value;
}

}  // namespace vrel::rendering::opengl
