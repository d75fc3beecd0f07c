#pragma once

#include <filesystem>

namespace vrel::rendering::opengl {

// Writes the current context's back buffer, top row first, to a new binary
// PPM file at `path`; an existing file is never overwritten.
void capture_ppm(const std::filesystem::path& path, int width, int height);

}  // namespace vrel::rendering::opengl
