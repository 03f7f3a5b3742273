# The runner end to end on broken inputs: every one ends with status 2, a
# message naming the file and the place, and nothing on standard output.

# A bundle library whose manifest lacks "scr".
add_library(kxcli_no_scr MODULE EmptyBundle.cpp)
set_target_properties(kxcli_no_scr PROPERTIES PREFIX "")
kx_embed_bundle_resources(kxcli_no_scr
  SYMBOLIC_NAME kxcli_no_scr
  MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/../fixtures/cli/manifest_without_scr.json)

add_executable(cli_tests BadInputTest.cpp)
target_compile_definitions(cli_tests PRIVATE
  KXTEST_VKCHECK="$<TARGET_FILE:vkcheck>"
  KXTEST_NO_SCR_BUNDLE="$<TARGET_FILE:kxcli_no_scr>"
  # A real library that carries no resource archive.
  KXTEST_PLAIN_LIBRARY="$<TARGET_FILE:kxhost>")
target_link_libraries(cli_tests PRIVATE kx_test_support)
add_dependencies(cli_tests vkcheck kxvkcheck_edittime_orvik kxcli_no_scr kxhost)
gtest_discover_tests(cli_tests)
