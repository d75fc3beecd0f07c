#pragma once

#include "rendering/opengl/inspection_gl.hpp"

#include <cstdint>
#include <vector>

namespace vrel::rendering::opengl {

// The buffers, textures and program one renderer object owns; they are
// deleted with it, while the context that made them is current.
struct InspectionResources {
    explicit InspectionResources(InspectionGL& table) : gl(table) {}
    InspectionResources(const InspectionResources&) = delete;
    InspectionResources& operator=(const InspectionResources&) = delete;
    ~InspectionResources();

    InspectionGL& gl;
    std::vector<std::uint32_t> buffers;
    std::vector<std::uint32_t> textures;  // a zero entry is allowed and ignored by OpenGL
    std::uint32_t program = 0;
};

}  // namespace vrel::rendering::opengl
