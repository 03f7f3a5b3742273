# Fails when code outside the framework can reach a private header of it
# (framework/src): a source of the runner (tools/), the plug-in (plugin/,
# checks/), the host (host/) or the benchmarks (bench/), or a public header of
# the framework (framework/include), that includes one, by its name or through
# a path into framework/src; or a CMake file of theirs that names
# kxframework_internal, the target that puts framework/src on the include
# path. Only the framework's own tests and fuzzers may.
#
#   cmake -DSOURCE_DIR=<project source folder> -P PrivateIncludes.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "PrivateIncludes.cmake: SOURCE_DIR is not set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SourceScan.cmake)

file(GLOB private RELATIVE "${SOURCE_DIR}/framework/src" "${SOURCE_DIR}/framework/src/*.hpp" "${SOURCE_DIR}/framework/src/*.h")
if(NOT private)
  message(FATAL_ERROR "PrivateIncludes.cmake: no header found in ${SOURCE_DIR}/framework/src")
endif()
set(names "")
foreach(header IN LISTS private)
  string(REPLACE "." "\\." header "${header}")
  list(APPEND names "${header}")
endforeach()
list(JOIN names "|" names)

set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
kx_scan_sources(includes count SOURCE_DIR "${SOURCE_DIR}" FOLDERS tools plugin checks host bench framework/include
                PATTERNS *.cpp *.hpp *.h
                MATCH "${include}([^\">]*/)?(${names})[\">]|${include}[^\">]*framework/src/")
kx_scan_sources(links cmake_files SOURCE_DIR "${SOURCE_DIR}" FOLDERS tools plugin checks host bench
                PATTERNS CMakeLists.txt *.cmake
                MATCH "kxframework_internal")
if(count EQUAL 0)
  message(FATAL_ERROR "PrivateIncludes.cmake: no source found below ${SOURCE_DIR}")
endif()
if(includes OR links)
  message(FATAL_ERROR "code outside the framework reaches the framework's private headers (framework/src), "
                      "which only its tests and fuzzers may include:${includes}${links}")
endif()
message(STATUS "${count} sources and ${cmake_files} CMake files outside the framework reach none of its private headers")
