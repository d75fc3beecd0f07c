#pragma once

// Draws the posed 3D meshes the user interface shows among its quads (the
// HUD's gauge) in the source game's narrow fixed-function case, refusing
// anything else by name.
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/opengl/inspection_resources.hpp"
#include "ui/ui_frame.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vrel::rendering::opengl {

struct MeshVertexBuffer {
    const assets::Vertex* vertices = nullptr;
    std::uint64_t count = 0;
    GLuint buffer = 0;
    std::uint64_t revision = 0;
};

struct MeshIndexBuffer {
    const std::uint32_t* indices = nullptr;
    std::uint64_t count = 0;
    GLuint buffer = 0;
    std::uint32_t largest = 0;
};

// The effective fixed state of one overlay mesh.
struct UiMeshRaster {
    bool blend = false;
    bool depth_test = false;
    bool depth_write = false;
    GLenum source_factor = GL_ONE;
    GLenum destination_factor = GL_ZERO;
    float alpha_reference = -1.0f;  // -1: no alpha test
};

class OriginalUiMeshRenderer {
public:
    static constexpr std::array<const char*, 13> lighting_names_{
        "worldToView", "viewPosition", "globalAmbient",  "fogColor", "fogParams", "diffuse", "ambient",
        "specular",    "emissive",     "materialParams", "controls", "status",    "options"};

    explicit OriginalUiMeshRenderer(InspectionGL& gl);

    static UiMeshRaster validate_source(const ui::OverlayMesh& mesh);
    void prepare(std::span<const ui::OverlayMesh> meshes);
    // The caller has selected unit 0, bound and filtered the mesh's image and cleared depth for its layer.
    void draw(const ui::UiFrame& frame, const ui::OverlayMesh& mesh, int width, int height,
              const ui::Viewport& viewport, std::span<const GLuint> image_textures);

    std::uint64_t mesh_draws() const { return mesh_draws_; }
    std::size_t vertex_buffer_count() const { return vertex_buffers_.size(); }
    std::size_t index_buffer_count() const { return index_buffers_.size(); }

private:
    GLuint create_buffer();
    GLint required_uniform(const char* name);

    InspectionGL& gl_;
    InspectionResources resources_;
    std::vector<MeshVertexBuffer> vertex_buffers_;
    std::vector<MeshIndexBuffer> index_buffers_;
    GLint texture_limit_ = 0;
    std::array<GLint, 7> uniforms_{-1, -1, -1, -1, -1, -1, -1};
    std::array<GLint, 56> light_members_{};
    std::array<GLint, 13> lighting_members_{};
    std::uint64_t mesh_draws_ = 0;
};

}  // namespace vrel::rendering::opengl
