#pragma once

#include <filesystem>
#include <memory>

#include "assets/image.hpp"

namespace vrel::ui {

// The looping video behind the main menu, decoded with FFmpeg and written as
// RGBA8 into the video surface image in step with the caller's clock. Every
// irregularity of the file or the decoder throws std::runtime_error with a
// message beginning "menu video: "; the object is not used after that.
class MenuVideo {
public:
    // Opens the file and decodes its first frame.
    explicit MenuVideo(const std::filesystem::path& path);
    ~MenuVideo();
    MenuVideo(const MenuVideo&) = delete;
    MenuVideo& operator=(const MenuVideo&) = delete;

    int width() const;
    int height() const;

    // Back to the loop start with a fresh clock (the next update may start at 0).
    void restart();
    // Shows the frame due `elapsed` seconds after the last restart, looping
    // over the video's duration; true when new pixels were written. The first
    // call binds the destination (an empty image is sized to the video).
    bool update(double elapsed, assets::Image& destination);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::ui
