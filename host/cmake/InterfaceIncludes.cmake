# Fails when the plug-in's sources (plugin/, checks/) or the host's interface
# headers (host/include outside kxhost/) include a header of the runtime's own
# (kxhost/) or name its namespace (kxhost::, namespace kxhost): a plug-in must
# build against what a host gives it and nothing more.
#
#   cmake -DSOURCE_DIR=<project source folder> -P InterfaceIncludes.cmake

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "InterfaceIncludes.cmake: SOURCE_DIR is not set")
endif()

set(globs "")
foreach(folder plugin checks host/include)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    message(FATAL_ERROR "InterfaceIncludes.cmake: ${SOURCE_DIR}/${folder} is not a folder")
  endif()
  foreach(ending cpp hpp h)
    list(APPEND globs "${SOURCE_DIR}/${folder}/*.${ending}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${globs})
list(FILTER sources EXCLUDE REGEX "^${SOURCE_DIR}/host/include/kxhost/")

set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]kxhost/|kxhost::|namespace[ \t]+kxhost")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    string(STRIP "${line}" line)
    string(APPEND offences "\n  ${shown}: ${line}")
  endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "InterfaceIncludes.cmake: no source found below ${SOURCE_DIR}")
endif()
if(offences)
  message(FATAL_ERROR "the plug-in side includes runtime headers (kxhost/) or names the runtime's namespace, which a host does not give:${offences}")
endif()
message(STATUS "${count} plug-in and interface files include and name nothing of kxhost")
