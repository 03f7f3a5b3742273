# Fails when the plug-in's sources (plugin/, checks/) or the host's interface
# headers (host/include outside kxhost/) include a header of the runtime's own
# (kxhost/) or name its namespace (kxhost::, namespace kxhost): a plug-in must
# build against what a host gives it and nothing more.
#
#   cmake -DSOURCE_DIR=<project source folder> -P InterfaceIncludes.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "InterfaceIncludes.cmake: SOURCE_DIR is not set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SourceScan.cmake)
kx_scan_sources(offences count SOURCE_DIR "${SOURCE_DIR}" FOLDERS plugin checks host/include PATTERNS *.cpp *.hpp *.h
                EXCLUDE "^${SOURCE_DIR}/host/include/kxhost/"
                MATCH "^[ \t]*#[ \t]*include[ \t]*[<\"]kxhost/|kxhost::|namespace[ \t]+kxhost")
if(count EQUAL 0)
  message(FATAL_ERROR "InterfaceIncludes.cmake: no source found below ${SOURCE_DIR}")
endif()
if(offences)
  message(FATAL_ERROR "the plug-in side includes runtime headers (kxhost/) or names the runtime's namespace, which a host does not give:${offences}")
endif()
message(STATUS "${count} plug-in and interface files include and name nothing of kxhost")
