# Copies the built plug-in, embeds its resources into the copy again, and
# checks that the copy is unchanged in size and still holds its three entries.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(copy "${WORK}/plugin.so")
file(COPY_FILE "${LIBRARY}" "${copy}")
file(SIZE "${copy}" before)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${WORK}/stage -DSYMBOLIC_NAME=com_morvane_vkcheck_edittime_orvik
          -DMANIFEST=${MANIFEST} -DFILES=${RULES} -DZIP=${ZIP} -DADJUST=ON -DMODE=append -DLIBRARY=${copy} -P ${EMBED_SCRIPT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embedding again failed")
endif()
file(SIZE "${copy}" after)
if(NOT before EQUAL after)
  message(FATAL_ERROR "embedding again changed the size from ${before} to ${after} bytes")
endif()

execute_process(COMMAND unzip -Z1 "${copy}" OUTPUT_VARIABLE entries RESULT_VARIABLE rc)
string(STRIP "${entries}" entries)
string(REPLACE "\n" ";" entries "${entries}")
if(NOT rc EQUAL 0 OR NOT entries STREQUAL "com_morvane_vkcheck_edittime_orvik/;com_morvane_vkcheck_edittime_orvik/manifest.json;com_morvane_vkcheck_edittime_orvik/rules.json")
  message(FATAL_ERROR "unexpected archive after embedding again: ${entries} (unzip status ${rc})")
endif()
file(REMOVE_RECURSE "${WORK}")
