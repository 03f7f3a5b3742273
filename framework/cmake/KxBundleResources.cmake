# Embeds a bundle's resources into its library, the way the service
# framework reads them: a zip archive with one folder named after the
# bundle's symbolic name, holding manifest.json and the FILES (each under its
# own file name, deflated).
#
#   kx_embed_bundle_resources(<target> SYMBOLIC_NAME <name> MANIFEST <file>
#                             [FILES <file>...] [NO_OFFSET_ADJUSTMENT])
#
# A FILES entry may be the output of a custom command of the same folder:
# it is made before the target links.
#
# On ELF platforms the archive is appended to the linked library after every
# link and its offsets are adjusted with `zip -A`, so the whole file is a
# valid zip archive. NO_OFFSET_ADJUSTMENT leaves the offsets as they are
# (only for testing the framework's refusal of such files). On Windows the
# build generates the .rc that embeds the archive as resource type 300 named
# "US_RESOURCES", language 1033; it is not compiled here.

# Info-ZIP's zip adjusts the offsets of an appended archive (zip -A).
if(WIN32)
  set(KX_ZIP_EXECUTABLE "")
else()
  find_program(KX_ZIP_EXECUTABLE zip REQUIRED)
endif()

function(kx_embed_bundle_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_OFFSET_ADJUSTMENT" "SYMBOLIC_NAME;MANIFEST" "FILES")
  if(NOT ARG_SYMBOLIC_NAME OR NOT ARG_MANIFEST)
    message(FATAL_ERROR "kx_embed_bundle_resources(${target}): SYMBOLIC_NAME and MANIFEST are required")
  endif()
  get_filename_component(manifest "${ARG_MANIFEST}" ABSOLUTE)
  set(KX_EMBED_SCRIPT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedBundleResources.cmake")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  set(files "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
  endforeach()
  # One argument on the script's command line: the list joined with '|'.
  string(REPLACE ";" "|" files_arg "${files}")
  set(adjust ON)
  if(ARG_NO_OFFSET_ADJUSTMENT)
    set(adjust OFF)
  endif()

  set(embed_args
    -DSTAGE=${stage} -DSYMBOLIC_NAME=${ARG_SYMBOLIC_NAME} -DMANIFEST=${manifest} "-DFILES=${files_arg}"
    -DZIP=${KX_ZIP_EXECUTABLE} -DADJUST=${adjust})

  if(WIN32)
    # The archive is made before the link and embedded by the resource compiler.
    set(archive "${stage}/res_0.zip")
    add_custom_command(OUTPUT "${archive}"
      COMMAND ${CMAKE_COMMAND} ${embed_args} -DMODE=archive -P ${KX_EMBED_SCRIPT}
      DEPENDS "${manifest}" ${files} ${KX_EMBED_SCRIPT}
      COMMENT "Archiving the resources of ${target}")
    add_custom_target(${target}_resources DEPENDS "${archive}")
    add_dependencies(${target} ${target}_resources)
    file(TO_NATIVE_PATH "${archive}" native_archive)
    string(REPLACE "\\" "\\\\" native_archive "${native_archive}")
    file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc"
      CONTENT "// Bundle resources of ${target}: type 300, name US_RESOURCES, language 1033 (en-US).\nLANGUAGE 0x09, 0x01\nUS_RESOURCES 300 \"${native_archive}\"\n")
  else()
    # Runs after every link: the linker writes a fresh library each time.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} ${embed_args} -DMODE=append -DLIBRARY=$<TARGET_FILE:${target}>
              -P ${KX_EMBED_SCRIPT}
      COMMENT "Embedding the resources of ${target}"
      VERBATIM)
    # A changed resource must reach the library: relinking re-embeds it.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${manifest}" ${files} "${KX_EMBED_SCRIPT}")
    if(files)
      # Generated resources are made before the link that embeds them.
      add_custom_target(${target}_resource_files DEPENDS ${files})
      add_dependencies(${target} ${target}_resource_files)
    endif()
  endif()
endfunction()
