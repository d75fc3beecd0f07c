// This program stands in for SDL's resume of a stream's device, which no driver on a test
// machine refuses: while `refuse_resume` is set it fails with a text of its own.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "audio/audio.hpp"

namespace {

bool refuse_resume = false;
constexpr const char* refusal = "the device stays paused";

}  // namespace

extern "C" bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream) {
    using Resume = bool (*)(SDL_AudioStream*);
    static const auto next = reinterpret_cast<Resume>(dlsym(RTLD_NEXT, "SDL_ResumeAudioStreamDevice"));
    if (refuse_resume) return SDL_SetError("%s", refusal);
    return next(stream);
}

namespace vrel::audio {
namespace {

// A device that opens but cannot be resumed fails the mixer with SDL's text after the step's name, and the
// failed constructor leaves nothing open: the audio subsystem is shut and the next mixer opens normally.
TEST(MixerDevice, ADeviceThatCannotResumeFailsTheMixerAndLeavesNothingOpen) {
    refuse_resume = true;
    std::string message;
    try {
        Audio audio(48000, Mode::device);
    } catch (const AudioDeviceError& error) {
        message = error.what();
    }
    refuse_resume = false;
    EXPECT_EQ(message, std::string("audio output resume: ") + refusal);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    Audio audio(48000, Mode::device);
    EXPECT_EQ(audio.driver(), "dummy");
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace
}  // namespace vrel::audio
