# Installs an npm package into the build tree from the npm registry, once: the
# SARIF Multitool's Linux package (the SARIF 2.1.0 schema and the validator
# itself), junit-to-ctrf. npm keeps the package in its own cache (which
# scripts/install-deps fills), so a fresh build tree does not download it again.
#   cmake -DNPM=… -DDIR=… -DPACKAGE=name@version -DFILE=path/in/package [-DEXECUTABLE=path/in/package]
#         -P FetchNpmPackage.cmake
set(file "${DIR}/node_modules/${FILE}")
if(NOT EXISTS "${file}")
  if(NOT NPM)
    message(FATAL_ERROR "npm is needed to fetch ${PACKAGE} (scripts/install-deps installs it)")
  endif()
  file(MAKE_DIRECTORY "${DIR}")
  execute_process(
    COMMAND "${NPM}" install --prefix "${DIR}" --no-save --no-audit --no-fund --ignore-scripts --prefer-offline "${PACKAGE}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${file}")
    message(FATAL_ERROR "npm install ${PACKAGE} did not give ${file}")
  endif()
endif()
# The package's own install script, which npm is told not to run, would make its binary executable.
if(EXECUTABLE)
  file(CHMOD "${DIR}/node_modules/${EXECUTABLE}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
