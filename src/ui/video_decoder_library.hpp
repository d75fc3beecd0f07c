#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace vrel::ui {

// The FFmpeg entry points the menu video calls. The libraries are opened at
// run time rather than at program start: they and their own dependencies
// are more than a hundred shared objects, and loading them on a worker
// thread while the window and the renderer come up keeps that off the path
// to the first frame.
#define VREL_VIDEO_DECODER_FUNCTIONS(X)       \
    X(avutil, av_strerror)                    \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_frame_unref)                 \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_send_packet)           \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_flush_buffers)         \
    X(avformat, avformat_open_input)          \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_close_input)         \
    X(avformat, av_find_best_stream)          \
    X(avformat, av_read_frame)                \
    X(avformat, av_seek_frame)                \
    X(swscale, sws_getCachedContext)          \
    X(swscale, sws_scale)                     \
    X(swscale, sws_freeContext)

struct VideoDecoderLibrary {
#define VREL_VIDEO_DECODER_POINTER(library, name) decltype(&::name) name = nullptr;
    VREL_VIDEO_DECODER_FUNCTIONS(VREL_VIDEO_DECODER_POINTER)
#undef VREL_VIDEO_DECODER_POINTER
};

// Starts opening the libraries on a worker thread unless that has started
// already; returns at once.
void preload_video_decoder_library();

// The opened libraries, waiting for the worker when it still runs. Throws
// std::runtime_error beginning "menu video: " when a library or one of its
// functions cannot be found (every call throws the same error).
const VideoDecoderLibrary& video_decoder_library();

}  // namespace vrel::ui
