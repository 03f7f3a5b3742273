# Installs the build into PREFIX and runs the installed vkcheck there.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(data "${PREFIX}/${DATADIR}/vkcheck")
foreach(path
    "${PREFIX}/${BINDIR}/vkcheck"
    "${PREFIX}/${LIBDIR}/${BUNDLE_NAME}"
    "${data}/catalogs/en"
    "${data}/config/default.json"
    "${data}/root/toolbox/vkcheck/styleguide/+vkcheck/+orvik"
    "${data}/docs/checks/jc_0201.md"
    "${data}/docs/checks/jc_0141.md")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(GLOB host_libraries "${PREFIX}/${LIBDIR}/libkxhost.so*")
file(GLOB framework_libraries "${PREFIX}/${LIBDIR}/libkxframework.so*")
if(NOT host_libraries OR NOT framework_libraries)
  message(FATAL_ERROR "libkxhost or libkxframework is not installed in ${PREFIX}/${LIBDIR}")
endif()

# The installed runner lists what the build tree's runner lists (whose list
# the runner tests hold to the registration table).
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${BUILD_VKCHECK}" --list-checks
                OUTPUT_VARIABLE built_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the build tree's vkcheck --list-checks failed (${rc})")
endif()
set(vkcheck "${PREFIX}/${BINDIR}/vkcheck")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${vkcheck}" --list-checks
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "morvane.orvik.jc_0243" OR NOT out STREQUAL built_out)
  message(FATAL_ERROR "installed vkcheck --list-checks: status ${rc}\n${out}\n${err}\nbuild tree's:\n${built_out}")
endif()

# The docs are built in and installed; the SARIF rules name them relative to
# the docs folder (VKCHECK_DOCS), which the installed folder is, and absolute
# only below the base URL given.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${vkcheck}" --explain jc_0610_b
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "### jc_0610_b")
  message(FATAL_ERROR "installed vkcheck --explain jc_0610_b: status ${rc}\n${out}\n${err}")
endif()
file(WRITE "${PREFIX}/clean.json" "{\"name\": \"clean\", \"blocks\": []}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${vkcheck}" --format sarif "${PREFIX}/clean.json"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"uri\": \"checks/jc_0201.md\",[ \n]*\"uriBaseId\": \"VKCHECK_DOCS\""
   OR out MATCHES "file://${data}" OR NOT EXISTS "${data}/docs/checks/jc_0201.md")
  message(FATAL_ERROR "installed vkcheck: SARIF does not name the doc in the docs folder: status ${rc}\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${vkcheck}" --format sarif
                        --doc-base-url https://docs.example/vkcheck "${PREFIX}/clean.json"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"helpUri\": \"https://docs.example/vkcheck/checks/jc_0201.md\"")
  message(FATAL_ERROR "installed vkcheck: SARIF helpUri is not below the base URL: status ${rc}\n${out}\n${err}")
endif()

# Without the package folder in the installed root, the error names the
# installed bundle and root: the runner used the installed files.
file(REMOVE_RECURSE "${data}/root/toolbox")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VKCHECK_ROOT "${vkcheck}" --list-checks
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "bundle ${PREFIX}/${LIBDIR}/${BUNDLE_NAME} registered no check"
   OR NOT err MATCHES "${data}/root")
  message(FATAL_ERROR "installed vkcheck did not use its installed bundle and root: status ${rc}\n${err}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
