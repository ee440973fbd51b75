# One place for the language standard, warnings and sanitizers. Every target of ours
# links tarnwick_common. Text is UTF-8 throughout, string literals included.

set(TARNWICK_SANITIZE "" CACHE STRING "Sanitizers to build with: '', 'address,undefined' or 'thread'")

# ISO C++20 without GNU extensions, for every target of the project (the standard's
# variables are read when a target is made, so they are set before any is).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# The window module is a shared object made of our static libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(tarnwick_common INTERFACE)
target_compile_features(tarnwick_common INTERFACE cxx_std_20)
target_compile_options(tarnwick_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12's flow-based warnings misfire at -O2/-O3 on libstdc++'s own string and vector code
# (an overlapping copy of a string chain, an optional vector "maybe uninitialised", a delete
# "at an offset"), and which of them fires moves with inlining. They stay printed, so a real
# one is seen, but they do not stop a build that treats warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tarnwick_common INTERFACE -Wno-error=restrict
    -Wno-error=maybe-uninitialized -Wno-error=free-nonheap-object)
endif()
target_include_directories(tarnwick_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(TARNWICK_SANITIZE)
  message(STATUS "Sanitizers: ${TARNWICK_SANITIZE}")
  target_compile_options(tarnwick_common INTERFACE
    -fsanitize=${TARNWICK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarnwick_common INTERFACE -fsanitize=${TARNWICK_SANITIZE})
endif()
