# ccache and mold when present; sanitizer builds on request.
find_program(SKARVEL_CCACHE ccache)
if(SKARVEL_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${SKARVEL_CCACHE})
endif()

find_program(SKARVEL_MOLD mold)
if(SKARVEL_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(SKARVEL_SANITIZE STREQUAL "thread")
  # g++ cannot instrument the atomic fences inside Boost.Asio and warns about each one.
  add_compile_options(-fsanitize=thread -g -O1 -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(SKARVEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT SKARVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SKARVEL_SANITIZE must be empty, 'thread' or 'address'")
endif()
