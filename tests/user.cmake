# What a user meets first: installing the bundle, the preview tool's command
# line and the main command (tools/demo.sh).
set(quillon_tool_preload "")
if(QUILLON_SANITIZE)
  # lilv's tools are not instrumented: the sanitizers' runtimes must be loaded
  # first for them to open the instrumented module.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
    OUTPUT_VARIABLE ubsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(quillon_tool_preload "${asan_runtime} ${ubsan_runtime}")
endif()

add_test(NAME install_bundle COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_bundle PROPERTIES
  ENVIRONMENT "QUILLON_TOOL_PRELOAD=${quillon_tool_preload}" LABELS host-tools)

# The preview tool's command line, run as a program.
add_executable(preview_cli_test preview_cli_test.cpp)
target_link_libraries(preview_cli_test PRIVATE GTest::gtest_main)
target_compile_definitions(preview_cli_test PRIVATE QUILLON_PREVIEW="$<TARGET_FILE:quillon_preview>")
add_dependencies(preview_cli_test quillon_preview)
gtest_discover_tests(preview_cli_test DISCOVERY_TIMEOUT 60)

# The gain measuring tool that the main command prints from.
add_test(NAME gains_tool COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/gains_tool_test.sh $<TARGET_FILE:quillon_gains>)
set_tests_properties(gains_tool PROPERTIES LABELS host-tools)
