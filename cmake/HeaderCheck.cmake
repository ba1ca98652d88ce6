# Every header compiles on its own: one generated translation unit per header
# of src/, which includes it twice (the second time proves its guard) and
# nothing else. A header that leans on what its includer happened to include
# before it fails here, whatever a unity build or an include order hides.
#
# A header is checked with the usage requirements of the library whose folder
# holds it (the deepest folder that defines a target), so that Qt, Boost or
# the SQL clients are found where that library finds them. The units compile
# without optimisation or debug information: only the parsing matters.
#
# A header whose own source file includes it first, in a library or program
# compiled one unit per file, is proven by that file's compilation already,
# with the same requirements and warnings; it gets no unit of its own when it
# guards itself with "#pragma once" (what the second include proves). In a
# build whose libraries compile as unity batches every header gets its unit.
#
#   skarvel_check_headers(<src folder>)   after every target of src/ exists
option(SKARVEL_HEADER_CHECK "Compile every header of src/ on its own (target header_check)" ON)

function(_skarvel_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _skarvel_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(skarvel_check_headers src)
  if(NOT SKARVEL_HEADER_CHECK)
    return()
  endif()
  _skarvel_collect_targets(${src} targets)
  # The folder of each library or program: its headers are checked with its
  # requirements. A folder with several targets takes the first (a library
  # before the programs beside it).
  set(owner_dirs "")
  set(proving_sources "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
          get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
          list(APPEND proving_sources ${source})
        endif()
      endforeach()
    endif()
    if(NOT DEFINED owner_of_${dir})
      set(owner_of_${dir} ${target})
      list(APPEND owner_dirs ${dir})
    endif()
  endforeach()

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${src}/*.h)
  set(out_root ${CMAKE_BINARY_DIR}/header_check)
  set(check_targets "")
  set(proven 0)
  foreach(header IN LISTS headers)
    # The deepest folder above the header that owns a target.
    get_filename_component(dir ${header} DIRECTORY)
    while(NOT DEFINED owner_of_${dir} AND NOT dir STREQUAL src AND dir MATCHES "^${src}")
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT DEFINED owner_of_${dir})
      # Its library is not part of this build (the windows without SKARVEL_GUI).
      continue()
    endif()
    set(owner ${owner_of_${dir}})
    file(RELATIVE_PATH rel ${src} ${header})
    # Proven by its own source file, compiled first thing in that file.
    string(REGEX REPLACE "\\.h$" ".cpp" own_source ${header})
    if(own_source IN_LIST proving_sources)
      file(STRINGS ${own_source} first_include REGEX "^[ \t]*#[ \t]*include" LIMIT_COUNT 1)
      file(STRINGS ${header} guard REGEX "^#pragma once" LIMIT_COUNT 1)
      if(first_include MATCHES "^[ \t]*#[ \t]*include[ \t]*\"${rel}\"" AND guard)
        math(EXPR proven "${proven} + 1")
        continue()
      endif()
    endif()
    set(unit ${out_root}/${rel}.cpp)
    set(content "#include \"${rel}\"\n#include \"${rel}\"\n")
    if(EXISTS ${unit})
      file(READ ${unit} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL content)
      file(WRITE ${unit} "${content}")
    endif()
    list(APPEND units_of_${owner} ${unit})
    list(APPEND check_targets ${owner})
  endforeach()
  list(REMOVE_DUPLICATES check_targets)
  list(LENGTH headers header_count)
  message(STATUS "Header check: ${proven} of ${header_count} headers proven by their own source files")

  add_custom_target(header_check)
  foreach(owner IN LISTS check_targets)
    set(check ${owner}_headers)
    add_library(${check} OBJECT ${units_of_${owner}})
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # What the owner is compiled with: its include folders and definitions,
    # with those of everything it links (the generator expression reads them
    # transitively, and works where the linked targets are not visible here).
    target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>)
    add_dependencies(${check} ${owner})
    target_compile_options(${check} PRIVATE -Wall -Wextra -O0 -g0)
    if(SKARVEL_WERROR)
      target_compile_options(${check} PRIVATE -Werror)
    endif()
    add_dependencies(header_check ${check})
  endforeach()
endfunction()
