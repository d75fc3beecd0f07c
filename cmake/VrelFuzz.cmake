# Fuzz targets. Each parser of outside bytes has one entry point
# (LLVMFuzzerTestOneInput). With VREL_FUZZ=ON and clang it becomes a libFuzzer
# program <name>-fuzzer; in every build it is also linked into a replay
# program that the test suite runs over the seed corpus and any saved crash
# inputs, so the corpus is checked on every run without clang.
#
# vrel_add_fuzz_target(<name> SOURCE <entry.cpp> LIBS ... CORPUS <dir>)
function(vrel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(VREL_BUILD_TESTS)
    add_executable(${name}-replay ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    target_link_libraries(${name}-replay PRIVATE ${ARG_LIBS})
    vrel_add_script_test(fuzz.${name}.replay
      COMMAND $<TARGET_FILE:${name}-replay> ${ARG_CORPUS}
      LABELS fuzz-replay TIMEOUT 120)
  endif()
  if(VREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "VREL_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
    endif()
    add_executable(${name}-fuzzer ${ARG_SOURCE})
    target_compile_options(${name}-fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}-fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}-fuzzer PRIVATE ${ARG_LIBS})
  endif()
endfunction()
