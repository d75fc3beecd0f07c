/*
 * Reads the current context's back buffer as tightly packed RGB bytes and writes it as a binary
 * PPM, flipping row order on the way out. The size check runs before the file is created, so bad
 * dimensions leave nothing on disk. Every later failure throws with the C library's errno text
 * appended.
 */
#include "rendering/opengl/frame_capture.hpp"

#include "rendering/opengl/inspection_gl.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering::opengl {
namespace {

// Upper bound on the pixel buffer, width * height * 3 bytes.
constexpr std::int64_t max_capture_bytes = 536870912;

std::runtime_error errno_error(const std::string& what) {
    return std::runtime_error(what + std::strerror(errno));
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};

}  // namespace

void capture_ppm(const std::filesystem::path& path, int width, int height) {
    // Dividing instead of multiplying keeps the test free of overflow, and the earlier width test
    // rules out division by zero: width 8192 allows at most 536870912 / 24576 = 21845 rows.
    if (width <= 0 || height <= 0 || height > max_capture_bytes / (static_cast<std::int64_t>(width) * 3))
        throw std::runtime_error("Invalid framebuffer dimensions or capture exceeds 512 MiB");
    // The "x" mode makes fopen fail when the path already exists; the deleter closes the file on
    // any throw below.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbx"));
    if (!file) throw errno_error("Cannot create capture " + path.string() + ": ");

    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> pixels(row_bytes * static_cast<std::size_t>(height));
    // Alignment 1 makes each returned row exactly width * 3 bytes, matching row_bytes; with the
    // default of 4, a width such as 5 would pad rows and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    check_gl("glReadPixels");

    if (std::fprintf(file.get(), "P6\n%d %d\n255\n", width, height) < 0)
        throw errno_error("Cannot write capture header: ");
    // OpenGL returns the bottom row first; the file starts with the top row.
    for (int row = height - 1; row >= 0; --row) {
        if (std::fwrite(pixels.data() + static_cast<std::size_t>(row) * row_bytes, 1, row_bytes, file.get()) !=
            row_bytes)
            throw errno_error("Cannot write capture pixels: ");
    }
    // Releasing first stops the deleter from closing the file a second time, and fclose's own
    // result reports a failed final flush.
    if (std::fclose(file.release()) != 0) throw errno_error("Cannot finish capture: ");
    SDL_Log("Captured actual OpenGL framebuffer: %s (%d x %d)", path.c_str(), width, height);
}

}  // namespace vrel::rendering::opengl
