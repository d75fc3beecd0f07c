#pragma once

// Draws the particle effects frame: coloured, textured triangles from a pool
// the size of the source game's, uploaded only when their revision changes.
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/opengl/inspection_resources.hpp"

#include <array>
#include <cstdint>

namespace vrel::game {
struct EffectsFrame;
}  // namespace vrel::game
namespace vrel::assets {
struct Image;
}  // namespace vrel::assets

namespace vrel::rendering::opengl {

class OriginalEffectRenderer {
public:
    // The source game's particle pool.
    static constexpr std::uint64_t max_vertices = 40000;
    static constexpr std::uint64_t max_indices = 60000;

    explicit OriginalEffectRenderer(InspectionGL& gl);

    // `camera` is the frame's native view-projection; `linear_output` converts
    // the colours to linear light for the enhanced HDR target.
    void draw(const game::EffectsFrame& frame, const std::array<float, 16>& camera, bool linear_output);

    std::uint64_t particle_draws() const { return particle_draws_; }
    // The driver's anisotropic sampling, and what the effect images use now.
    bool anisotropy_supported() const { return anisotropy_supported_; }
    float max_anisotropy() const { return max_anisotropy_; }
    float current_anisotropy() const { return current_anisotropy_; }

private:
    void upload_images(const game::EffectsFrame& frame);
    void upload_geometry(const game::EffectsFrame& frame);

    InspectionGL& gl_;
    InspectionResources resources_;
    GLint texture_limit_ = 0;
    GLint camera_ = -1;
    GLint alpha_test_ = -1;
    GLint linear_output_ = -1;
    const assets::Image* image_identity_ = nullptr;
    bool anisotropy_supported_ = false;
    float max_anisotropy_ = 1.0f;
    float current_anisotropy_ = 1.0f;
    bool anisotropy_applied_ = false;
    std::int64_t last_anisotropy_request_ = 0;
    std::uint64_t textures_at_application_ = 0;
    bool geometry_uploaded_ = false;
    std::uint64_t geometry_revision_ = 0;
    std::uint64_t vertex_count_ = 0;
    std::uint64_t index_count_ = 0;
    std::uint64_t particle_draws_ = 0;
};

}  // namespace vrel::rendering::opengl
