#pragma once

#include <cstdint>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

struct UiVideoLayout {
    std::uint32_t width = 0;  // even, as 4:2:0 needs
    std::uint32_t height = 0;
    int frame_rate = 8;
    int frames = 16;
};

// A WMV2 video in an ASF file, every frame a key frame, made in memory with
// FFmpeg's encoder and muxer under bit-exact flags and without metadata, so
// that the same layout always gives the same bytes. Frame i is a colour of a
// four-colour cycle with a light bar that moves right frame by frame.
Bytes write_ui_video(const UiVideoLayout& layout);

}  // namespace vrel::test::synthetic
