# Fuzz targets. Each parser of outside bytes has one entry point
# (LLVMFuzzerTestOneInput). With VREL_FUZZ=ON and clang it becomes a libFuzzer
# program <name>-fuzzer; in every build it is also linked into a replay
# program that the test suite runs over the seed corpus and any saved crash
# inputs, so the corpus is checked on every run without clang.
#
# A fuzz tree also lists its targets in <build>/fuzz-targets.txt, one line
# each: name, fuzzer program and seed corpus, separated by tabs. tools/fuzz.sh
# runs what it lists, so a new target is fuzzed without touching the script.
#
# vrel_add_fuzz_target(<name> SOURCE <entry.cpp> LIBS ... CORPUS <dir>)
function(vrel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  if(VREL_BUILD_TESTS)
    add_executable(${name}-replay ${ARG_SOURCE} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    target_link_libraries(${name}-replay PRIVATE ${ARG_LIBS})
    vrel_add_script_test(fuzz.${name}.replay
      COMMAND $<TARGET_FILE:${name}-replay> ${corpus}
      LABELS fuzz-replay TIMEOUT 120)
  endif()
  if(VREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      message(FATAL_ERROR "VREL_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
    endif()
    if(NOT IS_DIRECTORY ${corpus})
      message(FATAL_ERROR "Fuzz target ${name}: seed corpus ${corpus} is not a directory")
    endif()
    add_executable(${name}-fuzzer ${ARG_SOURCE})
    target_compile_options(${name}-fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}-fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}-fuzzer PRIVATE ${ARG_LIBS})
    set_property(GLOBAL APPEND_STRING PROPERTY VREL_FUZZ_TARGET_LINES
      "${name}\t$<TARGET_FILE:${name}-fuzzer>\t${corpus}\n")
  endif()
endfunction()

# Written once every directory has added its targets, so the list is whole
# and a target removed from the tree leaves no stale line behind.
function(vrel_write_fuzz_target_list)
  get_property(lines GLOBAL PROPERTY VREL_FUZZ_TARGET_LINES)
  if(NOT lines)
    message(FATAL_ERROR "VREL_FUZZ is on but the tree defines no fuzz target (is VREL_BUILD_TESTS off?)")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}")
endfunction()
if(VREL_FUZZ)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vrel_write_fuzz_target_list)
endif()
