#pragma once

#include <filesystem>
#include <ostream>

namespace vrel::audio {

// The headless check of the audio path: loads one sound, reports its
// properties, proves the voice life cycle on an offline mixer, then plays it on
// the audio device for `seconds` (0.1..60) while changing its speed, and
// reports what the device stream did. Four lines of key=value pairs.
void run_audio_diagnostic(const std::filesystem::path& path, double seconds, bool loop, std::ostream& out);

}  // namespace vrel::audio
