# Every outside library the tree links, found once here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# SDL3 comes from the prefix tools/setup.sh builds.
set(VREL_SDL3_PREFIX "/opt/vrel-deps/sdl3" CACHE PATH "Prefix holding the SDL3 build")
list(APPEND CMAKE_PREFIX_PATH ${VREL_SDL3_PREFIX})
find_package(SDL3 3.2 CONFIG REQUIRED COMPONENTS SDL3-shared)

find_package(Vulkan REQUIRED)           # headers; the loader is opened at run time
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(OpenSSL REQUIRED)
find_package(LibArchive REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets OpenGL Concurrent Network LinguistTools)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
# The runtime opens FFmpeg at run time (ui/video_decoder_library); it compiles
# against the headers only.
add_library(vrel_ffmpeg_headers INTERFACE)
target_include_directories(vrel_ffmpeg_headers INTERFACE ${FFMPEG_INCLUDE_DIRS})
target_link_libraries(vrel_ffmpeg_headers INTERFACE ${CMAKE_DL_LIBS} Threads::Threads)
find_program(VREL_GLSLC glslc REQUIRED)
find_program(VREL_SPIRV_VAL spirv-val REQUIRED)

if(VREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Real X pointer input (XTEST) for the runtime's mouse tests.
  pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
endif()
if(VREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VREL_BUILD_TESTS OR VREL_BUILD_BENCH)
  # Independent BC codecs, only for cross-checks and benchmarks.
  find_library(VREL_SQUISH_LIBRARY squish REQUIRED)
  find_path(VREL_SQUISH_INCLUDE_DIR squish.h REQUIRED)
  find_path(VREL_STB_INCLUDE_DIR stb_dxt.h PATH_SUFFIXES stb REQUIRED)
  find_package(OpenMP REQUIRED COMPONENTS CXX)  # Debian's static libsquish is built with it
  add_library(vrel_peer_squish INTERFACE)
  target_link_libraries(vrel_peer_squish INTERFACE ${VREL_SQUISH_LIBRARY} OpenMP::OpenMP_CXX)
  target_include_directories(vrel_peer_squish SYSTEM INTERFACE ${VREL_SQUISH_INCLUDE_DIR})
  add_library(vrel_peer_stb_dxt INTERFACE)
  target_include_directories(vrel_peer_stb_dxt SYSTEM INTERFACE ${VREL_STB_INCLUDE_DIR})
endif()
