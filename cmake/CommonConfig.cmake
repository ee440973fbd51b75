# One place for the language standard, warnings and sanitizers. Every target of ours
# links tarnwick_common (or tarnwick_common_utf8 where local text is not GBK).

set(TARNWICK_SANITIZE "" CACHE STRING "Sanitizers to build with: '', 'address,undefined' or 'thread'")

# ISO C++20 without GNU extensions, for every target of the project (the standard's
# variables are read when a target is made, so they are set before any is).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# The window module is a shared object made of our static libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_library(tarnwick_common_utf8 INTERFACE)
target_compile_features(tarnwick_common_utf8 INTERFACE cxx_std_20)
target_compile_options(tarnwick_common_utf8 INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter -Wno-missing-field-initializers)
target_include_directories(tarnwick_common_utf8 INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(TARNWICK_SANITIZE)
  message(STATUS "Sanitizers: ${TARNWICK_SANITIZE}")
  target_compile_options(tarnwick_common_utf8 INTERFACE
    -fsanitize=${TARNWICK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tarnwick_common_utf8 INTERFACE -fsanitize=${TARNWICK_SANITIZE})
endif()

# Local text is code page 936. Narrow string literals in our sources (status texts,
# captions, rule-file keys) are therefore compiled straight into GBK bytes, so the
# source files stay UTF-8 while every "..." in the program is local text. Code that
# needs UTF-8 (the simulator, Qt literals) uses u8"..." or tarnwick_common_utf8.
# GB18030 is GBK's superset: it gives the same bytes for every GBK character and also
# accepts the few characters of the standard headers that GBK lacks (<chrono>'s "µs").
add_library(tarnwick_common INTERFACE)
target_link_libraries(tarnwick_common INTERFACE tarnwick_common_utf8)
target_compile_options(tarnwick_common INTERFACE -fexec-charset=GB18030)
