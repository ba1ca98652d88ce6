# Fails when a source file casts an instance down to the instance core's
# class, or when a file outside the composition root (Instance/core, which
# makes the instance, and app, the program's entries) names that class at
# all: as a template argument (Self<TInstanceData>, std::shared_ptr<...>), an
# alias (using D = TInstanceData; typedef), a parameter or a declaration,
# or includes its header (Instance/core/InstanceData.h), which would hand the
# class to every file that includes the includer.
# Modules, windows and services reach the instance's state and services
# through its interface and the typed services it registers
# (GetService<I>()), so that every implementation of the interface, a test's
# among them, answers the same way. Text after "//" is a comment and does not
# count.
# Usage: cmake -DSRC=<folder holding the layer folders> -P CheckInstanceDoors.cmake
if(NOT SRC)
  message(FATAL_ERROR "SRC not given")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# dynamic_cast, static_cast, reinterpret_cast, const_cast and their
# *_pointer_cast forms, to the class, a pointer or a reference to it.
set(cast "_cast[ \t]*<[ \t]*(const[ \t]+)?(::)?(skarvel::)?TInstanceData[ \t]*(const[ \t]*)?[*&>]")
# The class's name as a word of its own (not IInstanceData, not TInstanceDataDoors).
set(named "(^|[^A-Za-z0-9_])TInstanceData([^A-Za-z0-9_]|$)")
# An include of the class's header, by its path from src or a relative one.
set(included "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?core/InstanceData\\.h[>\"]")
# Where the class may be named: the composition root and the entries.
set(root "^(Instance/core|app)/")

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(SORT files)
set(violations 0)
set(namings 0)
set(includes 0)
foreach(file IN LISTS files)
  file(STRINGS ${SRC}/${file} lines REGEX "TInstanceData|InstanceData\\.h")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "${included}")
      if(NOT file MATCHES "${root}")
        message(STATUS "instance class included outside the composition root: ${file}: ${line}")
        math(EXPR includes "${includes} + 1")
      endif()
    elseif(code MATCHES "${cast}")
      message(STATUS "instance downcast: ${file}: ${line}")
      math(EXPR violations "${violations} + 1")
    elseif(code MATCHES "${named}" AND NOT file MATCHES "${root}")
      message(STATUS "instance class named outside the composition root: ${file}: ${line}")
      math(EXPR namings "${namings} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(violations GREATER 0 OR namings GREATER 0 OR includes GREATER 0)
  message(FATAL_ERROR "${violations} downcast(s) of the instance in ${count} files, ${namings} naming(s) of its class "
                      "and ${includes} include(s) of its header outside Instance/core and app: use IInstanceData "
                      "(Classes/interfaces/InstanceServices.h) or a service the instance registers")
endif()
message(STATUS "${count} files reach the instance through its interface")
