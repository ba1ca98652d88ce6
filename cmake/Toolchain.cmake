# ccache and mold when present; sanitizer builds on request.
find_program(SKARVEL_CCACHE ccache)
if(SKARVEL_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${SKARVEL_CCACHE})
endif()

find_program(SKARVEL_MOLD mold)
if(SKARVEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Line tables alone keep a build a fraction of its size on disk; stack traces and
# sanitizer reports still name functions, files and lines.
option(SKARVEL_LINE_TABLES_ONLY "Limit debug information to line tables" ON)
set(SKARVEL_DEBUG_FLAG -g)
if(SKARVEL_LINE_TABLES_ONLY)
  set(SKARVEL_DEBUG_FLAG -g1)
  foreach(config DEBUG RELWITHDEBINFO)
    string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endif()

if(SKARVEL_SANITIZE STREQUAL "thread")
  # g++ cannot instrument the atomic fences inside Boost.Asio and warns about each one.
  add_compile_options(-fsanitize=thread ${SKARVEL_DEBUG_FLAG} -O1 -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(SKARVEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer ${SKARVEL_DEBUG_FLAG})
  add_link_options(-fsanitize=address,undefined)
elseif(NOT SKARVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SKARVEL_SANITIZE must be empty, 'thread' or 'address'")
endif()

# The test programs, benchmarks and tools each link most of the program: with
# its debug information in every one of them a build took more than 12 GB of
# disk. They keep their symbols (backtraces name functions) and leave the line
# tables to the programs themselves and to the sanitizer builds.
#   skarvel_strip_debug_in_folder() in a folder's CMakeLists.txt, before its targets.
macro(skarvel_strip_debug_in_folder)
  if(SKARVEL_SANITIZE STREQUAL "")
    add_link_options(-Wl,--strip-debug)
  endif()
endmacro()

# Thin archives: a static library names its objects instead of copying them.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
