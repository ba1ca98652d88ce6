#!/bin/sh
# The header check must refuse what a unity build or an include order hides.
# Each case builds a one-library project with the house's header check: the
# library itself compiles (its source includes what the header forgot), and
# the check must pass or fail as the case says, naming the header it refused.
#   header-check.sh <repository> <work folder> [C++ compiler]
set -u
repo=$1
work=$2
compiler=${3:-c++}
rm -rf "$work"
mkdir -p "$work"

failures=0

# case name | header text | expected: pass or fail
run_case() {
  name=$1
  header=$2
  expect=$3
  project="$work/$name"
  mkdir -p "$project/src/demo"
  cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(header_check_case CXX)
set(CMAKE_CXX_STANDARD 20)
include($repo/cmake/HeaderCheck.cmake)
add_subdirectory(src)
skarvel_check_headers(\${CMAKE_SOURCE_DIR}/src)
CMAKE
  echo 'add_subdirectory(demo)' > "$project/src/CMakeLists.txt"
  cat > "$project/src/demo/CMakeLists.txt" <<'CMAKE'
add_library(demo STATIC Demo.cpp)
target_include_directories(demo PUBLIC ${CMAKE_SOURCE_DIR}/src)
CMAKE
  # The includer brings <string> and <vector> before the header under test.
  cat > "$project/src/demo/Demo.cpp" <<'CPP'
#include <string>
#include <vector>
#include "demo/Case.h"
int DemoUse() { return 1; }
CPP
  printf '%s\n' "$header" > "$project/src/demo/Case.h"

  if ! cmake -S "$project" -B "$project/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >"$project/configure.log" 2>&1; then
    echo "FAIL $name: the case project did not configure"; cat "$project/configure.log"
    failures=$((failures + 1)); return
  fi
  if ! cmake --build "$project/build" --target demo >"$project/library.log" 2>&1; then
    echo "FAIL $name: the library itself did not build (the case is wrong, not the check)"; cat "$project/library.log"
    failures=$((failures + 1)); return
  fi
  if cmake --build "$project/build" --target header_check >"$project/check.log" 2>&1; then
    got=pass
  else
    got=fail
  fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL $name: the header check would $got, expected $expect"; cat "$project/check.log"
    failures=$((failures + 1)); return
  fi
  if [ "$expect" = fail ] && ! grep -q "demo/Case.h" "$project/check.log"; then
    echo "FAIL $name: the refusal does not name the header"; cat "$project/check.log"
    failures=$((failures + 1)); return
  fi
  echo "ok   $name ($got)"
}

run_case self-contained '#pragma once
#include <string>
inline std::string CaseName() { return "case"; }' pass

run_case leans-on-its-includer '#pragma once
inline std::string CaseName() { return "case"; }' fail

run_case leans-on-a-container '#pragma once
#include <string>
struct TCaseRows { std::vector<std::string> Rows; };' fail

run_case no-include-guard '#include <string>
struct TCaseRow { std::string Name; };' fail

[ "$failures" -eq 0 ]
