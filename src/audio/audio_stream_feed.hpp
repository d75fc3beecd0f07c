#pragma once

#include "audio/audio.hpp"

namespace vrel::audio {

// Where one mixed block goes: SDL's audio stream in device mode. Returns false
// when the block could not be handed over.
using StreamSink = bool (*)(void* context, const float* samples, int bytes);

// Answers one request of the device stream for `wanted_bytes` bytes: blocks of
// at most 1024 stereo frames are mixed under the mixer's lock and handed to the
// sink until the request is met. A sink failure records the error text and
// stops every voice. This is the device callback's body.
void feed_audio_stream(Audio& audio, int wanted_bytes, StreamSink sink, void* context);

}  // namespace vrel::audio
