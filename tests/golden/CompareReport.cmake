# Runs the runner with ARGS in WORK_DIR and compares what it wrote with
# EXPECTED byte for byte; the source folder's path, which SARIF and GitHub
# reports hold, reads @SOURCE@ in the saved outputs. With the environment
# variable VKCHECK_GOLDEN_UPDATE set, the saved output is written instead.
cmake_minimum_required(VERSION 3.25)

get_filename_component(out_dir "${ACTUAL}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(REMOVE "${ACTUAL}" "${ACTUAL}.raw" "${ACTUAL}.report")

set(arguments)
set(to_stdout FALSE)
set(named_out FALSE)
foreach(argument IN LISTS ARGS)
  if(argument STREQUAL "@STDOUT@")
    set(to_stdout TRUE)
  elseif(argument STREQUAL "@OUT@")
    set(named_out TRUE)
    list(APPEND arguments "${ACTUAL}.raw")
  elseif(argument STREQUAL "@REPORT@")
    # The report of a run whose compared output is another file is not kept.
    list(APPEND arguments "${ACTUAL}.report")
  else()
    list(APPEND arguments "${argument}")
  endif()
endforeach()
if(NOT to_stdout AND NOT named_out)
  list(APPEND arguments -o "${ACTUAL}.raw")
endif()

set(stdout_file "${ACTUAL}.stdout")
execute_process(COMMAND "${VKCHECK}" ${arguments} WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_FILE "${stdout_file}" ERROR_VARIABLE errors)
if(NOT status MATCHES "^[01]$")
  message(FATAL_ERROR "vkcheck ${arguments} ended with status ${status}:\n${errors}")
endif()
if(to_stdout)
  file(RENAME "${stdout_file}" "${ACTUAL}.raw")
endif()

file(READ "${ACTUAL}.raw" text)
string(REPLACE "${SOURCE_DIR}" "@SOURCE@" text "${text}")
file(WRITE "${ACTUAL}" "${text}")

if(DEFINED ENV{VKCHECK_GOLDEN_UPDATE})
  file(COPY_FILE "${ACTUAL}" "${EXPECTED}")
  message(STATUS "saved ${EXPECTED}")
  return()
endif()
if(NOT EXISTS "${EXPECTED}")
  message(FATAL_ERROR "no saved output ${EXPECTED} (VKCHECK_GOLDEN_UPDATE=1 saves it)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}" "${ACTUAL}" RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -u "${EXPECTED}" "${ACTUAL}" OUTPUT_VARIABLE difference)
  string(SUBSTRING "${difference}" 0 4000 difference)
  message(FATAL_ERROR "the report differs from ${EXPECTED}:\n${difference}")
endif()
