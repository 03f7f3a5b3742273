# Shared by the scripts that keep one part of the tree from reaching into
# another (host/cmake/InterfaceIncludes.cmake, framework/cmake/PrivateIncludes.cmake).
#
#   kx_scan_sources(<offences> <count> SOURCE_DIR <dir> FOLDERS <folder>... PATTERNS <glob>...
#                   MATCH <regex> [EXCLUDE <regex>])
#
# Reads the files below each folder (relative to SOURCE_DIR) whose names match
# one of PATTERNS, less those whose path matches EXCLUDE, and sets <offences>
# to their lines that match MATCH, each as "\n  <file>: <line>" with the file
# relative to SOURCE_DIR, in folder order, and <count> to the number of files
# read. A folder that is not there is a fatal error: a scan of nothing passes.
function(kx_scan_sources offences_var count_var)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "SOURCE_DIR;MATCH;EXCLUDE" "FOLDERS;PATTERNS")
  set(offences "")
  set(count 0)
  foreach(folder IN LISTS ARG_FOLDERS)
    if(NOT IS_DIRECTORY "${ARG_SOURCE_DIR}/${folder}")
      get_filename_component(script "${CMAKE_CURRENT_LIST_FILE}" NAME)
      message(FATAL_ERROR "${script}: ${ARG_SOURCE_DIR}/${folder} is not a folder")
    endif()
    set(globs "")
    foreach(pattern IN LISTS ARG_PATTERNS)
      list(APPEND globs "${ARG_SOURCE_DIR}/${folder}/${pattern}")
    endforeach()
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${globs})
    if(ARG_EXCLUDE)
      list(FILTER files EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    list(LENGTH files found)
    math(EXPR count "${count} + ${found}")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" lines REGEX "${ARG_MATCH}")
      file(RELATIVE_PATH shown "${ARG_SOURCE_DIR}" "${file}")
      foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        string(APPEND offences "\n  ${shown}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  set(${offences_var} "${offences}" PARENT_SCOPE)
  set(${count_var} ${count} PARENT_SCOPE)
endfunction()
