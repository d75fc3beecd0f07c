/*
 * Opens the FFmpeg libraries with dlopen and fills a VideoDecoderLibrary with their function
 * pointers, on a worker thread. A single shared_future per process holds the result:
 * preload_video_decoder_library starts the load, and video_decoder_library waits for it. Whichever
 * is called first starts the work, and a failure is stored and rethrown to every caller.
 */
#include "ui/video_decoder_library.hpp"

#include <dlfcn.h>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vrel::ui {
namespace {

struct Libraries {
    void* avutil = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
    void* swscale = nullptr;
};

void* open_library(const std::string& name) {
    // Never closed: the decoder's objects may live until the program ends.
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("menu video: cannot load " + name + ": " +
                                 (error != nullptr ? error : "unknown error"));
    }
    return handle;
}

// Builds names such as "libavcodec.so.61" from the major versions in the compiled headers, so the
// library that is loaded matches those headers' ABI.
std::string soname(const char* base, int major) {
    return "lib" + std::string(base) + ".so." + std::to_string(major);
}

std::shared_ptr<const VideoDecoderLibrary> load() {
    Libraries libraries;
    libraries.avutil = open_library(soname("avutil", LIBAVUTIL_VERSION_MAJOR));
    libraries.avcodec = open_library(soname("avcodec", LIBAVCODEC_VERSION_MAJOR));
    libraries.avformat = open_library(soname("avformat", LIBAVFORMAT_VERSION_MAJOR));
    libraries.swscale = open_library(soname("swscale", LIBSWSCALE_VERSION_MAJOR));
    auto api = std::make_shared<VideoDecoderLibrary>();
// Looks up each listed function in its own library and throws at the first one that is missing, so
// a returned table has no null entries.
#define VREL_VIDEO_DECODER_LOOKUP(library, name)                                      \
    api->name = reinterpret_cast<decltype(&::name)>(dlsym(libraries.library, #name)); \
    if (api->name == nullptr) throw std::runtime_error("menu video: lib" #library " has no " #name);
    VREL_VIDEO_DECODER_FUNCTIONS(VREL_VIDEO_DECODER_LOOKUP)
#undef VREL_VIDEO_DECODER_LOOKUP
    return api;
}

// One load per process: what dlopen gives is process-wide anyway. The future
// of std::async joins the worker when the program ends before anything used it.
struct Loading {
    std::mutex mutex;
    std::shared_future<std::shared_ptr<const VideoDecoderLibrary>> result;

    std::shared_future<std::shared_ptr<const VideoDecoderLibrary>> start() {
        const std::lock_guard lock(mutex);
        // result is invalid only before the first call; the lock ensures that just one async load
        // is ever launched.
        if (!result.valid()) result = std::async(std::launch::async, load).share();
        return result;
    }
};

Loading& loading() {
    static Loading state;
    return state;
}

}  // namespace

void preload_video_decoder_library() {
    loading().start();
}

const VideoDecoderLibrary& video_decoder_library() {
    // get() rethrows a stored load failure; the returned reference stays valid because the static
    // future keeps the shared_ptr alive.
    return *loading().start().get();
}

}  // namespace vrel::ui
