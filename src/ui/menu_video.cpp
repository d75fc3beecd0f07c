/*
 * Decodes the video stream of a file with FFmpeg and writes its frames as RGBA into a caller's
 * image, following an elapsed-seconds clock and looping over the stream's duration. The
 * constructor opens the source and sets up a single-threaded decoder that reports errors rather
 * than hiding them. It then decodes the first frame, which fixes the frame size and the zero point
 * of loop time. Each update splits elapsed time into a loop count and a position within the loop.
 * A new loop count seeks, advance steps forward through decoded frames, and convert writes pixels
 * only when the current frame's timestamp differs from the last one shown.
 */
#include "ui/menu_video.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/video_decoder_library.hpp"

namespace vrel::ui {
namespace {

// Pixel ceiling of 2^26, also passed to the decoder as max_pixels. A 16384 x 16384 frame passes
// the side check but fails this one.
constexpr std::int64_t max_frame_pixels = std::int64_t{1} << 26;
constexpr int max_frame_side = 16384;
// 2^63 as a double. seek_to rejects targets outside [-2^63, 2^63) so that the cast to int64_t is
// defined.
constexpr double two_to_63 = 9223372036854775808.0;

[[noreturn]] void invalid(const char* text) {
    throw std::runtime_error(std::string("menu video: ") + text);
}

// Negative FFmpeg results are errors. Their text is written into a zeroed 64-byte buffer, so long
// messages are cut short.
void require_av(const VideoDecoderLibrary& av, int result, const char* step) {
    if (result >= 0) return;
    std::array<char, 64> text{};
    av.av_strerror(result, text.data(), text.size());
    throw std::runtime_error(std::string("menu video: ") + step + ": " + text.data());
}

// The FFmpeg objects, freed also when opening fails half-way.
struct Handles {
    // Bound before the pointers. Members outlive the destructor body, so this reference can still
    // be used while freeing.
    const VideoDecoderLibrary& av = video_decoder_library();
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr;
    AVFrame* pending_frame = nullptr;
    SwsContext* converter = nullptr;

    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    // Runs for Impl's base even when Impl's constructor throws part-way. Pointers that were never
    // allocated reach these calls still null.
    ~Handles() {
        av.sws_freeContext(converter);
        av.av_frame_free(&pending_frame);
        av.av_frame_free(&current);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&decoder);
        av.avformat_close_input(&format);
    }
};

}  // namespace

struct MenuVideo::Impl : Handles {
    int stream = -1;
    int width = 0;
    int height = 0;
    // RGBA bytes per frame, computed in 64 bits. For example, 1280 x 720 gives 3,686,400.
    std::uint64_t frame_bytes = 0;
    AVRational time_base{0, 1};
    // Timestamp of the first decoded frame. Loop positions in seconds are measured from it.
    std::int64_t first_timestamp = 0;
    std::int64_t current_timestamp = 0;
    std::int64_t pending_timestamp = 0;
    // Previous frame's timestamp, used to reject timestamps that go backwards. has_timestamp
    // switches the check off until the first frame after a seek.
    std::int64_t last_timestamp = 0;
    // Set to the minimum so the first update always converts a frame.
    std::int64_t shown_timestamp = std::numeric_limits<std::int64_t>::min();
    double duration = 0.0;
    // Starts at 0 so that updates within the first loop do not seek.
    double loop_index = 0.0;
    // Starts at -1 so that a first elapsed value of 0 passes the monotonic check.
    double last_elapsed = -1.0;
    bool draining = false;
    bool end_of_stream = false;
    bool pending = false;
    bool has_timestamp = false;
    bool bound = false;
    assets::Image* destination = nullptr;

    explicit Impl(const std::filesystem::path& path);

    double tb() const { return static_cast<double>(time_base.num) / static_cast<double>(time_base.den); }
    // With a time base of 1/1000, first_timestamp 500 and a timestamp of 2500, this gives 2.0 s.
    double seconds(std::int64_t timestamp) const { return tb() * static_cast<double>(timestamp - first_timestamp); }
    bool decode_next(AVFrame* frame, std::int64_t& timestamp);
    void read_packet();
    void seek_to(double t);
    void advance(double t);
    void convert();
};

