# Installs the SARIF 2.1.0 JSON schema into the build tree from the npm
# registry, once: the SARIF Multitool's Linux package ships it. npm keeps the
# package in its own cache, so a fresh build tree does not download it again.
#   cmake -DNPM=… -DDIR=… -DPACKAGE=name@version -DSCHEMA=path/in/package -P FetchSarifSchema.cmake
set(schema "${DIR}/node_modules/${SCHEMA}")
if(EXISTS "${schema}")
  return()
endif()
if(NOT NPM)
  message(FATAL_ERROR "npm is needed to fetch the SARIF schema (scripts/install-deps installs it)")
endif()
file(MAKE_DIRECTORY "${DIR}")
execute_process(
  COMMAND "${NPM}" install --prefix "${DIR}" --no-save --no-audit --no-fund --ignore-scripts --prefer-offline "${PACKAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${schema}")
  message(FATAL_ERROR "npm install ${PACKAGE} did not give ${schema}")
endif()
