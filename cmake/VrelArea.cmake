# vrel_area_library(<target> [DEPS ...])
#   The library of one area of src/, made of every .cpp file below the
#   current folder (several people add files to one area at once; the list
#   follows the folder). An area with no sources yet is an interface library.
#   Headers are included as "assets/image.hpp" and so on, from src/.
function(vrel_area_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vrel_add_subdirectories()
#   Adds every direct subfolder of the current folder that has a CMakeLists.txt.
#   Folders named in SKIP are left out (already added).
macro(vrel_add_subdirectories)
  cmake_parse_arguments(_VREL "" "" "SKIP" ${ARGN})
  file(GLOB _vrel_subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_vrel_dir ${_vrel_subdirs})
    get_filename_component(_vrel_name ${_vrel_dir} NAME)
    if(IS_DIRECTORY ${_vrel_dir} AND EXISTS ${_vrel_dir}/CMakeLists.txt AND NOT _vrel_name IN_LIST _VREL_SKIP)
      add_subdirectory(${_vrel_dir})
    endif()
  endforeach()
endmacro()
