# Script mode (cmake -P): makes a bundle's resource archive and, with
# MODE=append, appends it to the library.
#   STAGE, SYMBOLIC_NAME, MANIFEST, MODE (archive|append), FILES (more
#   resource files, joined with '|'; may be empty); for append also
#   LIBRARY, ADJUST (ON/OFF) and, when adjusting, ZIP (Info-ZIP's zip, for zip -A)

cmake_minimum_required(VERSION 3.25)

foreach(var STAGE SYMBOLIC_NAME MANIFEST MODE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedBundleResources: ${var} is not set")
  endif()
endforeach()

set(archive "${STAGE}/res_0.zip")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/${SYMBOLIC_NAME}")
configure_file("${MANIFEST}" "${STAGE}/${SYMBOLIC_NAME}/manifest.json" COPYONLY)
if(DEFINED FILES AND NOT FILES STREQUAL "")
  string(REPLACE "|" ";" files "${FILES}")
  foreach(file IN LISTS files)
    get_filename_component(name "${file}" NAME)
    configure_file("${file}" "${STAGE}/${SYMBOLIC_NAME}/${name}" COPYONLY)
  endforeach()
endif()

# CMake's own archiver makes the zip: a folder entry, then the deflated
# files. With SOURCE_DATE_EPOCH set (string(TIMESTAMP) honours it), the
# entries carry that time, for reproducible builds.
set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP stamp "%Y-%m-%d %H:%M:%S UTC" UTC)
  set(mtime "--mtime=${stamp}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                        ${CMAKE_COMMAND} -E tar cf "${archive}" --format=zip ${mtime} "${SYMBOLIC_NAME}"
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "EmbedBundleResources: cannot archive ${STAGE}/${SYMBOLIC_NAME}")
endif()

if(MODE STREQUAL "archive")
  return()
endif()

if(NOT DEFINED LIBRARY)
  message(FATAL_ERROR "EmbedBundleResources: LIBRARY is not set")
endif()

# The end of the ELF image is the end of its section header table; anything
# after it is an archive appended before, which is dropped so that embedding
# twice leaves one archive.
function(read_le out offset length)
  file(READ "${LIBRARY}" bytes OFFSET ${offset} LIMIT ${length} HEX)
  set(value "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${bytes}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

file(READ "${LIBRARY}" ident LIMIT 6 HEX)
if(NOT ident MATCHES "^7f454c46")
  message(FATAL_ERROR "EmbedBundleResources: ${LIBRARY} is not an ELF file")
endif()
string(SUBSTRING "${ident}" 8 2 elf_class)
string(SUBSTRING "${ident}" 10 2 elf_data)
if(NOT elf_data STREQUAL "01")
  message(FATAL_ERROR "EmbedBundleResources: ${LIBRARY}: only little-endian ELF files are supported")
endif()
if(elf_class STREQUAL "02")
  read_le(shoff 40 8)
  read_le(shentsize 58 2)
  read_le(shnum 60 2)
else()
  read_le(shoff 32 4)
  read_le(shentsize 46 2)
  read_le(shnum 48 2)
endif()
math(EXPR image_end "${shoff} + ${shentsize} * ${shnum}")
file(SIZE "${LIBRARY}" size)
if(size LESS image_end)
  message(FATAL_ERROR "EmbedBundleResources: ${LIBRARY} is shorter than its ELF image")
elseif(size GREATER image_end)
  execute_process(COMMAND truncate -s ${image_end} "${LIBRARY}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "EmbedBundleResources: cannot drop the old resources of ${LIBRARY}")
  endif()
endif()

execute_process(COMMAND sh -c "cat \"$1\" >> \"$2\"" embed "${archive}" "${LIBRARY}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "EmbedBundleResources: cannot append the resources to ${LIBRARY}")
endif()
if(ADJUST)
  if(NOT ZIP)
    message(FATAL_ERROR "EmbedBundleResources: ZIP is not set; zip -A adjusts the offsets")
  endif()
  execute_process(COMMAND "${ZIP}" -q -A "${LIBRARY}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "EmbedBundleResources: zip -A failed to adjust the offsets in ${LIBRARY}")
  endif()
endif()