MenuVideo::Impl::Impl(const std::filesystem::path& path) {
    require_av(av, av.avformat_open_input(&format, path.c_str(), nullptr, nullptr), "open source");
    require_av(av, av.avformat_find_stream_info(format, nullptr), "read stream information");
    const AVCodec* codec = nullptr;
    stream = av.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    require_av(av, stream, "find supported video stream");
    const AVStream* video = format->streams[stream];

    time_base = video->time_base;
    // A positive numerator and denominator keep tb() finite and positive, which seek_to's division
    // needs.
    if (time_base.num < 1 || time_base.den < 1) invalid("invalid presentation time base");
    // Prefers the stream's duration in time-base ticks and falls back to the container's duration
    // in microseconds.
    if (video->duration >= 1)
        duration = tb() * static_cast<double>(video->duration);
    else if (format->duration > 0)
        duration = static_cast<double>(format->duration) / 1'000'000.0;
    // update divides and takes the remainder by duration, so it must be finite and positive.
    if (!std::isfinite(duration) || duration <= 0.0) invalid("source has no finite loop duration");

    decoder = av.avcodec_alloc_context3(codec);
    if (decoder == nullptr) invalid("cannot allocate video decoder");
    require_av(av, av.avcodec_parameters_to_context(decoder, video->codecpar), "read codec parameters");
    decoder->thread_count = 1;
    // CRC checking and explode make the decoder fail on damaged data instead of concealing it, and
    // decode_next turns that failure into a throw.
    decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    decoder->max_pixels = max_frame_pixels;
    require_av(av, av.avcodec_open2(decoder, codec, nullptr), "open video decoder");

    packet = av.av_packet_alloc();
    current = av.av_frame_alloc();
    pending_frame = av.av_frame_alloc();
    if (packet == nullptr || current == nullptr || pending_frame == nullptr)
        invalid("cannot allocate video frame or packet");

    std::int64_t timestamp = 0;
    // This first frame fixes width, height, frame_bytes and first_timestamp.
    if (!decode_next(current, timestamp)) invalid("source contains no decoded video frames");
    // For example, 16384 x 4097 passes both side checks but exceeds 2^26 pixels in total.
    if (current->width < 1 || current->width > max_frame_side || current->height < 1 ||
        current->height > max_frame_side || std::int64_t{current->width} * current->height > max_frame_pixels)
        invalid("video dimensions exceed native image limits");
    width = current->width;
    height = current->height;
    frame_bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    first_timestamp = current_timestamp = timestamp;
}

// Feeds the decoder the next packet of the video stream, or the flush
// request at the end of the file.
void MenuVideo::Impl::read_packet() {
    for (;;) {
        const int result = av.av_read_frame(format, packet);
        // At end of file, a null packet asks the decoder to flush. decode_next then receives the
        // remaining frames until AVERROR_EOF.
        if (result == AVERROR_EOF) {
            av.av_packet_unref(packet);
            require_av(av, av.avcodec_send_packet(decoder, nullptr), "drain video decoder");
            draining = true;
            return;
        }
        require_av(av, result, "read video packet");
        // Packets of other streams are dropped and the loop reads on.
        if (packet->stream_index != stream) {
            av.av_packet_unref(packet);
            continue;
        }
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av.av_packet_unref(packet);
            invalid("corrupt source video packet");
        }
        // The packet is released before the result is checked, so it is freed on failure too.
        const int sent = av.avcodec_send_packet(decoder, packet);
        av.av_packet_unref(packet);
        require_av(av, sent, "send video packet");
        return;
    }
}

// Returns the next frame, reading packets whenever the decoder answers EAGAIN. It returns false
// only at the decoder's end of stream.
bool MenuVideo::Impl::decode_next(AVFrame* frame, std::int64_t& timestamp) {
    for (;;) {
        const int result = av.avcodec_receive_frame(decoder, frame);
        if (result >= 0) {
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0)
                invalid("corrupt decoded video frame");
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE) invalid("video frame has no presentation timestamp");
            timestamp = frame->best_effort_timestamp;
            // advance relies on frames arriving in timestamp order.
            if (has_timestamp && timestamp < last_timestamp) invalid("video presentation timestamps go backwards");
            last_timestamp = timestamp;
            has_timestamp = true;
            return true;
        }
        if (result == AVERROR_EOF) {
            end_of_stream = true;
            return false;
        }
        if (result != AVERROR(EAGAIN)) require_av(av, result, "receive video frame");
        // Once the flush has been sent, a request for more input cannot be met.
        if (draining) invalid("decoder requests packets after end-of-source drain");
        read_packet();
    }
}

