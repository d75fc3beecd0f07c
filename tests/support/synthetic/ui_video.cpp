/*
 * Encodes the menu video in memory as WMV2 in an ASF container: each frame is a flat colour from a
 * four-colour cycle with a white vertical bar that steps left to right over the frames.
 * write_ui_video sets up the muxer over a seekable in-memory output, opens an all-key-frame
 * encoder with a fixed quantiser, then paints, sends and drains each frame before flushing the
 * encoder and writing the trailer. Each libav object is held by a unique_ptr with its own deleter,
 * so an exception thrown by check releases them.
 */
#include "support/synthetic/ui_video.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace vrel::test::synthetic {
namespace {

// Negative libav results become a runtime_error naming the step and libav's message; zero and
// positive results pass.
void check(int result, const char* step) {
    if (result >= 0) return;
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(result, text.data(), text.size());
    throw std::runtime_error(std::string("synthetic menu video: ") + step + ": " + text.data());
}

// The muxer rewrites its header at the end, so the output must seek.
struct MemoryOutput {
    Bytes bytes;
    std::size_t position = 0;
};

// Writes at the current position, growing the buffer only past its end, so a seek back followed by
// a write patches bytes in place: with 100 bytes held and position 10, an 8-byte write fills bytes
// 10 to 17, leaves the size at 100 and moves the position to 18.
int write_output(void* opaque, std::uint8_t* data, int size) {
    auto& out = *static_cast<MemoryOutput*>(opaque);
    const std::size_t end = out.position + static_cast<std::size_t>(size);
    if (end > out.bytes.size()) out.bytes.resize(end);
    std::memcpy(out.bytes.data() + out.position, data, static_cast<std::size_t>(size));
    out.position = end;
    return size;
}

// AVSEEK_SIZE asks for the total length rather than a move, and AVSEEK_FORCE is masked off so it
// does not hide the mode. A target past the end is accepted; the next write grows the buffer up to
// it.
std::int64_t seek_output(void* opaque, std::int64_t offset, int whence) {
    auto& out = *static_cast<MemoryOutput*>(opaque);
    const auto size = static_cast<std::int64_t>(out.bytes.size());
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = static_cast<std::int64_t>(out.position) + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    out.position = static_cast<std::size_t>(target);
    return target;
}

struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct IoDeleter {
    // Frees the context's current buffer before the context itself, since libav may have replaced
    // the one passed in.
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct Yuv {
    std::uint8_t y, u, v;
};

// Studio-range BT.601 colours: red, lime, blue, yellow, and the bar's white.
constexpr std::array<Yuv, 4> cycle{{{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {210, 16, 146}}};
// Studio-range white, with neutral chroma.
constexpr Yuv bar{235, 128, 128};

void paint(AVFrame& frame, const UiVideoLayout& layout, int index) {
    // The encoder may still hold a reference to the frame's buffer from the last send; this gives
    // the frame a buffer of its own before painting.
    check(av_frame_make_writable(&frame), "make frame writable");
    const Yuv background = cycle[static_cast<std::size_t>(index) % cycle.size()];
    // The bar is an eighth of the width, at least 2, rounded down to even; its left edge moves
    // linearly from 0 on the first frame to width minus bar on the last, also rounded down to
    // even. For width 128 and 16 frames the bar is 16 wide and frame 1 starts at 112 * 1 / 15 = 7,
    // rounded to 6.
    const auto bar_width = std::max<std::uint32_t>(2, layout.width / 8) & ~1u;
    const std::uint32_t bar_x = (layout.width - bar_width) * static_cast<std::uint32_t>(index) /
                                    static_cast<std::uint32_t>(std::max(1, layout.frames - 1)) &
                                ~1u;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        std::uint8_t* row = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
        for (std::uint32_t x = 0; x < layout.width; ++x)
            row[x] = x >= bar_x && x < bar_x + bar_width ? bar.y : background.y;
    }
    // In 4:2:0 the chroma planes are half size both ways, and chroma column x covers luma columns
    // 2x and 2x + 1; because bar_x and the bar width are even, the bar covers whole chroma
    // samples.
    for (std::uint32_t y = 0; y < layout.height / 2; ++y) {
        std::uint8_t* u = frame.data[1] + static_cast<std::ptrdiff_t>(y) * frame.linesize[1];
        std::uint8_t* v = frame.data[2] + static_cast<std::ptrdiff_t>(y) * frame.linesize[2];
        for (std::uint32_t x = 0; x < layout.width / 2; ++x) {
            const bool in_bar = 2 * x >= bar_x && 2 * x < bar_x + bar_width;
            u[x] = in_bar ? bar.u : background.u;
            v[x] = in_bar ? bar.v : background.v;
        }
    }
    // Timestamps count frames in the codec's time base of one frame time.
    frame.pts = index;
}

// Pulls every packet the encoder has ready; EAGAIN means it wants another frame and EOF that the
// flush has finished.
void drain(AVCodecContext& codec, AVFormatContext& format, AVStream& stream, AVPacket& packet) {
    for (;;) {
        const int result = avcodec_receive_packet(&codec, &packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
        check(result, "receive packet");
        // Each frame lasts one frame time, so the file's duration covers the last frame too.
        packet.duration = 1;
        // The muxer may have set its own stream time base when writing the header, so timestamps
        // and duration are converted from frame units.
        av_packet_rescale_ts(&packet, codec.time_base, stream.time_base);
        packet.stream_index = stream.index;
        check(av_interleaved_write_frame(&format, &packet), "write packet");
    }
}

}  // namespace

Bytes write_ui_video(const UiVideoLayout& layout) {
    // 4:2:0 chroma needs even, non-zero dimensions, and the bar position divides by the frame
    // count.
    if (layout.width < 2 || layout.height < 2 || layout.width % 2 != 0 || layout.height % 2 != 0 ||
        layout.frame_rate < 1 || layout.frames < 1)
        throw std::invalid_argument("synthetic menu video: invalid size, rate or frame count");

    AVFormatContext* raw_format = nullptr;
    check(avformat_alloc_output_context2(&raw_format, nullptr, "asf", nullptr), "allocate muxer");
    std::unique_ptr<AVFormatContext, FormatDeleter> format(raw_format);
    // Bit-exact mode keeps the output free of version strings, so every run yields the same bytes.
    format->flags |= AVFMT_FLAG_BITEXACT;

    MemoryOutput output;
    constexpr int io_buffer_size = 4096;
    auto* io_buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_size));
    if (io_buffer == nullptr) throw std::bad_alloc();
    std::unique_ptr<AVIOContext, IoDeleter> io(
        avio_alloc_context(io_buffer, io_buffer_size, 1, &output, nullptr, write_output, seek_output));
    if (!io) {
        av_free(io_buffer);
        throw std::bad_alloc();
    }
    // Marked seekable so the muxer goes back to fill in the header at the trailer.
    io->seekable = AVIO_SEEKABLE_NORMAL;
    format->pb = io.get();

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (encoder == nullptr) throw std::runtime_error("synthetic menu video: no WMV2 encoder");
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(encoder));
    if (!codec) throw std::bad_alloc();
    codec->width = static_cast<int>(layout.width);
    codec->height = static_cast<int>(layout.height);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, layout.frame_rate};
    codec->framerate = AVRational{layout.frame_rate, 1};
    // Every frame is a key frame and none is bidirectional, so packets come out in frame order.
    codec->gop_size = 1;
    codec->max_b_frames = 0;
    codec->thread_count = 1;
    // A fixed quantiser instead of rate control: flat colours stay flat.
    codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
    // Quantiser 3, given in lambda units as the fixed-quality flag expects.
    codec->global_quality = FF_QP2LAMBDA * 3;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(codec.get(), encoder, nullptr), "open encoder");

    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    if (stream == nullptr) throw std::bad_alloc();
    check(avcodec_parameters_from_context(stream->codecpar, codec.get()), "copy codec parameters");
    stream->time_base = codec->time_base;
    check(avformat_write_header(format.get(), nullptr), "write header");

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!frame || !packet) throw std::bad_alloc();
    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    check(av_frame_get_buffer(frame.get(), 0), "allocate frame");
    for (int i = 0; i < layout.frames; ++i) {
        paint(*frame, layout, i);
        check(avcodec_send_frame(codec.get(), frame.get()), "send frame");
        drain(*codec, *format, *stream, *packet);
    }
    // A null frame puts the encoder into draining mode so the last drain collects anything still
    // held.
    check(avcodec_send_frame(codec.get(), nullptr), "flush encoder");
    drain(*codec, *format, *stream, *packet);
    check(av_write_trailer(format.get()), "write trailer");
    // Pushes what remains in the 4096-byte I/O buffer into output before its bytes are taken.
    avio_flush(io.get());
    // Detaches the I/O context, which is destroyed before the format context, so the format
    // context does not point at a freed one.
    format->pb = nullptr;
    return std::move(output.bytes);
}

}  // namespace vrel::test::synthetic
