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
find_program(VREL_GLSLC glslc REQUIRED)

if(VREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VREL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
