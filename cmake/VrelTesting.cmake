# Test helpers. Every test runs through tests/support/test_env.sh, which gives
# it private HOME and XDG directories and the dummy SDL audio driver; tests
# that need a display also get the private Xvfb started by the "xvfb" fixture.
include(GoogleTest)

set(VREL_TEST_ENV ${CMAKE_SOURCE_DIR}/tests/support/test_env.sh)
set(VREL_XVFB_STATE ${CMAKE_BINARY_DIR}/xvfb)

# A sanitizer build runs every test several times slower (the driver's own
# allocations go through the sanitizer's allocator too), so its tests get
# proportionally more time; a release build keeps the limits as written.
if(VREL_SANITIZE)
  set(VREL_TEST_TIMEOUT_SCALE 4)
else()
  set(VREL_TEST_TIMEOUT_SCALE 1)
endif()

# vrel_test_timeout(<var> <seconds>): <seconds> as the limit for this build.
function(vrel_test_timeout var seconds)
  math(EXPR scaled "${seconds} * ${VREL_TEST_TIMEOUT_SCALE}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# vrel_add_gtest(<target> SOURCES ... [LIBS ...] [LABELS ...] [DISPLAY] [TIMEOUT s])
#   One GoogleTest program; its cases become CTest tests named <target>.<Case>.
#   DISPLAY: the cases need an X display (label "display", fixture "xvfb").
function(vrel_add_gtest target)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  set(env_args --)
  set(props)
  if(ARG_DISPLAY)
    list(APPEND labels display)
    set(env_args --display ${VREL_XVFB_STATE}/display --)
    list(APPEND props FIXTURES_REQUIRED xvfb)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  vrel_test_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${VREL_TEST_ENV} ${env_args})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${target}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${props})
  # The discovered tests' properties reach ctest through a command line that
  # splits a list value apart, so a list of labels would swallow the properties
  # after it; the labels are set by a file ctest reads after the discovered list.
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${label_file}"
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()

# vrel_add_script_test(<name> COMMAND ... [LABELS ...] [DISPLAY] [TIMEOUT s])
#   A test that is a command line (a program of the tree, a script), run in
#   the same private environment.
function(vrel_add_script_test name)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  set(labels ${ARG_LABELS})
  set(env_args --)
  if(ARG_DISPLAY)
    list(APPEND labels display)
    set(env_args --display ${VREL_XVFB_STATE}/display --)
  endif()
  if(NOT labels)
    set(labels unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  vrel_test_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  add_test(NAME ${name} COMMAND ${VREL_TEST_ENV} ${env_args} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_DISPLAY)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED xvfb)
  endif()
endfunction()
