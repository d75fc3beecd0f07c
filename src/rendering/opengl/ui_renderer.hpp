#pragma once

// Draws the user-interface frame over the scene: image quads and the posed
// overlay meshes, merged by layer and sequence.
#include "rendering/opengl/gpu_texture_upload.hpp"
#include "rendering/opengl/inspection_resources.hpp"
#include "rendering/opengl/ui_mesh_renderer.hpp"
#include "ui/ui_frame.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vrel::rendering::opengl {

struct UploadedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t revision = 0;
    const assets::GpuImage* gpu_image = nullptr;  // null for a live image
    std::uint64_t texture_owner = 0;
    std::array<float, 2> uv_scale{1.0f, 1.0f};
    std::uint8_t filter = 1;  // 0 nearest, 1 linear
};

class UiRenderer {
public:
    explicit UiRenderer(InspectionGL& gl);

    // Makes the textures match the frame's images: the first upload, then live images by revision.
    void update_images(const ui::UiFrame& frame);
    // Throws when a quad and a mesh share a layer and a sequence.
    static void check_order(const ui::UiFrame& frame);
    void prepare_meshes(const ui::UiFrame& frame);
    // Draws into the bound framebuffer of `width` x `height` pixels.
    void draw(const ui::UiFrame& frame, int width, int height);

    std::uint64_t quad_draws() const { return quad_draws_; }
    std::uint64_t mesh_draws() const { return mesh_renderer_.mesh_draws(); }
    std::uint64_t gpu_image_uploads() const { return gpu_image_uploads_; }
    std::uint64_t precision_fallbacks() const { return precision_fallbacks_; }
    const std::vector<std::string>& fallback_reasons() const { return fallback_reasons_; }
    const std::vector<GLuint>& image_textures() const { return image_textures_; }

private:
    void upload_live(const assets::Image& image, bool replace);
    void apply_filter(std::uint32_t image, bool smooth);
    void draw_quad(const ui::ImageQuad& quad, int width, int height, const ui::Viewport& viewport);

    InspectionGL& gl_;
    InspectionResources resources_;
    OriginalUiMeshRenderer mesh_renderer_;
    GpuTextureCapabilities compression_;
    const assets::Image* uploaded_images_ = nullptr;
    std::vector<UploadedImage> records_;
    std::vector<GLuint> image_textures_;
    std::vector<std::string> fallback_reasons_;
    std::uint64_t gpu_image_uploads_ = 0;
    std::uint64_t precision_fallbacks_ = 0;
    GLint texture_limit_ = 0;
    GLint color_ = -1;
    bool uploaded_ = false;
    bool revisions_present_ = false;
    std::uint64_t quad_draws_ = 0;
};

}  // namespace vrel::rendering::opengl
