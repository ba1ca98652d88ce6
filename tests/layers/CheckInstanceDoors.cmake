# Fails when a source file casts an instance down to the instance core's
# class. Modules, windows and services reach the instance's state and
# services through its interface and the typed services it registers
# (GetService<I>()), so that every implementation of the interface, a test's
# among them, answers the same way.
# Usage: cmake -DSRC=<folder holding the layer folders> -P CheckInstanceDoors.cmake
if(NOT SRC)
  message(FATAL_ERROR "SRC not given")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# dynamic_cast, static_cast, reinterpret_cast, const_cast and their
# *_pointer_cast forms, to the class, a pointer or a reference to it.
set(cast "_cast[ \t]*<[ \t]*(const[ \t]+)?(::)?(skarvel::)?TInstanceData[ \t]*(const[ \t]*)?[*&>]")

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(violations 0)
foreach(file IN LISTS files)
  file(STRINGS ${SRC}/${file} lines REGEX "${cast}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    message(STATUS "instance downcast: ${file}: ${line}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()
list(LENGTH files count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} downcast(s) of the instance in ${count} files: use IInstanceData or a service the instance registers")
endif()
message(STATUS "${count} files reach the instance through its interface")
