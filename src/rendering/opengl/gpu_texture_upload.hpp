#pragma once

// The one uploader of a GPU image into the OpenGL texture bound to a target,
// shared by the scene and the user interface.
#include "assets/gpu_image.hpp"
#include "rendering/opengl/inspection_gl.hpp"

#include <array>
#include <utility>

namespace vrel::rendering::opengl {

// Whether the context takes BC1, BC2 and BC3 blocks as S3TC formats.
struct GpuTextureCapabilities {
    bool dxt1 = false;
    bool dxt3 = false;
    bool dxt5 = false;
};

// The S3TC formats the current context accepts, by its extensions.
GpuTextureCapabilities probe_texture_compression();

// Saves the pixel-unpack state on construction and puts it back on every way
// out of an upload, exceptions included.
class GpuTextureUnpackState {
public:
    static constexpr std::array<GLenum, 5> names{GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                                 GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SWAP_BYTES};

    explicit GpuTextureUnpackState(InspectionGL& gl);
    ~GpuTextureUnpackState();
    GpuTextureUnpackState(const GpuTextureUnpackState&) = delete;
    GpuTextureUnpackState& operator=(const GpuTextureUnpackState&) = delete;

private:
    InspectionGL& gl_;
    std::array<GLint, 5> values_{};
    GLint unpack_buffer_ = 0;
};

// Uploads every level and face of `image` into the texture bound to `target`
// (GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP). Returns whether the upload carries
// a precision fallback and, when it does, why (a static text).
std::pair<bool, const char*> upload_bound_gpu_image(InspectionGL& gl, GLenum target, const assets::GpuImage& image,
                                                    GpuTextureCapabilities support);

}  // namespace vrel::rendering::opengl
