# The test host: a small LV2 host over lilv and the platform layer, used by
# the end-to-end tests and the preview tool.
pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
add_library(quillon_test_host STATIC host/test_host.cpp)
target_include_directories(quillon_test_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/host)
target_link_libraries(quillon_test_host PUBLIC PkgConfig::LILV PkgConfig::LV2 quillon_platform ${CMAKE_DL_LIBS})
add_dependencies(quillon_test_host quillon quillonUI_gl)

# The editor and the processing module end to end through the test host.
add_executable(editor_e2e_test editor_e2e_test.cpp)
target_link_libraries(editor_e2e_test PRIVATE quillon_test_host quillon_editor GTest::gtest_main)
target_compile_definitions(editor_e2e_test PRIVATE QUILLON_LV2_DIR="${QUILLON_LV2_DIR}"
  QUILLON_BUNDLE_DIR="${QUILLON_BUNDLE_DIR}")
gtest_discover_tests(editor_e2e_test DISCOVERY_TIMEOUT 60)
