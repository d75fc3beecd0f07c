# Build flags shared by every target of the tree.
option(VREL_BUILD_TESTS "Build the test suite" ON)
option(VREL_BUILD_BENCH "Build the benchmarks (never run by the test suite)" ON)
option(VREL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VREL_FUZZ "Build libFuzzer targets (needs clang)" OFF)
option(VREL_WERROR "Treat warnings as errors" OFF)

find_program(VREL_CCACHE ccache)
if(VREL_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VREL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VREL_CCACHE})
endif()

# The source engine's numbers must come out the same at every optimisation
# level: no contraction into fused multiply-adds, no fast-math, no host tuning.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wshadow=local)
endif()
if(VREL_WERROR)
  add_compile_options(-Werror)
endif()

if(VREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VREL_FUZZ)
  # Instrument every library for coverage; the fuzzer programs add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
