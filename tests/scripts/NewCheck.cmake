# scripts/new-check run into a scratch copy of the tree: it must leave the
# real tree alone, and what it writes must compile (the class, its test and
# the registration table with its row) and keep the JSON files readable.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(folder checks plugin resources docs examples README.md tests/checks tests/plugin tests/integration tests/runner
               tests/serve tests/support host/include framework/include)
  get_filename_component(parent "${WORK}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(COPY "${SOURCE_DIR}/${folder}" DESTINATION "${parent}")
endforeach()

execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/scripts/new-check" jc_0999 --root "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "new-check failed (${rc})")
endif()
if(EXISTS "${SOURCE_DIR}/checks/blocks/JC_0999.hpp")
  message(FATAL_ERROR "new-check wrote into the real tree")
endif()
execute_process(COMMAND "${PYTHON}" "${SOURCE_DIR}/scripts/new-check" jc_0999 --root "${WORK}" RESULT_VARIABLE rc
                OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "new-check wrote a check that exists already")
endif()

foreach(text "checks/blocks/CMakeLists.txt:JC_0999.cpp" "plugin/RegistrationTable.cpp:row<vkcheck_stelm::JC_0999>()"
             "tests/plugin/RegistrationTest.cpp:\"morvane.orvik.jc_0999\"" "tests/checks/blocks/CMakeLists.txt:JC_0999"
             "docs/serve.md:| `morvane.orvik.jc_0999` |" "resources/config/default.json:\"morvane.orvik.jc_0999\""
             "resources/catalogs/en/Pravix/orvik.json:\"jc_0999_rec_action\"" "docs/checks/jc_0999.md:Result ID `jc_0999`"
             "tests/checks/blocks/BlockCheckIdentityTest.cpp:make<JC_0999>" "tests/integration/DemoTourTest.cpp:\"jc_0999\""
             "examples/demo/config.json:\"morvane.orvik.jc_0999\"" "examples/demo/model.json:\"breaks_jc_0999\""
             "tests/support/Demo.hpp:kDemoBlocks = 47;" "tests/support/Demo.hpp:kBundleRules = 32;" "docs/serve.md:1 new, 2 gone, 36 violations")
  string(FIND "${text}" ":" colon)
  string(SUBSTRING "${text}" 0 ${colon} file)
  math(EXPR from "${colon} + 1")
  string(SUBSTRING "${text}" ${from} -1 wanted)
  file(READ "${WORK}/${file}" content)
  string(FIND "${content}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} lacks ${wanted}")
  endif()
endforeach()
foreach(file resources/config/default.json resources/catalogs/en/Pravix/orvik.json examples/demo/config.json
             examples/demo/model.json)
  file(READ "${WORK}/${file}" content)
  string(JSON ignored ERROR_VARIABLE error TYPE "${content}")
  if(error)
    message(FATAL_ERROR "${file} is no longer JSON: ${error}")
  endif()
endforeach()

foreach(source checks/blocks/JC_0999.cpp plugin/RegistrationTable.cpp tests/checks/blocks/JC_0999Test.cpp
               tests/checks/blocks/BlockCheckIdentityTest.cpp tests/integration/DemoTourTest.cpp)
  execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only -Wall -Wextra -Werror "-I${WORK}" "-I${WORK}/host/include"
                          "-I${WORK}/tests" "-I${WORK}/framework/include" ${EXTRA_INCLUDES} "${WORK}/${source}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source} as new-check wrote it does not compile")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
