#pragma once

#include <filesystem>
#include <string>

namespace vrel::test {

// Runs a sound tool (sox, ffmpeg, oggenc) through the shell and throws when it
// fails, so a fixture that could not be made never passes as a decode result.
void run_sound_tool(const std::string& command);

// A 0.5 s, 440 Hz mono tone at 22050 Hz as 16-bit PCM WAV, made by sox.
std::filesystem::path make_tone_wav(const std::filesystem::path& directory, const std::string& name = "tone.wav");

}  // namespace vrel::test