// Seeks back to the keyframe before loop position t and decodes the frame there.
void MenuVideo::Impl::seek_to(double t) {
    // For example, t = 2.5 s with a time base of 1/1000 and first_timestamp 500 gives a target of
    // 3000.
    const double target = t / tb() + static_cast<double>(first_timestamp);
    if (!(target >= -two_to_63 && target < two_to_63)) invalid("seek timestamp exceeds source limits");
    require_av(av, av.av_seek_frame(format, stream, static_cast<std::int64_t>(target), AVSEEK_FLAG_BACKWARD),
               "seek looping source");
    // Flushing drops frames buffered from the old position. The cleared flags let decoding resume
    // from scratch at the new one.
    av.avcodec_flush_buffers(decoder);
    av.av_packet_unref(packet);
    av.av_frame_unref(current);
    av.av_frame_unref(pending_frame);
    draining = end_of_stream = pending = has_timestamp = false;
    std::int64_t timestamp = 0;
    if (!decode_next(current, timestamp)) invalid("loop seek produced no video frame");
    current_timestamp = timestamp;
    // The keyframe must not lie after t; otherwise the frame due at t would never be shown.
    if (seconds(timestamp) > t) invalid("loop seek skipped the requested presentation frame");
}

// Keeps one decoded frame ahead in pending_frame and promotes it while it is due. With frames at
// 0, 0.04 and 0.08 s and t = 0.05, current becomes 0.04 and pending holds 0.08. After end of
// stream, current stays on the last frame.
void MenuVideo::Impl::advance(double t) {
    if (!pending && !end_of_stream) pending = decode_next(pending_frame, pending_timestamp);
    while (pending && seconds(pending_timestamp) <= t) {
        current_timestamp = pending_timestamp;
        pending = false;
        // Swapping keeps both frame allocations for reuse instead of freeing and reallocating
        // them.
        std::swap(current, pending_frame);
        if (!end_of_stream) pending = decode_next(pending_frame, pending_timestamp);
    }
}

void MenuVideo::Impl::convert() {
    // The cached context is reused while its parameters stay the same.
    converter = av.sws_getCachedContext(converter, width, height, static_cast<AVPixelFormat>(current->format), width,
                                        height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (converter == nullptr) invalid("unsupported video pixel format or RGBA conversion");
    std::uint8_t* planes[4] = {destination->pixels.data(), nullptr, nullptr, nullptr};
    // Tightly packed RGBA rows, matching frame_bytes.
    int strides[4] = {width * 4, 0, 0, 0};
    const int rows = av.sws_scale(converter, current->data, current->linesize, 0, height, planes, strides);
    if (rows != height) invalid("incomplete RGBA frame conversion");
}

MenuVideo::MenuVideo(const std::filesystem::path& path) : impl_(std::make_unique<Impl>(path)) {}

MenuVideo::~MenuVideo() = default;

int MenuVideo::width() const {
    return impl_->width;
}

int MenuVideo::height() const {
    return impl_->height;
}

// Seeks to loop position 0 and resets the clock state, so the next update may pass 0 and is sure
// to write a frame.
void MenuVideo::restart() {
    Impl& v = *impl_;
    v.seek_to(0.0);
    v.shown_timestamp = std::numeric_limits<std::int64_t>::min();
    v.loop_index = 0.0;
    v.last_elapsed = -1.0;
}

bool MenuVideo::update(double elapsed, assets::Image& destination) {
    Impl& v = *impl_;
    if (!std::isfinite(elapsed) || elapsed < 0.0 || elapsed < v.last_elapsed)
        invalid("elapsed time must be finite, nonnegative and monotonic");
    v.last_elapsed = elapsed;
    // With a duration of 10 and elapsed 23.5, loop is 2 and t is 3.5. Loop differs from
    // loop_index, so it seeks to 3.5.
    const double loop = std::floor(elapsed / v.duration);
    const double t = std::fmod(elapsed, v.duration);
    if (loop != v.loop_index) {
        v.seek_to(t);
        v.loop_index = loop;
    }
    v.advance(t);
    // The size fixed by the first frame must hold for every frame.
    if (v.current->width != v.width || v.current->height != v.height)
        invalid("video changes dimensions during playback");

    if (!v.bound) {
        // Only an entirely empty image is resized and zero-filled. Any other image must already
        // match the video.
        if (destination.width == 0 && destination.height == 0 && destination.pixels.empty()) {
            destination.width = static_cast<std::uint32_t>(v.width);
            destination.height = static_cast<std::uint32_t>(v.height);
            destination.pixels.assign(v.frame_bytes, 0);
        }
        v.destination = &destination;
        v.bound = true;
    }
    // Every call must pass the same image with unchanged size and allocation.
    if (&destination != v.destination || destination.width != static_cast<std::uint32_t>(v.width) ||
        destination.height != static_cast<std::uint32_t>(v.height) || destination.pixels.size() != v.frame_bytes)
        invalid("destination must retain its native-size RGBA image allocation");

    // Returns false without converting when the frame was already written.
    if (v.current_timestamp == v.shown_timestamp) return false;
    v.convert();
    v.shown_timestamp = v.current_timestamp;
    return true;
}

}  // namespace vrel::ui
